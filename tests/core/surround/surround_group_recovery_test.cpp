// label: surround
#include "core/surround/surround_group_recovery.h"

#include <gtest/gtest.h>

#include "core/codec/json_codec.h"
#include "tests/core/surround/surround_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using surround_test::numbered;
using surround_test::numberedDevice;
using Coordinator = SurroundGroupRecoveryCoordinator;
using Error = SurroundGroupRecoveryError;
using Policy = MissingSurroundChannelPolicy;
using SP = SurroundSpeakerRecoveryPhase;
using GP = SurroundGroupRecoveryPhase;
using R = SurroundChannelRole;
using Action = SurroundGroupRecoveryAction;

// A non-nil session, so construction passes its session check in every test that uses the helper
// below.
const Uuid session = numbered(0x51);
// Unknown is never placed in a group and is used only to provoke unknownSpeaker.
const DeviceID A = numberedDevice(1), B = numberedDevice(2), S = numberedDevice(3), Unknown = numberedDevice(9);
// Scripts loop over all three missing-channel policies.
constexpr Policy everyPolicy[] = {Policy::continueWithoutChannel, Policy::remixToRemainingSpeakers,
                                  Policy::pauseEntireGroup};

// Speakers default to active with no rejoin presentation time.
SurroundRecoverySpeaker speaker(DeviceID id, std::optional<R> role, SP phase = SP::active,
                                std::optional<std::uint64_t> rejoin = std::nullopt) {
  return {id, role, phase, rejoin};
}

// The topology policy is fixed to preserveAssignments; the construction test below shows that a
// different one gives the same answers.
Coordinator coordinator(std::vector<SurroundRecoverySpeaker> speakers, Policy policy = Policy::continueWithoutChannel) {
  return Coordinator(session, speakers, policy, SurroundTopologyChangePolicy::preserveAssignments);
}

enum class Event { disconnect, reconnect, complete, abandon };

// At most one field is set: an action for an accepted disconnect, reconnect or complete, an error
// for a refusal, and neither for an accepted abandon.
struct Outcome {
  std::optional<Action> action;  // none for an abandoned rejoin
  std::optional<Error> error;
};

// Runs one event; a refused one must leave the coordinator equal to what it was.
Outcome apply(Coordinator& c, Event event, const DeviceID& id, std::uint64_t at = 0, std::uint64_t now = 0) {
  // Copying the coordinator before the event lets a refusal be checked against the unchanged
  // state, which needs Coordinator to be copyable and equality comparable.
  const Coordinator before = c;
  try {
    switch (event) {
      case Event::disconnect: return {c.speakerDidDisconnect(id), std::nullopt};
      case Event::reconnect: return {c.speakerDidReconnect(id), std::nullopt};
      case Event::complete: return {c.completeRejoin(id, at, now), std::nullopt};
      // abandonRejoin returns nothing, so an accepted abandon yields an empty Outcome.
      case Event::abandon: c.abandonRejoin(id); return {std::nullopt, std::nullopt};
    }
  } catch (const Failure<Error>& failure) {
    // Every refused event in every test that uses apply is also checked here for leaving the
    // coordinator unchanged.
    EXPECT_TRUE(c == before) << "a refused " << static_cast<int>(event) << " changed the coordinator";
    return {std::nullopt, failure.error()};
  }
  // Reached only for a value outside the four Event enumerators.
  return {};
}

// What a disconnect that leaves some speaker active answers under a policy.
std::pair<Action, GP> playOnOrPause(Policy policy, std::optional<R> role) {
  // Only pauseEntireGroup pauses. The continue and remix policies both answer ContinueDegraded and
  // a degraded group.
  if (policy == Policy::pauseEntireGroup) return {SurroundGroupRecoveryPauseGroup{role}, GP::paused};
  return {SurroundGroupRecoveryContinueDegraded{role}, GP::degraded};
}

struct Step {
  Event event;
  DeviceID id;
  std::uint64_t at = 0, now = 0;
  Outcome outcome;
  GP phase;  // of the group afterwards
  std::vector<SP> speakerPhases;  // of the group's speakers afterwards, in construction order
};

