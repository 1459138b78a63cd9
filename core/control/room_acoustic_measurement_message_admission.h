// The room-measurement wire gate over a whole control message. It lives with
// the control message because only here are all kinds known: a message of
// any other family, or of this family in the wrong direction, is refused
// here, and the family's own rules decide the rest.
#pragma once

#include <optional>

#include "core/devices/device_identifiers.h"
#include "core/room_measurement/room_acoustic_measurement_messages.h"
#include "core/room_measurement/room_acoustic_measurement_wire_admission.h"

namespace quorvex {

struct ControlMessage;

namespace RoomAcousticMeasurementWireAdmission {

// Returns when the message may be acted on; throws
// Failure<RoomAcousticMeasurementWireAdmissionError> otherwise. Every message
// first needs an authenticated participant (unauthenticatedParticipant) that
// can measure rooms (unsupportedCapability); then `roomAcousticMeasurement`
// may only come from the host, `roomAcousticMeasurementStatus` and
// `roomAcousticMeasurementReport` only from the measurement device, each
// judged by its payload's rules, and every other kind and direction is
// invalidDirection.
void admit(const ControlMessage& message, RoomAcousticMeasurementWireDirection direction,
           const DeviceID& authenticatedDeviceID, const ReceiverCapabilities& capabilities,
           const std::optional<RoomAcousticMeasurementRequest>& activeRequest);

}  // namespace RoomAcousticMeasurementWireAdmission

}  // namespace quorvex
