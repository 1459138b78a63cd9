// label: app-dispatch
// Device-session admission and role upgrades on this receiver, which takes
// the display role only, and the hold of requests that come before the
// host's trust check has finished.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/media_app_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using media_app_test::MediaAppHarness;

// Roles is a raw bit set. The cases call 0x01 display, 0x02 program audio and 0x04 calibration
// sensor.
ControlMessage beginDeviceSession(const Uuid& id, const DeviceID& receiver, std::uint8_t roles) {
  return ControlMessage::BeginDeviceSession{DeviceSessionRequest{id, receiver, DeviceSessionRoles(roles)}};
}

TEST(AppModelDeviceSession, RefusedRequestsEndTheSessionWithTheirReason) {
  struct Case {
    std::string name;
    // Receiver and roles of the request, and whether the paired host sends it.
    bool forThisReceiver;
    std::uint8_t roles;
    bool fromPairedHost;
    std::string expected;
  };
  const std::vector<Case> cases{
      // Checked before the receiver is compared.
      {"malformed roles", false, 0x06, true, "올바르지 않은 기기 역할 요청을 차단했습니다."},
      {"no roles", true, 0x00, true, "올바르지 않은 기기 역할 요청을 차단했습니다."},
      {"another receiver", false, 0x01, true, "다른 수신기의 역할 요청을 차단했습니다."},
      {"another sender", true, 0x01, false, "인증된 호스트와 역할 요청의 신원이 다릅니다."},
      {"program audio only", true, 0x02, true, "이 기기에서 요청한 화면·오디오 역할을 지원하지 않습니다."},
      {"calibration sensor", true, 0x04, true, "이 기기에서 요청한 화면·오디오 역할을 지원하지 않습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaAppHarness harness;
    harness.connectAndPair();
    const DeviceID receiver = c.forThisReceiver ? harness.model->receiverID() : DeviceID::random();
    // deliverFrom sets the claimed sender, which is either the paired peer's id or a random one.
    harness.deliverFrom(c.fromPairedHost ? harness.peer.id : DeviceID::random(),
                        beginDeviceSession(Uuid::random(), receiver, c.roles));
    EXPECT_EQ(harness.model->statusMessage(), c.expected);
    // The session is closed exactly once, with the same text as the status.
    EXPECT_EQ(harness.pairing->closeNotices, std::vector<std::string>{c.expected});
    EXPECT_TRUE(harness.videoSessions.empty());
    EXPECT_TRUE(harness.model->activeSessionRoles().isEmpty());
    EXPECT_TRUE(harness.pairing->sent().empty());
  }
}

TEST(AppModelDeviceSession, RepeatedRequestStartsNoSecondVideoSession) {
  // Both 0x01 and 0x03 are admitted with the display role only. The stored request keeps the roles
  // it asked for.
  for (const std::uint8_t roles : {std::uint8_t{0x01}, std::uint8_t{0x03}}) {
    SCOPED_TRACE(static_cast<int>(roles));
    MediaAppHarness harness;
    harness.connectAndPair();
    const ControlMessage request = beginDeviceSession(Uuid::random(), harness.model->receiverID(), roles);
    harness.deliver(request);
    EXPECT_EQ(harness.model->activeSessionRoles(), DeviceSessionRoles::display);
    EXPECT_EQ(harness.model->activeSessionRequest()->roles, DeviceSessionRoles(roles));
    ASSERT_EQ(harness.videoSessions.size(), 1u);
    harness.pairing->clearSent();

    // The identical request with the same id is ignored: no new video session, no reply and no
    // close.
    harness.deliver(request);
    EXPECT_EQ(harness.videoSessions.size(), 1u);
    EXPECT_TRUE(harness.pairing->sent().empty());
    EXPECT_TRUE(harness.pairing->closeNotices.empty());
  }
}

TEST(AppModelDeviceSession, UpgradesAreAnsweredAndTheSessionGoesOn) {
  struct Case {
    std::string name;
    std::uint8_t firstRoles;
    // The second request keeps the first one's id unless it is a new beginStream.
    bool secondIsBeginStream;
    std::uint8_t secondRoles;
    DeviceSessionRoleUpgradeFailure failure;
    std::string status;
  };
  const std::vector<Case> cases{
      {"speaker added to display", 0x01, false, 0x03, DeviceSessionRoleUpgradeFailure::unsupportedRoles,
       "이 기기는 스피커 역할을 추가할 수 없습니다. 화면 연결은 유지됩니다."},
      {"second beginStream", 0x03, true, 0x03, DeviceSessionRoleUpgradeFailure::invalidTransition,
       "현재 화면 연결을 유지했습니다. 이 상태에서는 스피커 역할만 추가할 수 있습니다."},
      {"display dropped", 0x03, false, 0x01, DeviceSessionRoleUpgradeFailure::invalidTransition,
       "현재 화면 연결을 유지했습니다. 이 상태에서는 스피커 역할만 추가할 수 있습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaAppHarness harness;
    harness.connectAndPair();
    const Uuid id = Uuid::random();
    const DeviceID receiver = harness.model->receiverID();
    harness.deliver(beginDeviceSession(id, receiver, c.firstRoles));
    const DeviceSessionRequest admitted = *harness.model->activeSessionRequest();
    harness.pairing->clearSent();

    // beginStream sends a request with its own id, while the other cases reuse the first id.
    if (c.secondIsBeginStream) {
      harness.beginStream();
    } else {
      harness.deliver(beginDeviceSession(id, receiver, c.secondRoles));
    }
    const auto answers = harness.pairing->sentOf<ControlMessage::DeviceSessionRoleUpgradeResult>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]._0.accepted);
    EXPECT_EQ(answers[0]._0.failure, c.failure);
    // The rejection echoes the roles of the second request; for the beginStream case these are
    // 0x03.
    EXPECT_EQ(answers[0]._0.request.roles, DeviceSessionRoles(c.secondRoles));
    EXPECT_EQ(harness.model->statusMessage(), c.status);
    // A refused upgrade leaves the admitted request and its video session unchanged.
    EXPECT_EQ(harness.model->activeSessionRequest(), admitted);
    EXPECT_EQ(harness.model->activeSessionRoles(), DeviceSessionRoles::display);
    EXPECT_EQ(harness.videoSessions.size(), 1u);
    EXPECT_TRUE(harness.model->hasVideoSession());
    EXPECT_TRUE(harness.pairing->closeNotices.empty());
  }
}