// Takes the coordinator by value, so each policy's run starts fresh. Steps run in order on the
// same coordinator, so each step sees the state left by the previous one.
void runScript(Coordinator c, const std::vector<DeviceID>& order, const std::vector<Step>& steps, const char* name) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const Outcome outcome = apply(c, step.event, step.id, step.at, step.now);
    EXPECT_EQ(outcome.action, step.outcome.action) << name << " step " << i;
    EXPECT_EQ(outcome.error, step.outcome.error) << name << " step " << i;
    EXPECT_EQ(c.phase(), step.phase) << name << " step " << i << ": " << caseName(c.phase());
    for (std::size_t s = 0; s < order.size(); ++s) {
      // speakers().at throws for an id outside the group, so `order` must list only members, in
      // the order matching speakerPhases.
      EXPECT_EQ(c.speakers().at(order[s]).phase, step.speakerPhases[s]) << name << " step " << i << " speaker " << s;
    }
  }
}

// Shorthands for a Step's expected outcome: an accepted action, a refusal, or an empty Outcome for
// an abandon.
Outcome acts(Action action) { return {action, std::nullopt}; }
Outcome refused(Error error) { return {std::nullopt, error}; }
const Outcome nothing{};

// With a single speaker, its disconnect stops the group under every policy. A missing speaker
// cannot disconnect or complete again. Abandon returns it to missing and the group to stopped.
// Complete is refused while the presentation time is not after `now` (1000 at 1000 or 1001) and
// accepted at 1000 with now 999, returning that time.
TEST(SurroundGroupRecoveryCoordinatorScripts, OneSpeakerUnderEveryPolicy) {
  for (Policy policy : everyPolicy) {
    const std::vector<Step> steps{
        {Event::disconnect, A, 0, 0, acts(SurroundGroupRecoveryStopGroup{}), GP::stopped, {SP::missing}},
        {Event::disconnect, A, 0, 0, refused(Error::invalidTransition), GP::stopped, {SP::missing}},
        {Event::complete, A, 10, 5, refused(Error::invalidTransition), GP::stopped, {SP::missing}},
        {Event::reconnect, A, 0, 0, acts(SurroundGroupRecoveryBeginSynchronizedRejoin{R::center}), GP::reconnecting,
         {SP::rejoining}},
        {Event::reconnect, A, 0, 0, refused(Error::invalidTransition), GP::reconnecting, {SP::rejoining}},
        {Event::abandon, A, 0, 0, nothing, GP::stopped, {SP::missing}},
        {Event::reconnect, A, 0, 0, acts(SurroundGroupRecoveryBeginSynchronizedRejoin{R::center}), GP::reconnecting,
         {SP::rejoining}},
        {Event::complete, A, 1'000, 1'000, refused(Error::unsafeRejoinBoundary), GP::reconnecting, {SP::rejoining}},
        {Event::complete, A, 1'000, 1'001, refused(Error::unsafeRejoinBoundary), GP::reconnecting, {SP::rejoining}},
        {Event::complete, Unknown, 1'000, 999, refused(Error::unknownSpeaker), GP::reconnecting, {SP::rejoining}},
        {Event::complete, A, 1'000, 999, acts(SurroundGroupRecoveryRejoined{R::center, 1'000}), GP::playing,
         {SP::active}},
        {Event::reconnect, A, 0, 0, refused(Error::invalidTransition), GP::playing, {SP::active}},
        {Event::abandon, A, 0, 0, refused(Error::invalidTransition), GP::playing, {SP::active}},
    };
    // The policy's case name labels each failing step.
    runScript(coordinator({speaker(A, R::center)}, policy), {A}, steps, caseName(policy).data());
  }
}

