/*
 * Implements the room-measurement admission rules: one participant check on the authenticated
 * device and its capabilities, and one payload check per message kind. Each payload check ties the
 * message to the authenticated device and to the active request. Through requireValid, a record's
 * own protocol failure becomes invalidPayload. A control is checked on its own first and then
 * passed to admitControl, which has separate rules for prepare, start-at and cancel. Every check
 * returns nothing and throws through require or fail, so the first rule that refuses decides the
 * error.
 */
#include "core/room_measurement/room_acoustic_measurement_wire_admission.h"

#include <variant>

#include "platform/failure.h"

namespace quorvex {

namespace {

using AdmissionError = RoomAcousticMeasurementWireAdmissionError;

// A record's own check refuses as invalidPayload; which rule it broke is not
// passed on to the peer's side of the decision.
template <class Check>
void requireValid(Check&& check) {
  // Only protocol errors are translated; any other exception the check throws passes through
  // unchanged.
  try {
    check();
  } catch (const Failure<RoomAcousticMeasurementProtocolError>&) {
    fail(AdmissionError::invalidPayload);
  }
}

// Compares only the session, the challenge and the measurement device, which are the fields a
// status and a cancel share with the request; the speaker device and the placement context are not
// compared.
bool sameChallenge(const Uuid& sessionID, const Uuid& challengeID, const DeviceID& measurementDeviceID,
                   const RoomAcousticMeasurementRequest& request) {
  return sessionID == request.sessionID && challengeID == request.challengeID &&
         measurementDeviceID == request.measurementDeviceID;
}

}  // namespace

void RoomAcousticMeasurementWireAdmission::admitParticipant(const DeviceID& authenticatedDeviceID,
                                                            const ReceiverCapabilities& capabilities) {
  require(authenticatedDeviceID.rawValue != allZeroUUID, AdmissionError::unauthenticatedParticipant);
  require(capabilities.supportsRoomAcousticMeasurement(), AdmissionError::unsupportedCapability);
}

void RoomAcousticMeasurementWireAdmission::admitPayload(
    const RoomAcousticMeasurementControl& control, const DeviceID& authenticatedDeviceID,
    const std::optional<RoomAcousticMeasurementRequest>& activeRequest) {
  // The control's own check runs before any binding, so a malformed start-at or cancel is refused
  // as invalidPayload even when no request is active.
  requireValid([&] { validate(control); });
  admitControl(control, authenticatedDeviceID, activeRequest);
}

void RoomAcousticMeasurementWireAdmission::admitPayload(
    const RoomAcousticMeasurementStatus& status, const DeviceID& authenticatedDeviceID,
    const std::optional<RoomAcousticMeasurementRequest>& activeRequest) {
  // Unlike a control, a status is looked at only while a measurement runs.
  require(activeRequest.has_value(), AdmissionError::missingActiveRequest);
  // The status's own check comes before the device and challenge checks, so another version
  // surfaces as invalidPayload rather than as a mismatch.
  requireValid([&] { status.validate(); });
  require(status.measurementDeviceID == authenticatedDeviceID, AdmissionError::unauthenticatedParticipant);
  require(sameChallenge(status.sessionID, status.challengeID, status.measurementDeviceID, *activeRequest),
          AdmissionError::mismatchedChallenge);
}

void RoomAcousticMeasurementWireAdmission::admitPayload(
    const RoomAcousticMeasurementReport& report, const DeviceID& authenticatedDeviceID,
    const std::optional<RoomAcousticMeasurementRequest>& activeRequest) {
  require(activeRequest.has_value(), AdmissionError::missingActiveRequest);
  require(report.measurementDeviceID == authenticatedDeviceID, AdmissionError::unauthenticatedParticipant);
  const RoomAcousticMeasurementRequest& request = *activeRequest;
  // Every identity field the report repeats is compared before the report's own check, so a report
  // for another challenge is refused as mismatchedChallenge even when its values are also out of
  // range.
  require(report.sessionID == request.sessionID && report.challengeID == request.challengeID &&
              report.measurementDeviceID == request.measurementDeviceID &&
              report.speakerDeviceID == request.speakerDeviceID &&
              report.placementRevision == request.placementRevision &&
              report.speakerRouteFingerprint == request.speakerRouteFingerprint &&
              report.optimizationMode == request.optimizationMode,
          AdmissionError::mismatchedChallenge);
  requireValid([&] { report.validate(request); });
}

void RoomAcousticMeasurementWireAdmission::admitControl(
    const RoomAcousticMeasurementControl& control, const DeviceID& authenticatedDeviceID,
    const std::optional<RoomAcousticMeasurementRequest>& activeRequest) {
  if (const auto* prepare = std::get_if<RoomAcousticMeasurementControlPrepare>(&control)) {
    require(prepare->_0.measurementDeviceID == authenticatedDeviceID, AdmissionError::unauthenticatedParticipant);
    // With no request active, any prepare from the authenticated device passes here; while one is
    // active, a repeated prepare must equal it field for field.
    require(!activeRequest || prepare->_0 == *activeRequest, AdmissionError::mismatchedChallenge);
  } else if (const auto* startAt = std::get_if<RoomAcousticMeasurementControlStartAt>(&control)) {
    require(activeRequest.has_value(), AdmissionError::missingActiveRequest);
    require(startAt->_0.measurementDeviceID == authenticatedDeviceID, AdmissionError::unauthenticatedParticipant);
    try {
      startAt->_0.validate(*activeRequest);
    } catch (const Failure<RoomAcousticMeasurementProtocolError>&) {
      // Any protocol failure of the start-at against the active request is reported as
      // mismatchedChallenge, not invalidPayload, including another version or a clock fault.
      fail(AdmissionError::mismatchedChallenge);
    }
  } else {
    // The variant has exactly three alternatives, so it holds a cancel here and std::get cannot
    // throw.
    const auto& cancel = std::get<RoomAcousticMeasurementControlCancel>(control);
    require(activeRequest.has_value(), AdmissionError::missingActiveRequest);
    require(cancel.measurementDeviceID == authenticatedDeviceID, AdmissionError::unauthenticatedParticipant);
    require(sameChallenge(cancel.sessionID, cancel.challengeID, cancel.measurementDeviceID, *activeRequest),
            AdmissionError::mismatchedChallenge);
  }
}

}  // namespace quorvex
