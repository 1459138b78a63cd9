#include "core/room_measurement/room_acoustic_measurement_messages.h"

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

using E = RoomAcousticMeasurementProtocolError;
using Limits = RoomAcousticMeasurementLimits;

void require(bool condition, E error) {
  if (!condition) fail(error);
}

// Inclusive; a NaN fails and −0 passes a bound of 0.
bool within(double value, double lowest, double highest) {
  return std::isfinite(value) && value >= lowest && value <= highest;
}

bool noneNil(std::initializer_list<Uuid> identifiers) {
  for (const Uuid& identifier : identifiers) {
    if (identifier == allZeroUUID) return false;
  }
  return true;
}

bool privacyFlagsHold(bool approvalOrDiscarded, bool rawAudioOrReview, bool automaticCorrection) {
  return approvalOrDiscarded && rawAudioOrReview && !automaticCorrection;
}

}  // namespace

void RoomAcousticMeasurementRequest::validate() const {
  require(protocolVersion == Limits::protocolVersion, E::unsupportedVersion);
  require(noneNil({sessionID, challengeID, measurementDeviceID.rawValue, speakerDeviceID.rawValue}),
          E::invalidIdentifier);
  require(measurementDeviceID != speakerDeviceID, E::invalidParticipants);
  require(sessionBindingToken.size() == Limits::sessionBindingTokenBytes, E::invalidSessionBinding);
  require(placementRevision != 0 && !speakerRouteFingerprint.empty() &&
              speakerRouteFingerprint.size() <= Limits::maximumRouteFingerprintBytes &&
              captureDurationMilliseconds >= Limits::minimumCaptureDurationMilliseconds &&
              captureDurationMilliseconds <= Limits::maximumCaptureDurationMilliseconds,
          E::invalidContext);
  try {
    signal.validate(Limits::signalCheckSampleRateHz);
  } catch (const Failure<AcousticCalibrationError>&) {
    fail(E::invalidSignal);
  }
  require(privacyFlagsHold(requiresLocalUserApproval, rawAudioMustRemainOnDevice,
                           automaticCorrectionApplicationAllowed),
          E::rawAudioPolicyViolation);
}

RoomAcousticMeasurementStart RoomAcousticMeasurementStart::forRequest(std::uint16_t protocolVersion,
                                                                      const RoomAcousticMeasurementRequest& request,
                                                                      Uuid clockSessionID, Uuid clockGeneration,
                                                                      Uuid clockCalibrationID,
                                                                      std::uint64_t targetHostEmissionTimeNanoseconds) {
  return {protocolVersion,    request.sessionID,     request.challengeID,
          request.measurementDeviceID, request.speakerDeviceID, clockSessionID,
          clockGeneration,    clockCalibrationID,    targetHostEmissionTimeNanoseconds};
}

void RoomAcousticMeasurementStart::validate(const RoomAcousticMeasurementRequest& request) const {
  request.validate();
  require(protocolVersion == Limits::protocolVersion, E::unsupportedVersion);
  require(sessionID == request.sessionID && challengeID == request.challengeID &&
              measurementDeviceID == request.measurementDeviceID && speakerDeviceID == request.speakerDeviceID,
          E::mismatchedReport);
  require(noneNil({clockSessionID, clockGeneration, clockCalibrationID}) && targetHostEmissionTimeNanoseconds != 0,
          E::invalidContext);
}

void validate(const RoomAcousticMeasurementControl& control) {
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
            E::invalidContext);
  } else {
    const auto& cancel = std::get<RoomAcousticMeasurementControlCancel>(control);
    require(cancel.protocolVersion == Limits::protocolVersion &&
                noneNil({cancel.sessionID, cancel.challengeID, cancel.measurementDeviceID.rawValue}),
            E::invalidContext);
  }
}

RoomAcousticMeasurementStatus RoomAcousticMeasurementStatus::forRequest(
    std::uint16_t protocolVersion, const RoomAcousticMeasurementRequest& request, RoomAcousticMeasurementPhase phase,
    std::optional<RoomAcousticMeasurementFailure> failure) {
  return {protocolVersion, request.sessionID, request.challengeID, request.measurementDeviceID, phase, failure};
}

void RoomAcousticMeasurementStatus::validate() const {
  bool failed = phase == RoomAcousticMeasurementPhase::rejected || phase == RoomAcousticMeasurementPhase::failed;
  require(protocolVersion == Limits::protocolVersion &&
              noneNil({sessionID, challengeID, measurementDeviceID.rawValue}) && failure.has_value() == failed,
          E::invalidContext);
}

void RoomAcousticMeasurementReport::validate(const RoomAcousticMeasurementRequest& request) const {
  request.validate();
  require(protocolVersion == Limits::protocolVersion, E::unsupportedVersion);
  require(sessionID == request.sessionID && challengeID == request.challengeID &&
              measurementDeviceID == request.measurementDeviceID && speakerDeviceID == request.speakerDeviceID &&
              placementRevision == request.placementRevision &&
              speakerRouteFingerprint == request.speakerRouteFingerprint &&
              optimizationMode == request.optimizationMode,
          E::mismatchedReport);
  require(within(directPathDelayMilliseconds, Limits::minimumDirectPathDelayMilliseconds,
                 Limits::maximumDirectPathDelayMilliseconds),
          E::invalidMeasurement);
  require(within(relativeLevelDBFS, Limits::minimumRelativeLevelDBFS, Limits::maximumRelativeLevelDBFS),
          E::invalidMeasurement);
  require(within(signalToNoiseRatioDB, Limits::minimumSignalToNoiseRatioDB, Limits::maximumSignalToNoiseRatioDB),
          E::invalidMeasurement);
  require(within(confidence, 0, 1), E::invalidMeasurement);
  require(privacyFlagsHold(rawAudioWasDiscarded, requiresUserReview, automaticCorrectionApplicationAllowed),
          E::rawAudioPolicyViolation);

  require(bandMeasurements.size() == static_cast<std::size_t>(Limits::bandCount), E::incompleteFrequencyResponse);
  std::array<bool, Limits::bandCount> seen{};
  for (const AcousticBandResponseMeasurement& measurement : bandMeasurements) {
    auto index = static_cast<std::size_t>(measurement.band);
    require(index < seen.size() && !seen[index], E::incompleteFrequencyResponse);
    seen[index] = true;
  }
  for (const AcousticBandResponseMeasurement& measurement : bandMeasurements) {
    require(within(measurement.measuredDeviationDB, -Limits::maximumBandDeviationDB, Limits::maximumBandDeviationDB) &&
                within(measurement.bandwidthOctaves, Limits::minimumBandwidthOctaves,
                       Limits::maximumBandwidthOctaves) &&
                within(measurement.confidence, 0, 1) && within(measurement.earlyReflectionRatio, 0, 1),
            E::invalidMeasurement);
  }
}

AdaptiveAcousticCorrectionProposal RoomAcousticMeasurementReport::correctionProposal(
    const SpeakerNode& speaker, const RoomAcousticMeasurementReport& report,
    const RoomAcousticMeasurementRequest& request, const AdaptiveAcousticRevisionSource& newRevision) {
  report.validate(request);
  if (speaker.deviceID != report.speakerDeviceID || speaker.placementRevision != report.placementRevision ||
      speaker.routeFingerprint != report.speakerRouteFingerprint) {
    fail(AdaptiveAcousticCorrectionError::contextChanged);
  }
  return AdaptiveAcousticCorrectionPlanner::plan(speaker, report.optimizationMode, report.bandMeasurements,
                                                 newRevision);
}

}  // namespace quorvex