// Only disconnects that leave a speaker active depend on the policy. Completing while another
// speaker is missing gives degraded even under pause. A rejoining speaker does not count as
// active, so losing the last active one stops the group.
TEST(SurroundGroupRecoveryCoordinatorScripts, ThreeSpeakersUnderEveryPolicy) {
  for (Policy policy : everyPolicy) {
    // The three policy-dependent answers are computed per policy; every other step expects the
    // same result under all policies.
    const auto [surroundGone, afterFirst] = playOnOrPause(policy, R::surroundLeft);
    const auto [rightGone, afterSecond] = playOnOrPause(policy, R::frontRight);
    const auto [leftGone, afterLeft] = playOnOrPause(policy, R::frontLeft);
    const std::vector<Step> steps{
        {Event::disconnect, S, 0, 0, acts(surroundGone), afterFirst, {SP::active, SP::active, SP::missing}},
        {Event::disconnect, B, 0, 0, acts(rightGone), afterSecond, {SP::active, SP::missing, SP::missing}},
        {Event::reconnect, S, 0, 0, acts(SurroundGroupRecoveryBeginSynchronizedRejoin{R::surroundLeft}),
         GP::reconnecting, {SP::active, SP::missing, SP::rejoining}},
        // Another speaker is still missing: degraded whatever the policy.
        {Event::complete, S, 5'000, 4'999, acts(SurroundGroupRecoveryRejoined{R::surroundLeft, 5'000}), GP::degraded,
         {SP::active, SP::missing, SP::active}},
        {Event::reconnect, B, 0, 0, acts(SurroundGroupRecoveryBeginSynchronizedRejoin{R::frontRight}),
         GP::reconnecting, {SP::active, SP::rejoining, SP::active}},
        {Event::abandon, B, 0, 0, nothing, GP::degraded, {SP::active, SP::missing, SP::active}},
        {Event::disconnect, A, 0, 0, acts(leftGone), afterLeft, {SP::missing, SP::missing, SP::active}},
        {Event::reconnect, B, 0, 0, acts(SurroundGroupRecoveryBeginSynchronizedRejoin{R::frontRight}),
         GP::reconnecting, {SP::missing, SP::rejoining, SP::active}},
        // The last active speaker leaves while another is still rejoining.
        {Event::disconnect, S, 0, 0, acts(SurroundGroupRecoveryStopGroup{}), GP::stopped,
         {SP::missing, SP::rejoining, SP::missing}},
        {Event::disconnect, B, 0, 0, acts(SurroundGroupRecoveryStopGroup{}), GP::stopped,
         {SP::missing, SP::missing, SP::missing}},
        {Event::reconnect, A, 0, 0, acts(SurroundGroupRecoveryBeginSynchronizedRejoin{R::frontLeft}),
         GP::reconnecting, {SP::rejoining, SP::missing, SP::missing}},
        {Event::disconnect, Unknown, 0, 0, refused(Error::unknownSpeaker), GP::reconnecting,
         {SP::rejoining, SP::missing, SP::missing}},
        {Event::complete, A, 7'000, 1, acts(SurroundGroupRecoveryRejoined{R::frontLeft, 7'000}), GP::degraded,
         {SP::active, SP::missing, SP::missing}},
    };
    // The order A, B, S matches construction order, which is how each step's speakerPhases are
    // indexed.
    runScript(coordinator({speaker(A, R::frontLeft), speaker(B, R::frontRight), speaker(S, R::surroundLeft)}, policy),
              {A, B, S}, steps, caseName(policy).data());
  }
}

