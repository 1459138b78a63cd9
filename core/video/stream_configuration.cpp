/*
 * Checks a host's stream announcement and cursor-overlay setup, throwing a ProtocolValidationError
 * at the first rule broken. The stream check comes in two layers: validate() looks at the
 * configuration alone, and the overload taking receiver capabilities runs it first, then compares
 * the stream with what that receiver reported. The stream and the overlay both require a session
 * token of exactly the protocol's byte count.
 */
#include "core/video/stream_configuration.h"

#include "core/codec/json_codec.h"

#include <algorithm>

#include "core/protocol/protocol_validation.h"
#include "platform/failure.h"

namespace quorvex {
namespace {

using Limits = QuorvexProtocolLimits;
using enum ProtocolValidationError;

// Only the byte count is checked here; the token's content is not compared.
bool isVideoSessionToken(const Bytes& token) {
  return token.size() == static_cast<std::size_t>(Limits::videoSessionTokenByteCount);
}

}  // namespace

void StreamConfiguration::validate() const {
  quorvex::validate(displayMode);
  if (!isWithin(targetBitrate, Limits::minimumBitrate, Limits::maximumBitrate)) fail(invalidBitrate);
  if (videoPort == 0) fail(invalidVideoPort);
  // HDR10 is only ever carried in HEVC.
  if (colorMode == VideoColorMode::hdr10 && codec != VideoCodec::hevc) fail(unsupportedReceiverConfiguration);
  if (!isVideoSessionToken(videoSessionToken)) fail(invalidVideoSessionToken);
}

// Every capability comparison is made even after one fails, and a single error covers them all, so
// the caller cannot tell which limit was exceeded.
void StreamConfiguration::validate(const ReceiverCapabilities& against) const {
  validate();
  // The largest side is held to the receiver's streaming cap, which falls back to the protocol's
  // maximum pixel dimension when the receiver gives none. Example: a 3840x2160 mode needs a cap of
  // at least 3840.
  const std::int64_t largestSide = std::max(displayMode.pixelWidth, displayMode.pixelHeight);
  const bool fits = against.nativeWidth >= displayMode.pixelWidth && against.nativeHeight >= displayMode.pixelHeight &&
                    largestSide <= against.maximumStreamPixelDimension.value_or(Limits::maximumPixelDimension) &&
                    against.maximumRefreshRate >= displayMode.refreshRate &&
                    (codec != VideoCodec::hevc || against.supportsHEVC) &&
                    (colorMode != VideoColorMode::hdr10 || against.supportsHDR);
  if (!fits) fail(unsupportedReceiverConfiguration);
}

void CursorOverlayConfiguration::validate(const DeviceID& receiverID) const {
  // The overlay must name the receiver doing the check; a mismatch fails before the token is
  // looked at.
  if (this->receiverID != receiverID) fail(invalidCursorOverlay);
  if (!isVideoSessionToken(videoSessionToken)) fail(invalidVideoSessionToken);
  const double maximum = static_cast<double>(Limits::maximumPixelDimension);
  // Each source side must lie between 1 and the protocol's maximum pixel dimension, so a
  // zero-sized coordinate space is refused.
  if (!isWithin(sourceWidth, 1.0, maximum) || !isWithin(sourceHeight, 1.0, maximum)) fail(invalidCursorOverlay);
}



QV_RECORD_JSON(StreamConfiguration)
QV_RECORD_JSON(CursorOverlayConfiguration)

}  // namespace quorvex
