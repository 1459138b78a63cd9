// label: surround
#include "core/surround/surround_layout_generator.h"

#include <gtest/gtest.h>

#include "core/surround/surround_layout_validator.h"
#include "tests/core/surround/surround_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace surround_test;
using E = SurroundLayoutValidationError;
using Kind = SurroundOutputDeviceKind;
using R = SurroundChannelRole;

// Builds a generator with a fixed source mode, upmix strategy and latency preset, and a name that
// tests can override to feed blank or overlong names; the expected group in the first test repeats
// these same three settings.
DefaultSurroundLayoutGenerator generator(std::string name = "거실 서라운드") {
  return {std::move(name), SurroundSourceMode::stereoUpmix, SurroundUpmixStrategy::conservative,
          SurroundLatencyPreset::reliable};
}

// Identifiers 0xC1, 0xC2, ... in the order they are asked for.
SurroundIdentifierSource counting() {
  // The counter is captured by value and marked mutable, so each call to counting() starts its own
  // sequence; because it is pre-incremented from 0xC0, the first identifier handed out is
  // numbered(0xC1).
  return [next = std::uint8_t{0xC0}]() mutable { return numbered(++next); };
}

// Keeps only the channel roles, in assignment order, so that tests can check role placement
// without caring about the generated identifiers.
std::vector<R> rolesOf(const SurroundSpeakerGroup& group) {
  std::vector<R> roles;
  for (const SurroundSpeakerAssignment& a : group.assignments) roles.push_back(a.channelRole);
  return roles;
}

// With counting() the identifiers can be predicted: two nodes draw 0xC1 and 0xC2 for their
// assignments, and 0xC3 then goes to the group.
TEST(DefaultSurroundLayoutGenerator, RemoteDeviceAndMacMakeAStereoPair) {
  const std::vector<SurroundOutputNode> nodes{node(1, Kind::iPadRemote, "iPad A"), node(2, Kind::macLocal, "Mac")};
  const SurroundSpeakerGroup group = generator().makeGroup(nodes, counting());

  // Assignment identifiers are drawn first, in node order, then the group's.
  const std::vector<SurroundSpeakerAssignment> assignments{
      {numbered(0xC1), nodes[0].id, R::frontLeft, 1.0f, 0.0, std::nullopt, false, true},
      {numbered(0xC2), nodes[1].id, R::frontRight, 1.0f, 0.0, std::nullopt, false, true}};
  // Each default assignment has gain 1.0, delay trim 0.0, no distance, is not muted and is
  // enabled; the third field is true because node 2 is the macLocal output.
  const SurroundSpeakerGroup expected{numbered(0xC3),
                                      "거실 서라운드",
                                      true,
                                      assignments,
                                      SurroundSourceMode::stereoUpmix,
                                      SurroundUpmixStrategy::conservative,
                                      SurroundLatencyPreset::reliable};
  EXPECT_EQ(group, expected);
  // Two active assignments report the stereo two-zero layout.
  EXPECT_EQ(group.activeLayoutKind(), SurroundLayoutKind::stereoTwoZero);
}

TEST(DefaultSurroundLayoutGenerator, RolesFollowTheRecommendedTableInNodeOrder) {
  std::vector<SurroundOutputNode> nodes{node(1, Kind::iPhoneRemote, "A"), node(2, Kind::iPadRemote, "B"),
                                        node(3, Kind::iPadRemote, "C"), node(4, Kind::iPhoneRemote, "D"),
                                        node(5, Kind::macLocal, "Mac")};
  // No identifier source is passed here, so only the roles are compared and not the identifiers.
  const SurroundSpeakerGroup five = generator().makeGroup(nodes);
  // Roles follow node position, not device kind: the iPhone in fourth place gets surroundLeft, and
  // the Mac, placed last, gets surroundRight.
  EXPECT_EQ(rolesOf(five), (std::vector<R>{R::frontLeft, R::center, R::frontRight, R::surroundLeft, R::surroundRight}));
  EXPECT_TRUE(five.includesMacLocalOutput);
  // The generator's output passes the validator against the very nodes it was built from.
  EXPECT_NO_THROW(five.validate(nodes));

  // Dropping the last two nodes removes the Mac, so the three-node group takes the first three
  // roles and no longer declares a Mac output.
  nodes.resize(3);
  const SurroundSpeakerGroup three = generator().makeGroup(nodes);
  EXPECT_EQ(rolesOf(three), (std::vector<R>{R::frontLeft, R::center, R::frontRight}));
  EXPECT_FALSE(three.includesMacLocalOutput);
}

