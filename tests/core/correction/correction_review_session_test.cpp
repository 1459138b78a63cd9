// label: correction
#include "core/correction/correction_review_session.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/codec/json_codec.h"
#include "tests/core/correction/correction_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace correction_test;
using Band = MaterialFrequencyBand;
using Error = AdaptiveAcousticCorrectionError;
using Phase = AdaptiveAcousticCorrectionReviewPhase;
using Reason = AdaptiveAcousticCorrectionInvalidationReason;
using Session = AdaptiveAcousticCorrectionReviewSession;
using Proposal = AdaptiveAcousticCorrectionProposal;

// This is the one speaker that every proposal is planned for and every authorization is checked
// against.
const SpeakerNode speaker = speakerNode();

// Three bands are measured: mid by `midDeviationDB`, bass by −3 dB and high by +1 dB at confidence
// 0.2. The fixed UUID makes two calls with the same argument compare equal, which the
// held-proposal checks rely on.
Proposal proposal(double midDeviationDB = 3) {
  return AdaptiveAcousticCorrectionPlanner::plan(
      speaker, ListenerOptimizationMode::personal,
      {bandMeasurement(Band::mid, midDeviationDB), bandMeasurement(Band::bass, -3),
       bandMeasurement(Band::high, 1, 0.2)},
      [] { return uuid("4E000000-0000-4000-8000-000000000001"); });
}

// Returns a copy of the shared speaker with one edit applied.
SpeakerNode with(const std::function<void(SpeakerNode&)>& change) {
  SpeakerNode node = speaker;
  change(node);
  return node;
}

// Each phase is reached through public operations only: rejected straight from idle, and
// invalidated by revalidating against a bumped placement revision.
Session inPhase(Phase phase) {
  Session session;
  switch (phase) {
    case Phase::idle: break;
    case Phase::awaitingUserApproval: session.propose(proposal()); break;
    case Phase::authorized:
      session.propose(proposal());
      session.authorize(speaker, true);
      break;
    case Phase::rejected: session.reject(); break;
    case Phase::invalidated:
      session.propose(proposal());
      session.revalidate(with([](auto& n) { n.placementRevision += 1; }));
      break;
  }
  return session;
}

// The combinations every operation keeps.
void expectConsistent(const Session& session, const std::string& why) {
  // A proposal is held only while awaiting approval or authorized, an authorization only when
  // authorized, and an invalidation reason only when invalidated.
  bool holdsProposal = session.phase() == Phase::awaitingUserApproval || session.phase() == Phase::authorized;
  EXPECT_EQ(session.proposal().has_value(), holdsProposal) << why;
  EXPECT_EQ(session.authorization().has_value(), session.phase() == Phase::authorized) << why;
  EXPECT_EQ(session.invalidationReason().has_value(), session.phase() == Phase::invalidated) << why;
}

// Holds the expected result of one operation in one phase; the reason is compared only when a next
// phase is given.
struct Outcome {
  std::optional<Error> error;
  std::optional<bool> result;  // of revalidate
  std::optional<Phase> next;   // none: the session is unchanged
  std::optional<Reason> reason = std::nullopt;
};

