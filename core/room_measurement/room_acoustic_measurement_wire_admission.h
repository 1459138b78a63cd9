// The one gate every room-measurement control message passes before anyone
// acts on it: the kind must travel in the direction it came, the measurement
// device must be the authenticated peer and able to measure, and the message
// must belong to the measurement in progress and pass its own check.
#pragma once

#include <optional>

#include "core/codec/json_record.h"
#include "core/devices/device_identifiers.h"
#include "core/room_measurement/room_acoustic_measurement_messages.h"

namespace quorvex {

enum class RoomAcousticMeasurementWireDirection { hostToMeasurementDevice, measurementDeviceToHost };
QV_STRING_ENUM(RoomAcousticMeasurementWireDirection, hostToMeasurementDevice, measurementDeviceToHost)

// Carries no text: the caller decides what a refusal means to its session.
enum class RoomAcousticMeasurementWireAdmissionError {
  unsupportedCapability,
  invalidDirection,
  unauthenticatedParticipant,
  missingActiveRequest,
  mismatchedChallenge,
  invalidPayload
};
QV_STRING_ENUM(RoomAcousticMeasurementWireAdmissionError, unsupportedCapability, invalidDirection,
               unauthenticatedParticipant, missingActiveRequest, mismatchedChallenge, invalidPayload)

// A namespace rather than a type, because the gate spans two families: its
// entry point, `admit` over a whole ControlMessage, belongs to the control
// family (core/control/room_acoustic_measurement_message_admission.h), the
// one place that sees every kind and so can refuse all the others. This
// family keeps the rules: the participant's, and each kind's payload rules,
// which take the participant and the direction as already admitted, so only
// that entry point judges a whole message. Each returns when its part admits
// the message and throws
// Failure<RoomAcousticMeasurementWireAdmissionError> otherwise, changing
// nothing. `authenticatedDeviceID` is the measurement device as the
// authenticated session established it, never what a payload claims.
namespace RoomAcousticMeasurementWireAdmission {

// Before anything about a message is looked at, whatever its kind and
// direction: who is speaking, and whether it can measure at all.
void admitParticipant(const DeviceID& authenticatedDeviceID, const ReceiverCapabilities& capabilities);

// The payload of `roomAcousticMeasurement`, sent by the host: its own check,
// then `admitControl`.
void admitPayload(const RoomAcousticMeasurementControl& control, const DeviceID& authenticatedDeviceID,
                  const std::optional<RoomAcousticMeasurementRequest>& activeRequest);
// The payload of `roomAcousticMeasurementStatus`, sent by the measurement device.
void admitPayload(const RoomAcousticMeasurementStatus& status, const DeviceID& authenticatedDeviceID,
                  const std::optional<RoomAcousticMeasurementRequest>& activeRequest);
// The payload of `roomAcousticMeasurementReport`, sent by the measurement device.
void admitPayload(const RoomAcousticMeasurementReport& report, const DeviceID& authenticatedDeviceID,
                  const std::optional<RoomAcousticMeasurementRequest>& activeRequest);

// Binds a control whose own check passed to the authenticated device and
// the active request. A prepare is the only control admitted without an
// active request, and while one is active only a prepare equal to it.
void admitControl(const RoomAcousticMeasurementControl& control, const DeviceID& authenticatedDeviceID,
                  const std::optional<RoomAcousticMeasurementRequest>& activeRequest);

}  // namespace RoomAcousticMeasurementWireAdmission

}  // namespace quorvex
