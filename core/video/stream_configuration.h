// The host's announcement of the video stream it is about to send and of the
// cursor overlay that goes with it. Reading checks shape and types only;
// ranges and widths are validate()'s.
#pragma once

#include <cstdint>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

// Also names the codec of encoded access units in the media layer.
enum class VideoCodec { hevc, h264 };
QV_STRING_ENUM(VideoCodec, hevc, h264)

enum class VideoColorMode { sdr, hdr10 };
QV_STRING_ENUM(VideoColorMode, sdr, hdr10)

struct StreamConfiguration {
  // Named again by the receiver in streamConfigurationReady once its first
  // frame is on screen.
  Uuid configurationID;
  DeviceID receiverID;
  DisplayMode displayMode;
  VideoCodec codec = VideoCodec::hevc;
  std::int64_t targetBitrate = 0;  // bits per second
  // Both as the receiver announced them in receiverReady.
  std::uint16_t videoPort = 0;
  Bytes videoSessionToken;
  VideoColorMode colorMode = VideoColorMode::sdr;

  // Throws Failure<ProtocolValidationError>: the display mode's errors,
  // invalidBitrate, invalidVideoPort, unsupportedReceiverConfiguration,
  // invalidVideoSessionToken. Whether the configuration names this receiver
  // and the token of the session it opened is the receiver's to compare.
  void validate() const;
  // The above, then unsupportedReceiverConfiguration when the stream exceeds
  // what the receiver can show or decode.
  void validate(const ReceiverCapabilities& against) const;

  QV_RECORD(StreamConfiguration, configurationID, receiverID, displayMode, codec, targetBitrate, videoPort,
            videoSessionToken, colorMode)
};

struct CursorOverlayConfiguration {
  DeviceID receiverID;
  Bytes videoSessionToken;
  // The coordinate space in which the host gives its cursor positions.
  double sourceWidth = 0;
  double sourceHeight = 0;
  bool isEnabled = false;

  // Throws Failure<ProtocolValidationError>: invalidCursorOverlay,
  // invalidVideoSessionToken.
  void validate(const DeviceID& receiverID) const;

  QV_RECORD(CursorOverlayConfiguration, receiverID, videoSessionToken, sourceWidth, sourceHeight, isEnabled)
};

struct StreamColorModePolicy {
  // HDR10 only when every condition for it holds; standard range otherwise.
  static constexpr VideoColorMode colorMode(bool hdrRequested, bool receiverSupportsHDR, bool codecIsHEVC) {
    return hdrRequested && receiverSupportsHDR && codecIsHEVC ? VideoColorMode::hdr10 : VideoColorMode::sdr;
  }
};

}  // namespace quorvex
