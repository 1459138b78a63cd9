// label: correction
#include "core/correction/spatial_frequency_allocation.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/codec/json_codec.h"
#include "tests/core/correction/correction_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace correction_test;
using Band = MaterialFrequencyBand;
using Evidence = SpatialFrequencySpeakerEvidence;
using Planner = SpatialFrequencyAllocationPlanner;

// Fixed revision that fixedRevision hands to the planner, so a proposal's revision can be compared
// exactly instead of being freshly generated.
const Uuid revision = uuid("4E000000-0000-4000-8000-0000000000A1");
Uuid fixedRevision() { return revision; }

// A flat room measured with full confidence.
MaterialRoomAllowance flatRoom() {
  // Fields in order are measured deviation in dB, the deep-null flag and confidence, as the rows
  // of RoomEvidenceCountsFromHalfConfidence show: no deviation, no null, full confidence.
  MaterialRoomBandCondition flat{0, false, 1};
  // The same flat condition for all six band fields, with the trailing optional left empty; tests
  // then overwrite single bands such as mid, high or bass.
  return {flat, flat, flat, flat, flat, flat, std::nullopt};
}

// Every speaker shares one identifier except its last byte, which is set to number, so equal
// numbers give the same device (used for the duplicate-speaker row) and different numbers give
// distinct devices.
Evidence speaker(int number, double baseWeight, MaterialRoomAllowance room = flatRoom()) {
  DeviceID id{uuid("5BEA4E00-0000-4000-8000-000000000000")};
  id.rawValue.bytes[15] = static_cast<std::uint8_t>(number);
  auto capabilities = fullRangeCapabilities();
  return {id, capabilities, room, baseWeight};
}

// Reads the normalized weights of one band in contribution order, indexing allocations by the
// band's enum value; WorkedExample checks that allocations are stored in that band order.
std::vector<double> shares(const SpatialFrequencyAllocationProposal& proposal, Band band) {
  std::vector<double> weights;
  for (const auto& c : proposal.allocations[static_cast<std::size_t>(band)].contributions) {
    weights.push_back(c.normalizedWeight);
  }
  return weights;
}

TEST(SpatialFrequencyAllocationPlannerPlan, WorkedExample) {
  auto peakInMid = flatRoom();
  peakInMid.mid.measuredDeviationDB = 5;
  auto proposal = Planner::plan({speaker(1, 1.0), speaker(2, 0.5, peakInMid)}, fixedRevision);
  EXPECT_EQ(proposal.revision, revision);
  // A plan is only a proposal: it is always marked for user approval and never for automatic
  // application.
  EXPECT_TRUE(proposal.requiresUserApproval);
  EXPECT_FALSE(proposal.automaticApplicationAllowed);
  ASSERT_EQ(proposal.allocations.size(), 6u);
  for (auto band : json::allCases<Band>()) {
    const auto& allocation = proposal.allocations[static_cast<std::size_t>(band)];
    EXPECT_EQ(allocation.band, band);
    EXPECT_FALSE(allocation.isOmittedForSafety);
    auto weights = shares(proposal, band);
    ASSERT_EQ(weights.size(), 2u);
    // Contributions keep the order of the evidence list; speaker(1, 0) is used only for its
    // identifier, since the weight plays no part in the comparison.
    EXPECT_EQ(allocation.contributions[0].speakerDeviceID, speaker(1, 0).speakerDeviceID);
    EXPECT_DOUBLE_EQ(weights[0], band == Band::mid ? 0.8 : 2.0 / 3.0) << caseName(band);
    EXPECT_DOUBLE_EQ(weights[1], band == Band::mid ? 0.2 : 1.0 / 3.0) << caseName(band);
  }
}

