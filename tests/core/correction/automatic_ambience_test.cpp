// label: correction
#include "core/correction/automatic_ambience.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/codec/json_codec.h"
#include "tests/core/correction/correction_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace correction_test;
using Band = MaterialFrequencyBand;
using Curve = AdaptiveAcousticCorrectionCurve;
using Configuration = AutomaticAmbienceAdaptiveConfiguration;
using Observation = AutomaticAmbienceAdaptiveObservation;
using Controller = AutomaticAmbienceAdaptiveController;
using Disposition = AutomaticAmbienceAdaptiveDisposition;
using Error = AdaptiveAcousticCorrectionError;

// Observation timestamps are monotonic nanoseconds, and these two constants convert seconds and
// milliseconds into that unit, so 30 * second is 30,000,000,000.
constexpr std::uint64_t second = 1'000'000'000;
constexpr std::uint64_t millisecond = 1'000'000;

// Every test checks observations and baselines against this one speaker, so its device, placement
// revision and route fingerprint form the context that has to match.
const SpeakerNode speaker = speakerNode();

// The baseline is planned from no measurements and then authorized with approval, which gives the
// approved context every enabled evaluation needs. The fixed UUID generator makes every call
// produce an identical proposal.
AuthorizedAdaptiveAcousticCorrection approvedBaseline() {
  auto proposal = AdaptiveAcousticCorrectionPlanner::plan(speaker, ListenerOptimizationMode::personal, {},
                                                          [] { return uuid("4E000000-0000-4000-8000-000000000001"); });
  return AuthorizedAdaptiveAcousticCorrection::authorize(proposal, speaker, true);
}

// A 30 s window ending at `end`, in which the room lifts `mid` by `midDB`.
Observation window(std::uint64_t end, double midDB = 3) {
  // Device, placement and route are copied from the shared speaker, so the context gate passes.
  // The 30 is the signal-to-noise ratio in dB, above the 18 dB the enabled preset accepts, and the
  // trailing true marks the raw audio as discarded. `end` must be at least 30 s, or the unsigned
  // start wraps around.
  return {speaker.deviceID, speaker.placementRevision, speaker.routeFingerprint, end - 30 * second, end, 30,
          sixBands(Band::mid, midDB), true};
}

// The two presets differ only in isEnabled, and the disabled one still validates, so disabling is
// a flag and not an invalid configuration.
TEST(AutomaticAmbienceAdaptiveConfigurationValidation, PresetsAndRangeEnds) {
  EXPECT_FALSE(Configuration::disabled.isEnabled);
  EXPECT_TRUE(Configuration::enabled.isEnabled);
  Configuration onlyEnabledDiffers = Configuration::disabled;
  onlyEnabledDiffers.isEnabled = true;
  EXPECT_EQ(onlyEnabledDiffers, Configuration::enabled);
  EXPECT_NO_THROW(Configuration::disabled.validate());

  const struct {
    const char* why;
    std::function<void(Configuration&)> edit;
    bool valid;
  } rows[] = {
      {"lower ends",
       [](auto& c) {
         // Each value here is the lowest one accepted. The rows further down step just outside a
         // single bound, such as 14999 ms against 15000 or 0.49 against 0.5.
         c = {true, 15000, 2, 300000, 6, 0.5, 0.25, 0.1, 0.1, 1000};
       },
       true},
      {"upper ends",
       [](auto& c) {
         // These are the highest accepted values. Together with the lower ends they give inclusive
         // ranges, such as 2–5 consistent windows and a cooldown of 300000–3600000 ms.
         c = {true, 120000, 5, 3600000, 60, 1, 3, 1, 1, 10000};
       },
       true},
      {"duration 14999", [](auto& c) { c.observationDurationMilliseconds = 14999; }, false},
      {"one consistent window", [](auto& c) { c.requiredConsistentObservationCount = 1; }, false},
      {"six consistent windows", [](auto& c) { c.requiredConsistentObservationCount = 6; }, false},
      {"cooldown 3600001", [](auto& c) { c.cooldownMilliseconds = 3600001; }, false},
      {"SNR NaN", [](auto& c) { c.minimumSignalToNoiseRatioDB = nan; }, false},
      {"confidence 0.49", [](auto& c) { c.minimumConfidence = 0.49; }, false},
      {"change 3.01", [](auto& c) { c.minimumCorrectionChangeDB = 3.01; }, false},
      {"step infinite", [](auto& c) { c.maximumBandStepDB = inf; }, false},
      {"tolerance 0.09", [](auto& c) { c.candidateToleranceDB = 0.09; }, false},
      {"crossfade 999", [](auto& c) { c.crossfadeMilliseconds = 999; }, false},
  };
  for (const auto& row : rows) {
    Configuration configuration = Configuration::enabled;
    row.edit(configuration);
    // A rejected configuration fails with invalidContext both from validate and from the
    // Controller constructor, so no controller can be built from one.
    EXPECT_EQ(failureOf<Error>([&] { configuration.validate(); }),
              row.valid ? std::nullopt : std::optional(Error::invalidContext))
        << row.why;
    EXPECT_EQ(failureOf<Error>([&] { Controller{configuration}; }),
              row.valid ? std::nullopt : std::optional(Error::invalidContext))
        << row.why;
  }
}

