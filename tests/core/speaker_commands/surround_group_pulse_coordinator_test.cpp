// label: speaker-commands
#include "core/speaker_commands/surround_group_pulse_coordinator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codec/json_codec.h"
#include "tests/core/speaker_commands/speaker_commands_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace speaker_commands_test;
using E = SurroundGroupPulseError;
using CoordinatorPhase = SurroundGroupPulseCoordinatorPhase;
using Phase = SurroundGroupPulsePhase;

// Drives a three-speaker group pulse coordinator through its phases and checks which receipts and
// schedule calls move it forward and which are refused. The Pulse struct builds one plan, a
// prepare for each participant and a coordinator from that plan, and the tests feed the
// coordinator receipts made from those prepares. The phase goes from preparing to ready once every
// participant reports ready, to scheduled on schedule, to playing on a first started receipt, and
// to completed once all participants complete. Each refusal goes through expectRefused, which also
// requires the coordinator to be left exactly as it was.
constexpr std::uint64_t second = 1'000'000'000;
// This is 2^63 − 1, the largest target that schedule accepts: the bounds test reaches it exactly
// and refuses the next nanosecond.
constexpr std::uint64_t latestTime = (1ull << 63) - 1;

// Members initialise in declaration order, so plan must stay first: prepares and coordinator are
// both built from it and would otherwise read it before it is set.
struct Pulse {
  SurroundGroupPulsePlan plan = threeSpeakerPlan();
  std::vector<SurroundGroupPulsePrepare> prepares{prepareFor(plan, 0), prepareFor(plan, 1), prepareFor(plan, 2)};
  SurroundGroupPulseCoordinator coordinator{plan};

  // Sends one receipt per participant, in prepare order 0, 1, 2, all with the same phase and the
  // same optional target and observed times.
  void applyAll(Phase phase, std::optional<std::uint64_t> target = std::nullopt,
                std::optional<std::uint64_t> observed = std::nullopt) {
    for (const auto& prepare : prepares) coordinator.apply(receiptFor(prepare, phase, target, observed));
  }
  // Ready and scheduled at 2 s.
  void schedule() {
    applyAll(Phase::ready);
    // A now of 1 s plus a lead of 1 s gives the 2 s target that later receipts must echo.
    coordinator.schedule(second, second);
  }
};

// The refused call leaves the coordinator equal to a copy taken before it.
void expectRefused(SurroundGroupPulseCoordinator& coordinator, const std::function<void()>& call, E expected,
                   const std::string& what) {
  // Taking a copy first lets the check below compare the whole state with operator==, so a refused
  // call that changed any field, not only the phase, fails the test.
  const SurroundGroupPulseCoordinator before = coordinator;
  EXPECT_EQ(failureOf<E>(call), expected) << what;
  EXPECT_EQ(coordinator, before) << what;
}