// Both speakers weigh 1, so the second speaker's mid share is factor / (1 + factor); for factor
// 0.15 that is 0.15 / 1.15. A deep-null flag only counts from confidence 0.5 up, and deviation 4
// at confidence 0.5 still reduces the weight to 0.8.
TEST(SpatialFrequencyAllocationPlannerPlan, RoomEvidenceCountsFromHalfConfidence) {
  const struct {
    const char* why;
    MaterialRoomBandCondition mid;
    double factor;  // applied to the second speaker's weight of 1
  } rows[] = {
      {"deep-null flag at 0.49", {0, true, 0.49}, 1},
      {"deep-null flag at 0.5", {0, true, 0.5}, 0.15},
      {"deviation -8", {-8, false, 1}, 0.15},
      {"deviation 1", {1, false, 1}, 1},
      {"deviation 20", {20, false, 1}, 0.2},
      {"deviation 4 at 0.5", {4, false, 0.5}, 0.8},
  };
  for (const auto& row : rows) {
    auto room = flatRoom();
    room.mid = row.mid;
    auto proposal = Planner::plan({speaker(1, 1.0), speaker(2, 1.0, room)}, fixedRevision);
    // The comparison allows 1e-12 because the expected share is itself a floating-point quotient.
    EXPECT_NEAR(shares(proposal, Band::mid)[1], row.factor / (1 + row.factor), 1e-12) << row.why;
  }
}

