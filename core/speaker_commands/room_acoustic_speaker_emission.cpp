#include "core/speaker_commands/room_acoustic_speaker_emission.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "core/acoustic/acoustic_calibration_limits.h"
#include "core/codec/json_codec.h"
#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(RoomAcousticSpeakerEmissionPrepare)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionStart)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionCancel)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionControlPrepare)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionControlStartAt)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionControlCancel)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionReceipt)

namespace {

using E = RoomAcousticSpeakerEmissionError;
using Limits = RoomAcousticSpeakerEmissionLimits;
using Phase = RoomAcousticSpeakerEmissionPhase;

constexpr std::size_t audioSessionTokenLength = 16;
constexpr std::size_t maximumRouteFingerprintLength = 128;
// Checked as the measurement request's chirp is; at this rate the half-rate
// bound never binds inside the chirp's own 12 kHz limit.
constexpr double signalCheckSampleRateHz = 48000;
constexpr std::uint64_t latestHostTimeNanoseconds = std::numeric_limits<std::int64_t>::max();

void require(bool condition, E error) {
  if (!condition) fail(error);
}

// Inclusive; a NaN fails and −0 passes a lower bound of 0.
bool within(double value, double lowest, double highest) {
  return std::isfinite(value) && value >= lowest && value <= highest;
}

void requireIdentifiers(std::initializer_list<Uuid> identifiers, E error) {
  for (const Uuid& identifier : identifiers) require(identifier != allZeroUUID, error);
}

}  // namespace

RoomAcousticSpeakerEmissionPrepare RoomAcousticSpeakerEmissionPrepare::forRequest(
    std::uint16_t protocolVersion, const RoomAcousticMeasurementRequest& request, const Uuid& speakerSessionID,
    const Bytes& speakerAudioSessionToken, const Uuid& clockGeneration, const Uuid& clockCalibrationID,
    bool programAudioMustRemainMuted, bool microphoneInputMustNeverBeMonitored) {
  return {protocolVersion,
          request.sessionID,
          request.challengeID,
          request.measurementDeviceID,
          request.speakerDeviceID,
          speakerSessionID,
          speakerAudioSessionToken,
          request.placementRevision,
          request.speakerRouteFingerprint,
          clockGeneration,
          clockCalibrationID,
          request.signal,
          programAudioMustRemainMuted,
          microphoneInputMustNeverBeMonitored};
}

void RoomAcousticSpeakerEmissionPrepare::validate() const {
  require(protocolVersion == Limits::protocolVersion, E::unsupportedVersion);
  requireIdentifiers({measurementSessionID, challengeID, measurementDeviceID.rawValue, speakerDeviceID.rawValue},
                     E::invalidIdentifier);
  require(measurementDeviceID != speakerDeviceID, E::invalidIdentifier);
  requireIdentifiers({speakerSessionID}, E::invalidIdentifier);
  require(speakerAudioSessionToken.size() == audioSessionTokenLength, E::invalidSessionBinding);
  require(programAudioMustRemainMuted, E::invalidSessionBinding);
  require(microphoneInputMustNeverBeMonitored, E::invalidSessionBinding);
  require(placementRevision != 0, E::invalidContext);
  require(!speakerRouteFingerprint.empty() && speakerRouteFingerprint.size() <= maximumRouteFingerprintLength,
          E::invalidContext);
  requireIdentifiers({clockGeneration, clockCalibrationID}, E::invalidClockBinding);
  try {
    signal.validate(signalCheckSampleRateHz);
  } catch (const Failure<AcousticCalibrationError>&) {
    fail(E::invalidSignal);
  }
}

RoomAcousticSpeakerEmissionStart RoomAcousticSpeakerEmissionStart::following(
    const RoomAcousticSpeakerEmissionPrepare& prepare, std::uint64_t targetHostEmissionTimeNanoseconds) {
  return {prepare.protocolVersion,  prepare.measurementSessionID,     prepare.challengeID,
          prepare.measurementDeviceID, prepare.speakerDeviceID,        prepare.speakerSessionID,
          prepare.speakerAudioSessionToken, prepare.clockGeneration,   prepare.clockCalibrationID,
          targetHostEmissionTimeNanoseconds};
}

bool RoomAcousticSpeakerEmissionStart::matches(const RoomAcousticSpeakerEmissionPrepare& prepare) const {
  return protocolVersion == prepare.protocolVersion && measurementSessionID == prepare.measurementSessionID &&
         challengeID == prepare.challengeID && measurementDeviceID == prepare.measurementDeviceID &&
         speakerDeviceID == prepare.speakerDeviceID && speakerSessionID == prepare.speakerSessionID &&
         speakerAudioSessionToken == prepare.speakerAudioSessionToken &&
         clockGeneration == prepare.clockGeneration && clockCalibrationID == prepare.clockCalibrationID;
}

