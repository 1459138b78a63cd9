// label: app-dispatch
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_dispatch_test_access.h"
#include "app/media_app_test_support.h"

namespace quorvex::media_app_test {
namespace LUMETRA_FILE_LOCAL {

// One millisecond on the manual clock, whose `nowNanoseconds` shows it counts nanoseconds. For
// example, `7'499 * millisecond` advances it by 7.499 seconds.
constexpr std::uint64_t millisecond = 1'000'000;

using Caps = RemoteInputCapabilities;

// A stream on screen from a paired host. This receiver offers no input, so
// the tests that need grants offer some first.
struct InputSession : MediaAppHarness {
  // By default every input kind is offered. Passing `std::nullopt` leaves the offer empty, so the
  // test can set its own offer before any request goes out.
  explicit InputSession(std::optional<Caps> offer = Caps::all) {
    startStreaming();
    // The pairing session's own report, which ends the authentication guard.
    pairing->onStateChange(PairingSessionState{PairingSessionState::Paired{peer.id, peer.name}});
    // Drains queued main-thread work so the paired report takes effect before any offer is made or
    // any request is sent.
    runMain();
    if (offer) {
      AppModelDispatchTestAccess::offer(*model, *offer);
      // Reconnecting after the offer sends the first capability request, so a default session
      // starts out waiting for a grant.
      model->reconnectInput();
    }
    // Clears the setup traffic so each test's expectations see only the messages its own steps
    // cause.
    pairing->clearSent();
  }

  // Each call makes a fresh random id, so two grants from here never share an id unless a test
  // reuses one. The default 10'000 ms lifetime passes, while the 9'999 ms case below is refused.
  RemoteInputGrant grant(Caps capabilities, std::uint64_t validForMilliseconds = 10'000) const {
    return {Uuid::random(), model->receiverID(), model->receiverID(), capabilities, validForMilliseconds};
  }
  // Goes through `deliver`, which the model accepts as the paired host. A grant sent through
  // `deliverFrom` with another id is refused instead.
  void deliverGrant(const RemoteInputGrant& grant) { deliver(ControlMessage::InputGrant{grant}); }
};

// The request carries exactly the offered kinds and names the receiver in both device fields.
TEST(AppModelInputRequest, ReconnectOffersTheDescriptorsInputKinds) {
  InputSession s(std::nullopt);
  AppModelDispatchTestAccess::offer(*s.model, Caps::keyboardAndTrackpad);

  s.model->reconnectInput();

  EXPECT_EQ(s.model->statusMessage(), "화면과 소리는 유지하고 입력 권한만 다시 연결하는 중입니다.");
  const auto requests = s.pairing->sentOf<ControlMessage::InputCapabilityRequest>();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]._0, (RemoteInputCapabilityRequest{s.model->receiverID(), s.model->receiverID(),
                                                          Caps::keyboardAndTrackpad}));
}

// With nothing offered, neither reconnecting nor turning capture on produces a capability request.
TEST(AppModelInputRequest, AnEmptyOfferAsksForNothing) {
  InputSession s(std::nullopt);
  s.model->reconnectInput();
  s.model->setInputCaptureEnabled(true);

  EXPECT_TRUE(s.pairing->sentOf<ControlMessage::InputCapabilityRequest>().empty());
}

// Without a stream, reconnecting only sets an explanatory status and sends nothing at all.
TEST(AppModelInputRequest, ReconnectWithoutAStreamOnlyExplains) {
  MediaAppHarness h;
  h.connectAndPair();
  h.pairing->clearSent();

  h.model->reconnectInput();

  EXPECT_EQ(h.model->statusMessage(), "확장 화면이 연결된 뒤 입력을 다시 연결할 수 있습니다.");
  EXPECT_TRUE(h.pairing->sent().empty());
}