// Every fault below is reported as invalidMeasurement. The valid rows mark the edges: an SNR of
// −20 dB is accepted and the band order is free, but five bands or one band listed twice both
// fail.
TEST(AutomaticAmbienceAdaptiveObservationValidation, EveryFaultIsAnInvalidMeasurement) {
  const struct {
    const char* why;
    std::function<void(Observation&)> edit;
    bool valid;
  } rows[] = {
      {"base", [](auto&) {}, true},
      {"nil speaker", [](auto& o) { o.speakerDeviceID = {}; }, false},
      {"revision 0", [](auto& o) { o.placementRevision = 0; }, false},
      {"fingerprint 129 bytes", [](auto& o) { o.routeFingerprint = Bytes(129, 0); }, false},
      {"window that does not move", [](auto& o) { o.startedAtMonotonicNanoseconds = o.endedAtMonotonicNanoseconds; }, false},
      {"SNR -20", [](auto& o) { o.signalToNoiseRatioDB = -20; }, true},
      {"SNR 120.1", [](auto& o) { o.signalToNoiseRatioDB = 120.1; }, false},
      {"raw audio kept", [](auto& o) { o.rawAudioWasDiscarded = false; }, false},
      {"five bands", [](auto& o) { o.measurements.pop_back(); }, false},
      {"one band twice", [](auto& o) { o.measurements[5].band = Band::bass; }, false},
      {"any order", [](auto& o) { std::swap(o.measurements[0], o.measurements[4]); }, true},
      {"a measurement out of range", [](auto& o) { o.measurements[2].bandwidthOctaves = 9; }, false},
  };
  for (const auto& row : rows) {
    // Each row edits a fresh 30 s window ending at 100 s, so only the named field differs from a
    // valid observation.
    Observation observation = window(100 * second);
    row.edit(observation);
    EXPECT_EQ(failureOf<Error>([&] { observation.validate(); }),
              row.valid ? std::nullopt : std::optional(Error::invalidMeasurement))
        << row.why;
  }
  Observation backwards = window(100 * second);
  std::swap(backwards.startedAtMonotonicNanoseconds, backwards.endedAtMonotonicNanoseconds);
  // An end before the start yields 0 ms instead of wrapping the unsigned difference.
  EXPECT_EQ(backwards.durationMilliseconds(), 0u);
  Observation justShort = window(100 * second);
  justShort.startedAtMonotonicNanoseconds += 1;
  // The duration is rounded down to whole milliseconds: 30 s less 1 ns is 29999 ms. This is what
  // makes a window one nanosecond short fail the 30 s gate later on.
  EXPECT_EQ(justShort.durationMilliseconds(), 29999u);
}

