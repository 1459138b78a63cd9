// Whether the receiver answers the host's check before a calibration is
// applied: only for its paired host, about itself, for the session it has
// completed, and when the stream it shows is exactly the one described.
#pragma once

#include <optional>

#include "core/devices/device_identifiers.h"
#include "core/display/display_calibration_command.h"
#include "platform/uuid.h"

namespace quorvex {

struct CalibrationSurfaceValidationGate {
  // False at the first check that fails; the challenge identifier plays no part.
  static bool shouldAccept(const CalibrationSurfaceValidation& validation, const DeviceID& senderID,
                           const std::optional<DeviceID>& pairedPeerID, const DeviceID& receiverID,
                           const std::optional<Uuid>& completedCalibrationSessionID, bool isStreaming,
                           const std::optional<DisplayMode>& streamMode, const ReceiverCapabilities& capabilities);
};

}  // namespace quorvex