// Reconnecting with capture switched off turns it back on and saves that choice in settings. It
// then sends exactly one request.
TEST(AppModelInputRequest, ReconnectWithTheSwitchOffTurnsItOnAndAsks) {
  InputSession s;
  s.model->setInputCaptureEnabled(false);
  s.pairing->clearSent();

  s.model->reconnectInput();

  EXPECT_TRUE(s.model->inputCaptureEnabled());
  EXPECT_EQ(s.settings->boolean(ReceiverSettingsKeys::inputCaptureEnabled), true);
  EXPECT_EQ(s.model->statusMessage(), "원격 입력을 켜고 새 입력 권한을 요청했습니다.");
  EXPECT_EQ(s.pairing->sentKindNames(), std::vector<std::string>{"inputCapabilityRequest"});
}

// An accepted grant is acknowledged by its own id, and its capabilities become the granted set.
TEST(AppModelInputGrant, AdoptedGrantIsAcknowledgedAndShown) {
  InputSession s;
  const RemoteInputGrant grant = s.grant(Caps::all);

  s.deliverGrant(grant);

  EXPECT_EQ(s.pairing->sentKindNames(), std::vector<std::string>{"inputGrantAcknowledgement"});
  EXPECT_EQ(s.pairing->sentOf<ControlMessage::InputGrantAcknowledgement>().at(0).grantID, grant.id);
  EXPECT_TRUE(s.model->isRemoteInputActive());
  EXPECT_EQ(s.model->grantedInputCapabilities(), Caps::all);
}

TEST(AppModelInputGrant, StatusTextFollowsTheGrantedKinds) {
  struct Case {
    Caps granted;
    std::string text;
  };
  // Only the full keyboard-and-trackpad set, with or without touch, changes the wording. Every
  // other granted set reads as touch.
  const std::vector<Case> cases{
      {Caps::touch, "터치가 Mac에 연결되었습니다."},
      // Any granted set short of keyboard and trackpad reads as touch, pointer alone included.
      {Caps::pointer, "터치가 Mac에 연결되었습니다."},
      {Caps::keyboardAndTrackpad, "키보드·트랙패드가 Mac에 연결되었습니다."},
      {Caps::all, "터치와 키보드·트랙패드가 Mac에 연결되었습니다."},
  };
  InputSession s;
  // Before any grant, the default session is waiting on the host.
  EXPECT_EQ(s.model->inputStatusText(), "Mac에서 이 기기의 입력 권한을 기다리는 중입니다.");
  for (const Case& c : cases) {
    // Each grant has a new id and replaces the one before it, so the text reflects only the latest
    // granted kinds.
    s.deliverGrant(s.grant(c.granted));
    EXPECT_EQ(s.model->inputStatusText(), c.text) << c.granted.rawValue;
  }
  // Switching capture off overrides whatever the grant says.
  s.model->setInputCaptureEnabled(false);
  EXPECT_EQ(s.model->inputStatusText(), "이 기기의 원격 입력이 꺼져 있습니다.");
}