TEST(AutomaticAmbienceAdaptiveCurveOperations, BandByBand) {
  Curve current{0, 1, 0, 0, 0, 0};
  Curve target{0, 3, 0.2, -2, 0, 0};
  // Each band moves toward its target by at most 0.5 dB: 1 → 3 stops at 1.5, 0 → 0.2 reaches 0.2,
  // and 0 → −2 stops at −0.5.
  Curve stepped = stepToward(current, target, 0.5);
  EXPECT_EQ(stepped, (Curve{0, 1.5, 0.2, -0.5, 0, 0}));
  // bandDelta subtracts band by band, the stepped curve minus the current one.
  EXPECT_EQ(bandDelta(stepped, current), (Curve{0, 0.5, 0.2, -0.5, 0, 0}));
  // This is the largest absolute band difference; the 1 → 3 band and the 0 → −2 band both differ
  // by 2.
  EXPECT_EQ(maximumBandDifference(current, target), 2);
  // This is the per-band average, for example (1 + 3) / 2 = 2 and (0 + −2) / 2 = −1.
  EXPECT_EQ(bandMean(current, target), (Curve{0, 2, 0.1, -1, 0, 0}));
}

// The room lifts `mid` by 3 dB and every window reports it uncorrected. Each
// released step moves the curve by 0.5 dB after three agreeing windows and a
// full cooldown, until the candidate (−3 dB) lies within the 0.75 dB change
// threshold of the curve in effect.
TEST(AutomaticAmbienceAdaptiveControllerTimeline, ARoomChangeIsFollowedInBoundedConfirmedSteps) {
  Controller controller(Configuration::enabled);
  const auto baseline = approvedBaseline();
  Curve inEffect = Curve::flat;
  std::uint64_t now = 1000 * second;

  auto first = controller.evaluate(window(now), baseline, speaker, inEffect);
  // This is one agreeing window of the three the enabled preset requires, so nothing is released
  // and no cooldown is running yet.
  EXPECT_EQ(first, (AutomaticAmbienceAdaptiveEvaluation{Disposition::awaitingConsistency, 1, 3, 0, std::nullopt}));
  auto secondWindow = controller.evaluate(window(now += 30 * second), baseline, speaker, inEffect);
  EXPECT_EQ(secondWindow.disposition, Disposition::awaitingConsistency);
  EXPECT_EQ(secondWindow.consistentObservationCount, 2);
  // A 3 dB lift at full confidence is held as a −3 dB cut in the mid band.
  EXPECT_EQ(controller.pendingTarget(), (Curve{0, 0, 0, -3, 0, 0}));

  auto applied = controller.evaluate(window(now += 30 * second), baseline, speaker, inEffect);
  ASSERT_EQ(applied.disposition, Disposition::applyBoundedAdjustment);
  // Releasing a step uses up the evidence: the count returns to 0 and the pending target is
  // cleared, so the next step needs three fresh windows.
  EXPECT_EQ(applied.consistentObservationCount, 0);
  ASSERT_TRUE(applied.adjustment);
  // The held −3 dB is approached by the 0.5 dB maximum step. Starting from flat, the released
  // curve and its delta are both −0.5.
  EXPECT_EQ(applied.adjustment->curve, (Curve{0, 0, 0, -0.5, 0, 0}));
  EXPECT_EQ(applied.adjustment->delta, (Curve{0, 0, 0, -0.5, 0, 0}));
  EXPECT_EQ(applied.adjustment->headroomGainDB, 0);
  // A curve that only cuts gets a headroom gain of −0. EXPECT_EQ treats that as 0, so signbit is
  // used to check the sign.
  EXPECT_TRUE(std::signbit(applied.adjustment->headroomGainDB));
  // The enabled preset crossfades over 3 s, and the evidence count records the three windows
  // behind this step.
  EXPECT_EQ(applied.adjustment->crossfadeMilliseconds, 3000u);
  EXPECT_EQ(applied.adjustment->evidenceWindowCount, 3);
  // The cooldown is measured from the end of the window that released the step.
  EXPECT_EQ(controller.lastAppliedAtMonotonicNanoseconds(), now);
  EXPECT_FALSE(controller.pendingTarget());
  inEffect = applied.adjustment->curve;

  // The enabled cooldown is 900 s, so 30 s after the release 870000 ms remain.
  const std::uint64_t deadline = now + 900 * second;
  auto cooling = controller.evaluate(window(now + 30 * second), baseline, speaker, inEffect);
  EXPECT_EQ(cooling, (AutomaticAmbienceAdaptiveEvaluation{Disposition::coolingDown, 0, 3, 870000, std::nullopt}));
  EXPECT_EQ(controller.evaluate(window(deadline - millisecond), baseline, speaker, inEffect).cooldownRemainingMilliseconds,
            1u);
  // One nanosecond before the deadline the remaining time rounds down to 0 ms. The gate still
  // reports coolingDown because it compares nanoseconds.
  auto lastNanosecond = controller.evaluate(window(deadline - 1), baseline, speaker, inEffect);
  EXPECT_EQ(lastNanosecond.disposition, Disposition::coolingDown);
  EXPECT_EQ(lastNanosecond.cooldownRemainingMilliseconds, 0u);

  // From the deadline on, windows every 30 s.
  now = deadline;
  // The list starts with the −0.5 dB already released, so it holds every curve that has been put
  // in effect.
  std::vector<double> releasedCurves{inEffect.midDB};
  int awaitingInARow = 0;
  // The cap of 1000 windows keeps the loop finite if the controller never settles;
  // noMeaningfulChange is the expected way out.
  for (int windows = 0; windows < 1000; ++windows, now += 30 * second) {
    auto evaluation = controller.evaluate(window(now), baseline, speaker, inEffect);
    if (evaluation.disposition == Disposition::noMeaningfulChange) break;
    if (evaluation.disposition == Disposition::coolingDown) continue;
    if (evaluation.disposition == Disposition::awaitingConsistency) {
      // Windows seen during a cooldown add no evidence, so after each cooldown the count restarts
      // at 1.
      EXPECT_EQ(evaluation.consistentObservationCount, ++awaitingInARow);
      continue;
    }
    ASSERT_EQ(evaluation.disposition, Disposition::applyBoundedAdjustment);
    // A step is released on the third agreeing window, after the counts 1 and 2.
    EXPECT_EQ(awaitingInARow, 2);
    awaitingInARow = 0;
    EXPECT_EQ(evaluation.adjustment->evidenceWindowCount, 3);
    EXPECT_DOUBLE_EQ(evaluation.adjustment->delta.midDB, -0.5);
    // Only the mid band may change, so the delta must equal a curve that is zero in every other
    // band.
    EXPECT_EQ(maximumBandDifference(evaluation.adjustment->delta, Curve{0, 0, 0, evaluation.adjustment->delta.midDB, 0, 0}), 0);
    inEffect = evaluation.adjustment->curve;
    releasedCurves.push_back(inEffect.midDB);
  }
  // These are five steps of 0.5 dB. At −2.5 dB the −3 dB candidate is 0.5 dB away, below the 0.75
  // dB change threshold, so the loop ends there.
  EXPECT_EQ(releasedCurves, (std::vector<double>{-0.5, -1.0, -1.5, -2.0, -2.5}));
  EXPECT_FALSE(controller.pendingTarget());
}