TEST(SurroundGroupPulseCoordinatorScript, ThreeSpeakersFromPlanToCompletion) {
  Pulse pulse;
  SurroundGroupPulseCoordinator& coordinator = pulse.coordinator;
  EXPECT_EQ(coordinator.phase(), CoordinatorPhase::preparing);

  // Each prepare must survive a JSON round trip as a control message, written under the case key
  // prepare with its record under _0, and must still validate after reading back.
  for (const SurroundGroupPulsePrepare& prepare : pulse.prepares) {
    const SurroundGroupPulseControl control{SurroundGroupPulseControlPrepare{prepare}};
    const json::Json written = json::toJson(control);
    EXPECT_EQ(written["prepare"]["_0"]["receiverID"]["rawValue"], prepare.receiverID.rawValue.toString());
    const auto read = json::decode<SurroundGroupPulseControl>(written.dump());
    EXPECT_EQ(read, control);
    EXPECT_NO_THROW(validate(read));
    EXPECT_EQ(prepare.participantCount, 3);
  }

  coordinator.apply(receiptFor(pulse.prepares[0], Phase::ready));
  coordinator.apply(receiptFor(pulse.prepares[1], Phase::ready));
  coordinator.apply(receiptFor(pulse.prepares[0], Phase::ready));  // a repeat changes nothing
  // Only two distinct receivers are ready out of three, so the phase stays at preparing; the
  // repeated receipt for receiver 0 does not count twice.
  EXPECT_EQ(coordinator.phase(), CoordinatorPhase::preparing);
  EXPECT_EQ(coordinator.readyReceiverIDs().size(), 2u);
  // The third distinct ready receipt is what moves the phase to ready.
  coordinator.apply(receiptFor(pulse.prepares[2], Phase::ready));
  EXPECT_EQ(coordinator.phase(), CoordinatorPhase::ready);

  // The target is now plus lead: 1 s + 1 s = 2 s.
  const std::uint64_t target = coordinator.schedule(second, second);
  EXPECT_EQ(target, 2 * second);
  EXPECT_EQ(coordinator.targetHostPresentationTimeNanoseconds(), 2 * second);
  EXPECT_EQ(coordinator.phase(), CoordinatorPhase::scheduled);
  for (const SurroundGroupPulsePrepare& prepare : pulse.prepares) {
    const SurroundGroupPulseStart start = SurroundGroupPulseStart::following(prepare, target);
    EXPECT_TRUE(start.matches(prepare));
    EXPECT_NO_THROW(start.validate());
  }

  // Scheduled receipts that echo the target keep the phase at scheduled; a started receipt is what
  // moves it on.
  pulse.applyAll(Phase::scheduled, target);
  EXPECT_EQ(coordinator.phase(), CoordinatorPhase::scheduled);
  // A single started receipt, here from receiver 1, is enough to reach playing.
  coordinator.apply(receiptFor(pulse.prepares[1], Phase::started, target, 7 * second));
  EXPECT_EQ(coordinator.phase(), CoordinatorPhase::playing);
  // Receiver 1's started receipt is sent again here without being refused, and completed receipts
  // from all three participants then finish the pulse.
  pulse.applyAll(Phase::started, target, 7 * second);
  pulse.applyAll(Phase::completed, target, 8 * second);
  EXPECT_EQ(coordinator.phase(), CoordinatorPhase::completed);
  EXPECT_EQ(coordinator.startedReceiverIDs().size(), 3u);
  EXPECT_EQ(coordinator.completedReceiverIDs().size(), 3u);
}

TEST(SurroundGroupPulseCoordinatorScript, CompletesWithoutAnyStartedReceipt) {
  Pulse pulse;
  pulse.schedule();
  pulse.coordinator.apply(receiptFor(pulse.prepares[0], Phase::completed, 2 * second, 3 * second));
  pulse.coordinator.apply(receiptFor(pulse.prepares[1], Phase::completed, 2 * second, 3 * second));
  // Two completed receipts out of three leave the phase at scheduled; the pulse completes only
  // once every participant has completed, even if none ever reported started.
  EXPECT_EQ(pulse.coordinator.phase(), CoordinatorPhase::scheduled);
  pulse.coordinator.apply(receiptFor(pulse.prepares[2], Phase::completed, 2 * second, 3 * second));
  EXPECT_EQ(pulse.coordinator.phase(), CoordinatorPhase::completed);
  EXPECT_TRUE(pulse.coordinator.startedReceiverIDs().empty());
}

TEST(SurroundGroupPulseCoordinatorCreation, RefusesAFailingPlan) {
  SurroundGroupPulsePlan plan = threeSpeakerPlan();
  plan.participants.resize(1);
  // A plan with one participant is refused when the coordinator is constructed.
  EXPECT_EQ(failureOf<E>([&] { SurroundGroupPulseCoordinator{plan}; }), E::invalidParticipantCount);
}