// Five transitions are allowed: active to missing on disconnect, missing to rejoining on
// reconnect, rejoining to missing on disconnect or abandon, and rejoining to active on complete.
// The rejoin time is cleared on the moves to missing, set to `at` on complete, and kept on
// reconnect and on every refusal.
TEST(SurroundGroupRecoveryCoordinatorTransitions, SpeakerPhaseTable) {
  constexpr std::uint64_t earlierRejoin = 7;
  struct Row {
    SP from;
    Event event;
    std::optional<SP> to;  // none: invalidTransition
    std::optional<std::uint64_t> rejoinAfter;
  };
  const Row rows[] = {
      {SP::active, Event::disconnect, SP::missing, std::nullopt},
      {SP::active, Event::reconnect, std::nullopt, earlierRejoin},
      {SP::active, Event::complete, std::nullopt, earlierRejoin},
      {SP::active, Event::abandon, std::nullopt, earlierRejoin},
      {SP::missing, Event::disconnect, std::nullopt, earlierRejoin},
      {SP::missing, Event::reconnect, SP::rejoining, earlierRejoin},
      {SP::missing, Event::complete, std::nullopt, earlierRejoin},
      {SP::missing, Event::abandon, std::nullopt, earlierRejoin},
      {SP::rejoining, Event::disconnect, SP::missing, std::nullopt},
      {SP::rejoining, Event::reconnect, std::nullopt, earlierRejoin},
      {SP::rejoining, Event::complete, SP::active, 100},
      {SP::rejoining, Event::abandon, SP::missing, std::nullopt},
  };
  for (const Row& row : rows) {
    // The speaker under test holds a rejoin time from before, so that the
    // table also shows what each event does to it.
    Coordinator c = coordinator({speaker(A, R::frontLeft, row.from, earlierRejoin), speaker(B, R::frontRight)});
    // With at 100 and now 50, complete passes the presentation-time check, so any refusal here is
    // a transition fault.
    const Outcome outcome = apply(c, row.event, A, 100, 50);
    const std::string why = std::string(caseName(row.from)) + " event " + std::to_string(static_cast<int>(row.event));
    // A row with no target phase must be refused with invalidTransition; every other row must
    // succeed.
    EXPECT_EQ(outcome.error, row.to ? std::nullopt : std::optional(Error::invalidTransition)) << why;
    // A refused event leaves A in its starting phase.
    EXPECT_EQ(c.speakers().at(A).phase, row.to.value_or(row.from)) << why;
    EXPECT_EQ(c.speakers().at(A).rejoinPresentationTimeNanoseconds, row.rejoinAfter) << why;
  }
}

// B has no role, so the pause for its disconnect carries nullopt. Completing while another speaker
// is missing or rejoining gives degraded under every policy shown. An abandon with nobody active
// stops the group even while another speaker is rejoining.
TEST(SurroundGroupRecoveryCoordinatorTransitions, GroupPhaseTable) {
  struct Row {
    const char* why;
    std::vector<SP> phases;  // of A (front left), B (no role) and S (surround left)
    Policy policy;
    Event event;
    DeviceID id;
    GP phase;
    std::optional<Action> action;
  };
  using enum SurroundSpeakerRecoveryPhase;
  const Row rows[] = {
      {"disconnect, others active, continue", {active, active, active}, Policy::continueWithoutChannel,
       Event::disconnect, S, GP::degraded, SurroundGroupRecoveryContinueDegraded{R::surroundLeft}},
      {"disconnect, others active, remix", {active, active, active}, Policy::remixToRemainingSpeakers,
       Event::disconnect, S, GP::degraded, SurroundGroupRecoveryContinueDegraded{R::surroundLeft}},
      {"disconnect, others active, pause", {active, active, active}, Policy::pauseEntireGroup, Event::disconnect, S,
       GP::paused, SurroundGroupRecoveryPauseGroup{R::surroundLeft}},
      {"disconnect of a speaker without a role", {active, active, active}, Policy::pauseEntireGroup,
       Event::disconnect, B, GP::paused, SurroundGroupRecoveryPauseGroup{std::nullopt}},
      {"disconnect of the last active speaker", {missing, rejoining, active}, Policy::continueWithoutChannel,
       Event::disconnect, S, GP::stopped, SurroundGroupRecoveryStopGroup{}},
      {"disconnect of a rejoining speaker, none active", {missing, rejoining, missing}, Policy::pauseEntireGroup,
       Event::disconnect, B, GP::stopped, SurroundGroupRecoveryStopGroup{}},
      {"disconnect of a rejoining speaker, one active", {active, rejoining, missing}, Policy::pauseEntireGroup,
       Event::disconnect, B, GP::paused, SurroundGroupRecoveryPauseGroup{std::nullopt}},
      {"reconnect with nobody active", {missing, missing, missing}, Policy::pauseEntireGroup, Event::reconnect, A,
       GP::reconnecting, SurroundGroupRecoveryBeginSynchronizedRejoin{R::frontLeft}},
      {"complete, everyone active after", {rejoining, active, active}, Policy::pauseEntireGroup, Event::complete, A,
       GP::playing, SurroundGroupRecoveryRejoined{R::frontLeft, 100}},
      {"complete, another still rejoining", {rejoining, rejoining, active}, Policy::continueWithoutChannel,
       Event::complete, A, GP::degraded, SurroundGroupRecoveryRejoined{R::frontLeft, 100}},
      {"complete, another still missing, pause policy", {rejoining, missing, active}, Policy::pauseEntireGroup,
       Event::complete, A, GP::degraded, SurroundGroupRecoveryRejoined{R::frontLeft, 100}},
      {"abandon, another active", {rejoining, active, missing}, Policy::pauseEntireGroup, Event::abandon, A,
       GP::degraded, std::nullopt},
      {"abandon, another rejoining but none active", {rejoining, rejoining, missing}, Policy::continueWithoutChannel,
       Event::abandon, A, GP::stopped, std::nullopt},
  };
  for (const Row& row : rows) {
    Coordinator c = coordinator({speaker(A, R::frontLeft, row.phases[0]), speaker(B, std::nullopt, row.phases[1]),
                                 speaker(S, R::surroundLeft, row.phases[2])},
                                row.policy);
    // The same times as the phase table, so every complete row passes the presentation-time check.
    const Outcome outcome = apply(c, row.event, row.id, 100, 50);
    EXPECT_EQ(outcome.error, std::nullopt) << row.why;
    EXPECT_EQ(outcome.action, row.action) << row.why;
    EXPECT_EQ(c.phase(), row.phase) << row.why;
  }
}

