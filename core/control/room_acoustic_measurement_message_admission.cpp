/*
 * Admits a whole control message to the room-measurement exchange. The sender must first pass as a
 * participant; then only three kinds are accepted, each in its own direction. The payload goes to
 * that kind's own admission rules together with the active request, and anything else fails as
 * invalidDirection.
 */
#include "core/control/room_acoustic_measurement_message_admission.h"

#include <variant>

#include "core/control/control_message.h"
#include "platform/failure.h"

namespace quorvex {

void RoomAcousticMeasurementWireAdmission::admit(const ControlMessage& message,
                                                 RoomAcousticMeasurementWireDirection direction,
                                                 const DeviceID& authenticatedDeviceID,
                                                 const ReceiverCapabilities& capabilities,
                                                 const std::optional<RoomAcousticMeasurementRequest>& activeRequest) {
  using Direction = RoomAcousticMeasurementWireDirection;
  admitParticipant(authenticatedDeviceID, capabilities);
  // get_if yields null unless the variant holds exactly that kind, so at most one of these three
  // pointers is non-null.
  const auto* control = std::get_if<ControlMessage::RoomAcousticMeasurement>(&message.kind);
  const auto* status = std::get_if<ControlMessage::RoomAcousticMeasurementStatus>(&message.kind);
  const auto* report = std::get_if<ControlMessage::RoomAcousticMeasurementReport>(&message.kind);
  if (control && direction == Direction::hostToMeasurementDevice) {
    admitPayload(control->_0, authenticatedDeviceID, activeRequest);
  } else if (status && direction == Direction::measurementDeviceToHost) {
    admitPayload(status->_0, authenticatedDeviceID, activeRequest);
  } else if (report && direction == Direction::measurementDeviceToHost) {
    admitPayload(report->_0, authenticatedDeviceID, activeRequest);
  } else {
    // Reached for every other kind, and for a room-measurement kind sent the wrong way, such as a
    // status from the host.
    fail(RoomAcousticMeasurementWireAdmissionError::invalidDirection);
  }
}

}  // namespace quorvex
