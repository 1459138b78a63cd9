// label: app-dispatch
// The video path of the receiver model: device-session admission, the video
// session with its token, stream configurations and the first frame, and the
// cursor channel, all driven through the host's control messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "app/media_app_test_support.h"
#include "core/protocol/protocol_validation_error.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using media_app_test::MediaAppHarness;

// Refusal text expected when a stream configuration does not match the current video session; the
// wrong-token, wrong-receiver and no-session cases below all end with it.
constexpr std::string_view foreignConfigurationText = "다른 영상 세션용 화면 설정을 차단했습니다.";

// The test below expects tokens starting 0x12, 0x34 to give stream 0x1234; `fill` changes the
// remaining fourteen bytes so two tokens can share a stream identifier yet differ.
Bytes tokenStartingWith(std::uint8_t first, std::uint8_t second, std::uint8_t fill) {
  Bytes token(16, fill);
  token[0] = first;
  token[1] = second;
  return token;
}

// What ended the session, as the user and the host see it.
void expectTornDown(const MediaAppHarness& harness, std::string_view reason) {
  // The same reason must show in the status and as the notice of the last close, and both the
  // pairing and the video session must be gone.
  EXPECT_EQ(harness.model->statusMessage(), reason);
  ASSERT_FALSE(harness.pairing->closeNotices.empty());
  EXPECT_EQ(harness.pairing->closeNotices.back(), reason);
  EXPECT_FALSE(harness.model->hasPairingSession());
  EXPECT_FALSE(harness.model->hasVideoSession());
}

// No close notice and no cancel: a refusal or error here was handled without ending the pairing.
void expectSessionContinues(const MediaAppHarness& harness) {
  EXPECT_TRUE(harness.pairing->closeNotices.empty());
  EXPECT_FALSE(harness.pairing->cancelled);
  EXPECT_TRUE(harness.model->hasPairingSession());
}

TEST(AppModelVideoSession, BeginStreamAdmitsTheDisplayRoleAndAnnouncesOneTokenOnBothChannels) {
  MediaAppHarness harness;
  harness.connectAndPair();
  // The host asks for display and audio; the lines below check that only display is admitted.
  harness.beginStream();

  const ReceiverAppModel& model = *harness.model;
  EXPECT_EQ(model.activeSessionRoles(), DeviceSessionRoles::display);
  ASSERT_TRUE(model.activeSessionRequest().has_value());
  EXPECT_EQ(model.activeSessionRequest()->roles, DeviceSessionRoles::displayAndAudio);
  EXPECT_EQ(model.statusMessage(), "인증 완료 · 확장 화면 전용");
  // Before the receivers report ports only the descriptor goes out; the ready messages wait for
  // announcePorts.
  EXPECT_EQ(harness.pairing->sentKindNames(), std::vector<std::string>{"receiverDescriptor"});
  ASSERT_EQ(harness.videoSessions.size(), 1u);
  ASSERT_EQ(harness.cursorReceivers.size(), 1u);
  EXPECT_EQ(harness.lastVideo().receiver->startCount, 1);
  EXPECT_EQ(harness.lastCursor().receiver->startCount, 1);
  // On an ordinary link both routes use the host connection's address with the automatic policy.
  const AppMediaRoute expectedRoute = AppNetworkRoute{ConnectionPolicy::automatic, "192.0.2.10"};
  EXPECT_EQ(harness.lastVideo().route, expectedRoute);
  EXPECT_EQ(harness.lastCursor().route, expectedRoute);

  // Cleared so the list below holds only what the port reports cause.
  harness.pairing->clearSent();
  harness.announcePorts(40000, 40001);
  const std::vector<ControlMessage> sent = harness.pairing->sent();
  // Announcing the ports sends the descriptor again, then video ready, then cursor ready, in that
  // order.
  ASSERT_EQ(harness.pairing->sentKindNames(),
            (std::vector<std::string>{"receiverDescriptor", "receiverReady", "cursorChannelReady"}));
  EXPECT_EQ(std::get<ControlMessage::ReceiverDescriptor>(sent[0].kind)._0, model.descriptor());
  const auto& ready = std::get<ControlMessage::ReceiverReady>(sent[1].kind);
  const auto& cursorReady = std::get<ControlMessage::CursorChannelReady>(sent[2].kind);
  EXPECT_EQ(ready.receiver, model.receiverID());
  EXPECT_EQ(ready.videoPort, 40000);
  EXPECT_EQ(ready.videoSessionToken.size(), VideoSessionToken::byteCount);
  EXPECT_EQ(cursorReady.receiver, model.receiverID());
  EXPECT_EQ(cursorReady.cursorPort, 40001);
  // One token is announced on both channels, and the video session's stream identifier is derived
  // from it.
  EXPECT_EQ(cursorReady.videoSessionToken, ready.videoSessionToken);
  EXPECT_EQ(harness.lastVideo().streamID, StreamIdentifier::streamID(ready.videoSessionToken));
}