TEST(AppModelDeviceSession, RequestBeforeTheTrustCheckWaitsForIt) {
  MediaAppHarness harness;
  harness.connect();
  // Before pairing, the request is held: no roles, no reply and no video session.
  harness.beginStream();
  EXPECT_TRUE(harness.model->activeSessionRoles().isEmpty());
  EXPECT_FALSE(harness.model->activeSessionRequest().has_value());
  EXPECT_TRUE(harness.pairing->sent().empty());
  EXPECT_TRUE(harness.videoSessions.empty());

  // Pairing releases the held request: display is admitted and the descriptor is sent.
  harness.pair(harness.peer);
  EXPECT_EQ(harness.model->activeSessionRoles(), DeviceSessionRoles::display);
  EXPECT_EQ(harness.pairing->sentKindNames(), std::vector<std::string>{"receiverDescriptor"});
  EXPECT_EQ(harness.videoSessions.size(), 1u);
  EXPECT_EQ(harness.model->statusMessage(), "인증 완료 · 확장 화면 전용");
}

TEST(AppModelDeviceSession, HeldRequestsAreCheckedAgainstTheVerifiedHost) {
  MediaAppHarness harness;
  harness.connect();
  // Sent in the name of a device other than the one that then proves itself.
  harness.deliverFrom(DeviceID::random(), ControlMessage::BeginStream{harness.model->receiverID()});
  harness.pair(harness.peer);
  EXPECT_EQ(harness.model->statusMessage(), "인증된 호스트와 역할 요청의 신원이 다릅니다.");
  EXPECT_TRUE(harness.videoSessions.empty());
}

TEST(AppModelDeviceSession, HeldRequestGoesWithASessionThatFailsTheTrustCheck) {
  MediaAppHarness harness;
  // The host is trusted with one key, then comes back with another.
  harness.connectAndPair();
  harness.model->disconnectByUser();
  // Ends the first session and drains the executor, so the model has dealt with it before the next
  // connection.
  harness.pairing->onTerminated("closed");
  harness.runMain();

  harness.advertiser->onConnection(std::make_shared<media_app_test::FakeHostConnection>());
  harness.runMain();
  harness.beginStream();
  PairedPeer impostor = harness.peer;
  // Same device id with a different 32-byte key, so the trust check fails.
  impostor.signingPublicKey = Bytes(32, 0x99);
  harness.pair(impostor);
  EXPECT_FALSE(harness.model->hasPairingSession());
  EXPECT_EQ(harness.pairing->closeNotices.size(), 1u);
  EXPECT_TRUE(harness.videoSessions.empty());

  // The next session starts with nothing held.
  harness.advertiser->onConnection(std::make_shared<media_app_test::FakeHostConnection>());
  harness.runMain();
  harness.pair(harness.peer);
  EXPECT_TRUE(harness.model->activeSessionRoles().isEmpty());
  EXPECT_TRUE(harness.pairing->sent().empty());
  EXPECT_TRUE(harness.videoSessions.empty());
}

TEST(AppModelDeviceSession, OnlyAFewRequestsAreHeld) {
  MediaAppHarness harness;
  harness.connect();
  // Four early requests are held without complaint.
  for (std::size_t i = 0; i < 4; ++i) harness.beginStream();
  EXPECT_TRUE(harness.pairing->closeNotices.empty());
  harness.beginStream();
  // The fifth one closes the session with the invalid-role text.
  EXPECT_EQ(harness.pairing->closeNotices, std::vector<std::string>{"올바르지 않은 기기 역할 요청을 차단했습니다."});
}

}  // namespace
}  // namespace quorvex
