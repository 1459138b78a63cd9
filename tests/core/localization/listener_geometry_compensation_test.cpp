// label: listener-localization
#include "core/localization/listener_geometry_compensation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/localization/listener_localization_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace localization_test;
using Builder = ListenerGeometryCompensationBuilder;
using Disposition = ListenerLocalizationDisposition;

// Three fixed microphones shared by the tests below.
const DeviceID kA = microphone(1);
const DeviceID kB = microphone(2);
const DeviceID kC = microphone(3);

// Builds an estimate in the readyForGeometryReview disposition, which the last test shows
// makeAdjustments needs, for the given listener point and participant list.
ListenerLocalizationEstimate locatedAt(AcousticPoint2D listener, std::vector<DeviceID> participants) {
  return {kSession, kChallenge, Disposition::readyForGeometryReview, std::move(participants), listener};
}

TEST(ListenerGeometryCompensationBuilder, DelaysEveryDeviceToTheFarthestOne) {
  // Placements in another order than the participants: the result follows the participants.
  const std::vector<ListenerMicrophonePlacement> placements = {placement(kC, {0, -2}), placement(kA, {3, 4}),
                                                               placement(kB, {-1, 0})};
  const std::vector<ListenerGeometryAdjustment> adjustments =
      Builder::makeAdjustments(locatedAt({0, 0}, {kA, kB, kC}), placements);
  ASSERT_EQ(adjustments.size(), 3u);
  // A at (3, 4) is 5 m away at atan2(4, 3) = 53.13°. Travel times fit distance / 343.2 m/s, so 5 m
  // takes 14.569 ms, and as the farthest device A gets no extra delay.
  EXPECT_EQ(adjustments[0], (ListenerGeometryAdjustment{kA, 5, 53.13010235415598, 14.56876456876457, 0}));
  // B, 1 m away along −x, travels 2.914 ms and waits 14.569 − 2.914 = 11.655 ms, so that it
  // matches A.
  EXPECT_EQ(adjustments[1], (ListenerGeometryAdjustment{kB, 1, 180, 2.913752913752914, 11.655011655011656}));
  // C at (0, −2) gets −90°, so directions below the x axis are negative; it waits 14.569 − 5.827 =
  // 8.741 ms.
  EXPECT_EQ(adjustments[2], (ListenerGeometryAdjustment{kC, 2, -90, 5.827505827505828, 8.741258741258742}));

  // An adjustment serialises to five fields, with the device ID nested under rawValue as its
  // description text.
  const json::Json json = json::toJson(adjustments[1]);
  EXPECT_EQ(json.size(), 5u);
  EXPECT_EQ(json["deviceID"]["rawValue"], kB.description());
  EXPECT_EQ(json::fromJson<ListenerGeometryAdjustment>(json), adjustments[1]);
}

TEST(ListenerGeometryCompensationBuilder, EdgeCasesOfTheDelays) {
  // One participant, and devices all at one distance, need no delay.
  auto single = Builder::makeAdjustments(locatedAt({1, 1}, {kA}), {placement(kA, {4, 5})});
  EXPECT_EQ(single[0].additionalDelayMilliseconds, 0);
  auto ring = Builder::makeAdjustments(locatedAt({0, 0}, {kA, kB, kC}),
                                       {placement(kA, {2, 0}), placement(kB, {0, -2}), placement(kC, {-2, 0})});
  // With every device at 2 m, the farthest travel equals each device's own, which leaves zero
  // delay.
  for (const auto& adjustment : ring) EXPECT_EQ(adjustment.additionalDelayMilliseconds, 0);

  // A device at the listener's own position waits the longest.
  auto here = Builder::makeAdjustments(locatedAt({1, 1}, {kA, kB}), {placement(kA, {1, 1}), placement(kB, {4, 5})});
  // Zero distance gives azimuth 0, and the device waits the full travel time of B, the farthest
  // device at 5 m.
  EXPECT_EQ(here[0].distanceToListenerMeters, 0);
  EXPECT_EQ(here[0].azimuthDegrees, 0);
  EXPECT_EQ(here[0].additionalDelayMilliseconds, here[1].acousticTravelMilliseconds);
  EXPECT_EQ(here[1].additionalDelayMilliseconds, 0);

  // A participant listed twice gets its adjustment twice.
  auto twice = Builder::makeAdjustments(locatedAt({0, 0}, {kA, kB, kA}), {placement(kA, {3, 4}), placement(kB, {1, 0})});
  ASSERT_EQ(twice.size(), 3u);
  // Both entries for A come from the same placement, so they are equal.
  EXPECT_EQ(twice[0], twice[2]);

  // No participants and no placements: nothing to adjust.
  EXPECT_TRUE(Builder::makeAdjustments(locatedAt({0, 0}, {}), {}).empty());
}

