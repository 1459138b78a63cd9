// label: speaker-commands
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/speaker_commands/surround_group_pulse.h"
#include "tests/core/speaker_commands/speaker_commands_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace speaker_commands_test;
using E = SurroundGroupPulseError;
using Role = SurroundChannelRole;
using Phase = SurroundGroupPulsePhase;

// NaN and infinity probe that the range checks reject non-finite values.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// The latest host presentation time a start accepts; one more sets the top bit and is already
// rejected.
constexpr std::uint64_t latestTime = (1ull << 63) - 1;

// Participant n sits on numberedDevice(n), so equal numbers mean the same receiver.
SurroundGroupPulseParticipant participant(std::uint8_t n, Role role) { return {numberedDevice(n), role}; }
// A participant on the nil device, used by the nil-receiver and duplicate cases.
SurroundGroupPulseParticipant nilParticipant(Role role) { return {DeviceID{}, role}; }

TEST(SurroundGroupPulsePlanCheck, ReportsTheFirstFailureInItsOrder) {
  struct Case {
    const char* name;
    std::function<void(SurroundGroupPulsePlan&)> change;
    std::optional<E> expected;
  };
  // Each case edits a fresh three-speaker plan. Cases that break two rules at once fix the order
  // validate checks them in: plan identifiers, then participant count, then duplicate receivers,
  // then nil receivers and duplicate roles, with the signal last.
  const std::vector<Case> cases = {
      {"three valid participants", [](auto&) {}, std::nullopt},
      {"two", [](auto& p) { p.participants.pop_back(); }, std::nullopt},
      {"four", [](auto& p) { p.participants.push_back(participant(4, Role::surroundLeft)); }, std::nullopt},
      {"nil group", [](auto& p) { p.groupID = {}; }, E::invalidIdentifier},
      {"nil pulse", [](auto& p) { p.pulseID = {}; }, E::invalidIdentifier},
      {"identifiers before the count",
       [](auto& p) {
         // A nil challenge with a single participant reports invalidIdentifier, so identifiers are
         // checked before the count.
         p.challengeID = {};
         p.participants.resize(1);
       },
       E::invalidIdentifier},
      {"one participant", [](auto& p) { p.participants.resize(1); }, E::invalidParticipantCount},
      {"five participants",
       [](auto& p) {
         // Two and four participants both pass while one and five fail, so the accepted count is 2
         // through 4.
         p.participants.push_back(participant(4, Role::surroundLeft));
         p.participants.push_back(participant(5, Role::surroundRight));
       },
       E::invalidParticipantCount},
      {"same receiver and role: the receiver is the duplicate",
       [](auto& p) { p.participants[1] = p.participants[0]; }, E::duplicateParticipant},
      {"two nil receivers are a duplicate before they are nil",
       [](auto& p) {
         // Two nil devices equal each other, so the duplicate-receiver check reports them before
         // any nil check runs.
         p.participants[0] = nilParticipant(Role::frontLeft);
         p.participants[1] = nilParticipant(Role::center);
       },
       E::duplicateParticipant},
      {"the role before the signal",
       [](auto& p) {
         // A repeated role with a bad 100 Hz frequency reports the role, so roles are checked
         // before the signal.
         p.participants[1].channelRole = Role::frontLeft;
         p.frequencyHz = 100;
       },
       E::duplicateChannelRole},
      {"one nil receiver, before the signal",
       [](auto& p) {
         // A single nil receiver has no duplicate and is caught as invalidIdentifier, still ahead
         // of the out-of-range frequency.
         p.participants[2] = nilParticipant(Role::frontRight);
         p.frequencyHz = 100;
       },
       E::invalidIdentifier},
      {"signal last", [](auto& p) { p.targetPeakDBFS = 0; }, E::invalidSignal},
  };
  for (const Case& c : cases) {
    SurroundGroupPulsePlan plan = threeSpeakerPlan();
    c.change(plan);
    // The copy taken after the edit lets the loop confirm that validate leaves the plan unchanged,
    // whether it passes or throws.
    const SurroundGroupPulsePlan before = plan;
    // failureOf yields the thrown SurroundGroupPulseError or nullopt, so valid cases compare
    // against nullopt.
    EXPECT_EQ(failureOf<E>([&] { plan.validate(); }), c.expected) << c.name;
    EXPECT_EQ(plan, before) << c.name;
  }
}