TEST(SurroundGroupPulseCoordinatorSchedule, LeadAndNowBoundsLeaveTheCoordinatorUnchanged) {
  Pulse pulse;
  // Before ready, schedule fails with invalidTransition even though a 100 s lead is also out of
  // range, so the phase check runs before the time checks.
  expectRefused(pulse.coordinator, [&] { pulse.coordinator.schedule(second, 100 * second); }, E::invalidTransition,
                "outside ready, even with a bad lead");
  pulse.applyAll(Phase::ready);

  struct Case {
    const char* name;
    std::uint64_t now;
    std::uint64_t lead;
  };
  // Leads are accepted from 250 ms to 5 s inclusive and now must be non-zero. The sum may not
  // exceed 2^63 − 1, so (2^63 − 250 ms) + 250 ms, which is exactly 2^63, is refused. The largest
  // uint64 plus 5 s would wrap to a small value and is refused as well.
  const std::vector<Case> refused = {
      {"lead 250 ms - 1 ns", second, 250'000'000 - 1},
      {"lead 5 s + 1 ns", second, 5 * second + 1},
      {"now 0", 0, second},
      {"now 2^63 - 250 ms", latestTime + 1 - 250'000'000, 250'000'000},
      {"a sum that wraps", std::numeric_limits<std::uint64_t>::max(), 5 * second},
  };
  for (const Case& c : refused) {
    expectRefused(pulse.coordinator, [&] { pulse.coordinator.schedule(c.now, c.lead); }, E::invalidPresentationTime,
                  c.name);
  }
  EXPECT_EQ(pulse.coordinator.phase(), CoordinatorPhase::ready);

  // Each accepted case schedules a copy, so the shared coordinator stays ready for the next case
  // and for the double-schedule check.
  for (const Case& c : std::vector<Case>{{"lead 250 ms", second, 250'000'000},
                                         {"lead 5 s", second, 5 * second},
                                         {"the last representable target", latestTime - 250'000'000, 250'000'000}}) {
    SurroundGroupPulseCoordinator copy = pulse.coordinator;
    EXPECT_EQ(copy.schedule(c.now, c.lead), c.now + c.lead) << c.name;
    EXPECT_EQ(copy.phase(), CoordinatorPhase::scheduled) << c.name;
    EXPECT_NO_THROW(SurroundGroupPulseStart::following(pulse.prepares[0], c.now + c.lead).validate()) << c.name;
  }

  pulse.coordinator.schedule(second, second);
  // Scheduling a second time is a transition error; it does not retime the pulse.
  expectRefused(pulse.coordinator, [&] { pulse.coordinator.schedule(second, second); }, E::invalidTransition,
                "a second schedule");
}

TEST(SurroundGroupPulseCoordinatorReceipts, RefusalsChangeNothing) {
  Pulse pulse;
  SurroundGroupPulseCoordinator& coordinator = pulse.coordinator;
  const auto refuse = [&](const SurroundGroupPulseReceipt& receipt, E expected, const std::string& what) {
    expectRefused(coordinator, [&] { coordinator.apply(receipt); }, expected, what);
  };

  SurroundGroupPulseReceipt receipt = receiptFor(pulse.prepares[0], Phase::ready);
  // A different challenge is reported as unexpectedReceiver, the same error as a device outside
  // the plan.
  receipt.challengeID = numbered(0x77);
  refuse(receipt, E::unexpectedReceiver, "another challenge");
  receipt = receiptFor(pulse.prepares[0], Phase::ready);
  receipt.receiverID = numberedDevice(9);
  refuse(receipt, E::unexpectedReceiver, "not a participant");
  receipt = receiptFor(pulse.prepares[0], Phase::ready);
  // A known receiver that claims another channel role is a mismatch, not an unknown receiver.
  receipt.channelRole = SurroundChannelRole::center;
  refuse(receipt, E::receiptMismatch, "another role");
  receipt.outputVolume = 2;
  refuse(receipt, E::invalidReceipt, "the receipt's own check comes first");
  // Before scheduling there is no target for a scheduled receipt to match, so it is a mismatch; a
  // started receipt at this point is a transition error instead.
  refuse(receiptFor(pulse.prepares[0], Phase::scheduled, 2 * second), E::receiptMismatch, "scheduled too early");
  refuse(receiptFor(pulse.prepares[0], Phase::started, 2 * second, 3 * second), E::invalidTransition,
         "started before the schedule");

  pulse.schedule();
  // Once scheduled at 2 s, a scheduled receipt must carry exactly that target, so 2 s + 1 ns is
  // refused.
  refuse(receiptFor(pulse.prepares[0], Phase::scheduled, 2 * second + 1), E::receiptMismatch, "1 ns off");
  refuse(receiptFor(pulse.prepares[0], Phase::ready), E::invalidTransition, "ready after scheduling");
  coordinator.apply(receiptFor(pulse.prepares[0], Phase::started, 2 * second, 3 * second));
  // Receiver 0 has started, so the coordinator is playing, and a scheduled receipt from another
  // receiver is now a mismatch rather than a transition error.
  refuse(receiptFor(pulse.prepares[1], Phase::scheduled, 2 * second), E::receiptMismatch, "scheduled while playing");

  pulse.applyAll(Phase::completed, 2 * second, 3 * second);
  EXPECT_EQ(coordinator.phase(), CoordinatorPhase::completed);
  // Once completed, both a further completed receipt and a schedule are transition errors.
  refuse(receiptFor(pulse.prepares[0], Phase::completed, 2 * second, 3 * second), E::invalidTransition,
         "completed after completion");
  expectRefused(coordinator, [&] { coordinator.schedule(second, second); }, E::invalidTransition,
                "schedule after completion");
}