TEST(AdaptiveAcousticCorrectionReviewSessionTransitions, WholeTable) {
  Proposal invalidProposal = proposal();
  // Placement revision 0 makes the proposal invalid, so proposing it must be refused in every
  // phase.
  invalidProposal.placementRevision = 0;
  const SpeakerNode moved = with([](auto& n) { n.placementRevision += 1; });

  const std::pair<const char*, std::function<std::optional<bool>(Session&)>> operations[] = {
      {"propose valid", [](Session& s) { s.propose(proposal(5)); return std::nullopt; }},
      {"propose invalid", [&](Session& s) { s.propose(invalidProposal); return std::nullopt; }},
      {"reject", [](Session& s) { s.reject(); return std::nullopt; }},
      {"authorize approved", [](Session& s) { s.authorize(speaker, true); return std::nullopt; }},
      {"authorize not approved", [](Session& s) { s.authorize(speaker, false); return std::nullopt; }},
      {"authorize moved speaker", [&](Session& s) { s.authorize(moved, true); return std::nullopt; }},
      {"revalidate matching", [](Session& s) { return std::optional(s.revalidate(speaker)); }},
      {"revalidate moved", [&](Session& s) { return std::optional(s.revalidate(moved)); }},
      {"restart", [](Session& s) { s.invalidateForApplicationRestart(); return std::nullopt; }},
  };
  const Phase phases[] = {Phase::idle, Phase::awaitingUserApproval, Phase::authorized, Phase::rejected,
                          Phase::invalidated};
  constexpr auto invalid = Error::invalidContext;
  const Outcome unchanged{};
  const Outcome toAwaiting{std::nullopt, std::nullopt, Phase::awaitingUserApproval};
  const Outcome toRejected{std::nullopt, std::nullopt, Phase::rejected};
  // A refused operation throws invalidContext and leaves the session as it was.
  const Outcome refused{invalid, std::nullopt, std::nullopt};
  const Outcome stays{std::nullopt, true, std::nullopt};
  const Outcome declines{std::nullopt, false, std::nullopt};
  // Revalidating against a moved speaker returns false and invalidates the session with
  // placementChanged.
  const Outcome movedAway{std::nullopt, false, Phase::invalidated, Reason::placementChanged};
  const Outcome restarted{std::nullopt, std::nullopt, Phase::invalidated, Reason::applicationRestarted};
  // Rows: the operations above; columns: idle, awaiting, authorized, rejected, invalidated.
  const Outcome table[9][5] = {
      {toAwaiting, toAwaiting, toAwaiting, toAwaiting, toAwaiting},
      {refused, refused, refused, refused, refused},
      {toRejected, toRejected, toRejected, toRejected, toRejected},
      {refused, {std::nullopt, std::nullopt, Phase::authorized}, refused, refused, refused},
      {refused, {Error::userApprovalRequired, std::nullopt, std::nullopt}, refused, refused, refused},
      {refused, {Error::contextChanged, std::nullopt, std::nullopt}, refused, refused, refused},
      {stays, stays, stays, declines, declines},
      {stays, movedAway, movedAway, declines, declines},
      {unchanged, restarted, restarted, restarted, restarted},
  };
  // Read across, the table says that a valid proposal or a reject works from any phase and
  // authorizing works only while awaiting approval. A restart invalidates every phase except idle,
  // overwriting any earlier reason.
  for (std::size_t op = 0; op < std::size(operations); ++op) {
    for (std::size_t column = 0; column < std::size(phases); ++column) {
      const Outcome& expected = table[op][column];
      std::string why = std::string(operations[op].first) + " in " + std::string(caseName(phases[column]));
      Session session = inPhase(phases[column]);
      // The outcomes that expect no change compare the session against this copy.
      const Session before = session;
      std::optional<bool> result;
      // `result` is assigned only when the operation returns, so a throw leaves it empty.
      auto error = failureOf<Error>([&] { result = operations[op].second(session); });
      EXPECT_EQ(error, expected.error) << why;
      EXPECT_EQ(result, expected.result) << why;
      if (!expected.next) {
        EXPECT_EQ(session, before) << why;
        continue;
      }
      EXPECT_EQ(session.phase(), *expected.next) << why;
      EXPECT_EQ(session.invalidationReason(), expected.reason) << why;
      expectConsistent(session, why);
    }
  }
}