TEST(SurroundGroupPulseSignalCheck, BoundsAreInclusiveAndNonFiniteValuesFail) {
  struct Case {
    double frequencyHz;
    std::uint64_t durationMilliseconds;
    double targetPeakDBFS;
    bool valid;
  };
  // All bounds are inclusive: frequency 180–2000 Hz, duration 20–300 ms and peak −60 to −18 dBFS.
  // So 179.9 Hz, 301 ms or −17.9 dBFS fail, and 0 dBFS lies above the −18 ceiling.
  const std::vector<Case> cases = {
      {180.0, 120, -30, true},   {2000.0, 120, -30, true},  {179.9, 120, -30, false},  {2000.1, 120, -30, false},
      {nan, 120, -30, false},    {infinity, 120, -30, false}, {440, 20, -30, true},    {440, 300, -30, true},
      {440, 19, -30, false},     {440, 301, -30, false},    {440, 0, -30, false},      {440, 120, -60.0, true},
      {440, 120, -18.0, true},   {440, 120, -60.1, false},  {440, 120, -17.9, false},  {440, 120, 0.0, false},
      {440, 120, nan, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf<E>([&] {
                // Every out-of-range value gives the single error invalidSignal, so only the
                // message streamed below tells failing cases apart.
                validateSurroundGroupPulseSignal(c.frequencyHz, c.durationMilliseconds, c.targetPeakDBFS);
              }),
              c.valid ? std::nullopt : std::optional(E::invalidSignal))
        << c.frequencyHz << " Hz, " << c.durationMilliseconds << " ms, " << c.targetPeakDBFS << " dBFS";
  }
}

TEST(SurroundGroupPulsePrepareBuild, CopiesThePlanAndTheParticipant) {
  SurroundGroupPulsePlan plan = threeSpeakerPlan();
  plan.participants.push_back(participant(4, Role::surroundRight));
  // The flags are copied as given: the false passed here reaches the prepare unchecked, though
  // validate would reject a prepare with either flag false.
  const SurroundGroupPulsePrepare prepare = SurroundGroupPulsePrepare::forParticipant(
      plan, plan.participants[3], numbered(0x10), token(0x20), numbered(0x30), numbered(0x40),
      ReceiverSpeakerTestAuthorization::developerAutomation, true, false);
  const SurroundGroupPulsePrepare expected{plan.groupID,  plan.pulseID,     plan.challengeID,
                                           numbered(0x10), numberedDevice(4), token(0x20),
                                           numbered(0x30), numbered(0x40),  Role::surroundRight,
                                           4,              ReceiverSpeakerTestAuthorization::developerAutomation,
                                           440.0,          120,             -30.0,
                                           true,           false};
  // The expected count is 4, the plan's participant total, not the participant's index 3.
  EXPECT_EQ(prepare, expected);

  // The count saturates at the field's width rather than wrapping to a valid one.
  plan.participants.resize(258, participant(9, Role::center));
  // 258 wrapped to 8 bits would be 2, a valid count. Saturating to 255 keeps it outside 2–4, so
  // validate still rejects the prepare.
  EXPECT_EQ(SurroundGroupPulsePrepare::forParticipant(plan, plan.participants[0], numbered(0x10), token(0x20),
                                                      numbered(0x30), numbered(0x40),
                                                      ReceiverSpeakerTestAuthorization::userInitiated, true, true)
                .participantCount,
            255);
}

