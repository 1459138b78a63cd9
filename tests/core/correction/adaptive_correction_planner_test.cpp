// label: correction
#include "core/correction/adaptive_correction_planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/codec/json_codec.h"
#include "tests/core/correction/correction_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace correction_test;
using Band = MaterialFrequencyBand;
using Class = AcousticResponseClassification;
using Reason = AcousticCorrectionSuppressionReason;
using Error = AdaptiveAcousticCorrectionError;
using Measurement = AcousticBandResponseMeasurement;
using Planner = AdaptiveAcousticCorrectionPlanner;
using Proposal = AdaptiveAcousticCorrectionProposal;
using Authorized = AuthorizedAdaptiveAcousticCorrection;

// Tests of the adaptive correction planner. They cover how one band measurement becomes a
// classified, possibly suppressed gain decision, and how a plan orders measurements into six
// decisions and a curve. They also cover what proposal validation rejects, and how an approved
// proposal is bound to a speaker as an authorization. The rows fit two rules: peaks are cut by
// deviation times confidence, down to -10 dB, and shallow dips are boosted by 0.35 dB per dB of
// depth, within device limits. Checks run in a fixed order, so several tests fix which error wins
// when more than one input is wrong. This fixed UUID lets planned proposals compare field by
// field.
const Uuid revision = uuid("4E000000-0000-4000-8000-000000000001");
// Revision generator passed to plan, so every planned proposal carries the known revision.
Uuid fixedRevision() { return revision; }

// Plans in sofa mode for the default speaker unless another speaker is given.
Proposal planned(const std::vector<Measurement>& measurements, const SpeakerNode& speaker = speakerNode()) {
  return Planner::plan(speaker, ListenerOptimizationMode::sofa, measurements, fixedRevision);
}