TEST(AutomaticAmbienceAdaptiveControllerTimeline, EachGateInOrderAndEachDropsTheHeldCandidate) {
  const auto baseline = approvedBaseline();
  // Each row starts from a controller that holds one agreeing window and a −3 dB candidate, to
  // show which outcomes drop that candidate.
  auto holding = [&] {
    Controller controller(Configuration::enabled);
    controller.evaluate(window(1000 * second), baseline, speaker, Curve::flat);
    return controller;
  };
  // A bumped placement revision on either the speaker or the baseline counts as a context change,
  // and so does an observation on a different route fingerprint.
  SpeakerNode moved = speaker;
  moved.placementRevision += 1;
  auto movedBaseline = baseline;
  movedBaseline.placementRevision += 1;
  Observation otherRoute = window(1030 * second);
  otherRoute.routeFingerprint = {9};
  Observation short1ns = window(1030 * second);
  // Being 1 ns short gives 29999 ms, which is under the 30 s the enabled preset requires.
  short1ns.startedAtMonotonicNanoseconds += 1;
  // Planned at confidence 0.75, a 4 dB lift is the held −3 dB again.
  Observation exact = window(1030 * second, 4);
  // SNR is exactly 18 dB and every confidence is exactly 0.75. Both minimums are inclusive, so
  // this window agrees with the held candidate and the count reaches 2.
  exact.signalToNoiseRatioDB = 18;
  for (auto& m : exact.measurements) m.confidence = 0.75;
  Observation noisy = window(1030 * second);
  noisy.signalToNoiseRatioDB = 17.99;
  Observation unsure = window(1030 * second);
  // One band below 0.75 is enough to refuse the whole window.
  unsure.measurements[4].confidence = 0.7499;
  // A 3.6 dB lift is 0.6 dB away from the held −3 dB, which is outside the tolerance. It replaces
  // the candidate, so the count restarts at 1 instead of reaching 2.
  Observation disagreeing = window(1030 * second, 3.6);

  const struct {
    const char* why;
    bool enabled;
    Observation observation;
    std::optional<AuthorizedAdaptiveAcousticCorrection> baseline;
    SpeakerNode node;
    Curve inEffect;
    Disposition disposition;
    std::int64_t count;
  } rows[] = {
      {"disabled", false, window(1030 * second), baseline, speaker, Curve::flat, Disposition::disabled, 0},
      {"no baseline", true, window(1030 * second), std::nullopt, speaker, Curve::flat, Disposition::approvedBaselineRequired, 0},
      {"baseline placement differs", true, window(1030 * second), movedBaseline, speaker, Curve::flat, Disposition::contextChanged, 0},
      {"speaker moved", true, window(1030 * second), baseline, moved, Curve::flat, Disposition::contextChanged, 0},
      {"observation on another route", true, otherRoute, baseline, speaker, Curve::flat, Disposition::contextChanged, 0},
      {"1 ns short of 30 s", true, short1ns, baseline, speaker, Curve::flat, Disposition::observationTooShort, 0},
      {"SNR 17.99", true, noisy, baseline, speaker, Curve::flat, Disposition::noisyEnvironment, 0},
      {"a confidence of 0.7499", true, unsure, baseline, speaker, Curve::flat, Disposition::lowConfidence, 0},
      {"already in effect", true, window(1030 * second), baseline, speaker, Curve{0, 0, 0, -2.5, 0, 0}, Disposition::noMeaningfulChange, 0},
      {"exact thresholds pass", true, exact, baseline, speaker, Curve::flat, Disposition::awaitingConsistency, 2},
      {"0.6 dB away restarts", true, disagreeing, baseline, speaker, Curve::flat, Disposition::awaitingConsistency, 1},
  };
  for (const auto& row : rows) {
    Controller controller = holding();
    // The configuration is a public field read on each evaluation, so changing it after
    // construction takes effect on the next call.
    controller.configuration.isEnabled = row.enabled;
    auto evaluation = controller.evaluate(row.observation, row.baseline, row.node, row.inEffect);
    EXPECT_EQ(evaluation.disposition, row.disposition) << row.why;
    EXPECT_EQ(evaluation.consistentObservationCount, row.count) << row.why;
    // Each refusal leaves a count of 0 and no pending target; only the two awaiting rows keep a
    // candidate.
    EXPECT_EQ(controller.consistentObservationCount(), row.count) << row.why;
    EXPECT_EQ(controller.pendingTarget().has_value(), row.count > 0) << row.why;
    // The required count is reported whatever the disposition is.
    EXPECT_EQ(evaluation.requiredConsistentObservationCount, 3) << row.why;
  }
}