TEST(SurroundGroupPulsePrepareCheck, ReportsTheFirstFailureInItsOrder) {
  struct Case {
    const char* name;
    std::function<void(SurroundGroupPulsePrepare&)> change;
    std::optional<E> expected;
  };
  // The paired cases fix this order: session and receiver identifiers, then session binding (a
  // 16-byte token and both audio flags true), then clock binding, then the count, then the signal.
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, std::nullopt},
      {"nil session", [](auto& p) { p.sessionID = {}; }, E::invalidIdentifier},
      {"nil receiver", [](auto& p) { p.receiverID = {}; }, E::invalidIdentifier},
      {"15-byte token", [](auto& p) { p.audioSessionToken.pop_back(); }, E::invalidSessionBinding},
      {"17-byte token", [](auto& p) { p.audioSessionToken.push_back(0); }, E::invalidSessionBinding},
      {"empty token", [](auto& p) { p.audioSessionToken.clear(); }, E::invalidSessionBinding},
      {"program audio may play", [](auto& p) { p.programAudioMustRemainMuted = false; }, E::invalidSessionBinding},
      {"microphone may be monitored", [](auto& p) { p.microphoneInputMustNeverBeMonitored = false; },
       E::invalidSessionBinding},
      {"session binding before clock binding",
       [](auto& p) {
         // A cleared audio flag outranks a nil clock generation, so session binding is checked
         // before clock binding.
         p.programAudioMustRemainMuted = false;
         p.clockGeneration = {};
       },
       E::invalidSessionBinding},
      {"nil clock generation", [](auto& p) { p.clockGeneration = {}; }, E::invalidClockBinding},
      {"nil clock calibration", [](auto& p) { p.clockCalibrationID = {}; }, E::invalidClockBinding},
      {"count before signal",
       [](auto& p) {
         // Count 1 outranks an out-of-range 5000 Hz frequency, so the count is checked before the
         // signal.
         p.participantCount = 1;
         p.frequencyHz = 5000;
       },
       E::invalidParticipantCount},
      {"count 5", [](auto& p) { p.participantCount = 5; }, E::invalidParticipantCount},
      {"count 2 with a bad signal",
       [](auto& p) {
         // Counts 2 and 4 are accepted, so these cases reach the signal check and fail there.
         p.participantCount = 2;
         p.frequencyHz = 5000;
       },
       E::invalidSignal},
      {"count 4 with a bad signal",
       [](auto& p) {
         p.participantCount = 4;
         p.durationMilliseconds = 301;
       },
       E::invalidSignal},
  };
  for (const Case& c : cases) {
    // Participant 0 of the three-speaker plan gives a valid prepare with count 3, the base for
    // each edit.
    SurroundGroupPulsePrepare prepare = prepareFor(threeSpeakerPlan(), 0);
    c.change(prepare);
    EXPECT_EQ(failureOf<E>([&] { prepare.validate(); }), c.expected) << c.name;
    // Validating the prepare wrapped in a control must give the same result as validating it
    // directly.
    EXPECT_EQ(failureOf<E>([&] { validate(SurroundGroupPulseControl{SurroundGroupPulseControlPrepare{prepare}}); }),
              c.expected)
        << c.name;
  }
}

