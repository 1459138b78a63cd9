/*
 * Builds, matches and checks the speaker emission messages. A prepare is assembled from a
 * measurement request plus the speaker's session and clock binding. following and answering then
 * copy a prepare's identity into a start, a cancel or a receipt, and matches compares a start or
 * receipt back against that prepare. Each validate runs its require calls in a fixed order, so
 * only the first broken rule's error is thrown. The control's validate forwards to the record its
 * case holds.
 */
#include "core/speaker_commands/room_acoustic_speaker_emission.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "core/acoustic/acoustic_calibration_limits.h"
#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"
#include "core/speaker_commands/speaker_commands_checks.h"
#include "platform/failure.h"

namespace quorvex {

// Each record, and each control case wrapping one, gets its JSON coding here.
QV_RECORD_JSON(RoomAcousticSpeakerEmissionPrepare)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionStart)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionCancel)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionControlPrepare)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionControlStartAt)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionControlCancel)
QV_RECORD_JSON(RoomAcousticSpeakerEmissionReceipt)

namespace {

using EmissionError = RoomAcousticSpeakerEmissionError;
using EmissionLimits = RoomAcousticSpeakerEmissionLimits;
using EmissionPhase = RoomAcousticSpeakerEmissionPhase;

// Upper bound in bytes on speakerRouteFingerprint. Only the prepare's check uses it, and that
// check also demands at least one byte.
constexpr std::size_t maximumRouteFingerprintLength = 128;
// Checked as the measurement request's chirp is; at this rate the half-rate
// bound never binds inside the chirp's own 12 kHz limit.
constexpr double signalCheckSampleRateHz = 48000;

// Throws the given error at the first identifier equal to allZeroUUID, in list order; device
// identifiers enter through their rawValue.
void requireIdentifiers(std::initializer_list<Uuid> identifiers, EmissionError error) {
  for (const Uuid& identifier : identifiers) require(identifier != allZeroUUID, error);
}

}  // namespace

RoomAcousticSpeakerEmissionPrepare RoomAcousticSpeakerEmissionPrepare::forRequest(
    std::uint16_t protocolVersion, const RoomAcousticMeasurementRequest& request, const Uuid& speakerSessionID,
    const Bytes& speakerAudioSessionToken, const Uuid& clockGeneration, const Uuid& clockCalibrationID,
    bool programAudioMustRemainMuted, bool microphoneInputMustNeverBeMonitored) {
  // The braces fill the record's fields by position, so this list must keep the struct's field
  // order; two swapped Uuid or bool fields would still compile.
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
  // The version is checked first, so a prepare with a wrong version reports unsupportedVersion
  // even when other rules are also broken.
  require(protocolVersion == EmissionLimits::protocolVersion, EmissionError::unsupportedVersion);
  requireIdentifiers({measurementSessionID, challengeID, measurementDeviceID.rawValue, speakerDeviceID.rawValue},
                     EmissionError::invalidIdentifier);
  // Two equal device IDs fail as invalidIdentifier even when neither equals allZeroUUID.
  require(measurementDeviceID != speakerDeviceID, EmissionError::invalidIdentifier);
  requireIdentifiers({speakerSessionID}, EmissionError::invalidIdentifier);
  // The token must be exactly 16 bytes; 15 and 17 both fail.
  require(speakerAudioSessionToken.size() == detail::audioSessionTokenLength, EmissionError::invalidSessionBinding);
  // Both privacy flags must be true; a false one is a session binding error, not a context error.
  require(programAudioMustRemainMuted, EmissionError::invalidSessionBinding);
  require(microphoneInputMustNeverBeMonitored, EmissionError::invalidSessionBinding);
  require(placementRevision != 0, EmissionError::invalidContext);
  // A fingerprint of 0 or 129 bytes fails; 1 through 128 pass.
  require(!speakerRouteFingerprint.empty() && speakerRouteFingerprint.size() <= maximumRouteFingerprintLength,
          EmissionError::invalidContext);
  requireIdentifiers({clockGeneration, clockCalibrationID}, EmissionError::invalidClockBinding);
  // The chirp's own check throws AcousticCalibrationError failures. They are caught and replaced
  // by invalidSignal so callers see only emission errors, while other exception types pass
  // through.
  try {
    // Checked at the fixed 48 kHz, not at any rate the speaker later reports.
    signal.validate(signalCheckSampleRateHz);
  } catch (const Failure<AcousticCalibrationError>&) {
    fail(EmissionError::invalidSignal);
  }
}