TEST(AutomaticAmbienceAdaptiveControllerTimeline, ThrownErrorsChangeNothing) {
  const auto baseline = approvedBaseline();
  Controller controller(Configuration::enabled);
  controller.evaluate(window(1000 * second), baseline, speaker, Curve::flat);
  controller.evaluate(window(1030 * second), baseline, speaker, Curve::flat);
  // Two agreeing windows are held here; every thrown error below must leave this state untouched.
  const auto pending = controller.pendingTarget();

  Observation kept = window(1060 * second);
  kept.rawAudioWasDiscarded = false;
  SpeakerNode broken = speaker;
  // A speaker timing confidence of 3 is rejected by the speaker's own validation, which throws a
  // different error type.
  broken.timing.confidence = 3;
  EXPECT_EQ(failureOf<Error>([&] { controller.evaluate(kept, baseline, speaker, Curve::flat); }),
            Error::invalidMeasurement);
  EXPECT_EQ(failureOf<AdaptiveAcousticSpaceValidationError>(
                [&] { controller.evaluate(window(1060 * second), baseline, broken, Curve::flat); }),
            AdaptiveAcousticSpaceValidationError::invalidTiming);
  // A 2 dB step lies outside 0.1–1, so evaluate revalidates the configuration and throws
  // invalidContext instead of using it.
  controller.configuration.maximumBandStepDB = 2;
  EXPECT_EQ(failureOf<Error>([&] { controller.evaluate(window(1060 * second), baseline, speaker, Curve::flat); }),
            Error::invalidContext);
  // Even when disabled, the controller validates the observation first and throws, instead of
  // reporting disabled.
  controller.configuration = Configuration::disabled;
  EXPECT_EQ(failureOf<Error>([&] { controller.evaluate(kept, baseline, speaker, Curve::flat); }),
            Error::invalidMeasurement);
  // None of the throws changed the count or the held target.
  EXPECT_EQ(controller.consistentObservationCount(), 2);
  EXPECT_EQ(controller.pendingTarget(), pending);

  // resetPendingTarget drops the candidate and its evidence count together.
  controller.resetPendingTarget();
  EXPECT_FALSE(controller.pendingTarget());
  EXPECT_EQ(controller.consistentObservationCount(), 0);
}