TEST(SurroundGroupPulseStartCheck, TargetsAreSignedHostTimesAndTheBindingComesFirst) {
  const SurroundGroupPulsePrepare prepare = prepareFor(threeSpeakerPlan(), 1);
  struct Case {
    const char* name;
    std::function<void(SurroundGroupPulseStart&)> change;
    std::optional<E> expected;
  };
  // Targets must lie in 1 through 2^63 − 1. Zero and any value with the top bit set fail as
  // invalidPresentationTime.
  const std::vector<Case> cases = {
      {"target 1", [](auto& s) { s.targetHostPresentationTimeNanoseconds = 1; }, std::nullopt},
      {"target 2^63 - 1", [](auto& s) { s.targetHostPresentationTimeNanoseconds = latestTime; }, std::nullopt},
      {"target 0", [](auto& s) { s.targetHostPresentationTimeNanoseconds = 0; }, E::invalidPresentationTime},
      {"target 2^63", [](auto& s) { s.targetHostPresentationTimeNanoseconds = latestTime + 1; },
       E::invalidPresentationTime},
      {"target 2^64 - 1",
       [](auto& s) { s.targetHostPresentationTimeNanoseconds = std::numeric_limits<std::uint64_t>::max(); },
       E::invalidPresentationTime},
      {"nil receiver before an empty token",
       [](auto& s) {
         // A nil receiver with an empty token reports invalidIdentifier, so identifiers are
         // checked before the session binding.
         s.receiverID = {};
         s.audioSessionToken.clear();
       },
       E::invalidIdentifier},
      {"empty token", [](auto& s) { s.audioSessionToken.clear(); }, E::invalidSessionBinding},
      {"nil clock calibration before a bad target",
       [](auto& s) {
         // A nil calibration with target 0 reports invalidClockBinding, so the clock binding is
         // checked before the target.
         s.clockCalibrationID = {};
         s.targetHostPresentationTimeNanoseconds = 0;
       },
       E::invalidClockBinding},
  };
  for (const Case& c : cases) {
    // following copies the prepare's binding and takes the 2 s target, which is in range, so only
    // each case's edit can make the start fail.
    SurroundGroupPulseStart start = SurroundGroupPulseStart::following(prepare, 2'000'000'000);
    c.change(start);
    EXPECT_EQ(failureOf<E>([&] { start.validate(); }), c.expected) << c.name;
    EXPECT_EQ(failureOf<E>([&] { validate(SurroundGroupPulseControl{SurroundGroupPulseControlStartAt{start}}); }),
              c.expected)
        << c.name;
  }
}

TEST(SurroundGroupPulseStartMatch, HoldsToThePrepareItFollows) {
  const SurroundGroupPulsePrepare prepare = prepareFor(threeSpeakerPlan(), 2);
  const SurroundGroupPulseStart start = SurroundGroupPulseStart::following(prepare, 7);
  // The target passed to following is kept unchanged, here 7 ns.
  EXPECT_EQ(start.targetHostPresentationTimeNanoseconds, 7u);
  EXPECT_TRUE(start.matches(prepare));

  SurroundGroupPulseStart changed = start;
  // Flipping one bit in the token, or in the calibration identifier, or changing the receiver each
  // breaks the match, so matches compares all three.
  changed.audioSessionToken[15] ^= 1;
  EXPECT_FALSE(changed.matches(prepare));
  changed = start;
  changed.clockCalibrationID.bytes[3] ^= 1;
  EXPECT_FALSE(changed.matches(prepare));
  changed = start;
  changed.receiverID = numberedDevice(1);
  EXPECT_FALSE(changed.matches(prepare));
  // Another participant's prepare of the same pulse is another binding.
  EXPECT_FALSE(start.matches(prepareFor(threeSpeakerPlan(), 1)));
}

TEST(SurroundGroupPulseCancelCheck, NeedsItsIdentifiersAndTokenOnly) {
  const SurroundGroupPulsePrepare prepare = prepareFor(threeSpeakerPlan(), 0);
  // following copies the prepare's six identifying fields and token, and nothing of its clock
  // binding or signal.
  const SurroundGroupPulseCancel cancel = SurroundGroupPulseCancel::following(prepare);
  EXPECT_EQ(cancel, (SurroundGroupPulseCancel{prepare.groupID, prepare.pulseID, prepare.challengeID,
                                              prepare.sessionID, prepare.receiverID, prepare.audioSessionToken}));
  // A cancel has no clock or signal fields to check, so one built from a valid prepare passes.
  EXPECT_EQ(failureOf<E>([&] { validate(SurroundGroupPulseControl{SurroundGroupPulseControlCancel{cancel}}); }),
            std::nullopt);

  SurroundGroupPulseCancel changed = cancel;
  changed.challengeID = {};
  EXPECT_EQ(failureOf<E>([&] { changed.validate(); }), E::invalidIdentifier);
  changed = cancel;
  // A 17-byte token fails as invalidSessionBinding, the same length rule prepares follow.
  changed.audioSessionToken.resize(17);
  EXPECT_EQ(failureOf<E>([&] { changed.validate(); }), E::invalidSessionBinding);
}

TEST(SurroundGroupPulseReceiptCheck, PhasesDemandTheirTimesFailuresAndRoutes) {
  const SurroundGroupPulsePrepare prepare = prepareFor(threeSpeakerPlan(), 0);
  using F = SurroundGroupPulseFailure;
  using R = AcousticAudioRouteKind;
  constexpr auto none = std::nullopt;
  struct Case {
    Phase phase;
    R route;
    std::optional<std::uint64_t> targetHost;
    std::optional<std::uint64_t> targetReceiver;
    std::optional<std::uint64_t> observed;
    std::optional<F> failure;
    bool valid;
  };
  // Ready has no times, scheduled needs both targets without an observed time, and started and
  // completed need all three. Cancelled has none or all three, rejected needs a failure, completed
  // must not carry one, and any time present must be nonzero. Ready on bluetooth and cancelled on
  // wired fail, while rejected on bluetooth and failed on airPlay pass.
  const std::vector<Case> cases = {
      {Phase::ready, R::builtIn, none, none, none, none, true},
      {Phase::ready, R::builtIn, 10, 20, none, none, false},
      {Phase::ready, R::builtIn, none, none, 30, none, false},
      {Phase::ready, R::bluetooth, none, none, none, none, false},
      {Phase::scheduled, R::builtIn, 10, 20, none, none, true},
      {Phase::scheduled, R::builtIn, 10, none, none, none, false},
      {Phase::scheduled, R::builtIn, none, 20, none, none, false},
      {Phase::scheduled, R::builtIn, 10, 20, 30, none, false},
      {Phase::scheduled, R::builtIn, none, none, none, none, false},
      {Phase::started, R::builtIn, 10, 20, 30, none, true},
      {Phase::started, R::builtIn, 10, 20, none, none, false},
      {Phase::completed, R::builtIn, 10, 20, 30, none, true},
      {Phase::completed, R::builtIn, 10, 20, none, none, false},
      {Phase::completed, R::builtIn, 10, 20, 30, F::playbackFailed, false},
      {Phase::cancelled, R::builtIn, none, none, none, none, true},
      {Phase::cancelled, R::builtIn, 10, 20, 30, none, true},
      {Phase::cancelled, R::wired, none, none, none, none, false},
      {Phase::cancelled, R::builtIn, 0, 5, none, none, false},
      {Phase::cancelled, R::builtIn, none, none, 0, none, false},
      {Phase::rejected, R::bluetooth, none, none, none, F::unsupportedRoute, true},
      {Phase::rejected, R::builtIn, none, none, none, none, false},
      {Phase::failed, R::airPlay, none, none, 30, F::interrupted, true},
      {Phase::failed, R::builtIn, 10, 20, 30, F::startDeadlineMissed, true},
      {Phase::failed, R::builtIn, 10, 0, none, F::playbackFailed, false},
      {Phase::started, R::builtIn, 10, 20, 0, none, false},
  };
  for (const Case& c : cases) {
    // Rate 48000 and volume 0.5 are in range, so each case varies only phase, route, times and
    // failure.
    const SurroundGroupPulseReceipt receipt = SurroundGroupPulseReceipt::answering(
        prepare, c.phase, c.route, 48000, 0.5, c.targetHost, c.targetReceiver, c.observed, c.failure);
    // Every receipt fault reports invalidReceipt, so only the streamed phase, route and times
    // identify the failing case.
    EXPECT_EQ(failureOf<E>([&] { receipt.validate(); }), c.valid ? std::nullopt : std::optional(E::invalidReceipt))
        << caseName(c.phase) << " on " << caseName(c.route) << ", host " << c.targetHost.value_or(-1) << ", receiver "
        << c.targetReceiver.value_or(-1) << ", observed " << c.observed.value_or(-1)
        << (c.failure ? ", with a failure" : "");
  }
}

TEST(SurroundGroupPulseReceiptCheck, RateVolumeAndIdentifiers) {
  const SurroundGroupPulsePrepare prepare = prepareFor(threeSpeakerPlan(), 0);
  const auto valid = [&](double rate, double volume) {
    // A ready receipt with no times, so only the rate and volume under test can make it fail.
    const SurroundGroupPulseReceipt receipt = SurroundGroupPulseReceipt::answering(
        prepare, Phase::ready, AcousticAudioRouteKind::builtIn, rate, volume, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt);
    return !failureOf<E>([&] { receipt.validate(); });
  };
  // A sample rate of 0 is accepted alongside 48 and 192 kHz. Anything above 192000, negative or
  // non-finite fails.
  for (double rate : {0.0, 48000.0, 192000.0}) EXPECT_TRUE(valid(rate, 0.5)) << rate;
  for (double rate : {192001.0, -1.0, nan, infinity}) EXPECT_FALSE(valid(rate, 0.5)) << rate;
  // Volume is accepted from 0 through 1 inclusive; just outside either end, or NaN, fails.
  for (double volume : {0.0, 1.0}) EXPECT_TRUE(valid(48000, volume)) << volume;
  for (double volume : {1.01, -0.01, nan}) EXPECT_FALSE(valid(48000, volume)) << volume;

  SurroundGroupPulseReceipt receipt = receiptFor(prepare, Phase::ready);
  // answering copies role, receiver and session from the prepare. A nil session then fails as
  // invalidReceipt rather than invalidIdentifier.
  EXPECT_EQ(receipt.channelRole, prepare.channelRole);
  EXPECT_EQ(receipt.receiverID, prepare.receiverID);
  EXPECT_EQ(receipt.sessionID, prepare.sessionID);
  receipt.sessionID = {};
  EXPECT_EQ(failureOf<E>([&] { receipt.validate(); }), E::invalidReceipt);
}

}  // namespace
}  // namespace quorvex
