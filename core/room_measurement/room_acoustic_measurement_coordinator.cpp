/*
 * Runs the host's measurement of each speaker in turn as a phase machine over shared state: the
 * phase, the current speaker index, the active start and one deadline. The constructor builds and
 * checks one request per speaker. A run then goes begin, any prepare retries, a ready status,
 * scheduleEmission, then handleReport, which either prepares the next speaker or completes the
 * run. cancel and expireIfDue can end a run that has not ended. Each method checks its phase and
 * computes every new deadline before it assigns anything, so a refused call throws before any
 * field changes.
 */
#include "core/room_measurement/room_acoustic_measurement_coordinator.h"

#include <algorithm>
#include <initializer_list>

#include "platform/failure.h"

namespace quorvex {

namespace {

using Coordinator = RoomAcousticMeasurementCoordinator;
using Error = RoomAcousticMeasurementCoordinatorError;
using Kind = Error::Kind;
using Phase = RoomAcousticMeasurementCoordinatorPhase;
using CoordinatorLimits = RoomAcousticMeasurementCoordinatorLimits;
using StatusPhase = RoomAcousticMeasurementPhase;

// Throws a coordinator error of the given kind when the condition is false, through fail.
void require(bool condition, Kind kind) {
  if (!condition) fail(Error{kind});
}

// now + span, or invalidConfiguration past the clock's range. Every caller
// computes its deadline before it changes anything.
std::uint64_t deadlineAfter(std::uint64_t now, std::uint64_t span) {
  std::uint64_t deadline = 0;
  // The builtin reports wrap-around instead of returning a wrapped sum, so a `now` close to the
  // top of the 64-bit range plus a 15 s step timeout is refused, not turned into a deadline in the
  // past.
  require(!__builtin_add_overflow(now, span, &deadline), Kind::invalidConfiguration);
  return deadline;
}

// A linear search, which is enough for the three or four phases any caller passes.
bool oneOf(Phase phase, std::initializer_list<Phase> phases) {
  return std::find(phases.begin(), phases.end(), phase) != phases.end();
}

// An output that carries only a prepare control for the device, with no emission, reports or
// failure.
RoomAcousticMeasurementCoordinatorOutput prepareOutput(const RoomAcousticMeasurementRequest& request) {
  return {{RoomAcousticMeasurementControlPrepare{request}}, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

Coordinator::RoomAcousticMeasurementCoordinator(Uuid runID, DeviceID measurementDeviceID,
                                                const Bytes& sessionBindingToken,
                                                ListenerOptimizationMode optimizationMode,
                                                const std::vector<SpeakerNode>& speakers,
                                                std::uint64_t captureDurationMilliseconds,
                                                const AcousticChirpSpecification& signal,
                                                const RoomAcousticChallengeSource& newChallengeID)
    : runID_(runID), measurementDeviceID_(measurementDeviceID) {
  // Nil identifiers are refused here so that no request is built for a run or device that cannot
  // be told apart.
  require(runID != allZeroUUID && measurementDeviceID.rawValue != allZeroUUID, Kind::invalidConfiguration);
  require(sessionBindingToken.size() == RoomAcousticMeasurementLimits::sessionBindingTokenBytes,
          Kind::invalidConfiguration);
  require(!speakers.empty() && speakers.size() <= CoordinatorLimits::maximumSpeakerCount, Kind::invalidConfiguration);
  // A pairwise check: each speaker is compared with every earlier one. The cost is quadratic, but
  // there are at most four speakers, and none of them may be the measuring device itself.
  for (std::size_t i = 0; i < speakers.size(); ++i) {
    require(speakers[i].deviceID != measurementDeviceID, Kind::invalidConfiguration);
    for (std::size_t j = 0; j < i; ++j) {
      require(speakers[j].deviceID != speakers[i].deviceID, Kind::invalidConfiguration);
    }
  }
  // newChallengeID is called once per speaker, so each request gets its own challenge. A speaker's
  // capability check throws its own error type, which is not translated.
  for (const SpeakerNode& speaker : speakers) {
    speaker.capabilities.validate();
    RoomAcousticMeasurementRequest request{RoomAcousticMeasurementLimits::protocolVersion,
                                           runID,
                                           newChallengeID(),
                                           measurementDeviceID,
                                           speaker.deviceID,
                                           sessionBindingToken,
                                           speaker.placementRevision,
                                           speaker.routeFingerprint,
                                           optimizationMode,
                                           captureDurationMilliseconds,
                                           signal,
                                           true,
                                           true,
                                           false};
    // Any protocol failure in the built request is rethrown as invalidConfiguration, so the
    // constructor throws only coordinator errors or capability errors.
    try {
      request.validate();
    } catch (const Failure<RoomAcousticMeasurementProtocolError>&) {
      fail(Error{Kind::invalidConfiguration});
    }
    // requests_ and orderedSpeakerIDs_ grow together, so index i in one matches index i in the
    // other.
    requests_.push_back(std::move(request));
    orderedSpeakerIDs_.push_back(speaker.deviceID);
  }
}

std::optional<RoomAcousticMeasurementRequest> Coordinator::currentRequest() const {
  // currentSpeakerIndex_ starts at 0 and, in this file, is never moved past the last request, so
  // this returns none only for a coordinator with no requests.
  if (currentSpeakerIndex_ < 0 || static_cast<std::size_t>(currentSpeakerIndex_) >= requests_.size()) {
    return std::nullopt;
  }
  return requests_[static_cast<std::size_t>(currentSpeakerIndex_)];
}

bool Coordinator::isTerminal() const {
  // These are the three phases from which no operation moves the run on.
  return oneOf(phase_, {Phase::completed, Phase::cancelled, Phase::failed});
}

RoomAcousticMeasurementControl Coordinator::cancelControl(const RoomAcousticMeasurementRequest& request) const {
  // The cancel control names the session and challenge of the given request, so the device can
  // match it to the measurement it is running.
  return RoomAcousticMeasurementControlCancel{RoomAcousticMeasurementLimits::protocolVersion, request.sessionID,
                                              request.challengeID, measurementDeviceID_};
}

// Clearing the deadline is what makes expireIfDue do nothing for an ended run. lastError_ is not
// touched here, and callers set it after this call.
void Coordinator::endRun(Phase phase) {
  phase_ = phase;
  activeStart_.reset();
  deadlineNanoseconds_.reset();
}

Coordinator::Output Coordinator::begin(std::uint64_t nowNanoseconds) {
  std::optional<RoomAcousticMeasurementRequest> request = currentRequest();
  require(phase_ == Phase::idle && nowNanoseconds != 0 && request, Kind::invalidTransition);
  // The deadline is computed before the phase changes, so a deadline past the clock's range leaves
  // the coordinator idle.
  std::uint64_t deadline = deadlineAfter(nowNanoseconds, CoordinatorLimits::stepTimeoutNanoseconds);
  phase_ = Phase::awaitingReady;
  currentPrepareAttempts_ = 1;
  deadlineNanoseconds_ = deadline;
  return prepareOutput(*request);
}

Coordinator::Output Coordinator::retryPrepare(std::uint64_t nowNanoseconds) {
  std::optional<RoomAcousticMeasurementRequest> request = currentRequest();
  require(phase_ == Phase::awaitingReady && request, Kind::invalidTransition);
  // With a maximum of 2, the first retry raises the attempt count from 1 to 2. The second retry is
  // then refused with retryLimitReached.
  require(currentPrepareAttempts_ < CoordinatorLimits::maximumPrepareAttempts, Kind::retryLimitReached);
  // The attempt counts even when it is refused below: a device may already
  // have the first prepare, and the bound is on what the host tried.
  ++currentPrepareAttempts_;
  require(nowNanoseconds != 0, Kind::invalidTransition);
  // Each retry restarts the step timeout from now instead of from the first prepare.
  deadlineNanoseconds_ = deadlineAfter(nowNanoseconds, CoordinatorLimits::stepTimeoutNanoseconds);
  return prepareOutput(*request);
}

Coordinator::Output Coordinator::handleStatus(const RoomAcousticMeasurementStatus& status) {
  // A status that fails its own check throws the protocol error unchanged, before anything is
  // compared.
  status.validate();
  std::optional<RoomAcousticMeasurementRequest> request = currentRequest();
  require(request && status.sessionID == request->sessionID && status.challengeID == request->challengeID &&
              status.measurementDeviceID == measurementDeviceID_,
          Kind::unexpectedStatus);
  switch (status.phase) {
    // Waiting for local approval changes nothing. The prepare deadline keeps running.
    case StatusPhase::awaitingLocalApproval:
      require(phase_ == Phase::awaitingReady, Kind::unexpectedStatus);
      return {};
    case StatusPhase::ready:
      // A second ready status while readyToSchedule is accepted. Clearing the deadline means the
      // run has no time-out while it waits for the owner to schedule the emission.
      require(oneOf(phase_, {Phase::awaitingReady, Phase::readyToSchedule}), Kind::unexpectedStatus);
      phase_ = Phase::readyToSchedule;
      deadlineNanoseconds_.reset();
      return {};
    case StatusPhase::measuring:
    // Progress statuses are acknowledged only while a report is awaited, and they do not extend
    // its deadline.
    case StatusPhase::analyzing:
    case StatusPhase::completed:
      require(phase_ == Phase::awaitingReport, Kind::unexpectedStatus);
      return {};
    case StatusPhase::cancelled:
      // cancelled is also accepted in the cancelled phase, so the device's echo of a host cancel
      // matches. cancel keeps the speaker index, so that echo still matches the current request.
      require(oneOf(phase_, {Phase::awaitingReady, Phase::readyToSchedule, Phase::awaitingReport, Phase::cancelled}),
              Kind::unexpectedStatus);
      endRun(Phase::cancelled);
      return {};
    case StatusPhase::rejected:
    case StatusPhase::failed: {
      require(oneOf(phase_, {Phase::awaitingReady, Phase::readyToSchedule, Phase::awaitingReport}),
              Kind::unexpectedStatus);
      // The status check guarantees a failure for these two phases.
      Error error = Error::remoteFailure(*status.failure);
      endRun(Phase::failed);
      lastError_ = error;
      return {{}, std::nullopt, std::nullopt, error};
    }
  }
  // Reached only for a phase value outside the enumerators listed above.
  fail(Error{Kind::unexpectedStatus});
}

Coordinator::Output Coordinator::scheduleEmission(const DeviceClockCalibration& clockCalibration,
                                                  std::uint64_t targetHostEmissionTimeNanoseconds,
                                                  std::uint64_t nowNanoseconds) {
  std::optional<RoomAcousticMeasurementRequest> request = currentRequest();
  require(phase_ == Phase::readyToSchedule && request, Kind::invalidTransition);
  try {
    // A calibration failure is translated to clockContextChanged instead of propagating its own
    // error type.
    clockCalibration.validate();
  } catch (const Failure<DeviceClockMessageError>&) {
    fail(Error{Kind::clockContextChanged});
  }
  require(clockCalibration.receiverID == measurementDeviceID_ && nowNanoseconds < targetHostEmissionTimeNanoseconds,
          Kind::clockContextChanged);
  RoomAcousticMeasurementStart start = RoomAcousticMeasurementStart::forRequest(
      RoomAcousticMeasurementLimits::protocolVersion, *request, clockCalibration.sessionID,
      clockCalibration.generation, clockCalibration.calibrationID, targetHostEmissionTimeNanoseconds);
  // This revalidates the request as well, and throws a protocol error unchanged.
  start.validate(*request);
  std::uint64_t captureNanoseconds = 0;
  // Milliseconds are converted to nanoseconds with an overflow check. For example, a target of 10
  // s with a 3000 ms capture gives a capture end of 13 s and a report deadline of 15 s.
  require(!__builtin_mul_overflow(request->captureDurationMilliseconds, std::uint64_t{1'000'000}, &captureNanoseconds),
          Kind::invalidConfiguration);
  std::uint64_t captureEnd = deadlineAfter(targetHostEmissionTimeNanoseconds, captureNanoseconds);
  std::uint64_t deadline = deadlineAfter(captureEnd, CoordinatorLimits::reportGraceNanoseconds);
  // All three fields are assigned only after every check and computation above has passed.
  activeStart_ = start;
  phase_ = Phase::awaitingReport;
  deadlineNanoseconds_ = deadline;
  return {{RoomAcousticMeasurementControlStartAt{start}},
          RoomAcousticScheduledEmission{*request, start},
          std::nullopt,
          std::nullopt};
}

Coordinator::Output Coordinator::handleReport(const RoomAcousticMeasurementReport& report, const SpeakerNode& speaker,
                                              std::uint64_t nowNanoseconds) {
  std::optional<RoomAcousticMeasurementRequest> request = currentRequest();
  require(phase_ == Phase::awaitingReport && request && activeStart_ && nowNanoseconds != 0, Kind::unexpectedReport);
  // The deadline is checked before the report is validated, so even a malformed late report ends
  // the run. This is the one refusal that changes the coordinator.
  if (deadlineNanoseconds_ && nowNanoseconds > *deadlineNanoseconds_) {
    // A late report ends the run: its measurement no longer matches the
    // start the speaker and the device agreed on.
    endRun(Phase::failed);
    lastError_ = Error{Kind::timedOut};
    fail(Error{Kind::timedOut});
  }
  try {
    // A protocol failure in the report is rethrown as unexpectedReport.
    report.validate(*request);
  } catch (const Failure<RoomAcousticMeasurementProtocolError>&) {
    fail(Error{Kind::unexpectedReport});
  }
  require(speaker.deviceID == request->speakerDeviceID && speaker.placementRevision == request->placementRevision &&
              speaker.routeFingerprint == request->speakerRouteFingerprint,
          Kind::speakerContextChanged);

  // With three speakers, index 2 is the last: 2 + 1 ≥ 3.
  bool last = static_cast<std::size_t>(currentSpeakerIndex_) + 1 >= requests_.size();
  if (last) {
    // The completed output carries a copy of every report, in speaker order.
    completedReports_.push_back(report);
    activeStart_.reset();
    deadlineNanoseconds_.reset();
    phase_ = Phase::completed;
    return {{}, std::nullopt, completedReports_, std::nullopt};
  }
  // The next deadline is computed before the report is kept, so an overflow leaves the report
  // unrecorded and the phase unchanged.
  std::uint64_t deadline = deadlineAfter(nowNanoseconds, CoordinatorLimits::stepTimeoutNanoseconds);
  completedReports_.push_back(report);
  activeStart_.reset();
  ++currentSpeakerIndex_;
  currentPrepareAttempts_ = 1;
  phase_ = Phase::awaitingReady;
  deadlineNanoseconds_ = deadline;
  return prepareOutput(requests_[static_cast<std::size_t>(currentSpeakerIndex_)]);
}

Coordinator::Output Coordinator::cancel() {
  std::optional<RoomAcousticMeasurementRequest> request = currentRequest();
  // An ended run returns an empty output and sends no cancel control.
  if (isTerminal() || !request) return {};
  endRun(Phase::cancelled);
  return {{cancelControl(*request)}, std::nullopt, std::nullopt, std::nullopt};
}

std::optional<Coordinator::Output> Coordinator::expireIfDue(std::uint64_t nowNanoseconds) {
  std::optional<RoomAcousticMeasurementRequest> request = currentRequest();
  // A run is due only once now is strictly past the deadline. Ended runs and the readyToSchedule
  // phase have no deadline, so they never expire.
  if (!deadlineNanoseconds_ || nowNanoseconds <= *deadlineNanoseconds_ || !request) return std::nullopt;
  endRun(Phase::failed);
  lastError_ = Error{Kind::timedOut};
  return Output{{cancelControl(*request)}, std::nullopt, std::nullopt, Error{Kind::timedOut}};
}

}  // namespace quorvex
