/*
 * Checks and builds the room-measurement protocol messages. A request is checked on its own. A
 * start or a report is checked against its request: the request is revalidated first, then every
 * identifier the message copies from it must match. Start and status factories copy those
 * identifiers straight from a request, so messages made by them agree with it. Controls are
 * checked from their own fields only. correctionProposal accepts a report only when it passes
 * against its request and the speaker has not changed since, then hands the report's bands to the
 * correction planner.
 */
#include "core/room_measurement/room_acoustic_measurement_messages.h"

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <array>
#include <cmath>
#include <initializer_list>

#include "core/acoustic/acoustic_calibration_limits.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(RoomAcousticMeasurementRequest)
QV_RECORD_JSON(RoomAcousticMeasurementStart)
QV_RECORD_JSON(RoomAcousticMeasurementControlPrepare)
QV_RECORD_JSON(RoomAcousticMeasurementControlStartAt)
QV_RECORD_JSON(RoomAcousticMeasurementControlCancel)
QV_RECORD_JSON(RoomAcousticMeasurementStatus)
QV_RECORD_JSON(RoomAcousticMeasurementReport)

namespace {

using ProtocolError = RoomAcousticMeasurementProtocolError;
using Limits = RoomAcousticMeasurementLimits;

// Returns false at the first all-zero identifier. An empty list passes.
bool noneNil(std::initializer_list<Uuid> identifiers) {
  for (const Uuid& identifier : identifiers) {
    if (identifier == allZeroUUID) return false;
  }
  return true;
}

// The first two flags must be set and the third cleared. This rule is shared by a request's
// approval, raw-audio and correction flags and by a report's discarded, review and correction
// flags.
bool privacyFlagsHold(bool approvalOrDiscarded, bool rawAudioOrReview, bool automaticCorrection) {
  return approvalOrDiscarded && rawAudioOrReview && !automaticCorrection;
}

}  // namespace

void RoomAcousticMeasurementRequest::validate() const {
  // The checks run in this order, and the first one that fails decides the error kind reported.
  require(protocolVersion == Limits::protocolVersion, ProtocolError::unsupportedVersion);
  require(noneNil({sessionID, challengeID, measurementDeviceID.rawValue, speakerDeviceID.rawValue}),
          ProtocolError::invalidIdentifier);
  require(measurementDeviceID != speakerDeviceID, ProtocolError::invalidParticipants);
  require(sessionBindingToken.size() == Limits::sessionBindingTokenBytes, ProtocolError::invalidSessionBinding);
  // The capture duration must lie within the protocol's inclusive bounds, and the route
  // fingerprint must be non-empty and no longer than its limit.
  require(placementRevision != 0 && !speakerRouteFingerprint.empty() &&
              speakerRouteFingerprint.size() <= Limits::maximumRouteFingerprintBytes &&
              captureDurationMilliseconds >= Limits::minimumCaptureDurationMilliseconds &&
              captureDurationMilliseconds <= Limits::maximumCaptureDurationMilliseconds,
          ProtocolError::invalidContext);
  try {
    // The signal is checked at one fixed sample rate. Only a calibration error is translated to
    // invalidSignal; other failures propagate.
    signal.validate(Limits::signalCheckSampleRateHz);
  } catch (const Failure<AcousticCalibrationError>&) {
    fail(ProtocolError::invalidSignal);
  }
  require(
      privacyFlagsHold(requiresLocalUserApproval, rawAudioMustRemainOnDevice, automaticCorrectionApplicationAllowed),
      ProtocolError::rawAudioPolicyViolation);
}

RoomAcousticMeasurementStart RoomAcousticMeasurementStart::forRequest(std::uint16_t protocolVersion,
                                                                      const RoomAcousticMeasurementRequest& request,
                                                                      Uuid clockSessionID, Uuid clockGeneration,
                                                                      Uuid clockCalibrationID,
                                                                      std::uint64_t targetHostEmissionTimeNanoseconds) {
  // Identifiers are copied from the request, so the start passes the matching in validate below.
  // The clock fields come from the caller.
  return {protocolVersion,    request.sessionID,     request.challengeID,
          request.measurementDeviceID, request.speakerDeviceID, clockSessionID,
          clockGeneration,    clockCalibrationID,    targetHostEmissionTimeNanoseconds};
}

void RoomAcousticMeasurementStart::validate(const RoomAcousticMeasurementRequest& request) const {
  // A bad request throws its own error before the start is compared with it.
  request.validate();
  require(protocolVersion == Limits::protocolVersion, ProtocolError::unsupportedVersion);
  require(sessionID == request.sessionID && challengeID == request.challengeID &&
              measurementDeviceID == request.measurementDeviceID && speakerDeviceID == request.speakerDeviceID,
          ProtocolError::mismatchedReport);
  require(noneNil({clockSessionID, clockGeneration, clockCalibrationID}) && targetHostEmissionTimeNanoseconds != 0,
          ProtocolError::invalidContext);
}

