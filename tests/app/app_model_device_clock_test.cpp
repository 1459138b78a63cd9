// label: app-dispatch
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app_dispatch_test_access.h"
#include "app/media_app_test_support.h"

namespace quorvex::media_app_test {
namespace LUMETRA_FILE_LOCAL {

// Tests drive how the app model handles device-clock control messages from the paired host. Probes
// get a reply carrying receive and handling times, calibrations are kept and acknowledged only for
// the current probed run (its generation), and stops forget that run. ClockSession builds a paired
// host with an active device session. deliverHeld hands a message to the pairing session stamped
// as received some time earlier, then runs the main executor so the model handles it. Access reads
// the model's clock generation and calibration, and this constant is one millisecond in the
// nanosecond unit of nowNanoseconds.
constexpr std::uint64_t millisecond = 1'000'000;

using Access = AppModelDispatchTestAccess;

// A paired host with an admitted device session, one second into the run.
struct ClockSession : MediaAppHarness {
  // clearSent drops the pairing and stream setup traffic, so tests that count sent messages see
  // only what clock messages cause; sessionID comes from the active session request, so messages
  // built by probe(), calibrationRecord() and stop() target this session.
  ClockSession() {
    connectAndPair();
    main->advanceBy(1'000 * millisecond);
    beginStream();
    sessionID = model->activeSessionRequest()->id;
    pairing->clearSent();
  }

  // The message reached the pairing session `heldFor` before the main
  // executor gets to it.
  void deliverHeld(const ControlMessage& message, std::uint64_t heldFor, const DeviceID& sender) {
    // The receive time is now minus heldFor, and nothing moves the clock before runMain, so the
    // model sees a hold of exactly heldFor: 40 ms held gives a receive time of now - 40 ms.
    pairing->onSecureMessageWithReceiveTime(sender, message, main->nowNanoseconds() - heldFor);
    runMain();
  }
  // Defaults the sender to the paired host peer.
  void deliverHeld(const ControlMessage& message, std::uint64_t heldFor) { deliverHeld(message, heldFor, peer.id); }

  // The 777 ms value is the host's send time, which the reply echoes; sequence defaults to 1.
  ControlMessage probe(const Uuid& generation, std::uint64_t sequence = 1) const {
    return ControlMessage::DeviceClock{
        DeviceClockControlProbe{{sessionID, model->receiverID(), generation, sequence, 777 * millisecond}}};
  }
  DeviceClockCalibration calibrationRecord(const Uuid& generation) const {
    // The mapping values are fixed, and the calibration ID is drawn fresh each call, so two
    // records for one generation differ only in that ID.
    const DistributedAudioClockMapping mapping{1'000 * millisecond, 2'000 * millisecond, 1000.0, 1.0, 1.0, 0.9};
    return DeviceClockCalibration{sessionID, model->receiverID(), generation, Uuid::random(), mapping};
  }
  static ControlMessage calibration(const DeviceClockCalibration& record) {
    return ControlMessage::DeviceClock{DeviceClockControlCalibration{record}};
  }
  ControlMessage stop(const Uuid& generation) const {
    return ControlMessage::DeviceClock{DeviceClockControlStop{sessionID, model->receiverID(), generation}};
  }

  // Holds only when the pairing session is gone, the status text is reason, and exactly one close
  // notice carrying reason was sent.
  bool sessionEndedWith(const std::string& reason) const {
    return !model->hasPairingSession() && model->statusMessage() == reason &&
           pairing->closeNotices == std::vector<std::string>{reason};
  }

  Uuid sessionID;
};

// The reply echoes session, receiver, generation, sequence 5 and the 777 ms host send time, then
// adds receive time now - 40 ms and handling time now, since the main clock does not move during
// delivery; the probe also becomes the current generation.
TEST(AppModelDeviceClockProbe, ReplyCarriesTheReceiverTimesAndEchoesTheProbe) {
  ClockSession s;
  const Uuid generation = Uuid::random();
  const std::uint64_t now = s.main->nowNanoseconds();

  s.deliverHeld(s.probe(generation, 5), 40 * millisecond);

  const auto replies = s.pairing->sentOf<ControlMessage::DeviceClockReply>();
  ASSERT_EQ(replies.size(), 1u);
  const DeviceClockReply expected{s.sessionID, s.model->receiverID(), generation, 5, 777 * millisecond,
                                  now - 40 * millisecond, now};
  EXPECT_EQ(replies[0]._0, expected);
  EXPECT_EQ(Access::clockGeneration(*s.model), generation);
}

// The limit is 100 ms inclusive: a probe held exactly 100 ms is answered, one nanosecond more is
// not; each case first makes `first` current with an unheld probe, so a refused late probe shows
// up as `first` staying current.
TEST(AppModelDeviceClockProbe, HoldTimeDecidesWhetherTheProbeIsAnswered) {
  struct Case {
    std::uint64_t heldFor;
    bool answered;
  };
  for (const Case c : {Case{0, true}, Case{100 * millisecond, true}, Case{100 * millisecond + 1, false},
                       Case{900 * millisecond, false}}) {
    SCOPED_TRACE(c.heldFor);
    ClockSession s;
    const Uuid first = Uuid::random();
    s.deliverHeld(s.probe(first), 0);
    s.pairing->clearSent();

    const Uuid second = Uuid::random();
    s.deliverHeld(s.probe(second), c.heldFor);

    EXPECT_EQ(s.pairing->sentOf<ControlMessage::DeviceClockReply>().size(), c.answered ? 1u : 0u);
    // A probe held too long leaves the run as it was, and the session goes on.
    EXPECT_EQ(Access::clockGeneration(*s.model), c.answered ? second : first);
    EXPECT_TRUE(s.model->hasPairingSession());
  }
}

// Each case runs in a fresh session and must close it with its reason and send no reply: a
// mismatched session or receiver ID gives the other-session reason, a sender other than the peer
// gives the no-session reason, and an all-zero generation or a mapping with confidence 2 gives the
// unsafe reason.
TEST(AppModelDeviceClockProbe, RefusedProbesEndTheSession) {
  const std::string otherSession = "다른 기기 또는 세션의 공통 시계 요청을 차단했습니다.";
  const std::string noSession = "활성 기기 세션이 없는 공통 시계 요청을 차단했습니다.";
  const std::string unsafe = "안전하지 않은 공통 시계 요청을 차단했습니다.";
  struct Case {
    const char* name;
    std::function<void(ClockSession&)> deliver;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"another session",
       [](ClockSession& s) {
         s.deliverHeld(ControlMessage::DeviceClock{DeviceClockControlProbe{
                           {Uuid::random(), s.model->receiverID(), Uuid::random(), 1, 5}}},
                       0);
       },
       otherSession},
      {"another receiver",
       [](ClockSession& s) {
         const DeviceClockProbe probe{s.sessionID, DeviceID::random(), Uuid::random(), 1, 5};
         s.deliverHeld(ControlMessage::DeviceClock{DeviceClockControlProbe{probe}}, 0);
       },
       otherSession},
      {"a sender other than the paired host",
       [](ClockSession& s) { s.deliverHeld(s.probe(Uuid::random()), 0, DeviceID::random()); }, noSession},
      {"an all-zero generation",
       [](ClockSession& s) { s.deliverHeld(s.probe(allZeroUUID), 0); }, unsafe},
      {"a calibration with a broken mapping",
       [](ClockSession& s) {
         DeviceClockCalibration record = s.calibrationRecord(Uuid::random());
         // Only the confidence changes, so this one field alone gets the calibration refused.
         record.mapping.confidence = 2;
         s.deliverHeld(ClockSession::calibration(record), 0);
       },
       unsafe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockSession s;
    c.deliver(s);
    EXPECT_TRUE(s.sessionEndedWith(c.reason)) << s.model->statusMessage();
    EXPECT_TRUE(s.pairing->sentOf<ControlMessage::DeviceClockReply>().empty());
  }
}

// The host is paired but beginStream is never called, so no device session exists and the probe
// closes the pairing session with the no-session reason; plain deliver is used since hold time
// plays no part here.
TEST(AppModelDeviceClockProbe, BeforeAnyDeviceSessionEndsTheSession) {
  MediaAppHarness h;
  h.connectAndPair();
  h.main->advanceBy(1'000 * millisecond);
  const DeviceClockProbe probe{Uuid::random(), h.model->receiverID(), Uuid::random(), 1, 5};

  h.deliver(ControlMessage::DeviceClock{DeviceClockControlProbe{probe}});

  const std::string reason = "활성 기기 세션이 없는 공통 시계 요청을 차단했습니다.";
  EXPECT_EQ(h.model->statusMessage(), reason);
  EXPECT_EQ(h.pairing->closeNotices, std::vector<std::string>{reason});
}

// A calibration for a generation other than the probed one is dropped and nothing at all is sent;
// two records for the probed generation are each acknowledged in order with their own calibration
// ID, and the later one replaces the stored record.
TEST(AppModelDeviceClockCalibration, StoredAndAcknowledgedOnlyForTheProbedRun) {
  ClockSession s;
  const Uuid generation = Uuid::random();
  s.deliverHeld(s.probe(generation), 0);
  s.pairing->clearSent();

  // Another generation is neither kept nor answered.
  s.deliverHeld(ClockSession::calibration(s.calibrationRecord(Uuid::random())), 0);
  EXPECT_FALSE(Access::clockCalibration(*s.model).has_value());
  EXPECT_TRUE(s.pairing->sent().empty());

  const DeviceClockCalibration first = s.calibrationRecord(generation);
  const DeviceClockCalibration second = s.calibrationRecord(generation);
  s.deliverHeld(ClockSession::calibration(first), 0);
  s.deliverHeld(ClockSession::calibration(second), 0);

  const auto acknowledgements = s.pairing->sentOf<ControlMessage::DeviceClockAcknowledgement>();
  ASSERT_EQ(acknowledgements.size(), 2u);
  EXPECT_EQ(acknowledgements[0]._0,
            (DeviceClockAcknowledgement{s.sessionID, s.model->receiverID(), generation, first.calibrationID}));
  EXPECT_EQ(acknowledgements[1]._0.calibrationID, second.calibrationID);
  EXPECT_EQ(Access::clockCalibration(*s.model), second);
}

// A further probe with the same generation keeps the stored calibration even with a new sequence,
// while a probe with a new generation clears it and becomes the current generation.
TEST(AppModelDeviceClockCalibration, ANewRunDropsTheCalibrationAndTheSameRunKeepsIt) {
  ClockSession s;
  const Uuid generation = Uuid::random();
  s.deliverHeld(s.probe(generation, 1), 0);
  const DeviceClockCalibration record = s.calibrationRecord(generation);
  s.deliverHeld(ClockSession::calibration(record), 0);

  s.deliverHeld(s.probe(generation, 2), 0);
  EXPECT_EQ(Access::clockCalibration(*s.model), record);

  const Uuid next = Uuid::random();
  s.deliverHeld(s.probe(next, 3), 0);
  EXPECT_FALSE(Access::clockCalibration(*s.model).has_value());
  EXPECT_EQ(Access::clockGeneration(*s.model), next);
}

// A calibration or stop for another session, and a stop for an unknown generation, change nothing;
// the stored calibration keeps this session's ID. A matching stop then clears both generation and
// calibration, sends nothing, and leaves the pairing session open.
TEST(AppModelDeviceClockStop, OnlyTheCurrentRunOfThisSessionIsForgotten) {
  ClockSession s;
  const Uuid generation = Uuid::random();
  s.deliverHeld(s.probe(generation), 0);
  s.deliverHeld(ClockSession::calibration(s.calibrationRecord(generation)), 0);

  // Another session's calibration or stop is only ignored.
  DeviceClockCalibration foreign = s.calibrationRecord(generation);
  foreign.sessionID = Uuid::random();
  s.deliverHeld(ClockSession::calibration(foreign), 0);
  s.deliverHeld(ControlMessage::DeviceClock{DeviceClockControlStop{Uuid::random(), s.model->receiverID(), generation}},
                0);
  s.deliverHeld(s.stop(Uuid::random()), 0);
  EXPECT_EQ(Access::clockGeneration(*s.model), generation);
  EXPECT_TRUE(Access::clockCalibration(*s.model).has_value());
  EXPECT_NE(Access::clockCalibration(*s.model)->sessionID, foreign.sessionID);

  s.pairing->clearSent();
  s.deliverHeld(s.stop(generation), 0);
  EXPECT_FALSE(Access::clockGeneration(*s.model).has_value());
  EXPECT_FALSE(Access::clockCalibration(*s.model).has_value());
  EXPECT_TRUE(s.pairing->sent().empty());
  EXPECT_TRUE(s.model->hasPairingSession());
}

}  // namespace
}  // namespace quorvex::media_app_test
