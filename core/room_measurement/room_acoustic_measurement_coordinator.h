// The host's side of a room measurement: one measurement device records each
// of one to four speakers in turn. A plain value without timers: its owner
// passes the monotonic time, sends every returned control to the measurement
// device, starts each returned emission on its speaker and polls
// expireIfDue. A refused operation throws and leaves the coordinator exactly
// as it was, deadlines included; only a counted prepare retry stays counted,
// and a report past its deadline ends the run as it is thrown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/acoustic/acoustic_chirp.h"
#include "core/clock/device_clock_messages.h"
#include "core/codec/json_record.h"
#include "core/correction/acoustic_space_configuration.h"
#include "core/correction/listener_optimization_mode.h"
#include "core/devices/device_identifiers.h"
#include "core/room_measurement/room_acoustic_measurement_messages.h"
#include "platform/bytes.h"
#include "platform/uuid.h"

namespace quorvex {

struct RoomAcousticMeasurementCoordinatorLimits {
  static constexpr std::size_t maximumSpeakerCount = 4;
  static constexpr std::int64_t maximumPrepareAttempts = 2;
  static constexpr std::uint64_t stepTimeoutNanoseconds = 15'000'000'000;
  // After the end of the capture, for the device to analyse and report.
  static constexpr std::uint64_t reportGraceNanoseconds = 2'000'000'000;
};

enum class RoomAcousticMeasurementCoordinatorPhase {
  idle,
  awaitingReady,
  readyToSchedule,
  awaitingReport,
  completed,
  cancelled,
  failed
};
QV_STRING_ENUM(RoomAcousticMeasurementCoordinatorPhase, idle, awaitingReady, readyToSchedule, awaitingReport,
               completed, cancelled, failed)

struct RoomAcousticMeasurementCoordinatorError {
  enum class Kind {
    remoteFailure,
    invalidConfiguration,
    invalidTransition,
    unexpectedStatus,
    unexpectedReport,
    clockContextChanged,
    speakerContextChanged,
    retryLimitReached,
    timedOut
  };
  Kind kind = Kind::invalidConfiguration;
  // What the measurement device reported, for remoteFailure only.
  RoomAcousticMeasurementFailure failure = RoomAcousticMeasurementFailure::measurementFailed;

  static RoomAcousticMeasurementCoordinatorError remoteFailure(RoomAcousticMeasurementFailure failure) {
    return {Kind::remoteFailure, failure};
  }

  friend bool operator==(const RoomAcousticMeasurementCoordinatorError& a,
                         const RoomAcousticMeasurementCoordinatorError& b) {
    return a.kind == b.kind && (a.kind != Kind::remoteFailure || a.failure == b.failure);
  }
};
QV_STRING_ENUM(RoomAcousticMeasurementCoordinatorError::Kind, remoteFailure, invalidConfiguration, invalidTransition,
               unexpectedStatus, unexpectedReport, clockContextChanged, speakerContextChanged, retryLimitReached,
               timedOut)
constexpr std::string_view caseName(const RoomAcousticMeasurementCoordinatorError& error) {
  return caseName(error.kind);
}

// What the owner must have the speaker play: the chirp of `request` at the
// host time of `start`.
struct RoomAcousticScheduledEmission {
  RoomAcousticMeasurementRequest request;
  RoomAcousticMeasurementStart start;

  friend bool operator==(const RoomAcousticScheduledEmission&, const RoomAcousticScheduledEmission&) = default;
};

struct RoomAcousticMeasurementCoordinatorOutput {
  std::vector<RoomAcousticMeasurementControl> controls;  // for the measurement device, in order
  std::optional<RoomAcousticScheduledEmission> scheduledEmission;
  std::optional<std::vector<RoomAcousticMeasurementReport>> completedReports;  // when the run just completed
  std::optional<RoomAcousticMeasurementCoordinatorError> failure;  // when a remote failure or time-out ended it

  friend bool operator==(const RoomAcousticMeasurementCoordinatorOutput&,
                         const RoomAcousticMeasurementCoordinatorOutput&) = default;
};

// Where the challenge of each measurement comes from; random in production.
using RoomAcousticChallengeSource = std::function<Uuid()>;

class RoomAcousticMeasurementCoordinator {
 public:
  using Error = RoomAcousticMeasurementCoordinatorError;
  using Phase = RoomAcousticMeasurementCoordinatorPhase;
  using Output = RoomAcousticMeasurementCoordinatorOutput;

