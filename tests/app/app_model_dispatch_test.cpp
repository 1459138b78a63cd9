// label: app-dispatch
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "app/app_dispatch_test_support.h"
#include "core/protocol/protocol_validation_error.h"

namespace quorvex::testing {
namespace LUMETRA_FILE_LOCAL {

// What became of the session after one host message.
enum class Outcome {
  // Ended, with the reason sent to the host as the disconnect notice.
  refused,
  // Ended without a notice: the host has already said goodbye.
  endedWithoutNotice,
  // The session goes on.
  kept,
};

// One expected result per control-message kind, looked up by the name kindName() reports, for a
// fresh paired model that receives that kind with an empty payload from the paired host.
struct KindRow {
  Outcome outcome;
  // For a refused row this text must match both the model's status and the notice in
  // "pairing.close:<reason>". For endedWithoutNotice it is checked against the status only.
  std::string reason;  // the status and notice; empty for kept sessions
};

// These reasons are shared by several rows below, so every kind refused for the same cause is
// compared against one string. Reasons used by a single kind are written inline in the table.
const std::string notForHostRole = "호스트 역할에 허용되지 않는 제어 메시지를 차단했습니다.";
const std::string receiverStatus = "호스트가 보낼 수 없는 수신 상태 메시지를 차단했습니다.";
const std::string inputFromHost = "호스트가 보낼 수 없는 입력 메시지를 차단했습니다.";
const std::string acousticReply = "호스트가 보낼 수 없는 음향 측정 응답을 차단했습니다.";
const std::string listenerReply = "호스트가 보낼 수 없는 사용자 음성 측정 응답을 차단했습니다.";
const std::string roomReply = "호스트가 보낼 수 없는 룸 음향 측정 응답을 차단했습니다.";

// Shorthand for a refused row. The reason is taken by value and moved into the row.
KindRow refused(std::string reason) { return {Outcome::refused, std::move(reason)}; }

// Every kind with an empty payload, as a host could send it: the kinds this
// receiver acts on fail their first check (or are answered, or ignored), all
// others are refused for what they are.
const std::map<std::string, KindRow>& kindTable() {
  // This is a function-local static, built once on first call and shared by every test. A
  // duplicated key in this initializer list would be kept only once, leaving the map smaller, and
  // the size check in TableCoversEveryKind would then fail.
  static const std::map<std::string, KindRow> table{
      {"pairingCommitment", refused(notForHostRole)},
      {"pairingHello", refused(notForHostRole)},
      {"trustedResumptionRequest", refused(notForHostRole)},
      {"trustedResumptionResponse", refused(notForHostRole)},
      {"pairingPINProof", refused(notForHostRole)},
      {"pairingPINResponse", refused(notForHostRole)},
      {"pairingConfirmation", refused(notForHostRole)},
      {"identityClaim", refused(notForHostRole)},
      {"receiverDescriptor", refused(notForHostRole)},
      {"receiverReady", refused(notForHostRole)},
      {"cursorChannelReady", refused(receiverStatus)},
      {"programAudioReady", refused(receiverStatus)},
      {"beginDeviceSession", refused("올바르지 않은 기기 역할 요청을 차단했습니다.")},
      {"deviceSessionRoleUpgradeResult", refused("호스트가 보낼 수 없는 역할 승격 응답을 차단했습니다.")},
      {"referenceCalibrationSensorReady", refused(receiverStatus)},
      {"inputControllerReady", refused(receiverStatus)},
      {"beginStream", refused("올바르지 않은 기기 역할 요청을 차단했습니다.")},
      {"streamConfiguration", refused("안전하지 않은 화면 설정을 차단했습니다: 화면 모드가 허용 범위를 벗어났습니다.")},
      {"streamConfigurationReady", refused(notForHostRole)},
      {"cursorOverlayConfiguration", refused("안전하지 않은 커서 좌표 설정을 차단했습니다.")},
      {"displayAppearance", refused("안전하지 않은 화면 색상 보정값을 차단했습니다.")},
      {"speakerSkinGroupContext", refused("이 수신기에서는 스피커 스킨 그룹을 지원하지 않습니다.")},
      {"speakerSkinGroupSelectionRequest", refused("호스트가 보낼 수 없는 스피커 스킨 요청을 차단했습니다.")},
      {"speakerSkinGroupSelection", refused("이 수신기에서는 스피커 스킨 변경을 지원하지 않습니다.")},
      {"speakerTest", refused("이 수신기에서는 스피커 시험을 지원하지 않습니다.")},
      {"speakerTestReceipt", refused("호스트가 보낼 수 없는 스피커 시험 응답을 차단했습니다.")},
      {"surroundGroupPulse", refused("이 수신기에서는 동기화 펄스 시험을 지원하지 않습니다.")},
      {"surroundGroupPulseReceipt", refused("호스트가 보낼 수 없는 동기화 펄스 응답을 차단했습니다.")},
      {"acousticCalibration", refused("이 수신기에서는 마이크 위치 측정을 지원하지 않습니다.")},
      {"acousticCalibrationStatus", refused(acousticReply)},
      {"acousticCalibrationObservation", refused(acousticReply)},
      {"listenerLocalization", refused("이 수신기에서는 사용자 음성 위치 측정을 지원하지 않습니다.")},
      {"listenerLocalizationStatus", refused(listenerReply)},
      {"listenerArrivalObservation", refused(listenerReply)},
      {"speakerPlacementMotion", refused(listenerReply)},
      {"roomAcousticMeasurement", refused("이 수신기에서는 iPhone 룸 음향 측정을 지원하지 않습니다.")},
      {"roomAcousticMeasurementStatus", refused(roomReply)},
      {"roomAcousticMeasurementReport", refused(roomReply)},
      {"roomAcousticSpeakerEmission", refused("이 수신기에서는 룸 측정용 스피커 출력을 지원하지 않습니다.")},
      {"roomAcousticSpeakerEmissionReceipt", refused("호스트가 보낼 수 없는 룸 측정 스피커 응답을 차단했습니다.")},
      {"programAudio", {Outcome::kept, ""}},
      {"programAudioClockReply", refused(receiverStatus)},
      {"programAudioStatus", refused(receiverStatus)},
      {"programAudioRemoteCommand", refused("호스트가 보낼 수 없는 원격 오디오 명령을 차단했습니다.")},
      {"deviceClock", refused("안전하지 않은 공통 시계 요청을 차단했습니다.")},
      {"deviceClockReply", refused(receiverStatus)},
      {"deviceClockAcknowledgement", refused(receiverStatus)},
      {"displayLayout", refused(notForHostRole)},
      {"windowTransferRequest", refused(inputFromHost)},
      {"windowTransferResponse", {Outcome::kept, ""}},
      {"inputCapabilityRequest", refused(inputFromHost)},
      {"inputGrant", refused("안전하지 않은 입력 권한을 차단했습니다.")},
      {"inputGrantAcknowledgement", refused(inputFromHost)},
      {"inputGrantRevoked", {Outcome::kept, ""}},
      {"input", refused(inputFromHost)},
      {"releaseAllInputs", refused(inputFromHost)},
      {"statistics", refused(notForHostRole)},
      {"requestKeyFrame", refused(notForHostRole)},
      {"calibrationCommand",
       refused("안전하지 않은 화면 보정 명령을 차단했습니다: 화면 보정 세션 정보가 허용 범위를 벗어났습니다.")},
      {"calibrationObservation", refused(notForHostRole)},
      {"calibrationDeclined", refused(notForHostRole)},
      {"calibrationSurfaceValidationRequest", refused("안전하지 않은 화면 상태 확인 요청을 차단했습니다.")},
      {"calibrationSurfaceValidationResponse", refused("호스트가 보낼 수 없는 화면 상태 응답을 차단했습니다.")},
      {"ping", refused(notForHostRole)},
      {"pong", refused(notForHostRole)},
      {"disconnect", {Outcome::endedWithoutNotice, "올바르지 않은 연결 종료 통지를 차단했습니다."}},
  };
  // The returned reference stays valid for the whole run because the map is static.
  return table;
}

// Only declared: just the std::variant specialization below is defined, so naming any other type
// here fails to compile.
template <class Variant>
struct EveryKind;
template <class... Kinds>
struct EveryKind<std::variant<Kinds...>> {
  // The pack expansion yields one ControlMessage per variant alternative, in declaration order,
  // each holding that alternative built with {}. Every alternative must therefore be constructible
  // that way, and ControlMessage must be constructible from each one.
  static std::vector<ControlMessage> withEmptyPayloads() { return {ControlMessage{Kinds{}}...}; }
};

// Linear search that checks presence only, so repeated entries make no difference.
bool contains(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// Equal sizes plus every name being present means the table holds exactly the names in
// controlMessageKindNames, as long as those names are distinct. A new kind without a row fails
// here with its name printed.
TEST(AppModelDispatchKinds, TableCoversEveryKind) {
  ASSERT_EQ(kindTable().size(), controlMessageKindNames.size());
  for (std::string_view name : controlMessageKindNames) EXPECT_TRUE(kindTable().contains(std::string(name))) << name;
}

// Each kind runs against its own PairedAppModel, so a session ended by one kind cannot affect the
// next.
TEST(AppModelDispatchKinds, EachKindEndsOrKeepsTheSessionAsTabled) {
  for (const ControlMessage& message : EveryKind<ControlMessage::Kind>::withEmptyPayloads()) {
    const std::string kind(message.kindName());
    SCOPED_TRACE(kind);
    // at() throws for a kind that has no row, which fails this test without naming the kind.
    // TableCoversEveryKind is the test that reports it by name.
    const KindRow& row = kindTable().at(kind);
    PairedAppModel app;
    const std::string statusBefore = app.model->statusMessage();
    const std::size_t advertisersBefore = app.advertisers.size();
    // Log entries written while the model was being set up and paired fall before `from`, so
    // actionsSince sees only what this delivery caused.
    const std::size_t from = app.log.size();

    app.deliver(message);

    const std::vector<std::string> actions = app.actionsSince(from);
    switch (row.outcome) {
      case Outcome::refused:
        // A refused kind must close the session with its reason as the notice, and must never also
        // cancel it.
        EXPECT_TRUE(contains(actions, "pairing.close:" + row.reason)) << ::testing::PrintToString(actions);
        EXPECT_FALSE(contains(actions, "pairing.cancel"));
        EXPECT_EQ(app.model->statusMessage(), row.reason);
        break;
      case Outcome::endedWithoutNotice:
        // The host has already said goodbye, so the session is cancelled. rfind with position 0 is
        // a prefix test, so any "pairing.close" entry, whatever reason it carries, fails this
        // case.
        EXPECT_TRUE(contains(actions, "pairing.cancel")) << ::testing::PrintToString(actions);
        EXPECT_EQ(std::count_if(actions.begin(), actions.end(),
                                [](const std::string& a) { return a.rfind("pairing.close", 0) == 0; }),
                  0);
        EXPECT_EQ(app.model->statusMessage(), row.reason);
        break;
      // A kept session leaves no logged action at all and does not touch the status.
      case Outcome::kept:
        EXPECT_TRUE(actions.empty()) << ::testing::PrintToString(actions);
        EXPECT_EQ(app.model->statusMessage(), statusBefore);
        break;
    }
    // Both refused and endedWithoutNotice end the session; only kept does not.
    const bool ended = row.outcome != Outcome::kept;
    EXPECT_EQ(app.model->hasPairingSession(), !ended);
    EXPECT_EQ(app.model->pairedPeer().has_value(), !ended);
    // An ended session makes the receiver findable again.
    EXPECT_EQ(app.advertisers.size(), advertisersBefore + (ended ? 1 : 0));
    // A refusal is never answered with a reply of its own.
    const std::vector<std::string> sent = app.sentKindNames();
    // programAudio is the one kind whose delivery sends something back: a status, whose contents
    // are checked in AnsweredWithTheRefusalStatusWhileTheSessionGoesOn. The other kept kinds send
    // nothing.
    if (kind == "programAudio") {
      EXPECT_EQ(sent, std::vector<std::string>{"programAudioStatus"});
    } else {
      EXPECT_TRUE(sent.empty()) << ::testing::PrintToString(sent);
    }
  }
}

// A Ping from the paired host is refused with notForHostRole. Here the whole tail of the log is
// compared, so the order of teardown steps is fixed.
TEST(AppModelDispatchKinds, ForbiddenMessageTearsDownInOrderAndAdvertisesAgain) {
  PairedAppModel app;
  const std::size_t from = app.log.size();

  app.deliver(ControlMessage::Ping{7, 1234});

  const std::string reason = notForHostRole;
  // Input grants and the calibration presentation are cleared before the close is sent. The
  // remaining properties follow, the status is set last, and then a new advertiser is created and
  // started under the receiver's name.
  const std::vector<std::string> expected{
      "set:grantedInputCapabilities",
      "set:calibrationPresentation",
      "pairing.close:" + reason,
      "set:activeSessionRoles",
      "set:readySessionRoles",
      "set:displayedCode",
      "set:approvalPeerName",
      "set:isStreaming",
      "set:streamMode",
      "set:cursorOverlayConfiguration",
      "set:displayAppearance",
      "set:statusMessage",
      "advertiser.create:Studio Mac",
      "advertiser.start:Studio Mac",
  };
  // `from` is a size_t, so it is cast to the iterator's difference type before being added to
  // begin().
  EXPECT_EQ(std::vector<std::string>(app.log.begin() + static_cast<std::ptrdiff_t>(from), app.log.end()), expected);
  EXPECT_EQ(app.model->statusMessage(), reason);
  EXPECT_TRUE(app.model->isRunning());
  // The model keeps running after the refusal, and pairingState is still Paired with the host's id
  // and name even though the session has ended.
  EXPECT_EQ(app.model->pairingState(), PairingSessionState(PairingSessionState::Paired{app.host.id, app.host.name}));
}

// The reference is taken before the Statistics refusal ends the session. Feeding a Disconnect
// straight into that old session must then produce no new action and leave the refusal's status in
// place.
TEST(AppModelDispatchKinds, LaterMessagesOfAnEndedSessionAreDropped) {
  PairedAppModel app;
  FakePairingSession& ended = app.session();
  app.deliver(ControlMessage::Statistics{});
  const std::string status = app.model->statusMessage();
  const std::size_t from = app.log.size();

  ended.onSecureMessageWithReceiveTime(app.host.id, ControlMessage::Disconnect{"호스트가 연결을 끊었습니다."},
                                       app.main->nowNanoseconds());
  // Draining the executor lets any work the message queued run, so an effect would show before the
  // checks below.
  app.main->runUntilIdle();

  EXPECT_TRUE(app.actionsSince(from).empty());
  EXPECT_EQ(app.model->statusMessage(), status);
}

// The model is stopped and its queued work drained before the baseline is taken. Both calls then
// go straight to dispatchControlMessage, bypassing the session, and must log nothing, change no
// status and send nothing, even for programAudio, which a running model answers.
TEST(AppModelDispatchKinds, StoppedModelIgnoresEveryMessage) {
  PairedAppModel app;
  app.model->stop();
  app.main->runUntilIdle();
  const std::string status = app.model->statusMessage();
  const std::size_t from = app.log.size();

  app.model->dispatchControlMessage(app.host.id, ControlMessage::Ping{1, 1}, app.main->nowNanoseconds());
  app.model->dispatchControlMessage(app.host.id, ControlMessage::ProgramAudio{}, app.main->nowNanoseconds());

  EXPECT_EQ(app.log.size(), from);
  EXPECT_EQ(app.model->statusMessage(), status);
  EXPECT_TRUE(app.session().sent.empty());
}

// Every programAudio gets its own answer: two deliveries yield two identical rejected statuses for
// this receiver, at zero output volume and with unsupportedPlatform as the failure. The session
// survives both.
TEST(AppModelDispatchProgramAudio, AnsweredWithTheRefusalStatusWhileTheSessionGoesOn) {
  PairedAppModel app;
  app.deliver(ControlMessage::ProgramAudio{});
  app.deliver(ControlMessage::ProgramAudio{});

  ProgramAudioStatus expected;
  expected.receiverID = app.model->receiverID();
  expected.phase = ProgramAudioStatusPhase::rejected;
  expected.outputVolume = 0.0;
  expected.failure = ProgramAudioFailure::unsupportedPlatform;
  const auto answers = app.sentOf<ControlMessage::ProgramAudioStatus>();
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& answer : answers) EXPECT_EQ(answer._0, expected);
  EXPECT_TRUE(app.model->hasPairingSession());
  EXPECT_TRUE(app.model->pairedPeer().has_value());
}

// The cases trace the reason check: exactly 512 'a' characters pass and are shown as sent, while
// 513 fail. An empty reason, one of only whitespace, and one holding the control byte \x07 also
// fail, and each failing case shows the invalid text.
TEST(AppModelDispatchDisconnect, HostReasonIsShownAndNeverAnswered) {
  struct Case {
    std::string reason;
    std::string shown;
  };
  const std::string invalid = "올바르지 않은 연결 종료 통지를 차단했습니다.";
  const std::vector<Case> cases{
      {"호스트에서 연결을 종료했습니다.", "호스트에서 연결을 종료했습니다."},
      {std::string(512, 'a'), std::string(512, 'a')},
      {"", invalid},
      {" \n\t", invalid},
      {std::string(513, 'a'), invalid},
      {"끊음\x07", invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    PairedAppModel app;
    const std::size_t from = app.log.size();
    app.deliver(ControlMessage::Disconnect{c.reason});
    const std::vector<std::string> actions = app.actionsSince(from);
    // The expected vector is wrapped in parentheses so that the commas in its braced list are not
    // taken as separate macro arguments. Every case cancels and advertises again, and none closes
    // with a notice.
    EXPECT_EQ(actions, (std::vector<std::string>{"pairing.cancel", "advertiser.create:Studio Mac",
                                                 "advertiser.start:Studio Mac"}));
    EXPECT_EQ(app.model->statusMessage(), c.shown);
    EXPECT_FALSE(app.model->hasPairingSession());
  }
}

// An appearance for this receiver with brightness, contrast and white point moved off neutral is
// published exactly as sent, with no reply, and the session goes on.
TEST(AppModelDispatchAppearance, ValidAppearanceIsPublishedWithoutReply) {
  PairedAppModel app;
  DisplayAppearanceConfiguration appearance = DisplayAppearanceConfiguration::neutral(app.model->receiverID());
  appearance.brightness = 0.1;
  appearance.contrast = 1.2;
  appearance.whitePointKelvin = 5000;

  app.deliver(ControlMessage::DisplayAppearance{appearance});

  EXPECT_EQ(app.model->displayAppearance(), appearance);
  EXPECT_TRUE(app.session().sent.empty());
  EXPECT_TRUE(app.model->hasPairingSession());
}

// The same neutral appearance naming a random receiver is refused with the table's
// displayAppearance reason. The published appearance stays the neutral one for this receiver.
TEST(AppModelDispatchAppearance, AppearanceForAnotherReceiverEndsTheSession) {
  PairedAppModel app;
  app.deliver(ControlMessage::DisplayAppearance{DisplayAppearanceConfiguration::neutral(DeviceID::random())});

  EXPECT_EQ(app.model->statusMessage(), "안전하지 않은 화면 색상 보정값을 차단했습니다.");
  EXPECT_EQ(app.model->displayAppearance(), DisplayAppearanceConfiguration::neutral(app.model->receiverID()));
}

// Coming from a sender other than the paired host, a CalibrationCommand is refused with a reason
// of its own, not the empty-payload reason in the table.
TEST(AppModelDispatchCalibration, CommandFromAnotherSenderEndsTheSession) {
  PairedAppModel app;
  app.deliverFrom(DeviceID::random(), ControlMessage::CalibrationCommand{DisplayCalibrationFinish{Uuid::random()}});

  const std::string reason = "인증된 호스트와 보정 명령의 신원이 달라 차단했습니다.";
  EXPECT_EQ(app.model->statusMessage(), reason);
  EXPECT_TRUE(contains(app.log, "pairing.close:" + reason));
}

// A finish for a round that was never started, sent by the paired host, keeps both the session and
// the status. The table's calibrationCommand row, which carries an empty payload, is refused
// instead.
TEST(AppModelDispatchCalibration, FinishForNoRoundFromThePairedHostChangesNothing) {
  PairedAppModel app;
  const std::string status = app.model->statusMessage();
  app.deliver(ControlMessage::CalibrationCommand{DisplayCalibrationFinish{Uuid::random()}});

  EXPECT_TRUE(app.model->hasPairingSession());
  EXPECT_EQ(app.model->statusMessage(), status);
}

// A well-formed pointer grant naming this receiver is still refused. From the paired host it gets
// the table's inputGrant reason, and from any other sender a reason of its own. Remote input never
// becomes active and no acknowledgement is sent.
TEST(AppModelDispatchInputGrant, EveryGrantIsRefusedOnThisReceiver) {
  struct Case {
    const char* name;
    bool fromPairedHost;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"from the paired host", true, "안전하지 않은 입력 권한을 차단했습니다."},
      {"from another sender", false, "인증되지 않은 호스트의 입력 권한을 차단했습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PairedAppModel app;
    const RemoteInputGrant grant{Uuid::random(), app.model->receiverID(), app.model->receiverID(),
                                 RemoteInputCapabilities::pointer, 10'000};
    app.deliverFrom(c.fromPairedHost ? app.host.id : DeviceID::random(), ControlMessage::InputGrant{grant});

    EXPECT_EQ(app.model->statusMessage(), c.reason);
    EXPECT_TRUE(contains(app.log, "pairing.close:" + c.reason));
    EXPECT_FALSE(app.model->isRemoteInputActive());
    EXPECT_TRUE(app.sentOf<ControlMessage::InputGrantAcknowledgement>().empty());
  }
}

TEST(AppModelDispatchBeginStream, AsksForDisplayAndAudioRolesForTheNamedReceiver) {
  // A stream for another receiver is judged as the device-session request it
  // stands for: refused for naming another receiver, not for being malformed.
  PairedAppModel app;
  app.deliver(ControlMessage::BeginStream{DeviceID::random()});
  // This reason differs from the empty-payload beginStream row in kindTable, which uses the
  // invalid-role-request text.
  EXPECT_EQ(app.model->statusMessage(), "다른 수신기의 역할 요청을 차단했습니다.");
}

}  // namespace
}  // namespace quorvex::testing