// A zero difference points along +x or +y whatever the sign of the zero
// coordinates it came from.
TEST(ListenerGeometryCompensationBuilder, SignedZerosDoNotTurnTheAzimuth) {
  const struct {
    const char* why;
    AcousticPoint2D listener;
    AcousticPoint2D device;
    double azimuth;
  } rows[] = {
      {"at the listener, x -0", {0, 0}, {-0.0, 0}, 0},
      {"at the listener, y -0", {0, 0}, {0, -0.0}, 0},
      {"at the listener, both -0", {0, 0}, {-0.0, -0.0}, 0},
      {"at the listener, listener at -0", {-0.0, -0.0}, {0, 0}, 0},
      {"on the -x side, y -0", {0, 0}, {-1, -0.0}, 180},
      {"on the +x side, y -0", {0, 0}, {1, -0.0}, 0},
      {"on the -y side, x -0", {0, 0}, {-0.0, -2}, -90},
      {"on the +y side, x -0", {0, 0}, {-0.0, 2}, 90},
  };
  for (const auto& row : rows) {
    auto adjustments =
        Builder::makeAdjustments(locatedAt(row.listener, {kA, kB}), {placement(kA, row.device), placement(kB, {3, 4})});
    // For (−1, −0), a plain atan2 of the −0 y would give −180; the row requires 180, and a zero
    // result must not carry a minus sign.
    EXPECT_EQ(adjustments[0].azimuthDegrees, row.azimuth) << row.why;
    // EXPECT_EQ alone accepts −0 because −0 == 0, so the sign bit is checked separately.
    EXPECT_FALSE(std::signbit(adjustments[0].azimuthDegrees) && row.azimuth == 0) << row.why;
  }
}

// A peer decides how many placements and participants arrive; the checks
// keep their order however many there are.
TEST(ListenerGeometryCompensationBuilder, ChecksLongListsInTheSameOrder) {
  constexpr int count = 25'000;
  std::vector<DeviceID> participants;
  std::vector<ListenerMicrophonePlacement> placements;
  for (int n = 0; n < count; ++n) {
    Uuid id = uuid("B0000000-0000-4000-8000-000000000000");
    // Bytes 12 to 14 carry n, which gives 25,000 distinct participant IDs.
    id.bytes[12] = static_cast<std::uint8_t>(n >> 16);
    id.bytes[13] = static_cast<std::uint8_t>(n >> 8);
    id.bytes[14] = static_cast<std::uint8_t>(n);
    participants.push_back(DeviceID{id});
    // x cycles from −20 to 19 at y = 1, all within the ±20 m that the later rows accept.
    placements.push_back(placement(DeviceID{id}, {static_cast<double>(n % 40) - 20, 1}));
  }
  // The placements are reversed, so each participant's placement must be found by ID rather than
  // by position.
  std::reverse(placements.begin(), placements.end());
  const ListenerLocalizationEstimate estimate = locatedAt({0, 0}, participants);

  const auto adjustments = Builder::makeAdjustments(estimate, placements);
  ASSERT_EQ(adjustments.size(), participants.size());
  EXPECT_EQ(adjustments.front().deviceID, participants.front());
  EXPECT_EQ(adjustments.back().deviceID, participants.back());
  // Participant 20 sits at x = 20 % 40 − 20 = 0, straight along +y from the listener, hence 90°.
  EXPECT_EQ(adjustments[20].azimuthDegrees, 90);

  auto repeated = placements;
  repeated.back().deviceID = repeated.front().deviceID;
  // The last placement takes the first one's ID while the first is made invalid; the duplicate is
  // still reported, so the repeat check covers the whole list before any placement is validated.
  repeated.front().placementRevision = 0;
  EXPECT_EQ(failureOf([&] { Builder::makeAdjustments(estimate, repeated); }), E::duplicateParticipant);

  auto stranger = placements;
  // Swapping one ID for a non-participant keeps the count equal, yet it fails as a mismatch, again
  // ahead of the invalid first placement.
  stranger[count / 2].deviceID = microphone(1);
  stranger.front().placementRevision = 0;
  EXPECT_EQ(failureOf([&] { Builder::makeAdjustments(estimate, stranger); }), E::participantMismatch);

  auto unplaced = estimate;
  // A participant with no placement is also a mismatch.
  unplaced.participantIDs.push_back(microphone(1));
  EXPECT_EQ(failureOf([&] { Builder::makeAdjustments(unplaced, placements); }), E::participantMismatch);

  auto invalid = placements;
  // With all IDs matching, the invalid middle placement alone decides the error.
  invalid[count / 2].placementRevision = 0;
  EXPECT_EQ(failureOf([&] { Builder::makeAdjustments(estimate, invalid); }), E::invalidPlacement);
}