// One speaker's reliable range starts at 1000 Hz and the other's ends there; both still count in
// mid, while lowMid goes wholly to the second speaker and highMid wholly to the first.
TEST(SpatialFrequencyAllocationPlannerPlan, ReliableRangeEdgesAndOmittedBands) {
  auto fromMid = speaker(1, 1.0);
  fromMid.capabilities.lowerReliableFrequencyHz = 1000;
  auto upToMid = speaker(2, 1.0);
  upToMid.capabilities.upperReliableFrequencyHz = 1000;
  auto proposal = Planner::plan({fromMid, upToMid}, fixedRevision);
  EXPECT_EQ(shares(proposal, Band::lowMid), (std::vector<double>{0, 1}));
  EXPECT_EQ(shares(proposal, Band::mid), (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(shares(proposal, Band::highMid), (std::vector<double>{1, 0}));

  // No speaker reproduces the sub-bass band.
  auto small = speaker(1, 1.0);
  // A reliable range starting at 100 Hz drops the speaker from sub-bass but keeps it in bass.
  small.capabilities.lowerReliableFrequencyHz = 100;
  auto other = small;
  // A copy with a distinct identifier, since the same identifier twice is refused as invalid
  // context.
  other.speakerDeviceID = speaker(2, 0).speakerDeviceID;
  // The third speaker covers the full range but weighs 0, so sub-bass has no positive weight: the
  // band is omitted, every share is 0, and the zero-weight speaker still gets a 0 entry in bass.
  auto omitted = Planner::plan({small, other, speaker(3, 0)}, fixedRevision);
  const auto& subBass = omitted.allocations[0];
  EXPECT_TRUE(subBass.isOmittedForSafety);
  EXPECT_EQ(shares(omitted, Band::subBass), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(shares(omitted, Band::bass), (std::vector<double>{0.5, 0.5, 0}));

  // Two weights of 4e-7 are too small to allocate anything: every band is omitted, yet both
  // speakers are still listed as contributions.
  auto faint = Planner::plan({speaker(1, 0.0000004), speaker(2, 0.0000004)}, fixedRevision);
  for (const auto& allocation : faint.allocations) {
    EXPECT_TRUE(allocation.isOmittedForSafety);
    EXPECT_EQ(allocation.contributions.size(), 2u);
  }
}

// Between two and five entries are accepted. Weights must lie within 0 and 1, and room deviations
// beyond 40 dB or confidence above 1 are refused; each kind of fault reports its own error family.
TEST(SpatialFrequencyAllocationPlannerPlan, ValidationPassesOtherFamiliesErrorsOn) {
  auto five = std::vector{speaker(1, 1), speaker(2, 1), speaker(3, 1), speaker(4, 1), speaker(5, 1)};
  EXPECT_NO_THROW(Planner::plan(five, fixedRevision));
  // The list now holds six entries, one more than the accepted maximum.
  five.push_back(speaker(6, 1));
  auto loudRoom = flatRoom();
  // Just over the 40 dB bound, while the edge room below uses exactly -40, which is accepted.
  loudRoom.high.measuredDeviationDB = 40.0001;
  auto unsure = flatRoom();
  unsure.bass.confidence = 1.0001;
  auto edge = flatRoom();
  edge.bass.measuredDeviationDB = -40;
  auto badCapabilities = speaker(2, 1);
  // This capability value makes capability validation fail with invalidCapabilities.
  badCapabilities.capabilities.maximumSafeDigitalGainDB = 4;

  using Correction = AdaptiveAcousticCorrectionError;
  const struct {
    const char* why;
    std::vector<Evidence> evidence;
    // Receives the action that runs the plan and decides whether the failure it raises is the
    // expected one.
    std::function<bool(const std::function<void()>&)> fails;
  } rows[] = {
      {"one entry", {speaker(1, 1)}, [](auto f) { return failureOf<Correction>(f) == Correction::invalidContext; }},
      {"six entries", five, [](auto f) { return failureOf<Correction>(f) == Correction::invalidContext; }},
      {"same speaker twice", {speaker(1, 1), speaker(1, 0.5, loudRoom)},
       [](auto f) { return failureOf<Correction>(f) == Correction::invalidContext; }},
      {"capabilities", {speaker(1, 1), badCapabilities}, [](auto f) {
         // Capability faults are reported through the space validation error, not through the
         // correction error.
         return failureOf<AdaptiveAcousticSpaceValidationError>(f) ==
                AdaptiveAcousticSpaceValidationError::invalidCapabilities;
       }},
      {"deviation 40.0001", {speaker(1, 1), speaker(2, 1, loudRoom)},
       [](auto f) { return failureOf<MaterialSpeakerSkinError>(f) == MaterialSpeakerSkinError::invalidRoomCondition; }},
      {"confidence 1.0001", {speaker(1, 1), speaker(2, 1, unsure)},
       [](auto f) { return failureOf<MaterialSpeakerSkinError>(f) == MaterialSpeakerSkinError::invalidRoomCondition; }},
      {"deviation -40 and weights 0 and 1", {speaker(1, 0), speaker(2, 1, edge)},
       [](auto f) { return !failureOf<Correction>(f) && !failureOf<MaterialSpeakerSkinError>(f); }},
      {"weight 1.0000001", {speaker(1, 1), speaker(2, 1.0000001)},
       [](auto f) { return failureOf<Correction>(f) == Correction::invalidContext; }},
      {"weight -0.1", {speaker(1, 1), speaker(2, -0.1)},
       [](auto f) { return failureOf<Correction>(f) == Correction::invalidContext; }},
      {"weight NaN", {speaker(1, 1), speaker(2, nan)},
       [](auto f) { return failureOf<Correction>(f) == Correction::invalidContext; }},
  };
  // Each row runs the plan inside the row's predicate, so rows that expect success and rows that
  // expect failure share the same loop.
  for (const auto& row : rows) {
    EXPECT_TRUE(row.fails([&] { Planner::plan(row.evidence, fixedRevision); })) << row.why;
  }
}

// Without a revision generator each call makes a new revision, while the allocations depend only
// on the evidence; the proposal and the evidence must also survive a JSON round trip unchanged.
TEST(SpatialFrequencyAllocationPlannerPlan, SameEvidenceSameSharesNewRevision) {
  auto evidence = std::vector{speaker(1, 1.0), speaker(2, 0.25)};
  auto first = Planner::plan(evidence);
  auto second = Planner::plan(evidence);
  EXPECT_EQ(first.allocations, second.allocations);
  EXPECT_NE(first.revision, second.revision);
  EXPECT_EQ(json::decode<SpatialFrequencyAllocationProposal>(json::encode(first)), first);
  EXPECT_EQ(json::decode<Evidence>(json::encode(evidence[0])), evidence[0]);
}

}  // namespace
}  // namespace quorvex
