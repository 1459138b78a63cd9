// label: skins
#include "core/skins/material_skin_dsp_composer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/skins/material_skin_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using material_skin_test::failureOf;
using material_skin_test::inf;
using material_skin_test::nan;
using Composer = MaterialSkinDSPComposer;
using Band = MaterialFrequencyBand;
using Reason = MaterialSuppressionReason;
using Strength = MaterialCharacterStrengthPreset;
using Reasons = std::vector<Reason>;

// A verified allowance covering 20 Hz to 24 kHz with both gains at 3, so requests of at most 3 dB
// meet neither the range limit nor the gain limit.
const MaterialDeviceAllowance kWideDevice{20, 24000, 3, 3, true};
// -60 dB is below -40, where the level factor is still 1, so no highPlaybackLevel reduction
// applies.
constexpr double kQuiet = -60;

// Starts from the valid paulownia profile and swaps in only the curve, so every other group stays
// valid.
MaterialAcousticProfile profileWith(const MaterialBandCurve& curve) {
  MaterialAcousticProfile profile = MaterialAcousticProfileCatalog::profile(MaterialSpeakerSkinID::brownPaulownia);
  profile.staticCurve = curve;
  return profile;
}

// Neutral room with one band replaced; the calibration revision is set to a fixed UUID, and the
// member-pointer table maps band index 0 to 5 onto subBass to high, following the band enum order.
MaterialRoomAllowance roomWith(Band band, MaterialRoomBandCondition condition) {
  MaterialRoomAllowance room = MaterialRoomAllowance::neutral;
  room.calibrationRevision = *Uuid::parse("0B1C2D3E-4F50-4162-8374-95A6B7C8D9EA");
  constexpr MaterialRoomBandCondition MaterialRoomAllowance::*bands[] = {
      &MaterialRoomAllowance::subBass, &MaterialRoomAllowance::bass,    &MaterialRoomAllowance::lowMid,
      &MaterialRoomAllowance::mid,     &MaterialRoomAllowance::highMid, &MaterialRoomAllowance::high};
  room.*bands[static_cast<std::size_t>(band)] = condition;
  return room;
}

// Decisions are looked up by band index; at() throws if fewer than six are present.
const MaterialBandDecision& decision(const MaterialDSPComposition& composition, Band band) {
  return composition.decisions.at(static_cast<std::size_t>(band));
}

// The factor stays 1 down to -40 dB, then falls 0.0125 per dB to 0.75 at -20 and 0.015 per dB to
// 0.45 at 0; for example -39.92 gives 1 - 0.08 × 0.0125 = 0.999, and NaN and both infinities give
// the floor 0.45.
TEST(MaterialSkinDSPComposerLevel, FollowsTheLevelCurve) {
  const struct {
    double level;
    double factor;
  } rows[] = {{-120, 1.0}, {-60, 1.0},   {-40, 1.0},  {-39.92, 0.999}, {-30, 0.875}, {-20, 0.75},
              {-10, 0.6},  {0, 0.45},    {6, 0.45},   {nan, 0.45},     {inf, 0.45},  {-inf, 0.45}};
  for (const auto& row : rows) EXPECT_DOUBLE_EQ(Composer::dynamicLevelFactor(row.level), row.factor) << row.level;
  EXPECT_GE(Composer::dynamicLevelFactor(-39.92), 0.999);
  // At -30 the factor must be exactly 0.875, not merely close to it.
  EXPECT_EQ(Composer::dynamicLevelFactor(-30), 0.875);
}

// With the room neutral and the device wide, effective gain is always factor × requested;
// highPlaybackLevel is added only for non-zero requests and only once the factor has dropped to
// 0.875 or below, not at 0.999.
TEST(MaterialSkinDSPComposerLevel, ReportsAHighLevelOnlyForRealRequestsBelowTheFactorFloor) {
  const MaterialAcousticProfile profile = profileWith({0, 2, -2, 0, 1, 0});
  const struct {
    double level;
    double factor;
    bool reduced;
  } rows[] = {{kQuiet, 1.0, false}, {-39.92, 0.999, false}, {-30, 0.875, true}, {-10, 0.6, true},
              {0, 0.45, true},      {6, 0.45, true},        {nan, 0.45, true},  {-500, 1.0, false}};
  for (const auto& row : rows) {
    const auto composition =
        Composer::compose(profile, Strength::maximum, MaterialRoomAllowance::neutral, kWideDevice, row.level);
    EXPECT_DOUBLE_EQ(composition.dynamicLevelFactor, row.factor) << row.level;
    for (const MaterialBandDecision& d : composition.decisions) {
      const bool zeroRequest = d.requestedGainDB == 0;
      EXPECT_EQ(d.suppressionReasons, row.reduced && !zeroRequest ? Reasons{Reason::highPlaybackLevel} : Reasons{})
          << row.level << " " << caseName(d.band);
      EXPECT_DOUBLE_EQ(d.effectiveGainDB, row.factor * d.requestedGainDB) << row.level << " " << caseName(d.band);
    }
  }
}