void RoomAcousticSpeakerEmissionStart::validate() const {
  require(protocolVersion == Limits::protocolVersion, E::invalidContext);
  requireIdentifiers({measurementSessionID, challengeID, measurementDeviceID.rawValue, speakerDeviceID.rawValue},
                     E::invalidContext);
  require(measurementDeviceID != speakerDeviceID, E::invalidContext);
  requireIdentifiers({speakerSessionID}, E::invalidContext);
  require(speakerAudioSessionToken.size() == audioSessionTokenLength, E::invalidContext);
  requireIdentifiers({clockGeneration, clockCalibrationID}, E::invalidContext);
  // The speaker reads host times as signed: the top half of the range is no time at all.
  require(targetHostEmissionTimeNanoseconds >= 1 && targetHostEmissionTimeNanoseconds <= latestHostTimeNanoseconds,
          E::invalidContext);
}

RoomAcousticSpeakerEmissionCancel RoomAcousticSpeakerEmissionCancel::following(
    const RoomAcousticSpeakerEmissionPrepare& prepare) {
  return {prepare.protocolVersion, prepare.measurementSessionID, prepare.challengeID,
          prepare.speakerDeviceID, prepare.speakerSessionID,     prepare.speakerAudioSessionToken};
}

void RoomAcousticSpeakerEmissionCancel::validate() const {
  require(protocolVersion == Limits::protocolVersion, E::invalidContext);
  requireIdentifiers({measurementSessionID, challengeID, speakerDeviceID.rawValue, speakerSessionID},
                     E::invalidContext);
  require(speakerAudioSessionToken.size() == audioSessionTokenLength, E::invalidContext);
}

void validate(const RoomAcousticSpeakerEmissionControl& control) {
  std::visit([](const auto& command) { command._0.validate(); }, control);
}

RoomAcousticSpeakerEmissionReceipt RoomAcousticSpeakerEmissionReceipt::answering(
    const RoomAcousticSpeakerEmissionPrepare& prepare, RoomAcousticSpeakerEmissionPhase phase,
    AcousticAudioRouteKind route, double sampleRateHz, double outputVolume,
    std::optional<std::uint64_t> targetHostEmissionTimeNanoseconds,
    std::optional<std::uint64_t> targetReceiverEmissionTimeNanoseconds,
    std::optional<std::uint64_t> observedReceiverTimeNanoseconds,
    std::optional<RoomAcousticSpeakerEmissionFailure> failure) {
  return {prepare.protocolVersion,
          prepare.measurementSessionID,
          prepare.challengeID,
          prepare.speakerDeviceID,
          prepare.speakerSessionID,
          phase,
          route,
          sampleRateHz,
          outputVolume,
          targetHostEmissionTimeNanoseconds,
          targetReceiverEmissionTimeNanoseconds,
          observedReceiverTimeNanoseconds,
          failure};
}

bool RoomAcousticSpeakerEmissionReceipt::matches(const RoomAcousticSpeakerEmissionPrepare& prepare) const {
  return protocolVersion == prepare.protocolVersion && measurementSessionID == prepare.measurementSessionID &&
         challengeID == prepare.challengeID && speakerDeviceID == prepare.speakerDeviceID &&
         speakerSessionID == prepare.speakerSessionID;
}

void RoomAcousticSpeakerEmissionReceipt::validate() const {
  const E error = E::invalidReceipt;
  require(protocolVersion == Limits::protocolVersion, error);
  requireIdentifiers({measurementSessionID, challengeID, speakerDeviceID.rawValue, speakerSessionID}, error);
  require(within(sampleRateHz, 0, 192000), error);
  require(within(outputVolume, 0, 1), error);
  const bool endsInFailure = phase == Phase::rejected || phase == Phase::failed;
  require(failure.has_value() == endsInFailure, error);
  const bool working = phase == Phase::ready || phase == Phase::scheduled || phase == Phase::started ||
                       phase == Phase::completed;
  require(!working || route == AcousticAudioRouteKind::builtIn, error);
  const bool targeted = targetHostEmissionTimeNanoseconds.has_value();
  require(targeted == targetReceiverEmissionTimeNanoseconds.has_value(), error);
  require(!targeted || (*targetHostEmissionTimeNanoseconds != 0 && *targetReceiverEmissionTimeNanoseconds != 0),
          error);
  const bool observed = observedReceiverTimeNanoseconds.has_value();
  require(!observed || *observedReceiverTimeNanoseconds != 0, error);
  switch (phase) {
    case Phase::ready: require(!targeted && !observed, error); break;
    case Phase::scheduled: require(targeted && !observed, error); break;
    case Phase::started:
    case Phase::completed: require(targeted && observed, error); break;
    case Phase::cancelled:
    case Phase::rejected:
    case Phase::failed: break;
  }
}

}  // namespace quorvex