// Only readyForGeometryReview with a finite position is accepted; directionalHintOnly and
// insufficientConfidence fail even when a position is present.
TEST(ListenerGeometryCompensationBuilder, NeedsAReviewedPositionAndOnePlacementPerParticipant) {
  using Placements = std::vector<ListenerMicrophonePlacement>;
  const Placements placements = {placement(kA, {3, 4}), placement(kB, {-1, 0}), placement(kC, {0, -2})};
  const struct {
    const char* why;
    std::function<void(ListenerLocalizationEstimate&, Placements&)> edit;
    std::optional<E> expected;
  } rows[] = {
      {"sound", [](auto&, auto&) {}, std::nullopt},
      {"direction hint only, with a position",
       [](auto& e, auto&) { e.disposition = Disposition::directionalHintOnly; }, E::positionUnavailable},
      {"insufficient confidence, with a position",
       [](auto& e, auto&) { e.disposition = Disposition::insufficientConfidence; }, E::positionUnavailable},
      {"ready without a position", [](auto& e, auto&) { e.position.reset(); }, E::positionUnavailable},
      {"a position that is not finite", [](auto& e, auto&) { e.position->yMeters = nan; }, E::positionUnavailable},
      {"one placement more", [](auto&, auto& p) { p.push_back(placement(microphone(4), {1, 1})); },
       E::participantMismatch},
      {"one placement fewer", [](auto&, auto& p) { p.pop_back(); }, E::participantMismatch},
      {"mismatch before an invalid placement",
       [](auto&, auto& p) {
         // Revision 0 at index 0 together with one placement short: the count mismatch is
         // reported.
         p[0].placementRevision = 0;
         p.pop_back();
       },
       E::participantMismatch},
      {"one device placed twice", [](auto&, auto& p) { p.push_back(placement(kA, {1, 1})); },
       E::duplicateParticipant},
      {"|x| = 20", [](auto&, auto& p) { p[1].position.xMeters = -20; }, std::nullopt},
      {"x 20.000001", [](auto&, auto& p) { p[1].position.xMeters = 20.000001; }, E::invalidPlacement},
      {"latency 500", [](auto&, auto& p) { p[1].inputLatencyMilliseconds = 500; }, std::nullopt},
      {"revision 0", [](auto&, auto& p) { p[1].placementRevision = 0; }, E::invalidPlacement},
      {"the second participant's placement fails the whole call",
       [](auto&, auto& p) { p[1].inputLatencyMilliseconds = nan; }, E::invalidPlacement},
  };
  // Each row edits fresh copies, so no change leaks into the next row. In the row placing kA
  // twice, the count is also off by one, yet the duplicate is what gets reported.
  for (const auto& row : rows) {
    ListenerLocalizationEstimate estimate = locatedAt({0, 0}, {kA, kB, kC});
    Placements p = placements;
    row.edit(estimate, p);
    EXPECT_EQ(failureOf([&] { Builder::makeAdjustments(estimate, p); }), row.expected) << row.why;
  }
}

}  // namespace
}  // namespace quorvex