  // One request per speaker, in the given (measuring) order, each with a new
  // challenge. Throws Failure<Error> invalidConfiguration for a nil run or
  // device, a token of other than 16 bytes, other than 1…4 speakers, a
  // speaker twice or one that is the measurement device, or a request that
  // fails its check; a speaker's capabilities throw their own error.
  RoomAcousticMeasurementCoordinator(Uuid runID, DeviceID measurementDeviceID, const Bytes& sessionBindingToken,
                                     ListenerOptimizationMode optimizationMode,
                                     const std::vector<SpeakerNode>& speakers,
                                     std::uint64_t captureDurationMilliseconds,
                                     const AcousticChirpSpecification& signal,
                                     const RoomAcousticChallengeSource& newChallengeID = Uuid::random);

  const Uuid& runID() const { return runID_; }
  const DeviceID& measurementDeviceID() const { return measurementDeviceID_; }
  const std::vector<DeviceID>& orderedSpeakerIDs() const { return orderedSpeakerIDs_; }
  Phase phase() const { return phase_; }
  std::int64_t currentSpeakerIndex() const { return currentSpeakerIndex_; }
  const std::vector<RoomAcousticMeasurementReport>& completedReports() const { return completedReports_; }
  // Set only by a remote failure or a time-out.
  const std::optional<Error>& lastError() const { return lastError_; }
  const std::vector<RoomAcousticMeasurementRequest>& requests() const { return requests_; }
  const std::optional<RoomAcousticMeasurementStart>& activeStart() const { return activeStart_; }
  std::int64_t currentPrepareAttempts() const { return currentPrepareAttempts_; }
  std::optional<std::uint64_t> deadlineNanoseconds() const { return deadlineNanoseconds_; }

  // The request of the speaker being measured; none past the last one.
  std::optional<RoomAcousticMeasurementRequest> currentRequest() const;

  // idle → awaitingReady: prepares the first speaker. invalidTransition
  // unless idle at a non-zero time; invalidConfiguration when the deadline
  // would pass the clock's range.
  Output begin(std::uint64_t nowNanoseconds);
  // Prepares the same request once more. invalidTransition unless
  // awaitingReady; retryLimitReached after the second prepare. The attempt
  // counts even when a zero time (invalidTransition) or a deadline past the
  // clock's range (invalidConfiguration) refuses it.
  Output retryPrepare(std::uint64_t nowNanoseconds);
  // Throws the status's own check, unexpectedStatus for another measurement
  // or a phase the run does not expect now. A rejected or failed status
  // ends the run with remoteFailure in the output.
  Output handleStatus(const RoomAcousticMeasurementStatus& status);
  // readyToSchedule → awaitingReport: binds the start to the measurement
  // device's clock. invalidTransition, clockContextChanged (a calibration
  // that fails its check or is another device's, or a target not after
  // now), the start's own check, invalidConfiguration when the report
  // deadline would pass the clock's range.
  Output scheduleEmission(const DeviceClockCalibration& clockCalibration,
                          std::uint64_t targetHostEmissionTimeNanoseconds, std::uint64_t nowNanoseconds);
  // Keeps a report and prepares the next speaker, or completes the run.
  // unexpectedReport unless awaitingReport at a non-zero time with a report
  // that passes its check; timedOut (ending the run) after the deadline;
  // speakerContextChanged when the speaker moved on since its request;
  // invalidConfiguration when the next deadline would pass the clock's range.
  Output handleReport(const RoomAcousticMeasurementReport& report, const SpeakerNode& speaker,
                      std::uint64_t nowNanoseconds);
  // Any phase not yet ended becomes cancelled and the device is told so; an
  // ended run stays as it is. Never throws.
  Output cancel();
  // A run past its deadline fails with timedOut and tells the device to
  // cancel; otherwise nothing happens. Never throws.
  std::optional<Output> expireIfDue(std::uint64_t nowNanoseconds);

  friend bool operator==(const RoomAcousticMeasurementCoordinator&,
                         const RoomAcousticMeasurementCoordinator&) = default;

 private:
  bool isTerminal() const;
  RoomAcousticMeasurementControl cancelControl(const RoomAcousticMeasurementRequest& request) const;
  void endRun(Phase phase);

  Uuid runID_;
  DeviceID measurementDeviceID_;
  std::vector<DeviceID> orderedSpeakerIDs_;
  Phase phase_ = Phase::idle;
  std::int64_t currentSpeakerIndex_ = 0;
  std::vector<RoomAcousticMeasurementReport> completedReports_;
  std::optional<Error> lastError_;
  std::vector<RoomAcousticMeasurementRequest> requests_;
  std::optional<RoomAcousticMeasurementStart> activeStart_;
  std::int64_t currentPrepareAttempts_ = 0;
  std::optional<std::uint64_t> deadlineNanoseconds_;
};

}  // namespace quorvex