// The curve in effect is stepped from and released: one the planner could not
// have produced (a gain not finite, or beyond −10…+3 dB) is refused before
// anything is judged, whatever the configuration says.
TEST(AutomaticAmbienceAdaptiveControllerTimeline, ACurveInEffectThePlannerCouldNotProduceIsRefused) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const auto baseline = approvedBaseline();
  const struct {
    const char* why;
    Curve inEffect;
    bool refused;
  } rows[] = {
      {"NaN in a band the room leaves alone", Curve{nan, 0, 0, 0, 0, 0}, true},
      {"NaN in the band that changes", Curve{0, 0, 0, nan, 0, 0}, true},
      {"a +40 dB boost", Curve{0, 40, 0, 0, 0, 0}, true},
      {"+infinity", Curve{0, 0, 0, 0, 0, inf}, true},
      {"-infinity", Curve{0, 0, -inf, 0, 0, 0}, true},
      {"just above +3 dB", Curve{0, 0, 0, 0, 3.000001, 0}, true},
      {"just below -10 dB", Curve{-10.000001, 0, 0, 0, 0, 0}, true},
      {"the limits themselves", Curve{-10, 3, 0, 0, 0, 0}, false},
  };
  for (bool enabled : {true, false}) {
    for (const auto& row : rows) {
      // The trace names the row and whether the controller was disabled when it failed.
      SCOPED_TRACE(testing::Message() << row.why << (enabled ? "" : ", disabled"));
      Controller controller(Configuration::enabled);
      // After two agreeing windows, a valid third window would release a step. A refused curve
      // must therefore leave the evidence and the never-applied state intact.
      controller.evaluate(window(1000 * second), baseline, speaker, Curve::flat);
      controller.evaluate(window(1030 * second), baseline, speaker, Curve::flat);
      const auto pending = controller.pendingTarget();
      // Disabling after the windows shows that the curve check runs before the disabled gate.
      controller.configuration.isEnabled = enabled;
      if (row.refused) {
        EXPECT_EQ(failureOf<Error>([&] { controller.evaluate(window(1060 * second), baseline, speaker, row.inEffect); }),
                  Error::invalidContext);
        EXPECT_EQ(controller.consistentObservationCount(), 2);
        EXPECT_EQ(controller.pendingTarget(), pending);
        // No step was released, so there is still no last-applied time.
        EXPECT_FALSE(controller.lastAppliedAtMonotonicNanoseconds());
      } else {
        // The −10 dB and +3 dB limits are themselves accepted.
        EXPECT_NO_THROW(controller.evaluate(window(1060 * second), baseline, speaker, row.inEffect));
      }
    }
  }
}