TEST(AdaptiveAcousticCorrectionPlannerDecision, EachRuleInOrder) {
  const auto range = fullRangeCapabilities();
  // Capabilities with only the boost ceiling and the safe digital gain replaced.
  auto limited = [](double boost, double safe) {
    auto c = fullRangeCapabilities();
    c.maximumCorrectionBoostDB = boost;
    c.maximumSafeDigitalGainDB = safe;
    return c;
  };
  // Capabilities whose reliable range starts at hz; used to place the sub-bass band inside or
  // outside that range.
  auto lowerFrom = [](double hz) {
    auto c = fullRangeCapabilities();
    c.lowerReliableFrequencyHz = hz;
    return c;
  };
  // Mid-band measurement with deviation d and the helper's default confidence.
  auto dip = [](double d) { return bandMeasurement(Band::mid, d); };
  auto edit = [](Measurement m, const std::function<void(Measurement&)>& change) {
    change(m);
    return m;
  };
  // Each row expects a classification, a gain within 1e-12 dB and the exact list of suppression
  // reasons.
  const struct {
    const char* why;
    Measurement measurement;
    SpeakerAcousticCapabilities capabilities;
    Class classification;
    double gainDB;
    std::vector<Reason> reasons;
  } rows[] = {
      {"confidence 0.4999", bandMeasurement(Band::mid, 6, 0.4999), range, Class::unreliable, 0, {Reason::lowConfidence}},
      {"confidence 0.5 is decided", bandMeasurement(Band::mid, 2, 0.5), range, Class::roomPeak, -1.0, {}},
      {"d 0.5 is neutral", dip(0.5), range, Class::neutral, 0, {}},
      {"d -0.5 is neutral", dip(-0.5), range, Class::neutral, 0, {}},
      {"d 0.51 is a peak", dip(0.51), range, Class::roomPeak, -0.51, {}},
      {"d 20 at c 0.8 is cut by 10", bandMeasurement(Band::mid, 20, 0.8), range, Class::roomPeak, -10, {}},
      {"peak without direct path, narrow, outside the range",
       edit(bandMeasurement(Band::subBass, 4), [](auto& m) { m.directPathResolved = false; m.bandwidthOctaves = 0.1; }),
       lowerFrom(60), Class::roomPeak, -4, {}},
      {"d -8 is a deep null", dip(-8), range, Class::deepNull, 0, {Reason::deepNull}},
      {"unresolved direct path", edit(dip(-3), [](auto& m) { m.directPathResolved = false; }), range, Class::shallowDip, 0, {Reason::unresolvedDirectPath}},
      {"bandwidth 0.3499", edit(dip(-3), [](auto& m) { m.bandwidthOctaves = 0.3499; }), range, Class::shallowDip, 0, {Reason::narrowCancellation}},
      {"bandwidth 0.35", edit(dip(-3), [](auto& m) { m.bandwidthOctaves = 0.35; }), range, Class::shallowDip, 1.05, {}},
      {"reflection 0.5501", edit(dip(-3), [](auto& m) { m.earlyReflectionRatio = 0.5501; }), range, Class::shallowDip, 0, {Reason::strongEarlyReflection}},
      {"reflection 0.55", edit(dip(-3), [](auto& m) { m.earlyReflectionRatio = 0.55; }), range, Class::shallowDip, 1.05, {}},
      {"sub-bass below a 60 Hz range", bandMeasurement(Band::subBass, -3), lowerFrom(60), Class::shallowDip, 0, {Reason::outsideReliableDeviceRange}},
      {"sub-bass from 52.9 Hz", bandMeasurement(Band::subBass, -3), lowerFrom(52.9), Class::shallowDip, 1.05, {}},
      {"d -7.9 boosted by 2.765", dip(-7.9), range, Class::shallowDip, 2.765, {}},
      {"safe gain 1", dip(-7.9), limited(3, 1), Class::shallowDip, 1, {Reason::deviceBoostLimit}},
      {"boost limit 0", dip(-7.9), limited(0, 3), Class::shallowDip, 0, {Reason::deviceBoostLimit}},
      {"wanted just within the tolerance", bandMeasurement(Band::mid, -1.0 / 0.35 - 0.000001, 1), limited(1, 3), Class::shallowDip, 1, {}},
  };
  // Below 0.5 confidence the band is unreliable and flat, and |d| ≤ 0.5 dB is neutral. Peaks are
  // cut whatever the direct path, bandwidth or device range, and 20 × 0.8 = 16 is held at -10. A
  // deviation of -8 or less is a deep null and is left flat. Shallow dips are suppressed for an
  // unresolved direct path, a bandwidth below 0.35 octaves, an early reflection ratio above 0.55,
  // or a band outside the device range. Otherwise -7.9 yields 0.35 × 7.9 = 2.765 dB.
  for (const auto& row : rows) {
    // decide needs only the measurement and the capabilities, not a speaker or a revision.
    auto decision = Planner::decide(row.measurement, row.capabilities);
    EXPECT_EQ(decision.band, row.measurement.band) << row.why;
    EXPECT_EQ(decision.classification, row.classification) << row.why;
    // A boost above the device limits is clamped to the smaller of the boost ceiling and the safe
    // gain, and tagged deviceBoostLimit. In the last row the planner wants 0.35 × (1/0.35 +
    // 0.000001) ≈ 1.00000035 dB against a 1 dB limit, and it gets 1 dB with no reason, so a tiny
    // excess passes silently.
    EXPECT_NEAR(decision.correctionGainDB, row.gainDB, 1e-12) << row.why;
    EXPECT_EQ(decision.suppressionReasons, row.reasons) << row.why;
    // The raw deviation is carried into the decision unchanged, even when the gain is suppressed.
    EXPECT_EQ(decision.measuredDeviationDB, row.measurement.measuredDeviationDB) << row.why;
  }
}