RoomAcousticSpeakerEmissionStart RoomAcousticSpeakerEmissionStart::following(
    const RoomAcousticSpeakerEmissionPrepare& prepare, std::uint64_t targetHostEmissionTimeNanoseconds) {
  // Everything but the target time is copied from the prepare, so matches on the result is true
  // for that prepare.
  return {prepare.protocolVersion,  prepare.measurementSessionID,     prepare.challengeID,
          prepare.measurementDeviceID, prepare.speakerDeviceID,        prepare.speakerSessionID,
          prepare.speakerAudioSessionToken, prepare.clockGeneration,   prepare.clockCalibrationID,
          targetHostEmissionTimeNanoseconds};
}

bool RoomAcousticSpeakerEmissionStart::matches(const RoomAcousticSpeakerEmissionPrepare& prepare) const {
  // Compares only fields a start copies from the prepare; the target time has no counterpart there
  // and is left out.
  return protocolVersion == prepare.protocolVersion && measurementSessionID == prepare.measurementSessionID &&
         challengeID == prepare.challengeID && measurementDeviceID == prepare.measurementDeviceID &&
         speakerDeviceID == prepare.speakerDeviceID && speakerSessionID == prepare.speakerSessionID &&
         speakerAudioSessionToken == prepare.speakerAudioSessionToken &&
         clockGeneration == prepare.clockGeneration && clockCalibrationID == prepare.clockCalibrationID;
}

void RoomAcousticSpeakerEmissionStart::validate() const {
  // Unlike the prepare's check, every rule here reports invalidContext, so the error does not tell
  // which rule failed.
  require(protocolVersion == EmissionLimits::protocolVersion, EmissionError::invalidContext);
  requireIdentifiers({measurementSessionID, challengeID, measurementDeviceID.rawValue, speakerDeviceID.rawValue},
                     EmissionError::invalidContext);
  require(measurementDeviceID != speakerDeviceID, EmissionError::invalidContext);
  requireIdentifiers({speakerSessionID}, EmissionError::invalidContext);
  require(speakerAudioSessionToken.size() == detail::audioSessionTokenLength, EmissionError::invalidContext);
  requireIdentifiers({clockGeneration, clockCalibrationID}, EmissionError::invalidContext);
  // The speaker reads host times as signed: the top half of the range is no time at all.
  require(
      targetHostEmissionTimeNanoseconds >= 1 && targetHostEmissionTimeNanoseconds <= detail::latestHostTimeNanoseconds,
      EmissionError::invalidContext);
}

RoomAcousticSpeakerEmissionCancel RoomAcousticSpeakerEmissionCancel::following(
    const RoomAcousticSpeakerEmissionPrepare& prepare) {
  // A cancel keeps neither the measurement device nor the clock binding, so its check cannot test
  // distinct devices or clock identifiers.
  return {prepare.protocolVersion, prepare.measurementSessionID, prepare.challengeID,
          prepare.speakerDeviceID, prepare.speakerSessionID,     prepare.speakerAudioSessionToken};
}

void RoomAcousticSpeakerEmissionCancel::validate() const {
  require(protocolVersion == EmissionLimits::protocolVersion, EmissionError::invalidContext);
  requireIdentifiers({measurementSessionID, challengeID, speakerDeviceID.rawValue, speakerSessionID},
                     EmissionError::invalidContext);
  require(speakerAudioSessionToken.size() == detail::audioSessionTokenLength, EmissionError::invalidContext);
}