TEST(AutomaticAmbienceAdaptiveControllerTimeline, ACooldownBeyondTheClockCountsAsPassed) {
  const auto baseline = approvedBaseline();
  Controller controller(Configuration::enabled);
  // A step applied at `last` has its 900 s deadline beyond the largest uint64 value. The 60 s
  // margin still leaves room for one more window 30 s later.
  const std::uint64_t last = std::numeric_limits<std::uint64_t>::max() - 60 * second;
  // The three windows are 30 s apart, so the third releases a step at `last`.
  for (std::uint64_t end : {last - 60 * second, last - 30 * second, last}) {
    controller.evaluate(window(end), baseline, speaker, Curve::flat);
  }
  ASSERT_EQ(controller.lastAppliedAtMonotonicNanoseconds(), last);
  // The −0.5 dB curve just released is now in effect. awaitingConsistency, rather than
  // coolingDown, shows that the overflowing cooldown counts as passed.
  auto evaluation = controller.evaluate(window(last + 30 * second), baseline, speaker, Curve{0, 0, 0, -0.5, 0, 0});
  EXPECT_EQ(evaluation.disposition, Disposition::awaitingConsistency);
}

TEST(AutomaticAmbienceAdaptiveControllerTimeline, HeadroomOfTheReleasedCurve) {
  // A 4 dB bass dip plans a 1.4 dB boost; from +2.5 dB in effect one step
  // lands on +2 dB.
  Controller controller(Configuration::enabled);
  const auto baseline = approvedBaseline();
  auto dip = [](std::uint64_t end) {
    // This builds a flat window whose bass measurement alone is dropped by 4 dB.
    Observation o = window(end, 0);
    o.measurements[1].measuredDeviationDB = -4;
    return o;
  };
  AutomaticAmbienceAdaptiveEvaluation evaluation;
  for (std::uint64_t end : {1000 * second, 1030 * second, 1060 * second}) {
    // The curve in effect stays at +2.5 dB bass for all three windows, so the third releases one
    // 0.5 dB step down toward the planned boost.
    evaluation = controller.evaluate(dip(end), baseline, speaker, Curve{0, 2.5, 0, 0, 0, 0});
  }
  ASSERT_EQ(evaluation.disposition, Disposition::applyBoundedAdjustment);
  EXPECT_EQ(evaluation.adjustment->curve.bassDB, 2.0);
  // The released curve boosts bass by 2 dB, and the headroom gain offsets that with −2 dB.
  EXPECT_EQ(evaluation.adjustment->headroomGainDB, -2.0);
  // An evaluation survives a JSON round trip unchanged.
  EXPECT_EQ(json::decode<AutomaticAmbienceAdaptiveEvaluation>(json::encode(evaluation)), evaluation);
  // With no adjustment, the key is left out of the JSON instead of being written as null.
  EXPECT_FALSE(json::toJson(AutomaticAmbienceAdaptiveEvaluation{}).contains("adjustment"));
}

}  // namespace
}  // namespace quorvex