// Neither call passes an identifier source, so the default source must not repeat identifiers,
// either for the group or for any assignment, across two builds from the same nodes.
TEST(DefaultSurroundLayoutGenerator, FreshIdentifiersForEveryGroup) {
  const auto nodes = threeNodes();
  const SurroundSpeakerGroup first = generator().makeGroup(nodes);
  const SurroundSpeakerGroup second = generator().makeGroup(nodes);
  EXPECT_NE(first.id, second.id);
  for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_NE(first.assignments[i].id, second.assignments[i].id);
}

TEST(DefaultSurroundLayoutGenerator, RefusesWhatTheValidatorRefuses) {
  std::vector<SurroundOutputNode> fiveRemote;
  for (std::uint8_t n = 1; n <= 5; ++n) fiveRemote.push_back(node(n, Kind::iPadRemote, "iPad"));
  // Every rule the validator enforces surfaces here as the same error, thrown by makeGroup: a
  // single node is a count error, and the 129-byte name is one byte over the 128-byte limit.
  EXPECT_EQ(errorOf<E>([&] { generator().makeGroup(fiveRemote); }), E::tooManyRemoteOutputs);
  EXPECT_EQ(errorOf<E>([&] { generator().makeGroup({threeNodes()[0]}); }), E::invalidOutputCount);
  EXPECT_EQ(errorOf<E>([] { generator("   ").makeGroup(threeNodes()); }), E::invalidGroupName);
  EXPECT_EQ(errorOf<E>([] { generator(std::string(129, 'g')).makeGroup(threeNodes()); }), E::invalidGroupName);
  // The generated group is checked too: an identifier source that hands out
  // the nil identifier cannot slip it into a group.
  EXPECT_EQ(errorOf<E>([] { generator().makeGroup(threeNodes(), [] { return allZeroUUID; }); }),
            E::invalidGroupID);
}

// makeDefaultAssignments pairs nodes with roles position by position, so three nodes and two roles
// give two assignments, and the second one draws 0xC2 from the counter.
TEST(SurroundDefaultAssignments, PairAsManyAsTheShorterListHolds) {
  const auto nodes = threeNodes();
  const std::vector<R> twoRoles{R::surroundLeft, R::surroundRight};
  const auto assignments = makeDefaultAssignments(nodes, twoRoles, counting());
  ASSERT_EQ(assignments.size(), 2u);
  EXPECT_EQ(assignments[1], (SurroundSpeakerAssignment{numbered(0xC2), nodes[1].id, R::surroundRight, 1.0f, 0.0,
                                                       std::nullopt, false, true}));
  // The five-zero role list holds at least three roles, so here the three nodes are the limit;
  // with no nodes at all the result is empty.
  const auto roles = channelRoles(SurroundLayoutKind::surroundFiveZero);
  EXPECT_EQ(makeDefaultAssignments(nodes, roles).size(), 3u);
  EXPECT_TRUE(makeDefaultAssignments({}, roles).empty());
}

// makeGroup works through a SurroundLayoutGenerating reference, and the configured name comes
// through unchanged.
TEST(DefaultSurroundLayoutGenerator, UsableThroughItsCapability) {
  const DefaultSurroundLayoutGenerator concrete = generator("Den");
  const SurroundLayoutGenerating& capability = concrete;
  EXPECT_EQ(capability.makeGroup(threeNodes()).name, "Den");
}

}  // namespace
}  // namespace quorvex