TEST(AppModelVideoSession, ConfigurationThenFirstFrameConfirmsTheStream) {
  MediaAppHarness harness;
  harness.connectAndPair();
  const Bytes token = harness.startVideoSession();
  const StreamConfiguration configuration = harness.configuration(token);

  // A configuration alone does not start streaming: nothing is ready and nothing is confirmed
  // until a frame is shown.
  harness.deliver(ControlMessage::StreamConfiguration{configuration});
  const ReceiverAppModel& model = *harness.model;
  EXPECT_EQ(model.statusMessage(), "첫 화면 기다리는 중 · 320×320 · 60 Hz · H.264 호환 · SDR");
  EXPECT_EQ(model.streamMode(), configuration.displayMode);
  EXPECT_FALSE(model.isStreaming());
  EXPECT_TRUE(model.readySessionRoles().isEmpty());
  EXPECT_TRUE(harness.pairing->sentOf<ControlMessage::StreamConfigurationReady>().empty());

  // Seals and packetizes the fixture's key frame with sequence 1 and waits for the stream thread's
  // report to reach the main executor.
  ASSERT_TRUE(harness.showFirstFrame(token));
  const auto confirmations = harness.pairing->sentOf<ControlMessage::StreamConfigurationReady>();
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(confirmations[0].configurationID, configuration.configurationID);
  EXPECT_EQ(confirmations[0].receiver, model.receiverID());
  EXPECT_TRUE(model.isStreaming());
  // Display becomes ready only after the first frame is confirmed.
  EXPECT_EQ(model.readySessionRoles(), DeviceSessionRoles::display);
  EXPECT_EQ(model.statusMessage(), "첫 화면 확인 완료 · 터치와 창 이동을 준비하는 중입니다.");
  expectSessionContinues(harness);

  // A new configuration waits for its own first frame and is confirmed again;
  // the stream had already been shown, so the status goes back to waiting.
  const StreamConfiguration second = harness.configuration(token);
  harness.deliver(ControlMessage::StreamConfiguration{second});
  EXPECT_FALSE(model.isStreaming());
  EXPECT_TRUE(model.readySessionRoles().isEmpty());
  // The second first frame uses sequence 2 instead of repeating 1.
  ASSERT_TRUE(harness.showFirstFrame(token, 2));
  const auto again = harness.pairing->sentOf<ControlMessage::StreamConfigurationReady>();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].configurationID, second.configurationID);
  EXPECT_TRUE(model.isStreaming());
}

TEST(AppModelVideoSession, ConfigurationStatusNamesCodecAndColour) {
  struct Case {
    VideoCodec codec;
    VideoColorMode colorMode;
    std::int64_t refreshRate;
    std::string expected;
  };
  // Each case changes the codec or the refresh rate, and the expected status names them; colour
  // stays SDR in both.
  const std::vector<Case> cases{
      {VideoCodec::hevc, VideoColorMode::sdr, 60, "첫 화면 기다리는 중 · 320×320 · 60 Hz · HEVC · SDR"},
      {VideoCodec::h264, VideoColorMode::sdr, 30, "첫 화면 기다리는 중 · 320×320 · 30 Hz · H.264 호환 · SDR"},
  };
  for (const Case& c : cases) {
    MediaAppHarness harness;
    harness.connectAndPair();
    StreamConfiguration configuration = harness.configuration(harness.startVideoSession());
    configuration.codec = c.codec;
    configuration.colorMode = c.colorMode;
    configuration.displayMode.refreshRate = c.refreshRate;
    harness.deliver(ControlMessage::StreamConfiguration{configuration});
    EXPECT_EQ(harness.model->statusMessage(), c.expected);
  }
}