void validate(const RoomAcousticMeasurementControl& control) {
  // Only a prepare carries a full request to check. A start-at is checked without its request, on
  // its own identifiers, its distinct devices and a non-zero target time.
  if (const auto* prepare = std::get_if<RoomAcousticMeasurementControlPrepare>(&control)) {
    prepare->_0.validate();
  } else if (const auto* startAt = std::get_if<RoomAcousticMeasurementControlStartAt>(&control)) {
    const RoomAcousticMeasurementStart& start = startAt->_0;
    require(start.protocolVersion == Limits::protocolVersion &&
                noneNil({start.sessionID, start.challengeID, start.measurementDeviceID.rawValue,
                         start.speakerDeviceID.rawValue}) &&
                start.measurementDeviceID != start.speakerDeviceID &&
                noneNil({start.clockSessionID, start.clockGeneration, start.clockCalibrationID}) &&
                start.targetHostEmissionTimeNanoseconds != 0,
            ProtocolError::invalidContext);
  } else {
    const auto& cancel = std::get<RoomAcousticMeasurementControlCancel>(control);
    require(cancel.protocolVersion == Limits::protocolVersion &&
                noneNil({cancel.sessionID, cancel.challengeID, cancel.measurementDeviceID.rawValue}),
            ProtocolError::invalidContext);
  }
}

RoomAcousticMeasurementStatus RoomAcousticMeasurementStatus::forRequest(
    std::uint16_t protocolVersion, const RoomAcousticMeasurementRequest& request, RoomAcousticMeasurementPhase phase,
    std::optional<RoomAcousticMeasurementFailure> failure) {
  return {protocolVersion, request.sessionID, request.challengeID, request.measurementDeviceID, phase, failure};
}

void RoomAcousticMeasurementStatus::validate() const {
  // A failure must be present exactly for rejected or failed. A ready status that carries a
  // failure, or a failed one without it, is invalidContext; the coordinator relies on this when it
  // reads the failure.
  bool failed = phase == RoomAcousticMeasurementPhase::rejected || phase == RoomAcousticMeasurementPhase::failed;
  require(protocolVersion == Limits::protocolVersion &&
              noneNil({sessionID, challengeID, measurementDeviceID.rawValue}) && failure.has_value() == failed,
          ProtocolError::invalidContext);
}

void RoomAcousticMeasurementReport::validate(const RoomAcousticMeasurementRequest& request) const {
  request.validate();
  require(protocolVersion == Limits::protocolVersion, ProtocolError::unsupportedVersion);
  // Every context field must equal the request's, so a report for a moved speaker or another mode
  // is mismatchedReport.
  require(sessionID == request.sessionID && challengeID == request.challengeID &&
              measurementDeviceID == request.measurementDeviceID && speakerDeviceID == request.speakerDeviceID &&
              placementRevision == request.placementRevision &&
              speakerRouteFingerprint == request.speakerRouteFingerprint &&
              optimizationMode == request.optimizationMode,
          ProtocolError::mismatchedReport);
  require(isFiniteWithin(directPathDelayMilliseconds, Limits::minimumDirectPathDelayMilliseconds,
                         Limits::maximumDirectPathDelayMilliseconds),
          ProtocolError::invalidMeasurement);
  require(isFiniteWithin(relativeLevelDBFS, Limits::minimumRelativeLevelDBFS, Limits::maximumRelativeLevelDBFS),
          ProtocolError::invalidMeasurement);
  require(
      isFiniteWithin(signalToNoiseRatioDB, Limits::minimumSignalToNoiseRatioDB, Limits::maximumSignalToNoiseRatioDB),
      ProtocolError::invalidMeasurement);
  // Each measured value must be finite and within its inclusive bounds.
  require(isFiniteWithin(confidence, 0, 1), ProtocolError::invalidMeasurement);
  require(privacyFlagsHold(rawAudioWasDiscarded, requiresUserReview, automaticCorrectionApplicationAllowed),
          ProtocolError::rawAudioPolicyViolation);

  // The count check alone would accept a duplicate band. The seen array makes every band appear
  // exactly once, and its bounds check refuses a band value outside the array.
  require(bandMeasurements.size() == static_cast<std::size_t>(Limits::bandCount),
          ProtocolError::incompleteFrequencyResponse);
  std::array<bool, Limits::bandCount> seen{};
  for (const AcousticBandResponseMeasurement& measurement : bandMeasurements) {
    auto index = static_cast<std::size_t>(measurement.band);
    require(index < seen.size() && !seen[index], ProtocolError::incompleteFrequencyResponse);
    seen[index] = true;
  }
  for (const AcousticBandResponseMeasurement& measurement : bandMeasurements) {
    // The band deviation bounds are symmetric around zero. Confidence and early-reflection ratio
    // lie in 0…1.
    require(isFiniteWithin(measurement.measuredDeviationDB, -Limits::maximumBandDeviationDB,
                           Limits::maximumBandDeviationDB) &&
                isFiniteWithin(measurement.bandwidthOctaves, Limits::minimumBandwidthOctaves,
                               Limits::maximumBandwidthOctaves) &&
                isFiniteWithin(measurement.confidence, 0, 1) && isFiniteWithin(measurement.earlyReflectionRatio, 0, 1),
            ProtocolError::invalidMeasurement);
  }
}

AdaptiveAcousticCorrectionProposal RoomAcousticMeasurementReport::correctionProposal(
    const SpeakerNode& speaker, const RoomAcousticMeasurementReport& report,
    const RoomAcousticMeasurementRequest& request, const AdaptiveAcousticRevisionSource& newRevision) {
  report.validate(request);
  // The speaker is compared with the report, which has just been matched to the request. If the
  // speaker's placement or route changed since, the proposal is refused with contextChanged.
  if (speaker.deviceID != report.speakerDeviceID || speaker.placementRevision != report.placementRevision ||
      speaker.routeFingerprint != report.speakerRouteFingerprint) {
    fail(AdaptiveAcousticCorrectionError::contextChanged);
  }
  return AdaptiveAcousticCorrectionPlanner::plan(speaker, report.optimizationMode, report.bandMeasurements,
                                                 newRevision);
}

}  // namespace quorvex