TEST(AdaptiveAcousticCorrectionPlannerDecision, FiguresThatAreNotNumbersNeverBecomeGain) {
  // A NaN boost ceiling with a negative safe gain leaves no usable limit, so the boost falls to 0
  // with deviceBoostLimit and no NaN reaches the gain.
  auto broken = fullRangeCapabilities();
  broken.maximumCorrectionBoostDB = nan;
  broken.maximumSafeDigitalGainDB = -2;
  auto decision = Planner::decide(bandMeasurement(Band::mid, -6), broken);
  EXPECT_EQ(decision.correctionGainDB, 0);
  EXPECT_EQ(decision.suppressionReasons, std::vector{Reason::deviceBoostLimit});

  // A NaN confidence, like a NaN deviation on the next line, leaves the band classed unreliable.
  EXPECT_EQ(Planner::decide(bandMeasurement(Band::mid, -6, nan), fullRangeCapabilities()).classification,
            Class::unreliable);
  EXPECT_EQ(Planner::decide(bandMeasurement(Band::mid, nan), fullRangeCapabilities()).classification, Class::unreliable);
  // With a NaN range bound the band does not count as inside the range, so the dip is suppressed
  // as outside the device range.
  auto nanRange = fullRangeCapabilities();
  nanRange.upperReliableFrequencyHz = nan;
  EXPECT_EQ(Planner::decide(bandMeasurement(Band::mid, -6), nanRange).suppressionReasons,
            std::vector{Reason::outsideReliableDeviceRange});
  auto nanWidth = bandMeasurement(Band::mid, -6);
  nanWidth.bandwidthOctaves = nan;
  EXPECT_EQ(Planner::decide(nanWidth, fullRangeCapabilities()).correctionGainDB, 0);
  // An infinite peak still gives a finite cut, because the -10 dB floor holds.
  EXPECT_EQ(Planner::decide(bandMeasurement(Band::mid, inf), fullRangeCapabilities()).correctionGainDB, -10);
}

TEST(AdaptiveAcousticCorrectionPlannerPlan, WithoutMeasurementsEveryBandIsUnreliableAndFlat) {
  // With no measurements, every band gets the same unreliable, zero-gain decision with
  // lowConfidence.
  auto proposal = planned({});
  EXPECT_EQ(proposal.revision, revision);
  EXPECT_TRUE(proposal.measurements.empty());
  EXPECT_EQ(proposal.curve, AdaptiveAcousticCorrectionCurve::flat);
  // Decisions cover all six bands in the enum's allCases order, whatever was measured.
  ASSERT_EQ(proposal.decisions.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(proposal.decisions[i], (AcousticBandCorrectionDecision{json::allCases<Band>()[i], Class::unreliable, 0,
                                                                      0, {Reason::lowConfidence}}));
  }
  EXPECT_TRUE(proposal.requiresUserApproval);
  EXPECT_FALSE(proposal.automaticApplicationAllowed);
  EXPECT_EQ(proposal.optimizationMode, ListenerOptimizationMode::sofa);
  // The placement revision and fingerprint are copied from the speaker fixture.
  EXPECT_EQ(proposal.placementRevision, 4u);
  EXPECT_EQ(proposal.routeFingerprint, (Bytes{0xAB, 0xCD}));
  EXPECT_NO_THROW(proposal.validate());
}

TEST(AdaptiveAcousticCorrectionPlannerPlan, MeasurementsAreOrderedByBandAndTheCurveCarriesTheDecisions) {
  // The input lists high before bass; the plan sorts the measurements by band.
  auto proposal = planned({bandMeasurement(Band::high, 2), bandMeasurement(Band::bass, -4)});
  ASSERT_EQ(proposal.measurements.size(), 2u);
  EXPECT_EQ(proposal.measurements[0].band, Band::bass);
  EXPECT_EQ(proposal.measurements[1].band, Band::high);
  // Curve slots follow band order: bass at -4 dB is boosted by 0.35 × 4 = 1.4, high at +2 dB is
  // cut to -2, and unmeasured bands stay at 0.
  EXPECT_EQ(proposal.curve, (AdaptiveAcousticCorrectionCurve{0, 0.35 * 4, 0, 0, 0, -2}));
  EXPECT_EQ(proposal.decisions[5].classification, Class::roomPeak);
  EXPECT_EQ(proposal.decisions[0].classification, Class::unreliable);

  // The generator must be drawn exactly once per plan.
  int draws = 0;
  auto counted = Planner::plan(speakerNode(), ListenerOptimizationMode::room, {}, [&] {
    ++draws;
    return revision;
  });
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(counted.revision, revision);
  // Without a generator, each plan gets a fresh revision, so two plans differ.
  EXPECT_NE(Planner::plan(speakerNode(), ListenerOptimizationMode::room, {}).revision,
            Planner::plan(speakerNode(), ListenerOptimizationMode::room, {}).revision);
}

