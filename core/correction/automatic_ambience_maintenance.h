// Decides from a snapshot of the system whether a maintenance measurement for
// automatic ambience may start now, and if not, why not and when to ask again.
#pragma once

#include <cstdint>
#include <optional>

#include "core/codec/json_record.h"

namespace quorvex {

struct AutomaticAmbienceMaintenanceConfiguration {
  std::uint64_t intervalMilliseconds = 1800000;     // 900000…43200000 (15 min to 12 h)
  std::uint64_t deferredRetryMilliseconds = 60000;  // 10000…900000 (10 s to 15 min)

  static const AutomaticAmbienceMaintenanceConfiguration standard;

  // Throws Failure<AdaptiveAcousticCorrectionError> invalidContext when
  // either field lies outside its range.
  void validate() const;

  QV_RECORD(AutomaticAmbienceMaintenanceConfiguration, intervalMilliseconds, deferredRetryMilliseconds)
};

inline constexpr AutomaticAmbienceMaintenanceConfiguration AutomaticAmbienceMaintenanceConfiguration::standard{};

// Times on the monotonic clock.
struct AutomaticAmbienceMaintenanceContext {
  bool isEnabled = false;
  std::uint64_t nowMonotonicNanoseconds = 0;
  std::uint64_t enabledAtMonotonicNanoseconds = 0;
  std::optional<std::uint64_t> lastCompletedAtMonotonicNanoseconds;  // absent before the first measurement
  std::int64_t eligibleSpeakerCount = 0;
  std::int64_t approvedBaselineSpeakerCount = 0;     // of the eligible ones
  std::int64_t exactSessionBindingSpeakerCount = 0;  // of the eligible ones
  bool isMeasurementSensorReady = false;
  bool areCommonClocksReady = false;
  bool isProgramAudioActive = false;
  bool hasConflictingOperation = false;

  QV_RECORD(AutomaticAmbienceMaintenanceContext, isEnabled, nowMonotonicNanoseconds, enabledAtMonotonicNanoseconds,
            lastCompletedAtMonotonicNanoseconds, eligibleSpeakerCount, approvedBaselineSpeakerCount,
            exactSessionBindingSpeakerCount, isMeasurementSensorReady, areCommonClocksReady, isProgramAudioActive,
            hasConflictingOperation)
};

// In the order of the checks: the first that holds decides.
enum class AutomaticAmbienceMaintenanceDisposition {
  disabled,
  approvedBaselineRequired,
  topologyChanged,
  measurementSensorUnavailable,
  commonClockUnavailable,
  programAudioActive,
  conflictingOperation,
  waitingForInterval,
  readyForLocallyAuthorizedMeasurement,
};
QV_STRING_ENUM(AutomaticAmbienceMaintenanceDisposition, disabled, approvedBaselineRequired, topologyChanged,
               measurementSensorUnavailable, commonClockUnavailable, programAudioActive, conflictingOperation,
               waitingForInterval, readyForLocallyAuthorizedMeasurement)

struct AutomaticAmbienceMaintenanceDecision {
  AutomaticAmbienceMaintenanceDisposition disposition = AutomaticAmbienceMaintenanceDisposition::disabled;
  // The rest of the interval while waiting for it, else the deferred retry.
  std::uint64_t retryAfterMilliseconds = 0;

  QV_RECORD(AutomaticAmbienceMaintenanceDecision, disposition, retryAfterMilliseconds)
};

struct AutomaticAmbienceMaintenanceScheduler {
  // Throws Failure<AdaptiveAcousticCorrectionError> invalidContext, before
  // any disposition, for values outside the configuration's ranges, times
  // out of order (enabled ≤ last completed ≤ now), a negative count, or an
  // interval that would end beyond the clock's range. A measurement is due
  // an interval after the last one completed, or after maintenance was
  // switched on; the time left is rounded up to a whole millisecond.
  static AutomaticAmbienceMaintenanceDecision decide(std::uint64_t intervalMilliseconds,
                                                     std::uint64_t deferredRetryMilliseconds,
                                                     const AutomaticAmbienceMaintenanceContext& context);
};

}  // namespace quorvex
