/*
 * Checks the calibration messages before use and gives them their JSON coding. Each validate runs
 * its checks in a fixed order and stops at the first failing require, which throws that check's
 * error. Anonymous helpers reject nil identifiers in a batch, compare an emission's end with the
 * capture without wrapping, and pick the device that holds a role. The control variant's check
 * hands the prepare and the start to their own validate and checks a cancel's identifiers
 * directly. forRequest and matches pair a start with the request it answers.
 */
#include "core/acoustic_calibration/acoustic_calibration_messages.h"

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "platform/failure.h"

namespace quorvex {

QV_RECORD_JSON(AcousticCalibrationRequest)
QV_RECORD_JSON(AcousticCalibrationStart)
QV_RECORD_JSON(AcousticCalibrationControlPrepare)
QV_RECORD_JSON(AcousticCalibrationControlStartAt)
QV_RECORD_JSON(AcousticCalibrationControlCancel)
QV_RECORD_JSON(AcousticCalibrationStatus)
QV_RECORD_JSON(AcousticCalibrationObservation)

namespace {

using Error = AcousticCalibrationError;
using CalibrationLimits = AcousticCalibrationLimits;

// Checks the identifiers in list order and throws `error` at the first nil one; all of them share
// one error, so the error alone does not tell which field was nil.
void requireIdentifiers(std::initializer_list<Uuid> identifiers, Error error) {
  for (const Uuid& identifier : identifiers) require(!identifier.isNil(), error);
}

// offset + duration + guard < capture. The offsets come from the peer, so a
// sum that leaves 64 bits is refused rather than wrapped into a small one.
bool endsBeforeTheGuard(std::uint64_t offsetMilliseconds, std::uint64_t durationMilliseconds,
                        std::uint64_t captureMilliseconds) {
  std::uint64_t end = 0;
  // Each builtin returns true when the exact sum does not fit in 64 bits; e.g. an offset of 2^64 −
  // 100 with a 50 ms chirp passes the first add but overflows when the 200 ms guard is added, and
  // is refused.
  if (__builtin_add_overflow(offsetMilliseconds, durationMilliseconds, &end) ||
      __builtin_add_overflow(end, CalibrationLimits::emissionGuardMilliseconds, &end)) {
    return false;
  }
  // Strict comparison: offset 300, chirp 500 and guard 200 give 1000, which a 1000 ms capture
  // refuses and a 1001 ms capture accepts.
  return end < captureMilliseconds;
}

// Any role other than initiator selects the responder. The result refers to one of the arguments,
// so it lives only as long as they do; the callers compare it at once.
const DeviceID& participantIn(AcousticCalibrationRole role, const DeviceID& initiatorID, const DeviceID& responderID) {
  return role == AcousticCalibrationRole::initiator ? initiatorID : responderID;
}

}  // namespace

void AcousticCalibrationRequest::validate() const {
  requireIdentifiers({sessionID, challengeID, receiverID.rawValue, initiatorID.rawValue, responderID.rawValue},
                     Error::invalidIdentifier);
  require(initiatorID != responderID, Error::identicalParticipants);
  // The receiver must be the very participant that its role names, not merely one of the two.
  require(receiverID == participantIn(role, initiatorID, responderID), Error::invalidRole);
  require(sessionBindingToken.size() == CalibrationLimits::sessionBindingTokenLength, Error::invalidSessionToken);
  require(captureDurationMilliseconds >= CalibrationLimits::minimumCaptureDurationMilliseconds &&
              captureDurationMilliseconds <= CalibrationLimits::maximumCaptureDurationMilliseconds,
          Error::invalidTiming);
  // This lower bound keeps the emission out of the capture's first guard span; endsBeforeTheGuard
  // keeps it out of the last one.
  require(emissionOffsetMilliseconds >= CalibrationLimits::emissionGuardMilliseconds, Error::invalidTiming);
  require(endsBeforeTheGuard(emissionOffsetMilliseconds, emittedChirp.durationMilliseconds,
                             captureDurationMilliseconds),
          Error::invalidTiming);
  // The detected chirp is the peer's, timed on the same capture, so it obeys the same guard spans.
  require(detectedEmissionOffsetMilliseconds >= CalibrationLimits::emissionGuardMilliseconds, Error::invalidTiming);
  require(endsBeforeTheGuard(detectedEmissionOffsetMilliseconds, detectedChirp.durationMilliseconds,
                             captureDurationMilliseconds),
          Error::invalidTiming);
  // The privacy rules are data; a request that relaxes them is refused with
  // the timing case, as peers expect.
  require(requiresLocalUserApproval, Error::invalidTiming);
  require(rawAudioMustRemainOnDevice, Error::invalidTiming);
  // Both offsets lie on the receiver's capture. The initiator's own emission must come before the
  // detected one; for the responder, the detected one (the initiator's) must come first. Equal
  // offsets fail for both roles. E.g. a responder with emission 1200 and detected 300 passes.
  bool initiatorPlaysFirst = role == AcousticCalibrationRole::initiator
                                 ? emissionOffsetMilliseconds < detectedEmissionOffsetMilliseconds
                                 : detectedEmissionOffsetMilliseconds < emissionOffsetMilliseconds;
  require(initiatorPlaysFirst, Error::invalidRole);
  // The chirps are checked last, so a timing or role fault is reported before a signal fault.
  emittedChirp.validate();
  detectedChirp.validate();
}

AcousticCalibrationStart AcousticCalibrationStart::forRequest(const AcousticCalibrationRequest& request,
                                                              Uuid clockSessionID, Uuid clockGeneration,
                                                              Uuid clockCalibrationID,
                                                              std::uint64_t targetHostEmissionTimeNanoseconds) {
  // Only the exchange's three identifiers come from the request; the clock binding and the target
  // come from the arguments.
  return {request.sessionID, request.challengeID,  request.receiverID,
          clockSessionID,    clockGeneration,      clockCalibrationID,
          targetHostEmissionTimeNanoseconds};
}

void AcousticCalibrationStart::validate() const {
  requireIdentifiers(
      {sessionID, challengeID, receiverID.rawValue, clockSessionID, clockGeneration, clockCalibrationID},
      Error::invalidClockBinding);
  // 0 is the field's default, so a start whose target was never set is refused.
  require(targetHostEmissionTimeNanoseconds != 0, Error::invalidStart);
}

// The clock binding and the target are not compared, so any start for the same exchange matches.
bool AcousticCalibrationStart::matches(const AcousticCalibrationRequest& request) const {
  return sessionID == request.sessionID && challengeID == request.challengeID && receiverID == request.receiverID;
}

void validate(const AcousticCalibrationControl& control) {
  std::visit(
      [](const auto& command) {
        using Command = std::decay_t<decltype(command)>;
        // A cancel holds bare identifiers and has no record check of its own; the other two
        // commands wrap a request or a start in `_0`.
        if constexpr (std::is_same_v<Command, AcousticCalibrationControlCancel>) {
          requireIdentifiers({command.sessionID, command.challengeID, command.receiverID.rawValue},
                             Error::invalidIdentifier);
        } else {
          command._0.validate();
        }
      },
      control);
}

void AcousticCalibrationStatus::validate() const {
  requireIdentifiers({sessionID, challengeID, receiverID.rawValue}, Error::invalidObservation);
  bool ended = phase == AcousticCalibrationPhase::rejected || phase == AcousticCalibrationPhase::failed;
  // A failure is required exactly for the rejected and failed phases; completed, cancelled and the
  // earlier phases must carry none.
  require(failure.has_value() == ended, Error::invalidObservation);
}

void AcousticCalibrationObservation::validate() const {
  // Device identifiers are checked like the session's: an all-zero one would
  // otherwise reach ranging as a participant nobody can name.
  requireIdentifiers({sessionID, challengeID, receiverID.rawValue, initiatorID.rawValue, responderID.rawValue},
                     Error::invalidObservation);
  // Unlike the request, the role check runs before the identical-participants check here, and both
  // give the same error.
  require(receiverID == participantIn(role, initiatorID, responderID), Error::invalidObservation);
  require(initiatorID != responderID, Error::invalidObservation);
  require(intervalSamples >= 1, Error::invalidObservation);
  require(isFiniteWithin(signalToNoiseRatioDB, -20, 120), Error::invalidObservation);
  require(isFiniteWithin(multipathQuality, 0, 1), Error::invalidObservation);
  // Must run before the interval bound below, which relies on the rate that this check confines.
  sampleClock.validate();
  endpointLatency.validate();
  // The clock's check confined the measured rate to 8000…192000 Hz, so three
  // seconds of it are finite and far inside the integer range.
  auto longestInterval = static_cast<std::int64_t>(sampleClock.measuredSampleRateHz() * 3.0);
  // At 48000 Hz the bound is 144000 samples; the cast drops any fraction, e.g. 44100.5 Hz gives
  // 132301.
  require(intervalSamples <= longestInterval, Error::invalidObservation);
}

}  // namespace quorvex