// Reference strength gives a flat request, so every band gets only the referenceStrength reason
// and headroom is exactly 0.
TEST(MaterialSkinDSPComposerBands, ReferenceStrengthTurnsTheCharacterOff) {
  const auto composition = Composer::compose(MaterialAcousticProfileCatalog::profile(MaterialSpeakerSkinID::blackEbony),
                                             Strength::reference, MaterialRoomAllowance::neutral,
                                             MaterialDeviceAllowance::conservativeUnverified, 0);
  EXPECT_EQ(composition.requestedCurve, MaterialBandCurve::flat);
  EXPECT_EQ(composition.effectiveMaterialCurve, MaterialBandCurve::flat);
  EXPECT_EQ(composition.legacyFiveBandProjection, SpeakerEqualizerSettings::flat);
  EXPECT_EQ(composition.globalHeadroomGainDB, 0);
  // Headroom must be +0, not -0, for any code that checks the sign.
  EXPECT_FALSE(std::signbit(composition.globalHeadroomGainDB));
  ASSERT_EQ(composition.decisions.size(), 6u);
  for (const auto& d : composition.decisions) EXPECT_EQ(d.suppressionReasons, Reasons{Reason::referenceStrength});
}

// The conservative allowance drops subBass outside its range to 0 and caps boosts at 1 dB; cuts
// pass through unchanged, and headroom is -1, the negated largest effective boost.
TEST(MaterialSkinDSPComposerBands, AnUnverifiedDeviceDropsSubBassAndCapsBoostsAtOneDecibel) {
  const auto composition =
      Composer::compose(profileWith({2, 2.5, 0.5, 1.0, 3, -2}), Strength::maximum, MaterialRoomAllowance::neutral,
                        MaterialDeviceAllowance::conservativeUnverified, kQuiet);
  const struct {
    Band band;
    double effective;
    Reasons reasons;
  } rows[] = {{Band::subBass, 0, {Reason::outsideReliableDeviceRange}},
              {Band::bass, 1, {Reason::deviceGainLimit}},
              {Band::lowMid, 0.5, {}},
              {Band::mid, 1, {}},  // equal to the limit: untouched
              {Band::highMid, 1, {Reason::deviceGainLimit}},
              {Band::high, -2, {}}};
  for (const auto& row : rows) {
    EXPECT_EQ(decision(composition, row.band).effectiveGainDB, row.effective) << caseName(row.band);
    EXPECT_EQ(decision(composition, row.band).suppressionReasons, row.reasons) << caseName(row.band);
  }
  EXPECT_EQ(composition.globalHeadroomGainDB, -1);
}

// Flagged nulls and dips of -8 dB at confidence 0.5 remove boosts, while a dip at 0.49 is ignored;
// lifts of 4 dB reduce a 2 dB boost by 1 at confidence 1 and by 0.5 at confidence 0.5, large lifts
// bring it to 0, and cuts are never touched.
TEST(MaterialSkinDSPComposerBands, TheRoomRemovesBoostsInNullsAndReducesThemWhereItLifts) {
  const struct {
    const char* name;
    MaterialRoomBandCondition condition;
    double request;
    double effective;
    Reasons reasons;
  } rows[] = {
      {"flagged null", {0, true, 0}, 2, 0, {Reason::deepRoomNull}},
      {"flagged null, cut", {0, true, 1}, -2, -2, {}},
      {"confident dip", {-8, false, 0.5}, 2, 0, {Reason::deepRoomNull}},
      {"doubtful dip", {-20, false, 0.49}, 2, 2, {}},
      {"lift 1 dB", {1, false, 1}, 2, 2, {}},
      {"lift 4 dB at confidence 1", {4, false, 1}, 2, 1, {Reason::roomExcess}},
      {"lift 4 dB at confidence 0.5", {4, false, 0.5}, 2, 1.5, {Reason::roomExcess}},
      {"lift 7 dB", {7, false, 1}, 2, 0, {Reason::roomExcess}},
      {"lift 12 dB", {12, false, 1}, 2, 0, {Reason::roomExcess}},
      {"lift 12 dB unmeasured", {12, false, 0}, 2, 2, {}},
      {"lift 4 dB, cut", {4, false, 1}, -2, -2, {}},
  };
  for (const auto& row : rows) {
    const auto composition = Composer::compose(profileWith({0, row.request, 0, 0, 0, 0}), Strength::maximum,
                                               roomWith(Band::bass, row.condition), kWideDevice, kQuiet);
    EXPECT_DOUBLE_EQ(decision(composition, Band::bass).effectiveGainDB, row.effective) << row.name;
    EXPECT_EQ(decision(composition, Band::bass).suppressionReasons, row.reasons) << row.name;
    // Any non-zero confidence must mark the room calibration as applied.
    EXPECT_TRUE(composition.roomCalibrationApplied || row.condition.confidence == 0) << row.name;
  }
}

