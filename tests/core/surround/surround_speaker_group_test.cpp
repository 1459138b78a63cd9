// label: surround
#include "core/surround/surround_speaker_group.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/surround/surround_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace surround_test;
using json::Json;
using R = SurroundChannelRole;
using K = SurroundLayoutKind;

// layoutKind compares roles as a set, so their order does not matter. Exactly the two fronts is
// stereo, adding centre gives front three, the fronts plus both surrounds give quad, and all five
// give the five-channel kind. A repeated role, any other combination, a single role or no roles
// gives custom.
TEST(SurroundSpeakerGroupLayoutKind, MatchesRoleSetsAndRefusesRepeats) {
  struct Row {
    std::vector<R> roles;
    K kind;
  };
  const Row rows[] = {
      {{R::frontRight, R::frontLeft}, K::stereoTwoZero},
      {{R::frontLeft, R::center, R::frontRight}, K::frontThreeZero},
      {{R::surroundRight, R::frontLeft, R::surroundLeft, R::frontRight}, K::quadFourZero},
      {{R::surroundRight, R::surroundLeft, R::frontRight, R::center, R::frontLeft}, K::surroundFiveZero},
      {{R::frontLeft, R::frontRight, R::frontLeft}, K::custom},
      {{R::frontLeft, R::center}, K::custom},
      {{R::center, R::surroundLeft, R::surroundRight}, K::custom},
      {{R::frontLeft}, K::custom},
      {{}, K::custom},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SurroundSpeakerGroup::layoutKind(row.roles), row.kind) << caseName(row.kind);
  }
}

// activeLayoutKind applies the same matching to the roles of enabled assignments only.
TEST(SurroundSpeakerGroupLayoutKind, OnlyEnabledAssignmentsDecide) {
  const auto nodes = threeNodes();
  SurroundSpeakerGroup group = threeNodeGroup();
  // All five roles sit on the first node, so here one output carries several roles.
  group.assignments = {assignment(1, nodes[0], R::frontLeft), assignment(2, nodes[0], R::center),
                       assignment(3, nodes[0], R::frontRight), assignment(4, nodes[0], R::surroundLeft),
                       assignment(5, nodes[0], R::surroundRight)};
  EXPECT_EQ(group.activeLayoutKind(), K::surroundFiveZero);
  // Disabling the centre leaves front left, front right and both surrounds, which is a quad.
  group.assignments[1].isEnabled = false;
  EXPECT_EQ(group.activeLayoutKind(), K::quadFourZero);
  EXPECT_EQ(group.enabledAssignments().size(), 4u);
  // Disabling surround right as well leaves three roles that match no kind.
  group.assignments[4].isEnabled = false;
  EXPECT_EQ(group.activeLayoutKind(), K::custom);
  group.assignments[1].isMuted = true;  // muting changes nothing
  EXPECT_EQ(group.activeLayoutKind(), K::custom);
}

// recommendedChannelRoles gives a fixed role order for each output count from two to five. Four
// outputs list both fronts before the surrounds, while three and five put centre between the
// fronts. Counts outside two to five, negative ones included, give an empty list, as does the
// custom kind.
TEST(SurroundLayoutRecommendations, RolesPerOutputCount) {
  using Roles = std::vector<R>;
  // The result is a span, copied into a vector so it can be compared.
  auto roles = [](std::int64_t count) {
    const auto span = SurroundLayoutRecommendations::recommendedChannelRoles(count);
    return Roles(span.begin(), span.end());
  };
  EXPECT_EQ(roles(2), (Roles{R::frontLeft, R::frontRight}));
  EXPECT_EQ(roles(3), (Roles{R::frontLeft, R::center, R::frontRight}));
  EXPECT_EQ(roles(4), (Roles{R::frontLeft, R::frontRight, R::surroundLeft, R::surroundRight}));
  EXPECT_EQ(roles(5), (Roles{R::frontLeft, R::center, R::frontRight, R::surroundLeft, R::surroundRight}));
  for (std::int64_t count : {-1, 0, 1, 6}) EXPECT_TRUE(roles(count).empty()) << count;
  EXPECT_TRUE(channelRoles(K::custom).empty());
}

// While its distance is absent, an assignment writes these seven keys. A missing or null distance
// both read back as absent, but other keys such as isMuted stay required.
TEST(SurroundSpeakerAssignmentJson, OmitsAnAbsentDistance) {
  SurroundSpeakerAssignment a = threeNodeGroup().assignments[0];
  Json json = json::toJson(a);
  EXPECT_EQ(payload_test::keysOf(json), (std::set<std::string>{"id", "outputNodeID", "channelRole", "gain",
                                                               "delayTrimMilliseconds", "isMuted", "isEnabled"}));
  EXPECT_EQ(json::fromJson<SurroundSpeakerAssignment>(json).distanceFromListenerMeters, std::nullopt);
  json["distanceFromListenerMeters"] = nullptr;
  EXPECT_EQ(json::fromJson<SurroundSpeakerAssignment>(json).distanceFromListenerMeters, std::nullopt);

  // Setting a distance adds its key, written as the plain number 2.5, and the changed assignment
  // still round-trips.
  a.distanceFromListenerMeters = 2.5;
  a.gain = 0.25f;
  EXPECT_EQ(json::toJson(a)["distanceFromListenerMeters"], 2.5);
  payload_test::expectRoundTrip(a);

  Json withoutMuted = json::toJson(a);
  withoutMuted.erase("isMuted");
  EXPECT_THROW(json::fromJson<SurroundSpeakerAssignment>(withoutMuted), Failure<json::JsonError>);
}

// A group writes all seven keys, with its source mode, upmix strategy and latency preset as
// case-name strings, so lowLatency appears as "lowLatency". A preset name with no case is refused
// on reading.
TEST(SurroundSpeakerGroupJson, WritesEveryKeyAndTheSettingsAsCaseNames) {
  SurroundSpeakerGroup group = threeNodeGroup();
  group.latencyPreset = SurroundLatencyPreset::lowLatency;
  const Json json = json::toJson(group);
  EXPECT_EQ(payload_test::keysOf(json), (std::set<std::string>{"id", "name", "includesMacLocalOutput", "assignments",
                                                               "sourceMode", "upmixStrategy", "latencyPreset"}));
  EXPECT_EQ(json["latencyPreset"], "lowLatency");
  EXPECT_EQ(json["assignments"].size(), 3u);
  payload_test::expectRoundTrip(group);

  Json unknownPreset = json;
  unknownPreset["latencyPreset"] = "fastest";
  EXPECT_THROW(json::fromJson<SurroundSpeakerGroup>(unknownPreset), Failure<json::JsonError>);
}

// Group equality compares assignments in list order, so swapping the first and third makes the
// groups differ.
TEST(SurroundSpeakerGroupEquality, AssignmentsCompareInOrder) {
  SurroundSpeakerGroup a = threeNodeGroup(), b = threeNodeGroup();
  std::swap(b.assignments[0], b.assignments[2]);
  EXPECT_NE(a, b);
  b = a;
  // Giving one side −0.0 and the other 0.0 checks that the sign of zero is ignored in gain
  // comparison.
  b.assignments[0].gain = -0.0f;
  a.assignments[0].gain = 0.0f;
  EXPECT_EQ(a, b);  // floats compare as numbers
}

}  // namespace
}  // namespace quorvex