TEST(AdaptiveAcousticCorrectionPlannerPlan, RefusesInOrder) {
  auto invalidThird = std::vector{bandMeasurement(Band::mid, 1), bandMeasurement(Band::mid, 2),
                                  bandMeasurement(Band::bass, 99)};
  auto invalidSecond = std::vector{bandMeasurement(Band::mid, 1), bandMeasurement(Band::mid, 99)};
  // This speaker has bad capabilities and a nil device at once. Capabilities are checked first and
  // throw the space validation error, not a correction error.
  SpeakerNode badCapabilities = speakerNode();
  badCapabilities.capabilities.lowerReliableFrequencyHz = 10;
  badCapabilities.deviceID = {};
  SpeakerNode nilDevice = speakerNode();
  nilDevice.deviceID = {};
  nilDevice.routeFingerprint.clear();
  SpeakerNode noFingerprint = speakerNode();
  noFingerprint.routeFingerprint.clear();
  SpeakerNode longFingerprint = speakerNode();
  // One byte over the accepted fingerprint length.
  longFingerprint.routeFingerprint = Bytes(129, 7);
  SpeakerNode longestFingerprint = speakerNode();
  // Exactly 128 bytes is accepted.
  longestFingerprint.routeFingerprint = Bytes(128, 7);

  EXPECT_EQ(failureOf<AdaptiveAcousticSpaceValidationError>([&] { planned({}, badCapabilities); }),
            AdaptiveAcousticSpaceValidationError::invalidCapabilities);
  const struct {
    const char* why;
    std::vector<Measurement> measurements;
    SpeakerNode speaker;
    std::optional<Error> error;
  } rows[] = {
      {"nil device", {}, nilDevice, Error::invalidContext},
      {"no fingerprint", {}, noFingerprint, Error::invalidContext},
      {"129-byte fingerprint", {}, longFingerprint, Error::invalidContext},
      {"128-byte fingerprint", {}, longestFingerprint, std::nullopt},
      {"second repeats the band, third invalid", invalidThird, speakerNode(), Error::duplicateBand},
      {"second repeats the band and is invalid", invalidSecond, speakerNode(), Error::invalidMeasurement},
  };
  // Measurements are validated and band-checked one at a time. A valid repeat of mid is reported
  // as duplicateBand before the invalid third is reached, while an invalid repeat fails as
  // invalidMeasurement before its band is compared.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<Error>([&] { planned(row.measurements, row.speaker); }), row.error) << row.why;
  }

  // Placement revision 0 does not stop planning; only validating the resulting proposal rejects
  // it.
  SpeakerNode unplaced = speakerNode();
  unplaced.placementRevision = 0;
  auto proposal = planned({}, unplaced);
  EXPECT_EQ(failureOf<Error>([&] { proposal.validate(); }), Error::invalidContext);
}

