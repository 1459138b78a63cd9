// label: stream-kit
#include "receiver_kit/calibration_marker_payload.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "platform/failure.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using enum CalibrationMarkerPayloadError;

// Identifiers parsed from upper-case text; encoding must still write them in lower case.
const Uuid session = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const DeviceID device{*Uuid::parse("A1B2C3D4-E5F6-4789-8ABC-DEF012345678")};

const std::string sessionText = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
const std::string deviceText = "a1b2c3d4-e5f6-4789-8abc-def012345678";
// The first two of the seven colon-separated fields: prefix and version.
const std::string head = "quorvex-calibration:v2:";
// A top-right marker with its default anchor of 10000:0 (x:y), used as the reference encoding.
const std::string valid = head + sessionText + ":" + deviceText + ":top-right:10000:0";

// Maps a thrown `Failure` to its error code, or `nullopt` when the text parses. Any other
// exception escapes and fails the test.
std::optional<CalibrationMarkerPayloadError> parseError(const std::string& text) {
  try {
    CalibrationMarkerPayload::fromEncodedString(text);
  } catch (const Failure<CalibrationMarkerPayloadError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

TEST(CalibrationMarkerPayloadText, WritesTheSevenFieldsInLowerCase) {
  CalibrationMarkerPayload payload(session, device, CalibrationMarkerCorner::topRight);
  EXPECT_EQ(payload.encodedString(), valid);
  EXPECT_EQ(CalibrationMarkerPayload::fromEncodedString(valid), payload);
}

// Default anchors are 0 or `anchorScale` per axis, and `normalizedAnchor` divides by 10000, so the
// corners map to 0 or 1.
TEST(CalibrationMarkerPayloadText, DefaultAnchorsSitInTheirCorners) {
  struct Case {
    CalibrationMarkerCorner corner;
    std::int64_t x, y;
    NormalizedCalibrationPoint normalized;
  };
  const std::vector<Case> cases = {
      {CalibrationMarkerCorner::topLeft, 0, 0, {0, 0}},
      {CalibrationMarkerCorner::topRight, 10000, 0, {1, 0}},
      {CalibrationMarkerCorner::bottomRight, 10000, 10000, {1.0, 1.0}},
      {CalibrationMarkerCorner::bottomLeft, 0, 10000, {0, 1}},
  };
  for (const Case& c : cases) {
    CalibrationMarkerPayload payload(session, device, c.corner);
    EXPECT_EQ(payload.anchorX(), c.x) << rawValue(c.corner);
    EXPECT_EQ(payload.anchorY(), c.y) << rawValue(c.corner);
    EXPECT_EQ(payload.normalizedAnchor(), c.normalized) << rawValue(c.corner);
  }
}

// JSON uses the same hyphenated raw text as the payload and rejects the enumerator-style spelling
// with `JsonError`.
TEST(CalibrationMarkerPayloadText, CornersWriteTheirRawValuesAsJson) {
  EXPECT_EQ(json::toJson(CalibrationMarkerCorner::bottomLeft), json::Json("bottom-left"));
  EXPECT_EQ(json::fromJson<CalibrationMarkerCorner>(json::Json("top-left")), CalibrationMarkerCorner::topLeft);
  EXPECT_THROW(json::fromJson<CalibrationMarkerCorner>(json::Json("topLeft")), Failure<json::JsonError>);
}

TEST(CalibrationMarkerPayloadText, AnyPayloadSurvivesItsOwnText) {
  // A fixed seed makes the 2000 random payloads the same on every run.
  std::mt19937_64 random(20261212);
  std::uniform_int_distribution<std::int64_t> anchors(0, CalibrationMarkerPayload::anchorScale);
  std::uniform_int_distribution<int> corners(0, 3);
  for (int i = 0; i < 2000; ++i) {
    Uuid sessionID, deviceID;
    for (auto& byte : sessionID.bytes) byte = static_cast<std::uint8_t>(random());
    for (auto& byte : deviceID.bytes) byte = static_cast<std::uint8_t>(random());
    // Edges of the anchor range are drawn often.
    auto draw = [&] { return i % 5 == 0 ? (i % 2) * CalibrationMarkerPayload::anchorScale : anchors(random); };
    CalibrationMarkerPayload payload(sessionID, DeviceID{deviceID}, static_cast<CalibrationMarkerCorner>(corners(random)),
                                     draw(), draw());
    std::string text = payload.encodedString();
    // No payload, whatever its fields, may encode longer than `maximumEncodedByteCount`.
    ASSERT_LE(text.size(), CalibrationMarkerPayload::maximumEncodedByteCount);
    ASSERT_EQ(CalibrationMarkerPayload::fromEncodedString(text), payload) << text;
  }
}

// The constructor accepts only 0 through 10000 on each axis and throws `invalidAnchor` otherwise,
// including at both 64-bit extremes.
TEST(CalibrationMarkerPayloadConstruction, RefusesAnchorsOffTheScale) {
  struct Case {
    std::int64_t x, y;
    bool accepted;
  };
  const std::vector<Case> cases = {{0, 0, true},       {10000, 10000, true}, {-1, 0, false},
                                   {0, 10001, false},  {INT64_MIN, 0, false}, {0, INT64_MAX, false}};
  for (const Case& c : cases) {
    auto make = [&] { return CalibrationMarkerPayload(session, device, CalibrationMarkerCorner::topLeft, c.x, c.y); };
    if (c.accepted) {
      EXPECT_NO_THROW(make()) << c.x << "," << c.y;
    } else {
      try {
        make();
        // Reached only if the constructor accepted an anchor it should have refused.
        ADD_FAILURE() << c.x << "," << c.y;
      } catch (const Failure<CalibrationMarkerPayloadError>& failure) {
        EXPECT_EQ(failure.error(), invalidAnchor);
      }
    }
  }
}

// Builds a text with the given identifier fields; `rest` defaults to a valid top-left corner and
// anchors.
std::string withFields(const std::string& sessionField, const std::string& deviceField,
                       const std::string& rest = "top-left:0:0") {
  return head + sessionField + ":" + deviceField + ":" + rest;
}

// The rows fix the order of the checks. Length over 160 comes first, then the bytes (space, tab,
// DEL, NUL or non-ASCII), then exactly seven fields and the case-sensitive prefix. After those
// come the version, session, device, corner and anchors. Anchors must be plain decimal with no
// sign, no leading zero and no hex, and must fit the range. Identifiers are accepted in any letter
// case.
TEST(CalibrationMarkerPayloadParse, EachCheckFailsWithItsOwnErrorInOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<CalibrationMarkerPayloadError> error;
  };
  // A valid hex string without hyphens, so it fails only as an identifier.
  const std::string badUuid = "3f2504e04f8941d39a0c0305e82c3301";
  const std::vector<Case> cases = {
      // Length comes first, whatever else is wrong.
      {"161 bytes", std::string(161, ' '), tooLong},
      {"161 bytes of a good text", valid + std::string(161 - valid.size(), '0'), tooLong},
      {"160 bytes", valid.substr(0, valid.size() - 1) + std::string(160 - valid.size(), '0') + "0", invalidAnchor},
      // Characters before the field count.
      {"space", "quorvex-calibration v2", invalidCharacters},
      {"space in an anchor", withFields(sessionText, deviceText, "top-left:1 0:0"), invalidCharacters},
      {"tab", valid + "\t", invalidCharacters},
      {"delete", valid + "\x7F", invalidCharacters},
      {"non-ASCII", "quorvex-calibration:v2:\xC3\xA9", invalidCharacters},
      {"NUL", std::string("a\0b", 3), invalidCharacters},
      {"empty text", "", invalidFormat},
      {"six fields", head + sessionText + ":" + deviceText + ":top-left:0", invalidFormat},
      {"eight fields", valid + ":0", invalidFormat},
      {"trailing separator", valid + ":", invalidFormat},
      {"prefix in capitals", "QUORVEX-CALIBRATION:v2:" + sessionText + ":" + deviceText + ":top-right:10000:0",
       invalidFormat},
      {"other version", "quorvex-calibration:v3:" + sessionText + ":" + deviceText + ":top-right:10000:0",
       unsupportedVersion},
      {"version in capitals", "quorvex-calibration:V2:" + sessionText + ":" + deviceText + ":top-right:10000:0",
       unsupportedVersion},
      {"session without hyphens", withFields(badUuid, deviceText), invalidSessionID},
      {"session in braces", withFields("{" + sessionText + "}", deviceText), invalidSessionID},
      {"session with a non-hex digit", withFields("3g2504e0-4f89-41d3-9a0c-0305e82c3301", deviceText),
       invalidSessionID},
      {"bad session and bad device", withFields(badUuid, badUuid), invalidSessionID},
      {"bad device", withFields(sessionText, badUuid), invalidDeviceID},
      {"empty device", withFields(sessionText, ""), invalidDeviceID},
      {"corner with an underscore", withFields(sessionText, deviceText, "top_left:0:0"), invalidCorner},
      {"corner in capitals", withFields(sessionText, deviceText, "Top-Left:0:0"), invalidCorner},
      {"corner by case name", withFields(sessionText, deviceText, "topLeft:0:0"), invalidCorner},
      {"anchor 10001", withFields(sessionText, deviceText, "top-left:10001:0"), invalidAnchor},
      {"anchor -1", withFields(sessionText, deviceText, "top-left:-1:0"), invalidAnchor},
      {"anchor +5", withFields(sessionText, deviceText, "top-left:+5:0"), invalidAnchor},
      {"anchor 007", withFields(sessionText, deviceText, "top-left:007:0"), invalidAnchor},
      {"anchor 00", withFields(sessionText, deviceText, "top-left:0:00"), invalidAnchor},
      {"empty last anchor", withFields(sessionText, deviceText, "top-left:0:"), invalidAnchor},
      {"anchor beyond 64 bits", withFields(sessionText, deviceText, "top-left:99999999999999999999:0"), invalidAnchor},
      {"anchor 0x10", withFields(sessionText, deviceText, "top-left:0x10:0"), invalidAnchor},
      {"anchors 0 and 10000", withFields(sessionText, deviceText, "bottom-left:0:10000"), std::nullopt},
      {"identifiers in capitals", withFields(session.toString(), device.rawValue.toString()), std::nullopt},
      {"identifiers in mixed case", withFields("3F2504e0-4f89-41D3-9a0c-0305E82c3301", deviceText), std::nullopt},
  };
  // Row 2 drops the last "0" of `valid`, pads with zeros and adds "0" back: size - 1 + (160 -
  // size) + 1 = 160. It passes the length limit and fails only because the y anchor now has
  // leading zeros.
  ASSERT_EQ(cases[2].text.size(), 160u);
  for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.error) << c.name;
}

// Session in its `toString` form, device in lower case; both must parse to the same identifiers.
// The anchors normalize to 1234/10000 and 5/10000.
TEST(CalibrationMarkerPayloadParse, ReadsTheFieldsItWasGiven) {
  CalibrationMarkerPayload payload =
      CalibrationMarkerPayload::fromEncodedString(withFields(session.toString(), deviceText, "bottom-right:1234:5"));
  EXPECT_EQ(payload.sessionID(), session);
  EXPECT_EQ(payload.deviceID(), device);
  EXPECT_EQ(payload.corner(), CalibrationMarkerCorner::bottomRight);
  EXPECT_EQ(payload.anchorX(), 1234);
  EXPECT_EQ(payload.anchorY(), 5);
  EXPECT_EQ(payload.normalizedAnchor(), (NormalizedCalibrationPoint{0.1234, 0.0005}));
}

}  // namespace
}  // namespace quorvex
