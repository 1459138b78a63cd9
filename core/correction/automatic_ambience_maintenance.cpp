/*
 * Checks a scheduling request and answers it. The configuration ranges and the context's times and
 * counts are checked first and throw. Then the readiness conditions are tried in the disposition
 * order. Only a fully ready system is compared against the interval. Every answer but
 * waitingForInterval carries the deferred retry.
 */
#include "core/correction/automatic_ambience_maintenance.h"

#include "core/codec/json_codec.h"

#include "core/acoustic/acoustic_band_response.h"
#include "platform/failure.h"
#include "platform/monotonic_clock.h"

namespace quorvex {

QV_RECORD_JSON(AutomaticAmbienceMaintenanceConfiguration)
QV_RECORD_JSON(AutomaticAmbienceMaintenanceContext)
QV_RECORD_JSON(AutomaticAmbienceMaintenanceDecision)

namespace {

bool isValidConfiguration(std::uint64_t intervalMilliseconds, std::uint64_t deferredRetryMilliseconds) {
  // Bounds in milliseconds: the interval runs from 15 min to 12 h and the retry from 10 s to 15
  // min. decide repeats this check because it takes the two values directly, not a validated
  // configuration.
  return intervalMilliseconds >= 900000 && intervalMilliseconds <= 43200000 && deferredRetryMilliseconds >= 10000 &&
         deferredRetryMilliseconds <= 900000;
}

}  // namespace

void AutomaticAmbienceMaintenanceConfiguration::validate() const {
  if (!isValidConfiguration(intervalMilliseconds, deferredRetryMilliseconds)) {
    fail(AdaptiveAcousticCorrectionError::invalidContext);
  }
}

AutomaticAmbienceMaintenanceDecision AutomaticAmbienceMaintenanceScheduler::decide(
    std::uint64_t intervalMilliseconds, std::uint64_t deferredRetryMilliseconds,
    const AutomaticAmbienceMaintenanceContext& context) {
  using enum AutomaticAmbienceMaintenanceDisposition;
  constexpr auto invalidContext = AdaptiveAcousticCorrectionError::invalidContext;
  const std::uint64_t now = context.nowMonotonicNanoseconds;
  const std::uint64_t enabledAt = context.enabledAtMonotonicNanoseconds;
  if (!isValidConfiguration(intervalMilliseconds, deferredRetryMilliseconds)) fail(invalidContext);
  if (now < enabledAt) fail(invalidContext);
  if (context.lastCompletedAtMonotonicNanoseconds &&
      (*context.lastCompletedAtMonotonicNanoseconds < enabledAt || *context.lastCompletedAtMonotonicNanoseconds > now)) {
    fail(invalidContext);
  }
  if (context.eligibleSpeakerCount < 0 || context.approvedBaselineSpeakerCount < 0 ||
      context.exactSessionBindingSpeakerCount < 0) {
    fail(invalidContext);
  }

  auto deferred = [&](AutomaticAmbienceMaintenanceDisposition disposition) {
    return AutomaticAmbienceMaintenanceDecision{disposition, deferredRetryMilliseconds};
  };
  if (!context.isEnabled) return deferred(disabled);
  // Zero eligible speakers counts as missing baselines, so a system with no speakers never becomes
  // ready.
  if (context.eligibleSpeakerCount == 0 || context.approvedBaselineSpeakerCount != context.eligibleSpeakerCount) {
    return deferred(approvedBaselineRequired);
  }
  if (context.exactSessionBindingSpeakerCount != context.eligibleSpeakerCount) return deferred(topologyChanged);
  if (!context.isMeasurementSensorReady) return deferred(measurementSensorUnavailable);
  if (!context.areCommonClocksReady) return deferred(commonClockUnavailable);
  if (context.isProgramAudioActive) return deferred(programAudioActive);
  if (context.hasConflictingOperation) return deferred(conflictingOperation);

  std::uint64_t base = context.lastCompletedAtMonotonicNanoseconds.value_or(enabledAt);
  std::uint64_t due = 0;
  // The product cannot overflow because the interval was capped at 43200000 ms above, so only the
  // sum with the base needs checking. For example, base 0 and interval 1800000 ms put the due time
  // at 1.8e12 ns.
  if (__builtin_add_overflow(base, intervalMilliseconds * platform::nanosecondsPerMillisecond, &due)) {
    fail(invalidContext);
  }
  // The system is also ready exactly at the due instant, and this answer carries the deferred
  // retry as well.
  if (due <= now) return deferred(readyForLocallyAuthorizedMeasurement);
  std::uint64_t remaining = due - now;
  // The time left is rounded up: 1500000 ns left gives 1 ms plus 1 for the remainder, so 2 ms, and
  // the caller never asks again before the due time.
  return {waitingForInterval,
          remaining / platform::nanosecondsPerMillisecond + (remaining % platform::nanosecondsPerMillisecond != 0)};
}

}  // namespace quorvex