TEST(AdaptiveAcousticCorrectionProposalValidation, RefusesProposalsThePlannerWouldNeverMake) {
  // Mid +3 and bass -4 are measured, so decisions[1] is bass and decisions[3] is mid.
  const Proposal base = planned({bandMeasurement(Band::mid, 3), bandMeasurement(Band::bass, -4)});
  // Duplicate measurement bands are rejected before measurement validity is checked, the reverse
  // of planning. An invalid measurement is reported before a bad decision gain. Decision gains
  // must lie in -10…+3 dB inclusive, and the curve must be finite and match the decisions slot by
  // slot. Classifications and reasons are not checked against the gains.
  const struct {
    const char* why;
    std::function<void(Proposal&)> edit;
    std::optional<Error> error;
  } rows[] = {
      {"as planned", [](auto&) {}, std::nullopt},
      {"nil speaker", [](auto& p) { p.speakerDeviceID = {}; }, Error::invalidContext},
      {"revision 0", [](auto& p) { p.placementRevision = 0; }, Error::invalidContext},
      {"fingerprint 129 bytes", [](auto& p) { p.routeFingerprint = Bytes(129, 0); }, Error::invalidContext},
      {"approval not required", [](auto& p) { p.requiresUserApproval = false; }, Error::invalidContext},
      {"automatic application", [](auto& p) { p.automaticApplicationAllowed = true; }, Error::invalidContext},
      {"two measurements of one band", [](auto& p) { p.measurements.push_back(p.measurements.back()); }, Error::invalidContext},
      {"repeated decision band", [](auto& p) { p.decisions[1].band = Band::subBass; }, Error::invalidContext},
      {"five decisions", [](auto& p) { p.decisions.pop_back(); }, Error::invalidContext},
      {"duplicate bands before an invalid measurement", [](auto& p) { p.measurements.push_back(p.measurements.back()); p.measurements[0].confidence = 2; }, Error::invalidContext},
      {"invalid measurement", [](auto& p) { p.measurements[0].confidence = 2; }, Error::invalidMeasurement},
      {"measurement before decision", [](auto& p) { p.measurements[0].confidence = 2; p.decisions[0].correctionGainDB = 5; }, Error::invalidMeasurement},
      {"decision deviation NaN", [](auto& p) { p.decisions[2].measuredDeviationDB = nan; }, Error::invalidContext},
      {"decision gain +3.01", [](auto& p) { p.decisions[2].correctionGainDB = 3.01; }, Error::invalidContext},
      {"decision gain -10.01", [](auto& p) { p.decisions[2].correctionGainDB = -10.01; }, Error::invalidContext},
      {"decision and curve at the bounds",
       [](auto& p) {
         // Setting each decision together with its curve slot keeps the two in agreement, so only
         // the bounds are tested: +3 and -10 are accepted.
         p.decisions[2].correctionGainDB = p.curve.lowMidDB = 3;
         p.decisions[4].correctionGainDB = p.curve.highMidDB = -10;
       },
       std::nullopt},
      {"a +40 dB curve", [](auto& p) { p.curve.midDB = 40; }, Error::invalidContext},
      {"a curve that is not a number", [](auto& p) { p.curve.highDB = nan; }, Error::invalidContext},
      {"a curve that disagrees with its decisions", [](auto& p) { p.curve.midDB = 2; }, Error::invalidContext},
      {"classifications and reasons are not examined", [](auto& p) { p.decisions[3].classification = Class::neutral; p.decisions[3].suppressionReasons.clear(); }, std::nullopt},
  };
  for (const auto& row : rows) {
    // Fresh copy of the base for each row.
    Proposal proposal = base;
    row.edit(proposal);
    EXPECT_EQ(failureOf<Error>([&] { proposal.validate(); }), row.error) << row.why;
  }
}

TEST(AdaptiveAcousticCorrectionProposalRoomAllowance, ConditionsPerBandLaterMeasurementWins) {
  // Mid -8 at confidence 0.7 and high +2 at 0.9 are planned; a later high -1 measurement is then
  // appended without validation.
  Proposal proposal = planned({bandMeasurement(Band::mid, -8, 0.7), bandMeasurement(Band::high, 2, 0.9)});
  proposal.measurements.push_back(bandMeasurement(Band::high, -1, 0.6));
  // The later high measurement overrides the earlier one in the allowance, and unmeasured bands
  // report the neutral condition.
  auto allowance = proposal.roomAllowance();
  EXPECT_EQ(allowance.mid, (MaterialRoomBandCondition{-8, true, 0.7}));
  EXPECT_EQ(allowance.high, (MaterialRoomBandCondition{-1, false, 0.6}));
  EXPECT_EQ(allowance.bass, MaterialRoomBandCondition::neutral);
  // The allowance is stamped with the proposal's revision.
  EXPECT_EQ(allowance.calibrationRevision, revision);
}