TEST(AdaptiveAcousticCorrectionReviewSessionTransitions, WhatTheSessionHoldsAfterEachStep) {
  Session session;
  // An idle session has nothing bound, so revalidate returns true even for a speaker with a nil
  // device ID.
  EXPECT_TRUE(session.revalidate(with([](auto& n) { n.deviceID = {}; })));
  EXPECT_FALSE(session.boundSpeakerContext());

  session.propose(proposal());
  // Proposing binds the speaker's device, placement revision and route fingerprint.
  EXPECT_EQ(session.boundSpeakerContext(),
            (AdaptiveAcousticCorrectionSpeakerContext{speaker.deviceID, speaker.placementRevision,
                                                      speaker.routeFingerprint}));
  // A refusal for missing approval leaves the proposal waiting, so the approved call that follows
  // still succeeds.
  EXPECT_EQ(failureOf<Error>([&] { session.authorize(speaker, false); }), Error::userApprovalRequired);
  auto authorization = session.authorize(speaker, true);
  EXPECT_EQ(session.authorization(), authorization);
  EXPECT_EQ(session.proposal(), proposal());
  // Once the session is authorized, a second authorize is refused with invalidContext.
  EXPECT_EQ(failureOf<Error>([&] { session.authorize(speaker, true); }), Error::invalidContext);

  // A new proposal replaces the authorized one and drops its authorization.
  session.propose(proposal(6));
  EXPECT_EQ(session.phase(), Phase::awaitingUserApproval);
  EXPECT_FALSE(session.authorization());

  const struct {
    const char* why;
    SpeakerNode node;
    Reason reason;
  } changes[] = {
      {"everything changed", with([](auto& n) {
         n.deviceID = device("5BEA4E00-0000-4000-8000-000000000009");
         n.placementRevision = 99;
         n.routeFingerprint = {1};
       }),
       Reason::speakerChanged},
      {"placement and route", with([](auto& n) { n.placementRevision = 99; n.routeFingerprint = {1}; }),
       Reason::placementChanged},
      {"route only", with([](auto& n) { n.routeFingerprint = {1}; }), Reason::outputRouteChanged},
  };
  // The reason names the broadest change. A new device wins over placement and route, placement
  // wins over route, and only a route change on its own gives outputRouteChanged.
  for (const auto& change : changes) {
    Session bound = inPhase(Phase::authorized);
    EXPECT_FALSE(bound.revalidate(change.node)) << change.why;
    EXPECT_EQ(bound.invalidationReason(), change.reason) << change.why;
    // Invalidation sticks: going back to the original speaker still fails.
    EXPECT_FALSE(bound.revalidate(speaker)) << change.why;
    // A restart overwrites the earlier reason.
    bound.invalidateForApplicationRestart();
    EXPECT_EQ(bound.invalidationReason(), Reason::applicationRestarted) << change.why;
  }
}

TEST(PrivacySafeAcousticCorrectionReviewDiagnosticCounts, CountsOnlyWhatTheProposalSays) {
  Session session;
  // An idle session reports zero counts and claims neither stored raw audio nor automatic
  // application.
  EXPECT_EQ(json::toJson(session.diagnostic()),
            json::parse(R"({"phase":"idle","measuredBandCount":0,"correctedBandCount":0,"suppressedBandCount":0,)"
                        R"("rawAudioStored":false,"automaticApplicationAllowed":false})"));

  // mid cut, bass boosted, high unreliable, three bands never measured.
  session.propose(proposal());
  // Suppressed counts both the unreliable band and the unmeasured ones, 1 + 3 = 4.
  EXPECT_EQ(session.diagnostic(),
            (PrivacySafeAcousticCorrectionReviewDiagnostic{Phase::awaitingUserApproval, 3, 2, 4, false, false}));
  session.authorize(speaker, true);
  EXPECT_EQ(session.diagnostic().phase, Phase::authorized);
  EXPECT_EQ(session.diagnostic().correctedBandCount, 2);
  session.reject();
  // Rejecting drops the proposal, so every count returns to 0.
  EXPECT_EQ(session.diagnostic(), (PrivacySafeAcousticCorrectionReviewDiagnostic{Phase::rejected, 0, 0, 0, false, false}));

  Proposal tiny = proposal();
  // The edited gains are 1e−6, −1.1e−6 and an exact 0, and the high band was already suppressed.
  // Only one band is counted as corrected, so a nonzero gain this small does not always count.
  tiny.decisions[0].correctionGainDB = tiny.curve.subBassDB = 0.000001;
  tiny.decisions[1].correctionGainDB = tiny.curve.bassDB = -0.0000011;
  tiny.decisions[3].correctionGainDB = tiny.curve.midDB = 0;
  session.propose(tiny);
  EXPECT_EQ(session.diagnostic().correctedBandCount, 1);
}

}  // namespace
}  // namespace quorvex