TEST(AppModelVideoSession, ForeignOrUnsafeConfigurationEndsTheSession) {
  struct Case {
    std::string name;
    bool beginStream;
    std::function<void(StreamConfiguration&, const MediaAppHarness&)> change;
    std::string expected;
  };
  // Prefix for refusals that fail validation; the validation error's description follows it.
  const std::string unsafe = "안전하지 않은 화면 설정을 차단했습니다: ";
  // A flipped bit in the last token byte or a random receiver counts as foreign, the same as a
  // configuration sent before any session; HDR10 with H.264 and a fifteen-byte token fail
  // validation instead.
  const std::vector<Case> cases{
      {"token off by one byte", true, [](StreamConfiguration& c, const MediaAppHarness&) { c.videoSessionToken[15] ^= 1; },
       std::string(foreignConfigurationText)},
      {"another receiver", true,
       [](StreamConfiguration& c, const MediaAppHarness&) { c.receiverID = DeviceID::random(); },
       std::string(foreignConfigurationText)},
      {"before any video session", false, [](StreamConfiguration&, const MediaAppHarness&) {},
       std::string(foreignConfigurationText)},
      {"HDR10 over H.264", true,
       [](StreamConfiguration& c, const MediaAppHarness&) { c.colorMode = VideoColorMode::hdr10; },
       unsafe + std::string(describe(ProtocolValidationError::unsupportedReceiverConfiguration))},
      {"short token", true, [](StreamConfiguration& c, const MediaAppHarness&) { c.videoSessionToken.pop_back(); },
       unsafe + std::string(describe(ProtocolValidationError::invalidVideoSessionToken))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaAppHarness harness;
    harness.connectAndPair();
    // Used only when no stream was begun, so it matches no session.
    Bytes token(16, 0x55);
    if (c.beginStream) token = harness.startVideoSession();
    StreamConfiguration configuration = harness.configuration(token);
    c.change(configuration, harness);
    harness.deliver(ControlMessage::StreamConfiguration{configuration});
    expectTornDown(harness, c.expected);
    // A refused configuration leaves no stream mode behind.
    EXPECT_FALSE(harness.model->streamMode().has_value());
  }
}

TEST(AppModelVideoSession, FirstFrameOfAnotherConfigurationChangesNothing) {
  MediaAppHarness harness;
  harness.connectAndPair();
  const Bytes token = harness.startVideoSession();
  harness.deliver(ControlMessage::StreamConfiguration{harness.configuration(token)});
  const std::string waiting = harness.model->statusMessage();

  // The session reports a configuration the model no longer waits for.
  harness.lastVideo().session->onFirstFrameEnqueued(Uuid::random());
  harness.runMain();
  EXPECT_FALSE(harness.model->isStreaming());
  EXPECT_EQ(harness.model->statusMessage(), waiting);
  // Neither the status nor streaming changes, and no confirmation goes to the host.
  EXPECT_TRUE(harness.pairing->sentOf<ControlMessage::StreamConfigurationReady>().empty());
}

TEST(AppModelVideoSession, ReceiveErrorEndsTheSessionButALateOneOfAnOldSessionDoesNot) {
  MediaAppHarness harness;
  harness.connectAndPair();
  harness.beginStream();
  // The status is a fixed prefix followed by the error's description.
  harness.lastVideo().receiver->onError(platform::NetworkError{platform::NetworkError::Kind::other, 0, "gone"});
  harness.runMain();
  expectTornDown(harness, "영상 수신 오류: gone");

  const std::string afterTeardown = harness.model->statusMessage();
  // The old receiver reports again after teardown; the model ignores it and the status stays as it
  // was.
  harness.lastVideo().receiver->onError(platform::NetworkError{platform::NetworkError::Kind::other, 0, "late"});
  harness.runMain();
  EXPECT_EQ(harness.model->statusMessage(), afterTeardown);
}

TEST(AppModelVideoSession, StartNeedsTheCurrentPairingOfARunningModel) {
  MediaAppHarness harness;
  harness.connectAndPair();
  const auto stranger = std::make_shared<media_app_test::FakePairingSession>();
  // This pairing session is not the model's own, so no video session is made and nothing is sent
  // on either pairing.
  harness.model->startVideoSession(harness.peer, stranger);
  harness.runMain();
  EXPECT_TRUE(harness.videoSessions.empty());
  EXPECT_FALSE(harness.model->hasVideoSession());
  EXPECT_TRUE(harness.pairing->sent().empty());
  EXPECT_TRUE(stranger->sent().empty());
}

TEST(AppModelVideoSession, MediaRoutesFollowTheLink) {
  {
    MediaAppHarness harness;
    // Over USB both media go through the tunnel, video on 51348 and cursor on 51351.
    harness.connectAndPair(LinkKind::usb);
    harness.beginStream();
    ASSERT_EQ(harness.videoSessions.size(), 1u);
    EXPECT_EQ(harness.lastVideo().route, AppMediaRoute(AppUsbTunnelRoute{51348}));
    EXPECT_EQ(harness.lastCursor().route, AppMediaRoute(AppUsbTunnelRoute{51351}));
  }
  {
    MediaAppHarness harness;
    harness.connect();
    // Swapped before pairing, so the paired host has no host-and-port address and the video routes
    // cannot be formed.
    harness.pairing->endpoint = platform::ServiceEndpoint{};
    harness.pair(harness.peer);
    harness.beginStream();
    expectTornDown(harness, "인증된 호스트의 네트워크 주소를 확인할 수 없습니다.");
  }
}

TEST(AppModelVideoSession, CursorStartFailureEndsTheSessionWithItsDescription) {
  MediaAppHarness harness;
  // Set before any receiver exists, so the first cursor receiver made throws from start().
  harness.nextCursorStartFailure = platform::NetworkError{platform::NetworkError::Kind::other, 0, "no port"};
  harness.connectAndPair();
  harness.beginStream();
  // The error's description alone becomes the reason, with no prefix.
  expectTornDown(harness, "no port");
  EXPECT_EQ(harness.lastCursor().receiver->stopCount, 1);
  // Both receivers were started by beginStream, and each is stopped exactly once on teardown.
  EXPECT_EQ(harness.lastVideo().receiver->stopCount, 1);
}

// Two video sessions under one pairing share the video key; their stream
// identifiers make the frame nonces differ, so none is issued twice.
TEST(AppModelVideoSession, StreamIdentifierIsNeverReusedWithinOnePairing) {
  MediaAppHarness harness;
  const Bytes first = tokenStartingWith(0x12, 0x34, 0x01);
  const Bytes sameStream = tokenStartingWith(0x12, 0x34, 0x02);
  const Bytes other = tokenStartingWith(0x56, 0x78, 0x03);
  // The first two tokens share stream 0x1234 and the third gives 0x5678.
  harness.scriptedTokens = {first, sameStream, other};
  harness.connectAndPair();
  harness.beginStream();
  ASSERT_EQ(harness.videoSessions.size(), 1u);
  EXPECT_EQ(harness.lastVideo().streamID, 0x1234);

  // The second session skips `sameStream`, whose identifier this pairing already used, and takes
  // `other`; the empty queue shows `sameStream` was consumed and not saved.
  harness.model->startVideoSession(harness.peer, harness.pairing);
  ASSERT_EQ(harness.videoSessions.size(), 2u);
  EXPECT_EQ(harness.lastVideo().streamID, 0x5678);
  // Replacing the session stops the old receiver.
  EXPECT_GE(harness.videoSessions[0].receiver->stopCount, 1);
  EXPECT_TRUE(harness.scriptedTokens.empty());

  // The old session's late reports find it replaced.
  harness.pairing->clearSent();
  // The replaced receivers report their ports late; nothing is sent for them.
  harness.videoSessions[0].receiver->onReady(40000);
  harness.cursorReceivers[0].receiver->onReady(40001);
  harness.runMain();
  EXPECT_TRUE(harness.pairing->sent().empty());
  harness.announcePorts(40002, 40003);
  EXPECT_EQ(harness.currentToken(), other);
  EXPECT_EQ(harness.pairing->sentOf<ControlMessage::CursorChannelReady>().back().videoSessionToken, other);

  // A new pairing has a new video key: the identifier may come again.
  harness.model->disconnectByUser();
  harness.pairing->onTerminated("closed");
  harness.runMain();
  harness.scriptedTokens = {sameStream};
  harness.advertiser->onConnection(std::make_shared<media_app_test::FakeHostConnection>());
  harness.runMain();
  harness.pair(harness.peer);
  harness.beginStream();
  ASSERT_EQ(harness.videoSessions.size(), 3u);
  EXPECT_EQ(harness.lastVideo().streamID, 0x1234);
}

TEST(AppModelCursorChannel, OverlayConfigurationIsAcceptedOnlyForTheCurrentVideoSession) {
  const std::string unsafe = "안전하지 않은 커서 좌표 설정을 차단했습니다.";
  const std::string foreign = "다른 영상 세션용 커서 설정을 차단했습니다.";
  struct Case {
    std::string name;
    bool beginStream;
    std::function<void(CursorOverlayConfiguration&)> change;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases{
      {"valid", true, [](CursorOverlayConfiguration&) {}, std::nullopt},
      {"width 0", true, [](CursorOverlayConfiguration& c) { c.sourceWidth = 0; }, unsafe},
      {"width 8193", true, [](CursorOverlayConfiguration& c) { c.sourceWidth = 8193; }, unsafe},
      {"height not finite", true,
       [](CursorOverlayConfiguration& c) { c.sourceHeight = std::numeric_limits<double>::infinity(); }, unsafe},
      {"another receiver", true, [](CursorOverlayConfiguration& c) { c.receiverID = DeviceID::random(); }, unsafe},
      {"older token", true, [](CursorOverlayConfiguration& c) { c.videoSessionToken[0] ^= 0x80; }, foreign},
      {"no video session", false, [](CursorOverlayConfiguration&) {}, foreign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaAppHarness harness;
    harness.connectAndPair();
    // Used only in the no-session case, so it matches no video session.
    Bytes token(16, 0x44);
    if (c.beginStream) token = harness.startVideoSession();
    // Width 1920, height 1080 and true are the accepted baseline that each case then changes.
    CursorOverlayConfiguration overlay{harness.model->receiverID(), token, 1920, 1080, true};
    c.change(overlay);
    harness.deliver(ControlMessage::CursorOverlayConfiguration{overlay});
    // Unlike stream configurations, a wrong receiver here is refused as unsafe, not as foreign.
    if (c.refusal) {
      expectTornDown(harness, *c.refusal);
      EXPECT_FALSE(harness.model->cursorOverlayConfiguration().has_value());
    } else {
      expectSessionContinues(harness);
      EXPECT_EQ(harness.model->cursorOverlayConfiguration(), overlay);
      // An accepted overlay is kept by the model and not echoed back to the host.
      EXPECT_TRUE(harness.pairing->sentOf<ControlMessage::CursorOverlayConfiguration>().empty());
    }
  }
}

TEST(AppModelCursorChannel, ReceiverErrorHidesTheOverlayAndKeepsThePicture) {
  MediaAppHarness harness;
  harness.startStreaming();
  const Bytes token = harness.currentToken();
  harness.deliver(ControlMessage::CursorOverlayConfiguration{
      CursorOverlayConfiguration{harness.model->receiverID(), token, 1920, 1080, true}});
  ASSERT_TRUE(harness.model->cursorOverlayConfiguration().has_value());

  // A cursor error only hides the overlay: streaming goes on and the cursor receiver is neither
  // stopped nor dropped.
  harness.lastCursor().receiver->onError(platform::NetworkError{platform::NetworkError::Kind::other, 0, "lost"});
  harness.runMain();
  EXPECT_FALSE(harness.model->cursorOverlayConfiguration().has_value());
  EXPECT_EQ(harness.model->statusMessage(), "커서 전용 통로 오류 · 화면은 유지됨: lost");
  EXPECT_TRUE(harness.model->isStreaming());
  EXPECT_TRUE(harness.model->hasVideoSession());
  EXPECT_TRUE(harness.model->hasCursorReceiver());
  EXPECT_EQ(harness.lastCursor().receiver->stopCount, 0);
  expectSessionContinues(harness);
}

TEST(AppModelCursorChannel, PacketsGoStraightIntoTheStore) {
  MediaAppHarness harness;
  harness.connectAndPair();
  harness.beginStream();
  CursorPacket packet;
  packet.sequence = 7;
  // Called on the test thread with no runMain afterwards, so the store must already hold the
  // packet when the call returns.
  harness.lastCursor().receiver->onPacket(packet, 12.5);
  const auto snapshot = harness.model->cursorPacketStore()->latestSnapshot();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->packet.sequence, 7u);
  // The receive time passed with the packet is stored unchanged.
  EXPECT_EQ(snapshot->receivedAt, 12.5);
}

}  // namespace
}  // namespace quorvex
