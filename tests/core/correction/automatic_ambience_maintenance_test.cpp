// label: correction
#include "core/correction/automatic_ambience_maintenance.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/acoustic/acoustic_band_response.h"
#include "core/codec/json_codec.h"
#include "tests/core/correction/correction_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace correction_test;
using Context = AutomaticAmbienceMaintenanceContext;
using Disposition = AutomaticAmbienceMaintenanceDisposition;
using Scheduler = AutomaticAmbienceMaintenanceScheduler;
using Error = AdaptiveAcousticCorrectionError;

// Tests the scheduler that decides whether an automatic ambience measurement may run now. It
// rejects inconsistent settings or times first, then walks the readiness conditions in a fixed
// order. Then it waits out the interval, counted from the last completion or, failing that, from
// the enable time. Times are monotonic nanoseconds, while the interval, the retry and the returned
// delay are milliseconds. Each tested readiness disposition carries the deferred retry delay, and
// waiting carries the time left rounded up to whole milliseconds.
constexpr std::uint64_t second = 1'000'000'000;
// Enable time E used by every context that readyAt builds.
constexpr std::uint64_t enabledAt = 5000 * second;
// The rows show the standard configuration has a 1800000 ms interval and a 60000 ms retry.
constexpr auto standard = AutomaticAmbienceMaintenanceConfiguration::standard;

// Everything ready, enabled at E, nothing measured yet.
Context readyAt(std::uint64_t now) { return {true, now, enabledAt, std::nullopt, 3, 3, 3, true, true, false, false}; }

// Decides with the standard interval and retry.
AutomaticAmbienceMaintenanceDecision decide(const Context& context) {
  return Scheduler::decide(standard.intervalMilliseconds, standard.deferredRetryMilliseconds, context);
}

TEST(AutomaticAmbienceMaintenanceSchedulerDecision, ReadinessInOrderCarriesTheDeferredRetry) {
  const struct {
    const char* why;
    std::function<void(Context&)> edit;
    Disposition disposition;
  } rows[] = {
      {"all ready", [](auto&) {}, Disposition::readyForLocallyAuthorizedMeasurement},
      {"disabled, nothing else ready", [](auto& c) { c = {false, c.nowMonotonicNanoseconds, enabledAt, std::nullopt, 0, 0, 0, false, false, true, true}; }, Disposition::disabled},
      {"no eligible speakers", [](auto& c) { c.eligibleSpeakerCount = c.approvedBaselineSpeakerCount = c.exactSessionBindingSpeakerCount = 0; }, Disposition::approvedBaselineRequired},
      {"one without approval", [](auto& c) { c.approvedBaselineSpeakerCount = 2; }, Disposition::approvedBaselineRequired},
      {"two of three bound", [](auto& c) { c.exactSessionBindingSpeakerCount = 2; }, Disposition::topologyChanged},
      {"sensor and program audio", [](auto& c) { c.isMeasurementSensorReady = false; c.isProgramAudioActive = true; }, Disposition::measurementSensorUnavailable},
      {"clocks", [](auto& c) { c.areCommonClocksReady = false; c.hasConflictingOperation = true; }, Disposition::commonClockUnavailable},
      {"program audio", [](auto& c) { c.isProgramAudioActive = true; c.hasConflictingOperation = true; }, Disposition::programAudioActive},
      {"conflicting operation", [](auto& c) { c.hasConflictingOperation = true; }, Disposition::conflictingOperation},
  };
  // The row order fixes precedence: disabled beats everything. Zero eligible speakers, or fewer
  // approved than eligible, need a baseline, and fewer session-bound than eligible means the
  // topology changed. Then come sensor, clocks, program audio and conflicting operation, each
  // losing to the one before it.
  for (const auto& row : rows) {
    // At E + 1800 s the interval has just elapsed, so only readiness decides.
    Context context = readyAt(enabledAt + 1800 * second);
    row.edit(context);
    // The blocking dispositions and the ready one all carry the 60000 ms retry.
    EXPECT_EQ(decide(context), (AutomaticAmbienceMaintenanceDecision{row.disposition, 60000})) << row.why;
  }
}

TEST(AutomaticAmbienceMaintenanceSchedulerDecision, IntervalBoundaries) {
  const struct {
    const char* why;
    std::uint64_t now;
    std::optional<std::uint64_t> lastCompleted;
    AutomaticAmbienceMaintenanceDecision decision;
  } rows[] = {
      {"E + 1800 s", enabledAt + 1800 * second, std::nullopt, {Disposition::readyForLocallyAuthorizedMeasurement, 60000}},
      {"1 ns before", enabledAt + 1800 * second - 1, std::nullopt, {Disposition::waitingForInterval, 1}},
      {"E + 1799.5 s", enabledAt + 1799 * second + second / 2, std::nullopt, {Disposition::waitingForInterval, 500}},
      {"at the enable time", enabledAt, std::nullopt, {Disposition::waitingForInterval, 1800000}},
      {"from the last completion", enabledAt + 2000 * second, enabledAt + 1000 * second, {Disposition::waitingForInterval, 800000}},
      {"completed just now", enabledAt + 2000 * second, enabledAt + 2000 * second, {Disposition::waitingForInterval, 1800000}},
  };
  // The due time is the last completion if present, otherwise the enable time, plus 1800 s, and
  // the delay is rounded up. 1 ns short gives 1 ms and half a second short gives 500 ms. A
  // completion at E + 1000 s leaves 800000 ms at E + 2000 s.
  for (const auto& row : rows) {
    Context context = readyAt(row.now);
    context.lastCompletedAtMonotonicNanoseconds = row.lastCompleted;
    EXPECT_EQ(decide(context), row.decision) << row.why;
  }
}