// The room reduction and the device limit can both apply: lowMid drops for the 2.5 dB lift and is
// then capped at 1.5 dB, and the reasons list room before device.
TEST(MaterialSkinDSPComposerBands, ARoomReductionCanStillMeetTheDevice) {
  const MaterialDeviceAllowance narrow{200, 20000, 2, 1.5, true};
  const auto limited = Composer::compose(profileWith({0, 0, 3, 2.5, 1.5, 0}), Strength::maximum,
                                         roomWith(Band::lowMid, {2.5, false, 1}), narrow, kQuiet);
  EXPECT_EQ(decision(limited, Band::lowMid).suppressionReasons, (Reasons{Reason::roomExcess, Reason::deviceGainLimit}));
  EXPECT_EQ(decision(limited, Band::lowMid).effectiveGainDB, 1.5);
  EXPECT_EQ(decision(limited, Band::mid).suppressionReasons, Reasons{Reason::deviceGainLimit});
  EXPECT_EQ(decision(limited, Band::mid).effectiveGainDB, 1.5);
  EXPECT_EQ(decision(limited, Band::highMid).suppressionReasons, Reasons{});

  // Bass sits below the 200 Hz lower bound, so after the room reduction the band is cut to 0 as
  // outside the reliable range.
  const auto outside = Composer::compose(profileWith({0, 2, 0, 0, 0, 0}), Strength::maximum,
                                         roomWith(Band::bass, {4, false, 1}), narrow, kQuiet);
  EXPECT_EQ(decision(outside, Band::bass).suppressionReasons,
            (Reasons{Reason::roomExcess, Reason::outsideReliableDeviceRange}));
  EXPECT_EQ(decision(outside, Band::bass).effectiveGainDB, 0);
}

// Projecting subBass 2 and bass 1 gives 1.35 at 80 Hz, while air copies high at -1; headroom is
// -2, the negated largest boost.
TEST(MaterialSkinDSPComposerBands, ProjectsOntoFiveBandsAndTakesTheLargerHeadroom) {
  const auto composition = Composer::compose(profileWith({2, 1, 0, 0, 0, -1}), Strength::maximum,
                                             MaterialRoomAllowance::neutral, kWideDevice, kQuiet);
  EXPECT_DOUBLE_EQ(composition.legacyFiveBandProjection.bass80HzDB, 1.35);
  EXPECT_EQ(composition.legacyFiveBandProjection.air12kHzDB, -1);
  EXPECT_EQ(composition.globalHeadroomGainDB, -2);
  EXPECT_FALSE(composition.roomCalibrationApplied);

  const auto standard = Composer::compose(MaterialAcousticProfileCatalog::profile(MaterialSpeakerSkinID::blackEbony),
                                          Strength::standard, MaterialRoomAllowance::neutral, kWideDevice, kQuiet);
  EXPECT_EQ(standard.skinID, MaterialSpeakerSkinID::blackEbony);
  // Standard strength scales the ebony curve down, and headroom -0.6 matches its largest requested
  // boost.
  EXPECT_EQ(standard.requestedCurve, (MaterialBandCurve{0.4, 0.6, 0.1, 0, -0.175, -0.3}));
  EXPECT_EQ(standard.effectiveMaterialCurve, standard.requestedCurve);
  EXPECT_DOUBLE_EQ(standard.globalHeadroomGainDB, -0.6);
}