TEST(SurroundGroupRecoveryCoordinatorTransitions, RefusalsKeepTheirOrder) {
  Coordinator c = coordinator({speaker(A, R::frontLeft, SP::missing), speaker(B, R::frontRight)});
  // A missing speaker's complete is a transition fault even past its boundary.
  EXPECT_EQ(apply(c, Event::complete, A, 10, 20).error, Error::invalidTransition);
  // An unknown id is refused with unknownSpeaker for complete, abandon and reconnect.
  EXPECT_EQ(apply(c, Event::complete, Unknown, 10, 20).error, Error::unknownSpeaker);
  EXPECT_EQ(apply(c, Event::abandon, Unknown).error, Error::unknownSpeaker);
  EXPECT_EQ(apply(c, Event::reconnect, Unknown).error, Error::unknownSpeaker);
  // Moves A to rejoining, so the next lines test the presentation-time check alone.
  EXPECT_EQ(apply(c, Event::reconnect, A).error, std::nullopt);
  // A presentation time of 0 can never be reached in time.
  EXPECT_EQ(apply(c, Event::complete, A, 0, 0).error, Error::unsafeRejoinBoundary);
  // The refused complete leaves A rejoining.
  EXPECT_EQ(c.speakers().at(A).phase, SP::rejoining);
  // at 1 with now 0 is the smallest accepted boundary, and 1 becomes the stored rejoin time.
  EXPECT_EQ(apply(c, Event::complete, A, 1, 0).error, std::nullopt);
  EXPECT_EQ(c.speakers().at(A).rejoinPresentationTimeNanoseconds, 1u);
}