void validate(const RoomAcousticSpeakerEmissionControl& control) {
  // Each case holds its record in _0. A prepare still reports its finer errors, while start and
  // cancel report invalidContext.
  std::visit([](const auto& command) { command._0.validate(); }, control);
}

RoomAcousticSpeakerEmissionReceipt RoomAcousticSpeakerEmissionReceipt::answering(
    const RoomAcousticSpeakerEmissionPrepare& prepare, RoomAcousticSpeakerEmissionPhase phase,
    AcousticAudioRouteKind route, double sampleRateHz, double outputVolume,
    std::optional<std::uint64_t> targetHostEmissionTimeNanoseconds,
    std::optional<std::uint64_t> targetReceiverEmissionTimeNanoseconds,
    std::optional<std::uint64_t> observedReceiverTimeNanoseconds,
    std::optional<RoomAcousticSpeakerEmissionFailure> failure) {
  // The five identity fields come from the prepare, so matches on the result holds; the phase and
  // time fields are not checked against one another until validate.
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
  // Phase, route, rate, volume and times play no part in the match.
  return protocolVersion == prepare.protocolVersion && measurementSessionID == prepare.measurementSessionID &&
         challengeID == prepare.challengeID && speakerDeviceID == prepare.speakerDeviceID &&
         speakerSessionID == prepare.speakerSessionID;
}

void RoomAcousticSpeakerEmissionReceipt::validate() const {
  // All rules below share invalidReceipt and are checked in the order written.
  const EmissionError error = EmissionError::invalidReceipt;
  require(protocolVersion == EmissionLimits::protocolVersion, error);
  requireIdentifiers({measurementSessionID, challengeID, speakerDeviceID.rawValue, speakerSessionID}, error);
  // Both ends are accepted: a rate of 0 Hz or 192000 Hz passes, as does a volume of 0 or 1.
  require(isFiniteWithin(sampleRateHz, 0, 192000), error);
  require(isFiniteWithin(outputVolume, 0, 1), error);
  const bool endsInFailure = phase == EmissionPhase::rejected || phase == EmissionPhase::failed;
  // A failed or rejected receipt must carry a failure and every other phase must not. Cancelled
  // with no failure passes; failed with none does not.
  require(failure.has_value() == endsInFailure, error);
  const bool working = phase == EmissionPhase::ready || phase == EmissionPhase::scheduled ||
                       phase == EmissionPhase::started || phase == EmissionPhase::completed;
  // Only the four working phases are held to the built-in route; cancelled, rejected and failed
  // may name any route.
  require(!working || route == AcousticAudioRouteKind::builtIn, error);
  const bool targeted = targetHostEmissionTimeNanoseconds.has_value();
  // The two targets come as a pair, and when present neither may be 0.
  require(targeted == targetReceiverEmissionTimeNanoseconds.has_value(), error);
  require(!targeted || (*targetHostEmissionTimeNanoseconds != 0 && *targetReceiverEmissionTimeNanoseconds != 0),
          error);
  const bool observed = observedReceiverTimeNanoseconds.has_value();
  require(!observed || *observedReceiverTimeNanoseconds != 0, error);
  // Last, the phase decides which times must exist. For example, scheduled with an observed time
  // fails, while cancelled, rejected and failed accept any times that passed the pair rules above.
  switch (phase) {
    case EmissionPhase::ready: require(!targeted && !observed, error); break;
    case EmissionPhase::scheduled: require(targeted && !observed, error); break;
    case EmissionPhase::started:
    case EmissionPhase::completed: require(targeted && observed, error); break;
    case EmissionPhase::cancelled:
    case EmissionPhase::rejected:
    case EmissionPhase::failed: break;
  }
}

}  // namespace quorvex
