// The receiver's decision on a calibration surface validation.
#include "receiver_kit/calibration_surface_validation_gate.h"

namespace quorvex {

// The first check needs a pairing, so a receiver with no paired host refuses every sender,
// whatever the validation holds.
bool CalibrationSurfaceValidationGate::shouldAccept(const CalibrationSurfaceValidation& validation,
                                                    const DeviceID& senderID,
                                                    const std::optional<DeviceID>& pairedPeerID,
                                                    const DeviceID& receiverID,
                                                    const std::optional<Uuid>& completedCalibrationSessionID,
                                                    bool isStreaming, const std::optional<DisplayMode>& streamMode,
                                                    const ReceiverCapabilities& capabilities) {
  if (!pairedPeerID || *pairedPeerID != senderID) return false;
  if (validation.receiverID != receiverID) return false;
  // With no completed session, every validation is refused. Otherwise its session identifier must
  // equal the completed one exactly.
  if (!completedCalibrationSessionID || *completedCalibrationSessionID != validation.sessionID) return false;
  if (!isStreaming) return false;
  // Being in a stream is not enough: the mode shown must equal the described mode in full, and an
  // absent mode refuses.
  if (!streamMode || *streamMode != validation.displayMode) return false;
  // Capabilities are compared as a whole with their equality operator.
  return validation.capabilities == capabilities;
}

}  // namespace quorvex
