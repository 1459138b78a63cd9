/*
 * Decides, one observation at a time, whether ambient measurements justify moving a speaker's
 * correction curve away from the one in effect. evaluate validates its inputs, requires an
 * approved baseline whose context and the observation's match the speaker, screens the
 * observation's length, noise and confidence, honours a cooldown after the last applied step, and
 * then plans a candidate curve. Candidates accumulate in a pending target until enough agree, and
 * the current curve is then moved toward it by a bounded step per band. The pending target, its
 * count and the time of the last applied step persist across calls; every returned outcome except
 * awaitingConsistency clears the pending target.
 */
#include "core/correction/automatic_ambience.h"

#include "core/codec/finite_range.h"
#include "core/codec/json_codec.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/failure.h"
#include "platform/monotonic_clock.h"

namespace quorvex {

QV_RECORD_JSON(AutomaticAmbienceAdaptiveConfiguration)
QV_RECORD_JSON(AutomaticAmbienceAdaptiveObservation)
QV_RECORD_JSON(AutomaticAmbienceAdaptiveAdjustment)
QV_RECORD_JSON(AutomaticAmbienceAdaptiveEvaluation)

namespace {

using Curve = AdaptiveAcousticCorrectionCurve;
using Disposition = AutomaticAmbienceAdaptiveDisposition;

template <class Integer>
bool isWithin(Integer value, Integer lowest, Integer highest) {
  // Both bounds are inclusive.
  return value >= lowest && value <= highest;
}

template <class Operation>
Curve perBand(const Curve& a, const Curve& b, Operation operation) {
  Curve result;
  for (auto band : json::allCases<MaterialFrequencyBand>()) result.gain(band) = operation(a.gain(band), b.gain(band));
  return result;
}

// The candidate's revision is never looked at: no need to draw a random one.
Uuid unusedRevision() { return Uuid{}; }

// A curve the planner could have produced: finite, no cut deeper and no
// boost higher than its limits. Any other curve in effect would be stepped
// from and released as it stands: a NaN band as a NaN gain with NaN headroom
// (or hiding the change beside it), an excessive boost as one still beyond
// the limit.
bool isPlannable(const Curve& curve) {
  using Limits = AdaptiveAcousticCorrectionLimits;
  for (auto band : json::allCases<MaterialFrequencyBand>()) {
    // Uses the planner's own limits, so any curve a plan produces passes.
    if (!isFiniteWithin(curve.gain(band), -Limits::maximumCutDB, Limits::maximumBoostDB)) return false;
  }
  return true;
}

}  // namespace

void AutomaticAmbienceAdaptiveConfiguration::validate() const {
  // Ranges are inclusive: observations of 15 to 120 s, 2 to 5 agreeing observations, a cooldown of
  // 5 to 60 minutes and a crossfade of 1 to 10 s.
  bool valid = isWithin<std::uint64_t>(observationDurationMilliseconds, 15000, 120000) &&
               isWithin<std::int64_t>(requiredConsistentObservationCount, 2, 5) &&
               isWithin<std::uint64_t>(cooldownMilliseconds, 300000, 3600000) &&
               isFiniteWithin(minimumSignalToNoiseRatioDB, 6, 60) && isFiniteWithin(minimumConfidence, 0.5, 1) &&
               isFiniteWithin(minimumCorrectionChangeDB, 0.25, 3) && isFiniteWithin(maximumBandStepDB, 0.1, 1) &&
               isFiniteWithin(candidateToleranceDB, 0.1, 1) && isWithin<std::uint64_t>(crossfadeMilliseconds, 1000, 10000);
  if (!valid) fail(AdaptiveAcousticCorrectionError::invalidContext);
}

void AutomaticAmbienceAdaptiveObservation::validate() const {
  using enum AdaptiveAcousticCorrectionError;
  constexpr auto longestFingerprint = static_cast<std::size_t>(AdaptiveAcousticCorrectionLimits::maximumRouteFingerprintBytes);
  // Every defect of an observation reports invalidMeasurement, unlike the configuration's
  // invalidContext.
  if (speakerDeviceID.rawValue.isNil() || placementRevision == 0) fail(invalidMeasurement);
  if (routeFingerprint.empty() || routeFingerprint.size() > longestFingerprint) fail(invalidMeasurement);
  // A strictly later end guarantees a positive duration in nanoseconds.
  if (startedAtMonotonicNanoseconds >= endedAtMonotonicNanoseconds) fail(invalidMeasurement);
  // An observation is accepted only if it states that its raw audio was discarded.
  if (!isFiniteWithin(signalToNoiseRatioDB, -20, 120) || !rawAudioWasDiscarded) fail(invalidMeasurement);
  // Six measurements with no repeated band means every band appears exactly once.
  if (measurements.size() != 6) fail(invalidMeasurement);
  std::array<bool, 6> seen{};
  for (const auto& measurement : measurements) {
    if (std::exchange(seen[static_cast<std::size_t>(measurement.band)], true)) fail(invalidMeasurement);
  }
  for (const auto& measurement : measurements) measurement.validate();
}

std::uint64_t AutomaticAmbienceAdaptiveObservation::durationMilliseconds() const {
  // Guards the unsigned subtraction against wrapping.
  if (endedAtMonotonicNanoseconds <= startedAtMonotonicNanoseconds) return 0;
  // Integer division truncates: 1,999,999 ns gives 1 ms.
  return (endedAtMonotonicNanoseconds - startedAtMonotonicNanoseconds) / platform::nanosecondsPerMillisecond;
}

double maximumBandDifference(const Curve& a, const Curve& b) {
  double largest = 0;
  for (auto band : json::allCases<MaterialFrequencyBand>()) {
    // The largest absolute per-band gap; identical curves give 0.
    largest = std::max(largest, std::abs(a.gain(band) - b.gain(band)));
  }
  return largest;
}

Curve bandMean(const Curve& a, const Curve& b) {
  // As a running mean it halves older candidates' weight each time: after three agreeing
  // candidates the first weighs a quarter.
  return perBand(a, b, [](double x, double y) { return (x + y) * 0.5; });
}

Curve stepToward(const Curve& current, const Curve& target, double maximumStepDB) {
  return perBand(current, target, [&](double from, double to) {
    double step = to - from;
    // Clamps each band's move to ±maximumStepDB: from −2 toward 1 with a 0.5 dB step gives −1.5.
    if (step <= -maximumStepDB) step = -maximumStepDB;
    if (step > maximumStepDB) step = maximumStepDB;
    return from + step;
  });
}

Curve bandDelta(const Curve& a, const Curve& b) {
  // Per-band difference a − b; evaluate passes the next curve minus the current one.
  return perBand(a, b, [](double x, double y) { return x - y; });
}

AutomaticAmbienceAdaptiveController::AutomaticAmbienceAdaptiveController(
    const AutomaticAmbienceAdaptiveConfiguration& configuration)
    : configuration(configuration) {
  // A configuration out of range throws invalidContext here, so none yields a controller; evaluate
  // validates it again on every call.
  configuration.validate();
}

void AutomaticAmbienceAdaptiveController::resetPendingTarget() {
  pendingTarget_.reset();
  consistentObservationCount_ = 0;
}

AutomaticAmbienceAdaptiveEvaluation AutomaticAmbienceAdaptiveController::evaluate(
    const AutomaticAmbienceAdaptiveObservation& observation,
    const std::optional<AuthorizedAdaptiveAcousticCorrection>& baseline, const SpeakerNode& speaker,
    const AdaptiveAcousticCorrectionCurve& currentCurve) {
  const auto& c = configuration;
  // Every input is validated before any state is touched, so a throw leaves the pending target and
  // its count as they were.
  c.validate();
  observation.validate();
  speaker.validate();
  if (!isPlannable(currentCurve)) fail(AdaptiveAcousticCorrectionError::invalidContext);

  // Starts with no cooldown and no adjustment; only the disposition and, where reached, the count
  // or cooldown change.
  AutomaticAmbienceAdaptiveEvaluation evaluation{Disposition::disabled, 0, c.requiredConsistentObservationCount, 0,
                                                 std::nullopt};
  auto settle = [&](Disposition disposition) {
    resetPendingTarget();
    evaluation.disposition = disposition;
    return evaluation;
  };

  if (!c.isEnabled) return settle(Disposition::disabled);
  if (!baseline) return settle(Disposition::approvedBaselineRequired);
  // The observation's placement is compared with the baseline's, which by then equals the
  // speaker's.
  if (baseline->speakerDeviceID != speaker.deviceID || baseline->placementRevision != speaker.placementRevision ||
      baseline->routeFingerprint != speaker.routeFingerprint || observation.speakerDeviceID != speaker.deviceID ||
      observation.placementRevision != baseline->placementRevision ||
      observation.routeFingerprint != speaker.routeFingerprint) {
    return settle(Disposition::contextChanged);
  }
  if (observation.durationMilliseconds() < c.observationDurationMilliseconds) {
    return settle(Disposition::observationTooShort);
  }
  if (observation.signalToNoiseRatioDB < c.minimumSignalToNoiseRatioDB) return settle(Disposition::noisyEnvironment);
  for (const auto& measurement : observation.measurements) {
    // A single band below the minimum confidence rejects the whole observation.
    if (measurement.confidence < c.minimumConfidence) return settle(Disposition::lowConfidence);
  }
  // The observation's end time serves as now; the controller reads no clock of its own.
  const std::uint64_t now = observation.endedAtMonotonicNanoseconds;
  std::uint64_t deadline = 0;
  // A deadline beyond the clock's range counts as passed.
  if (lastAppliedAtMonotonicNanoseconds_ &&
      !__builtin_add_overflow(*lastAppliedAtMonotonicNanoseconds_,
                              c.cooldownMilliseconds * platform::nanosecondsPerMillisecond, &deadline) &&
      now < deadline) {
    // Example: with a 300000 ms cooldown and now 100 s after the last step, 200000 ms remain.
    evaluation.cooldownRemainingMilliseconds = (deadline - now) / platform::nanosecondsPerMillisecond;
    return settle(Disposition::coolingDown);
  }

  // The planner may still throw here; the mode is fixed to personal and the revision is discarded.
  Curve candidate =
      AdaptiveAcousticCorrectionPlanner::plan(speaker, ListenerOptimizationMode::personal, observation.measurements,
                                              unusedRevision)
          .curve;
  // The candidate is measured against the curve in effect, not the baseline.
  if (maximumBandDifference(candidate, currentCurve) < c.minimumCorrectionChangeDB) {
    return settle(Disposition::noMeaningfulChange);
  }

  // A candidate farther than the tolerance from the pending target restarts agreement at one.
  if (!pendingTarget_ || maximumBandDifference(*pendingTarget_, candidate) > c.candidateToleranceDB) {
    pendingTarget_ = candidate;
    consistentObservationCount_ = 1;
  } else {
    ++consistentObservationCount_;
    pendingTarget_ = bandMean(*pendingTarget_, candidate);
  }
  // Returns without resetting, so the pending target carries over to the next observation.
  if (consistentObservationCount_ < c.requiredConsistentObservationCount) {
    evaluation.disposition = Disposition::awaitingConsistency;
    evaluation.consistentObservationCount = consistentObservationCount_;
    return evaluation;
  }

  // Moves only one bounded step toward the averaged target; reaching a distant target takes
  // several applied steps, each after a cooldown.
  Curve next = stepToward(currentCurve, *pendingTarget_, c.maximumBandStepDB);
  evaluation.disposition = Disposition::applyBoundedAdjustment;
  evaluation.adjustment = AutomaticAmbienceAdaptiveAdjustment{next, bandDelta(next, currentCurve), next.headroomGainDB(),
                                                              c.crossfadeMilliseconds, consistentObservationCount_};
  // The cooldown runs from this observation's end.
  lastAppliedAtMonotonicNanoseconds_ = now;
  resetPendingTarget();
  return evaluation;
}

}  // namespace quorvex
