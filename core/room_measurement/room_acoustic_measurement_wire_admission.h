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

// The family cannot see the control message itself (it is the one type above
// every family), so the gate takes the payload of each of the family's three
// kinds, and `admitOtherKind` stands for a message of any other kind; the
// control family picks the overload by the message's kind. Each returns when
// the message is admitted and throws
// Failure<RoomAcousticMeasurementWireAdmissionError> otherwise, changing
// nothing. `authenticatedDeviceID` is the measurement device as the
// authenticated session established it, never what a payload claims.
struct RoomAcousticMeasurementWireAdmission {
  // Payload of `roomAcousticMeasurement`, host to measurement device.
  static void admit(const RoomAcousticMeasurementControl& control, RoomAcousticMeasurementWireDirection direction,
                    const DeviceID& authenticatedDeviceID, const ReceiverCapabilities& capabilities,
                    const std::optional<RoomAcousticMeasurementRequest>& activeRequest);
  // Payload of `roomAcousticMeasurementStatus`, measurement device to host.
  static void admit(const RoomAcousticMeasurementStatus& status, RoomAcousticMeasurementWireDirection direction,
                    const DeviceID& authenticatedDeviceID, const ReceiverCapabilities& capabilities,
                    const std::optional<RoomAcousticMeasurementRequest>& activeRequest);
  // Payload of `roomAcousticMeasurementReport`, measurement device to host.
  static void admit(const RoomAcousticMeasurementReport& report, RoomAcousticMeasurementWireDirection direction,
                    const DeviceID& authenticatedDeviceID, const ReceiverCapabilities& capabilities,
                    const std::optional<RoomAcousticMeasurementRequest>& activeRequest);
  // A control message of any other kind: never admitted here.
  static void admitOtherKind(RoomAcousticMeasurementWireDirection direction, const DeviceID& authenticatedDeviceID,
                             const ReceiverCapabilities& capabilities);

  // Binds a control whose own check passed to the authenticated device and
  // the active request. A prepare is the only control admitted without an
  // active request, and while one is active only a prepare equal to it.
  static void admitControl(const RoomAcousticMeasurementControl& control, const DeviceID& authenticatedDeviceID,
                           const std::optional<RoomAcousticMeasurementRequest>& activeRequest);
};

}  // namespace quorvex
