// The one error of the control protocol's checks, with the text that the
// user and the peer see.
#pragma once

#include <string_view>

#include "core/codec/json_record.h"

namespace quorvex {

enum class ProtocolValidationError {
  invalidDeviceName,
  invalidNativeDimensions,
  invalidDisplayMode,
  invalidRefreshRate,
  invalidBitrate,
  invalidVideoPort,
  invalidVideoSessionToken,
  invalidCursorOverlay,
  unsupportedReceiverConfiguration,
  invalidStatistics,
  invalidInputCapabilities,
  invalidInputGrant,
  invalidInputEvent,
  invalidWindowTransfer,
  invalidDisplayAppearance,
  invalidSpeakerTest,
  invalidCalibrationSession,
  invalidCalibrationCommand,
  invalidCalibrationRound,
  invalidCalibrationImageSize,
  invalidCalibrationObservation,
  invalidCalibrationSurface,
  invalidCalibrationSensor,
  invalidRoomAcousticMeasurement,
  invalidDisconnectReason,
};

std::string_view describe(ProtocolValidationError error);

}  // namespace quorvex