TEST(AutomaticAmbienceMaintenanceSchedulerDecision, InconsistentInputsThrowBeforeAnyDisposition) {
  // 100 s after enabling, inside the interval, so valid rows reach a waiting decision without
  // throwing.
  constexpr std::uint64_t now = enabledAt + 100 * second;
  const struct {
    const char* why;
    std::uint64_t interval;
    std::uint64_t retry;
    std::function<void(Context&)> edit;
    bool valid;
  } rows[] = {
      {"range ends", 900000, 10000, [](auto&) {}, true},
      {"upper range ends", 43200000, 900000, [](auto&) {}, true},
      {"interval 899999", 899999, 60000, [](auto&) {}, false},
      {"interval 43200001", 43200001, 60000, [](auto&) {}, false},
      {"retry 9999", 1800000, 9999, [](auto&) {}, false},
      {"retry 900001", 1800000, 900001, [](auto&) {}, false},
      {"now equals the enable time", 1800000, 60000, [](auto& c) { c.nowMonotonicNanoseconds = enabledAt; }, true},
      {"now 1 ns before it, disabled", 1800000, 60000, [](auto& c) { c.isEnabled = false; c.nowMonotonicNanoseconds = enabledAt - 1; }, false},
      {"completion before the enable time", 1800000, 60000, [](auto& c) { c.lastCompletedAtMonotonicNanoseconds = enabledAt - 1; }, false},
      {"completion after now", 1800000, 60000, [](auto& c) { c.lastCompletedAtMonotonicNanoseconds = now + 1; }, false},
      {"negative count", 1800000, 60000, [](auto& c) { c.exactSessionBindingSpeakerCount = -1; }, false},
      {"due beyond the clock", 1800000, 60000,
       [](auto& c) {
         // Adding the interval to an enable time this close to the maximum exceeds the uint64
         // clock.
         c.enabledAtMonotonicNanoseconds = std::numeric_limits<std::uint64_t>::max() - 1;
         c.nowMonotonicNanoseconds = std::numeric_limits<std::uint64_t>::max();
       },
       false},
      {"due beyond the clock, but disabled", 1800000, 60000,
       [](auto& c) {
         c.isEnabled = false;
         c.enabledAtMonotonicNanoseconds = std::numeric_limits<std::uint64_t>::max() - 1;
         c.nowMonotonicNanoseconds = std::numeric_limits<std::uint64_t>::max();
       },
       true},
  };
  // The interval is accepted within 900000…43200000 ms and the retry within 10000…900000 ms,
  // inclusive. Times must keep enable ≤ now and enable ≤ last completion ≤ now, even when
  // disabled, and counts must be non-negative. An enabled context whose due time would pass the
  // largest uint64 value is rejected, but a disabled one is not.
  for (const auto& row : rows) {
    Context context = readyAt(now);
    row.edit(context);
    EXPECT_EQ(failureOf<Error>([&] { Scheduler::decide(row.interval, row.retry, context); }),
              row.valid ? std::nullopt : std::optional(Error::invalidContext))
        << row.why;
  }
  // The standard configuration lies within those ranges, and the configuration's own validate()
  // applies the same interval lower bound.
  EXPECT_NO_THROW(standard.validate());
  EXPECT_EQ(failureOf<Error>([] { AutomaticAmbienceMaintenanceConfiguration{899999, 60000}.validate(); }),
            Error::invalidContext);
}

TEST(AutomaticAmbienceMaintenanceSchedulerJson, AbsentCompletionIsOmitted) {
  Context context = readyAt(enabledAt);
  // An absent completion time is left out of the JSON rather than written as null.
  auto written = json::toJson(context);
  EXPECT_FALSE(written.contains("lastCompletedAtMonotonicNanoseconds"));
  EXPECT_EQ(json::fromJson<Context>(written), context);
  context.lastCompletedAtMonotonicNanoseconds = enabledAt;
  EXPECT_EQ(json::decode<Context>(json::encode(context)), context);
  auto decision = decide(readyAt(enabledAt));
  // Dispositions are written by case name.
  EXPECT_EQ(json::toJson(decision)["disposition"], "waitingForInterval");
  EXPECT_EQ(json::decode<AutomaticAmbienceMaintenanceDecision>(json::encode(decision)), decision);
}

}  // namespace
}  // namespace quorvex
