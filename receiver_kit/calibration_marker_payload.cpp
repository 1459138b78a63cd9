// The calibration marker text: writing it and reading it back strictly.
#include "receiver_kit/calibration_marker_payload.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/failure.h"

namespace quorvex {

namespace {

using enum CalibrationMarkerPayloadError;

// The seven fields, in order, are prefix, version, session, device, corner, anchor x and anchor y.
// encodedString writes exactly these, and fromEncodedString requires exactly this many pieces.
constexpr std::size_t fieldCount = 7;

// Inclusive at both ends, so anchorScale itself (the right or bottom edge) is a valid anchor.
bool isAnchorInRange(std::int64_t anchor) { return anchor >= 0 && anchor <= CalibrationMarkerPayload::anchorScale; }

// Each corner maps to its screen corner in anchor units. For example, bottomRight gives (10000,
// 10000) and topRight gives (10000, 0).
std::pair<std::int64_t, std::int64_t> defaultAnchor(CalibrationMarkerCorner corner) {
  constexpr std::int64_t far = CalibrationMarkerPayload::anchorScale;
  switch (corner) {
    case CalibrationMarkerCorner::topLeft: return {0, 0};
    case CalibrationMarkerCorner::topRight: return {far, 0};
    case CalibrationMarkerCorner::bottomRight: return {far, far};
    case CalibrationMarkerCorner::bottomLeft: return {0, far};
  }
  return {0, 0};
}

// ASCII-only lowering that does not depend on the locale; bytes outside A to Z pass through
// unchanged.
std::string lowerCased(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lowered;
}

// Any case of hexadecimal digits, but only the canonical 8-4-4-4-12 layout.
std::optional<Uuid> canonicalUuid(std::string_view piece) {
  // Parsing alone is not enough: the value's own toString, compared without case, must reproduce
  // the piece, so any other spelling that Uuid::parse takes is refused.
  if (piece.size() != 36) return std::nullopt;
  std::optional<Uuid> uuid = Uuid::parse(piece);
  if (!uuid || lowerCased(uuid->toString()) != lowerCased(piece)) return std::nullopt;
  return uuid;
}

// Plain decimal digits in their shortest form: no sign, no leading zeros.
std::optional<std::int64_t> anchor(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  // Checking for digits first also keeps out a leading '-' that from_chars would accept.
  if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::int64_t value = 0;
  // A run of digits that is too long overflows and fails here with result_out_of_range.
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  // The round trip through to_string refuses leading zeros: "007" parses to 7 and prints "7", so
  // it fails, while "0" itself passes.
  if (std::to_string(value) != piece || !isAnchorInRange(value)) return std::nullopt;
  return value;
}

// Empty pieces are kept. "a::b" splits into "a", "", "b"; a trailing separator adds a final empty
// piece; text with no separator gives one piece. The field count therefore checks that there are
// exactly six separators.
std::vector<std::string_view> splitAtSeparators(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(CalibrationMarkerPayload::separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

}  // namespace

// fail throws, so no payload with an anchor outside 0...anchorScale is ever constructed.
CalibrationMarkerPayload::CalibrationMarkerPayload(Uuid sessionID, DeviceID deviceID, CalibrationMarkerCorner corner,
                                                   std::int64_t anchorX, std::int64_t anchorY)
    : sessionID_(sessionID), deviceID_(deviceID), corner_(corner), anchorX_(anchorX), anchorY_(anchorY) {
  if (!isAnchorInRange(anchorX) || !isAnchorInRange(anchorY)) fail(invalidAnchor);
}

// No range check is needed here, because defaultAnchor only yields 0 or anchorScale.
CalibrationMarkerPayload::CalibrationMarkerPayload(Uuid sessionID, DeviceID deviceID, CalibrationMarkerCorner corner)
    : sessionID_(sessionID),
      deviceID_(deviceID),
      corner_(corner),
      anchorX_(defaultAnchor(corner).first),
      anchorY_(defaultAnchor(corner).second) {}

CalibrationMarkerPayload CalibrationMarkerPayload::fromEncodedString(std::string_view encodedString) {
  // The length is checked before the character scan and the split, so oversized input costs no
  // further work. The order of these checks decides which error the caller sees.
  if (encodedString.size() > maximumEncodedByteCount) fail(tooLong);
  // Printable ASCII without the space: nothing a QR reader could normalise.
  if (!std::all_of(encodedString.begin(), encodedString.end(), [](char c) {
        // The cast to unsigned char keeps bytes above 0x7F from comparing as negative; those
        // bytes, including all of UTF-8's multibyte forms, fall outside the range.
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7E;
      })) {
    fail(invalidCharacters);
  }
  std::vector<std::string_view> pieces = splitAtSeparators(encodedString);
  // A wrong field count or prefix is reported as invalidFormat before the version is examined; the
  // prefix comparison is exact and case-sensitive.
  if (pieces.size() != fieldCount || pieces[0] != prefix) fail(invalidFormat);
  if (pieces[1] != version) fail(unsupportedVersion);
  std::optional<Uuid> sessionID = canonicalUuid(pieces[2]);
  if (!sessionID) fail(invalidSessionID);
  std::optional<Uuid> deviceID = canonicalUuid(pieces[3]);
  if (!deviceID) fail(invalidDeviceID);
  std::optional<CalibrationMarkerCorner> corner = json::enumFromRawText<CalibrationMarkerCorner>(pieces[4]);
  if (!corner) fail(invalidCorner);
  std::optional<std::int64_t> anchorX = anchor(pieces[5]);
  if (!anchorX) fail(invalidAnchor);
  std::optional<std::int64_t> anchorY = anchor(pieces[6]);
  if (!anchorY) fail(invalidAnchor);
  // The anchors were already range-checked by anchor(), so the checking constructor does not throw
  // here.
  return CalibrationMarkerPayload(*sessionID, DeviceID{*deviceID}, *corner, *anchorX, *anchorY);
}

// The longest output is 121 bytes: 19 for the prefix, 2 for the version, 36 for each identifier,
// 12 for "bottom-right", 5 for each anchor, plus six separators. reserve(160) therefore always
// covers it, and the text parses back with fromEncodedString.
std::string CalibrationMarkerPayload::encodedString() const {
  std::string text;
  text.reserve(maximumEncodedByteCount);
  for (std::string_view field : {prefix, version}) {
    text += field;
    text += separator;
  }
  text += lowerCased(sessionID_.toString());
  text += separator;
  text += lowerCased(deviceID_.rawValue.toString());
  text += separator;
  text += rawValue(corner_);
  text += separator;
  text += std::to_string(anchorX_);
  text += separator;
  text += std::to_string(anchorY_);
  return text;
}

// For example, anchorX 2500 gives x 0.25 and anchorX 10000 gives x 1.0.
NormalizedCalibrationPoint CalibrationMarkerPayload::normalizedAnchor() const {
  constexpr auto scale = static_cast<double>(anchorScale);
  return {static_cast<double>(anchorX_) / scale, static_cast<double>(anchorY_) / scale};
}

}  // namespace quorvex