// Each row leaves the earlier inputs just as broken as before, so the first failure shows the
// check order: curve, then the rest of the profile, then the room (confidence 2) and last the
// device (10 Hz lower bound).
TEST(MaterialSkinDSPComposerValidation, ChecksProfileThenRoomThenDevice) {
  MaterialAcousticProfile badCurve = profileWith({0, 4, 0, 0, 0, 0});
  MaterialAcousticProfile badProfile = profileWith(MaterialBandCurve::flat);
  badProfile.stereo.depthEmphasisPercent = 9;
  const MaterialAcousticProfile good = profileWith(MaterialBandCurve::flat);
  const MaterialRoomAllowance badRoom = roomWith(Band::mid, {0, false, 2.0});
  const MaterialDeviceAllowance badDevice{10, 24000, 1, 1, true};
  const struct {
    const MaterialAcousticProfile& profile;
    const MaterialRoomAllowance& room;
    const MaterialDeviceAllowance& device;
    MaterialSpeakerSkinError error;
  } rows[] = {
      {badCurve, badRoom, badDevice, MaterialSpeakerSkinError::invalidCurve},
      {badProfile, badRoom, badDevice, MaterialSpeakerSkinError::invalidProfile},
      {good, badRoom, badDevice, MaterialSpeakerSkinError::invalidRoomCondition},
      {good, MaterialRoomAllowance::neutral, badDevice, MaterialSpeakerSkinError::invalidDeviceAllowance},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(failureOf<MaterialSpeakerSkinError>(
                  [&] { Composer::compose(row.profile, Strength::maximum, row.room, row.device, kQuiet); }),
              row.error);
  }
}

// Whatever the inputs, a decision lists its reasons as: reference strength,
// then high level, then at most one of the room-and-device tails.
bool reasonsInOrder(const Reasons& reasons) {
  auto it = reasons.begin();
  if (it != reasons.end() && *it == Reason::referenceStrength) ++it;
  if (it != reasons.end() && *it == Reason::highPlaybackLevel) ++it;
  // After the optional leading reasons, what remains must be one of the listed tails: a room
  // reason always comes before a device reason, and deepRoomNull never appears with a device
  // reason.
  const Reasons tail(it, reasons.end());
  const Reasons allowed[] = {{},
                             {Reason::deepRoomNull},
                             {Reason::roomExcess},
                             {Reason::roomExcess, Reason::outsideReliableDeviceRange},
                             {Reason::roomExcess, Reason::deviceGainLimit},
                             {Reason::outsideReliableDeviceRange},
                             {Reason::deviceGainLimit}};
  return std::find(std::begin(allowed), std::end(allowed), tail) != std::end(allowed);
}

// Grid over every strength, two curves, six levels, eight room conditions, four devices and three
// room bands, checking that the invariants hold in every combination rather than that particular
// values come out.
TEST(MaterialSkinDSPComposerReasons, AppearInTheirFixedOrderOverAGridOfInputs) {
  const MaterialBandCurve curves[] = {{3, 2.5, 1.2, 0.4, -1, -6}, {0.9, -0.2, 3, 1.0, 2, 0.000001}};
  // The levels include -39.92 at the factor threshold and NaN, which falls to the floor factor.
  const double levels[] = {-90, -39.92, -30, -5, 3, nan};
  const MaterialRoomBandCondition conditions[] = {{0, false, 0},   {-9, false, 0.6}, {-9, false, 0.4},
                                                  {0, true, 0},    {2.5, false, 0.7}, {5, false, 1},
                                                  {7.5, false, 1}, {40, false, 0.2}};
  const MaterialDeviceAllowance devices[] = {kWideDevice, MaterialDeviceAllowance::conservativeUnverified,
                                             {200, 5000, 0.5, 2, true}, {20, 24000, 0, 0, false}};
  for (Strength strength : json::allCases<Strength>()) {
    for (const auto& curve : curves) {
      for (double level : levels) {
        for (const auto& condition : conditions) {
          for (const auto& device : devices) {
            for (Band roomBand : {Band::subBass, Band::lowMid, Band::high}) {
              const auto composition =
                  Composer::compose(profileWith(curve), strength, roomWith(roomBand, condition), device, level);
              ASSERT_EQ(composition.decisions.size(), 6u);
              // Headroom is never positive, whatever the input.
              EXPECT_LE(composition.globalHeadroomGainDB, 0);
              for (Band band : json::allCases<Band>()) {
                const MaterialBandDecision& d = decision(composition, band);
                EXPECT_EQ(d.band, band);
                EXPECT_TRUE(reasonsInOrder(d.suppressionReasons)) << json::encode(d);
                EXPECT_GE(d.effectiveGainDB, -6);
                EXPECT_LE(d.effectiveGainDB, 3);
                // The composer may lift a cut up to 0 but never turns a cut into a boost, and it
                // never makes a boost larger than requested.
                EXPECT_LE(d.effectiveGainDB, std::max(0.0, d.requestedGainDB));
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