TEST(AuthorizedAdaptiveAcousticCorrectionBinding, ApprovalFirstThenTheSpeakerThenTheProposal) {
  // Mid +12 is cut to the -10 dB floor, and lowMid -6 is boosted by 0.35 × 6 = 2.1 dB.
  const Proposal proposal = planned({bandMeasurement(Band::mid, 12), bandMeasurement(Band::lowMid, -6)});
  const SpeakerNode speaker = speakerNode();
  // Speaker variants that each differ from the fixture in one bound field: placement, route or
  // device.
  SpeakerNode moved = speaker;
  moved.placementRevision += 1;
  SpeakerNode rerouted = speaker;
  rerouted.routeFingerprint = {0xAB, 0xCE};
  SpeakerNode replaced = speakerNode("5BEA4E00-0000-4000-8000-000000000009");
  Proposal automatic = proposal;
  automatic.automaticApplicationAllowed = true;
  Proposal loud = proposal;
  loud.curve.lowMidDB = 40;
  // A zero bandwidth makes the first measurement invalid.
  Proposal invalidMeasurement = proposal;
  invalidMeasurement.measurements[0].bandwidthOctaves = 0;

  const struct {
    const char* why;
    Proposal proposal;
    SpeakerNode speaker;
    bool approved;
    std::optional<Error> error;
  } rows[] = {
      {"approved and matching", proposal, speaker, true, std::nullopt},
      {"not approved, speaker changed too", proposal, moved, false, Error::userApprovalRequired},
      {"placement changed", proposal, moved, true, Error::contextChanged},
      {"route changed", proposal, rerouted, true, Error::contextChanged},
      {"speaker replaced", proposal, replaced, true, Error::contextChanged},
      {"automatic application allowed", automatic, speaker, true, Error::contextChanged},
      {"a +40 dB curve never reaches an authorization", loud, speaker, true, Error::invalidContext},
      {"an invalid measurement", invalidMeasurement, speaker, true, Error::invalidMeasurement},
  };
  // A missing approval wins even over a changed speaker. Next, the device, placement, route and
  // the automatic flag must match, otherwise contextChanged; the automatic row shows this comes
  // before proposal validation, which would report invalidContext. Proposal validation then gives
  // invalidContext for the loud curve and invalidMeasurement for the bad measurement.
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<Error>([&] { Authorized::authorize(row.proposal, row.speaker, row.approved); }), row.error)
        << row.why;
  }

  // The authorization copies the proposal revision, the speaker's identity fields and the curve.
  auto authorized = Authorized::authorize(proposal, speaker, true);
  EXPECT_EQ(authorized.proposalRevision, revision);
  EXPECT_EQ(authorized.speakerDeviceID, speaker.deviceID);
  EXPECT_EQ(authorized.placementRevision, speaker.placementRevision);
  EXPECT_EQ(authorized.routeFingerprint, speaker.routeFingerprint);
  EXPECT_EQ(authorized.curve, proposal.curve);
  EXPECT_EQ(authorized.curve.midDB, -10);
  // The legacy five-band projection reads -6 dB for mid, although the curve holds -10.
  EXPECT_EQ(authorized.legacyFiveBandProjection.mid1kHzDB, -6);
  // Headroom is the negative of the 2.1 dB lowMid boost.
  EXPECT_DOUBLE_EQ(authorized.headroomGainDB, -0.35 * 6);
  // Authorizations round-trip through JSON unchanged.
  EXPECT_EQ(json::decode<Authorized>(json::encode(authorized)), authorized);
}

TEST(AuthorizedAdaptiveAcousticCorrectionBinding, CutOnlyCurveNeedsNoHeadroom) {
  // Mid +10 produces only a cut, so no headroom is needed, and the projection again reads -6.
  auto authorized = Authorized::authorize(planned({bandMeasurement(Band::mid, 10)}), speakerNode(), true);
  EXPECT_EQ(authorized.headroomGainDB, 0);
  EXPECT_EQ(authorized.legacyFiveBandProjection.mid1kHzDB, -6);
}

TEST(AdaptiveAcousticCorrectionProposalJson, EveryKeyInOrderAndNothingValidatedOnReading) {
  Proposal proposal = planned({bandMeasurement(Band::mid, 3)});
  // Encoding writes ten keys, enums by case name and the fingerprint bytes as a string.
  auto written = json::toJson(proposal);
  EXPECT_EQ(written.size(), 10u);
  EXPECT_EQ(written["optimizationMode"], "sofa");
  EXPECT_EQ(written["routeFingerprint"], "q80=");
  EXPECT_EQ(json::fromJson<Proposal>(written), proposal);
  // Decoding accepts a +40 dB curve and automatic application; validate() rejects them afterwards.
  written["curve"]["midDB"] = 40;
  written["automaticApplicationAllowed"] = true;
  auto decoded = json::fromJson<Proposal>(written);
  EXPECT_TRUE(decoded.automaticApplicationAllowed);
  EXPECT_EQ(failureOf<Error>([&] { decoded.validate(); }), Error::invalidContext);
  // A missing required key is a decoding failure, unlike an out-of-range value.
  written.erase("requiresUserApproval");
  EXPECT_THROW(json::fromJson<Proposal>(written), Failure<json::JsonError>);
}

}  // namespace
}  // namespace quorvex
