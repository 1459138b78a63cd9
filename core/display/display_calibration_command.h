// The control-channel records of a camera display calibration that the host
// sends: the command to capture a round, finish or cancel, and the
// description of a receiver's surface that the receiver is asked to confirm
// before the host calibrates with it. Decoding checks only the shape.
#pragma once

#include <string_view>
#include <variant>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/display/display_calibration_session.h"
#include "platform/uuid.h"

namespace quorvex {

// The whole session travels with every round.
struct DisplayCalibrationBeginRound {
  static constexpr std::string_view jsonCase = "beginRound";
  DisplayCalibrationSession session;
  Uuid roundID;
  DeviceID cameraID;

  QV_RECORD(DisplayCalibrationBeginRound, session, roundID, cameraID)
};

struct DisplayCalibrationFinish {
  static constexpr std::string_view jsonCase = "finish";
  Uuid sessionID;

  QV_RECORD(DisplayCalibrationFinish, sessionID)
};

struct DisplayCalibrationCancel {
  static constexpr std::string_view jsonCase = "cancel";
  Uuid sessionID;

  QV_RECORD(DisplayCalibrationCancel, sessionID)
};

using DisplayCalibrationCommand =
    std::variant<DisplayCalibrationBeginRound, DisplayCalibrationFinish, DisplayCalibrationCancel>;

struct CalibrationSurfaceValidation {
  Uuid sessionID;
  Uuid challengeID;  // the host's name for this one check
  DeviceID receiverID;
  DisplayMode displayMode;  // the mode the host will calibrate with
  ReceiverCapabilities capabilities;

  QV_RECORD(CalibrationSurfaceValidation, sessionID, challengeID, receiverID, displayMode, capabilities)
};

}  // namespace quorvex