// Each refused grant ends the pairing session. The same reason appears both as the status and as
// the single close notice sent to the host.
TEST(AppModelInputGrant, RefusedGrantsEndTheSession) {
  struct Case {
    const char* name;
    std::function<void(InputSession&)> deliver;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"beyond the offer",
       [](InputSession& s) {
         // Narrowing the offer to pointer makes a keyboard-plus-pointer grant exceed what was
         // asked for.
         AppModelDispatchTestAccess::offer(*s.model, Caps::pointer);
         s.model->reconnectInput();
         s.deliverGrant(s.grant(Caps::keyboard.unionWith(Caps::pointer)));
       },
       "안전하지 않은 입력 권한을 차단했습니다."},
      {"too short a lifetime", [](InputSession& s) { s.deliverGrant(s.grant(Caps::all, 9'999)); },
       "안전하지 않은 입력 권한을 차단했습니다."},
      {"for another display",
       [](InputSession& s) {
         // A grant for a display other than this receiver is refused as unsafe, just like an
         // oversized or short-lived grant.
         RemoteInputGrant grant = s.grant(Caps::all);
         grant.displayID = DeviceID::random();
         s.deliverGrant(grant);
       },
       "안전하지 않은 입력 권한을 차단했습니다."},
      {"from another sender",
       [](InputSession& s) { s.deliverFrom(DeviceID::random(), ControlMessage::InputGrant{s.grant(Caps::all)}); },
       "인증되지 않은 호스트의 입력 권한을 차단했습니다."},
      {"changed under the same id",
       [](InputSession& s) {
         // The first delivery is accepted. The second reuses its id with fewer capabilities and is
         // refused for that mismatch.
         RemoteInputGrant grant = s.grant(Caps::all);
         s.deliverGrant(grant);
         grant.capabilities = Caps::touch;
         s.deliverGrant(grant);
       },
       "동일한 번호로 변경된 입력 권한을 차단했습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh session, because the refusal closes the one it ran in.
    InputSession s;
    c.deliver(s);
    EXPECT_EQ(s.model->statusMessage(), c.reason);
    EXPECT_EQ(s.pairing->closeNotices, std::vector<std::string>{c.reason});
    EXPECT_FALSE(s.model->isRemoteInputActive());
  }
}

// For a 10'000 ms grant, renewal comes at three quarters, which is 7'500 ms: nothing goes out at
// 7'499 ms, and a request goes out at 7'500 ms. At 10'000 ms the grant ends. The model sends a
// release naming it, then a new request, and keeps the pairing session open.
TEST(AppModelInputGrant, LifetimeIsRenewedAtThreeQuartersAndEndsWithARelease) {
  InputSession s;
  const RemoteInputGrant grant = s.grant(Caps::all, 10'000);
  s.deliverGrant(grant);
  s.pairing->clearSent();

  s.main->advanceBy(7'499 * millisecond);
  EXPECT_TRUE(s.pairing->sent().empty());
  s.main->advanceBy(1 * millisecond);
  EXPECT_EQ(s.pairing->sentKindNames(), std::vector<std::string>{"inputCapabilityRequest"});

  s.main->advanceBy(2'499 * millisecond);
  EXPECT_EQ(s.pairing->sent().size(), 1u);
  s.main->advanceBy(1 * millisecond);
  EXPECT_EQ(s.pairing->sentKindNames(),
            (std::vector<std::string>{"inputCapabilityRequest", "releaseAllInputs", "inputCapabilityRequest"}));
  EXPECT_EQ(s.pairing->sentOf<ControlMessage::ReleaseAllInputs>().at(0).grantID, grant.id);
  EXPECT_FALSE(s.model->isRemoteInputActive());
  EXPECT_TRUE(s.model->hasPairingSession());
}

// Resending the same grant at 5'000 ms gets a second acknowledgement but does not restart its
// timers. The next 5'000 ms therefore reach both the 7'500 ms renewal and the 10'000 ms end of the
// first delivery.
TEST(AppModelInputGrant, RepeatedGrantIsAcknowledgedAgainButKeepsItsSchedule) {
  InputSession s;
  const RemoteInputGrant grant = s.grant(Caps::all, 10'000);
  s.deliverGrant(grant);
  s.main->advanceBy(5'000 * millisecond);
  s.deliverGrant(grant);
  EXPECT_EQ(s.pairing->sentOf<ControlMessage::InputGrantAcknowledgement>().size(), 2u);
  s.pairing->clearSent();

  s.main->advanceBy(5'000 * millisecond);

  EXPECT_EQ(s.pairing->sentKindNames(),
            (std::vector<std::string>{"inputCapabilityRequest", "releaseAllInputs", "inputCapabilityRequest"}));
}

// The first grant's renewal request fires at 7'500 ms, just before the new grant arrives, and it
// is cleared. From then on only the new grant's timers count: its renewal would be at 7'500 ms and
// its end at 10'000 ms after arrival.
TEST(AppModelInputGrant, AGrantUnderANewIdReplacesTheScheduleOfTheOld) {
  InputSession s;
  s.deliverGrant(s.grant(Caps::all, 10'000));
  s.main->advanceBy(7'500 * millisecond);
  const RemoteInputGrant renewed = s.grant(Caps::all, 10'000);
  s.deliverGrant(renewed);
  s.pairing->clearSent();

  // The old grant's end passes unnoticed; the new one runs its own course.
  s.main->advanceBy(7'499 * millisecond);
  EXPECT_TRUE(s.pairing->sent().empty());
  EXPECT_TRUE(s.model->isRemoteInputActive());
  // This brings the time to 10'000 ms after the new grant, so the release names the new grant's
  // id.
  s.main->advanceBy(2'501 * millisecond);
  EXPECT_EQ(s.pairing->sentOf<ControlMessage::ReleaseAllInputs>().at(0).grantID, renewed.id);
}

// Revoking an unknown id is ignored. Revoking the grant in force clears the granted kinds and asks
// again, but sends no release.
TEST(AppModelInputRevocation, HostRevocationOfTheGrantInForceAsksAgainWithoutRelease) {
  InputSession s;
  const RemoteInputGrant grant = s.grant(Caps::all);
  s.deliverGrant(grant);
  s.pairing->clearSent();

  s.deliver(ControlMessage::InputGrantRevoked{Uuid::random()});
  EXPECT_TRUE(s.pairing->sent().empty());
  EXPECT_TRUE(s.model->isRemoteInputActive());

  s.deliver(ControlMessage::InputGrantRevoked{grant.id});
  EXPECT_EQ(s.pairing->sentKindNames(), std::vector<std::string>{"inputCapabilityRequest"});
  EXPECT_FALSE(s.model->isRemoteInputActive());
  EXPECT_TRUE(s.model->grantedInputCapabilities().isEmpty());

  // The revoked grant's schedule is gone with it.
  s.pairing->clearSent();
  // Twice the grant's lifetime passes with no traffic, so neither renewal nor expiry is still
  // scheduled.
  s.main->advanceBy(20'000 * millisecond);
  EXPECT_TRUE(s.pairing->sent().empty());
}

// `releaseAllInputs` sends a release but keeps the grant active. Turning capture off sends another
// release, drops the grant and saves the switch as off.
TEST(AppModelInputRevocation, ReleaseKeepsTheGrantAndTheSwitchRevokesIt) {
  InputSession s;
  const RemoteInputGrant grant = s.grant(Caps::all);
  s.deliverGrant(grant);
  s.pairing->clearSent();

  s.model->releaseAllInputs();
  EXPECT_EQ(s.pairing->sentKindNames(), std::vector<std::string>{"releaseAllInputs"});
  EXPECT_TRUE(s.model->isRemoteInputActive());

  s.model->setInputCaptureEnabled(false);
  EXPECT_EQ(s.pairing->sentKindNames(), (std::vector<std::string>{"releaseAllInputs", "releaseAllInputs"}));
  EXPECT_FALSE(s.model->isRemoteInputActive());
  EXPECT_EQ(s.settings->boolean(ReceiverSettingsKeys::inputCaptureEnabled), false);
}

TEST(AppModelInputRevocation, TearDownReleasesTheGrantWhileTheSessionCanCarryIt) {
  InputSession s;
  const RemoteInputGrant grant = s.grant(Caps::all);
  s.deliverGrant(grant);
  s.pairing->clearSent();

  // Delivering this ping tears the session down, as the single close notice shows. The release is
  // sent first, while the session can still carry it.
  s.deliver(ControlMessage::Ping{1, 1});

  EXPECT_EQ(s.pairing->sentKindNames(), std::vector<std::string>{"releaseAllInputs"});
  EXPECT_EQ(s.pairing->closeNotices.size(), 1u);
}


// Only a real size change cancels the held touch. It is cancelled once under the grant, so the
// second resize has no touch left to cancel.
TEST(AppModelInputSending, AHeldTouchIsCancelledUnderTheGrantWhenTheViewportChanges) {
  InputSession s;
  const RemoteInputGrant grant = s.grant(Caps::all);
  s.deliverGrant(grant);
  const DeviceID display = s.model->receiverID();
  AppModelDispatchTestAccess::holdTouch(*s.model, ActiveReceiverTouch{display, 9, 0.25, 0.75});
  s.pairing->clearSent();

  // The same pixel size changes nothing, not even the touch.
  s.model->updateViewport(1920, 1080);
  EXPECT_TRUE(s.pairing->sent().empty());

  s.model->updateViewport(1600, 1000);
  s.model->updateViewport(1400, 1000);

  const auto inputs = s.pairing->sentOf<ControlMessage::Input>();
  ASSERT_EQ(inputs.size(), 1u);
  // The cancellation is the first numbered input under this grant. It repeats the held touch's id
  // and coordinates with the phase set to cancelled.
  const RemoteInputEnvelope expected{grant.id, 1, display,
                                     RemoteInputEvent::Touch{display, 9, InputPhase::cancelled, 0.25, 0.75},
                                     std::nullopt};
  EXPECT_EQ(inputs[0]._0, expected);
}

TEST(AppModelInputSending, AKeptPointerMoveGoesOutWithTheNextGrantStampedAndNumbered) {
  InputSession s;
  // Moves the clock off zero so the send stamp checked below is a real reading of the clock.
  s.main->advanceBy(1'000 * millisecond);
  const RemoteInputEvent move = RemoteInputEvent::PointerMove{s.model->receiverID(), 0.5, 0.5};
  AppModelDispatchTestAccess::holdPointerMove(*s.model, move);

  // A grant without the pointer kind cannot carry it: it stays kept.
  s.deliverGrant(s.grant(Caps::keyboard));
  EXPECT_TRUE(s.pairing->sentOf<ControlMessage::Input>().empty());
  EXPECT_TRUE(AppModelDispatchTestAccess::pendingPointerMove(*s.model).has_value());

  // Only a grant that includes pointer lets the kept move go out. When it does, it takes sequence
  // 1 and is stamped with the current time.
  const RemoteInputGrant grant = s.grant(Caps::all);
  s.deliverGrant(grant);

  const auto inputs = s.pairing->sentOf<ControlMessage::Input>();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0]._0.grantID, grant.id);
  EXPECT_EQ(inputs[0]._0.sequence, 1u);
  EXPECT_EQ(inputs[0]._0.event, move);
  EXPECT_EQ(inputs[0]._0.sentAtNanoseconds, s.main->nowNanoseconds());
  EXPECT_FALSE(AppModelDispatchTestAccess::pendingPointerMove(*s.model).has_value());
}

// The kept move names another display, so even a full grant leaves it unsent and still pending.
TEST(AppModelInputSending, AMoveOffTheDisplayIsDroppedWithoutUsingANumber) {
  InputSession s;
  AppModelDispatchTestAccess::holdPointerMove(*s.model, RemoteInputEvent::PointerMove{DeviceID::random(), 0.5, 0.5});
  s.deliverGrant(s.grant(Caps::all));
  EXPECT_TRUE(s.pairing->sentOf<ControlMessage::Input>().empty());
  EXPECT_TRUE(AppModelDispatchTestAccess::pendingPointerMove(*s.model).has_value());
  const DeviceID display = s.model->receiverID();
  AppModelDispatchTestAccess::holdTouch(*s.model, ActiveReceiverTouch{display, 1, 0.1, 0.1});
  s.pairing->clearSent();

  // The release produces a single input at sequence 1, presumably the cancellation of the held
  // touch. So the kept move used up no number.
  s.model->releaseAllInputs();

  const auto inputs = s.pairing->sentOf<ControlMessage::Input>();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0]._0.sequence, 1u);
}

}  // namespace
}  // namespace quorvex::media_app_test