TEST(SurroundGroupPulseCoordinatorReceipts, EndingReceiptsAndCancelWinFromAnyPhase) {
  Pulse pulse;
  pulse.schedule();
  pulse.applyAll(Phase::completed, 2 * second, 3 * second);

  // A late failure still marks the pulse: the speaker may not have played in step.
  SurroundGroupPulseReceipt late = SurroundGroupPulseReceipt::answering(
      pulse.prepares[2], Phase::failed, AcousticAudioRouteKind::bluetooth, 48000, 0.5, std::nullopt, std::nullopt,
      std::nullopt, SurroundGroupPulseFailure::interrupted);
  // The failure arrives after all three have completed, yet the phase becomes failed, while the
  // target and the completed set are kept.
  pulse.coordinator.apply(late);
  EXPECT_EQ(pulse.coordinator.phase(), CoordinatorPhase::failed);
  EXPECT_EQ(pulse.coordinator.targetHostPresentationTimeNanoseconds(), 2 * second);
  EXPECT_EQ(pulse.coordinator.completedReceiverIDs().size(), 3u);
  // cancel is accepted even from failed.
  pulse.coordinator.cancel();
  EXPECT_EQ(pulse.coordinator.phase(), CoordinatorPhase::cancelled);
  late.phase = Phase::rejected;
  // The same receipt, changed to rejected, overrides cancelled and returns the phase to failed.
  pulse.coordinator.apply(late);
  EXPECT_EQ(pulse.coordinator.phase(), CoordinatorPhase::failed);

  Pulse fresh;
  // A cancelled receipt is accepted even while preparing, and after it an ordinary ready receipt
  // is a transition error.
  fresh.coordinator.apply(receiptFor(fresh.prepares[1], Phase::cancelled));
  EXPECT_EQ(fresh.coordinator.phase(), CoordinatorPhase::cancelled);
  EXPECT_EQ(failureOf<E>([&] { fresh.coordinator.apply(receiptFor(fresh.prepares[0], Phase::ready)); }),
            E::invalidTransition);
}

TEST(SurroundGroupPulseCoordinatorPhaseText, IsTheCaseName) {
  // Each phase's case name must read back to the same phase, and the match is case-sensitive.
  for (CoordinatorPhase phase : json::allCases<CoordinatorPhase>()) {
    EXPECT_EQ(json::enumFromRawText<CoordinatorPhase>(caseName(phase)), phase);
  }
  EXPECT_EQ(caseName(CoordinatorPhase::playing), "playing");
  EXPECT_EQ(json::enumFromRawText<CoordinatorPhase>("Playing"), std::nullopt);
}

}  // namespace
}  // namespace quorvex