// Construction checks run in order. A nil session is reported before an empty list. The count must
// be one to five. A repeated device is reported before its repeated role. Roles must be distinct,
// but any number of speakers may have none.
TEST(SurroundGroupRecoveryCoordinatorConstruction, ChecksInOrder) {
  auto constructionError = [](const Uuid& id, const std::vector<SurroundRecoverySpeaker>& speakers) {
    return surround_test::errorOf<Error>([&] {
      // A temporary is built and discarded; only the error it throws matters.
      Coordinator(id, speakers, Policy::pauseEntireGroup, SurroundTopologyChangePolicy::pauseAndAsk);
    });
  };
  // Six distinct devices without roles, one more than the allowed count; its first five make a
  // valid group.
  std::vector<SurroundRecoverySpeaker> six;
  for (std::uint8_t n = 1; n <= 6; ++n) six.push_back(speaker(numberedDevice(n), std::nullopt));
  struct Row {
    const char* why;
    Uuid id;
    std::vector<SurroundRecoverySpeaker> speakers;
    std::optional<Error> expected;
  };
  const Row rows[] = {
      {"nil session without speakers", allZeroUUID, {}, Error::invalidSession},
      {"no speakers", session, {}, Error::invalidSpeakerCount},
      {"six speakers", session, six, Error::invalidSpeakerCount},
      {"five speakers without roles", session, std::vector(six.begin(), six.end() - 1), std::nullopt},
      {"one speaker", session, {speaker(A, R::center)}, std::nullopt},
      {"repeated device with repeated role", session, {speaker(A, R::center), speaker(A, R::center)},
       Error::duplicateSpeaker},
      {"two centres", session, {speaker(A, R::center), speaker(B, R::center)}, Error::duplicateChannelRole},
      {"two without a role", session, {speaker(A, std::nullopt), speaker(B, std::nullopt)}, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(constructionError(row.id, row.speakers), row.expected) << row.why;
}

// Speakers are stored as given, including phases and rejoin times, and the group starts playing
// even though A is missing and B rejoining.
TEST(SurroundGroupRecoveryCoordinatorConstruction, KeepsSpeakersAsGiven) {
  const std::vector<SurroundRecoverySpeaker> given{speaker(A, R::frontLeft, SP::missing),
                                                    speaker(B, R::frontRight, SP::rejoining, 42),
                                                    speaker(S, R::surroundLeft)};
  Coordinator c(session, given, Policy::remixToRemainingSpeakers,
                SurroundTopologyChangePolicy::automaticallyReconfigure);
  EXPECT_EQ(c.phase(), GP::playing);
  EXPECT_EQ(c.sessionID(), session);
  EXPECT_EQ(c.missingChannelPolicy(), Policy::remixToRemainingSpeakers);
  EXPECT_EQ(c.topologyChangePolicy(), SurroundTopologyChangePolicy::automaticallyReconfigure);
  for (const SurroundRecoverySpeaker& s : given) EXPECT_EQ(c.speakers().at(s.deviceID), s);
  // Rejoining B appears in neither set; only active and missing speakers are listed.
  EXPECT_EQ(c.activeSpeakerIDs(), std::unordered_set<DeviceID>{S});
  EXPECT_EQ(c.missingSpeakerIDs(), std::unordered_set<DeviceID>{A});

  // The topology policy is held, never consulted: the same events give the same answers.
  Coordinator other(session, given, Policy::remixToRemainingSpeakers, SurroundTopologyChangePolicy::pauseAndAsk);
  EXPECT_EQ(c.speakerDidDisconnect(S), other.speakerDidDisconnect(S));
  EXPECT_EQ(c.phase(), other.phase());
}

// Absent channelRole and rejoin time are omitted from the JSON, leaving only deviceID and phase.
// Both the bare and the full speaker round-trip.
TEST(SurroundRecoverySpeakerJson, OptionalFieldsAreOmittedWhenAbsent) {
  const SurroundRecoverySpeaker bare = speaker(A, std::nullopt, SP::missing);
  EXPECT_EQ(payload_test::keysOf(json::toJson(bare)), (std::set<std::string>{"deviceID", "phase"}));
  payload_test::expectRoundTrip(bare);
  // The largest uint64 value must survive encoding as the rejoin time without loss.
  const SurroundRecoverySpeaker full = speaker(A, R::surroundRight, SP::active, 18'446'744'073'709'551'615u);
  const json::Json json = json::toJson(full);
  EXPECT_EQ(json["channelRole"], "surroundRight");
  EXPECT_EQ(json["phase"], "active");
  EXPECT_EQ(json["rejoinPresentationTimeNanoseconds"], 18'446'744'073'709'551'615u);
  payload_test::expectRoundTrip(full);
  // Phase raw text is case-sensitive as well: "Paused" is rejected while "rejoining" matches.
  EXPECT_EQ(json::enumFromRawText<SurroundGroupRecoveryPhase>("Paused"), std::nullopt);
  EXPECT_EQ(json::enumFromRawText<SurroundSpeakerRecoveryPhase>("rejoining"), SP::rejoining);
}

}  // namespace
}  // namespace quorvex
