// label: app-dispatch
// The receiver's part in display-calibration rounds: markers as a display,
// a declined round as the camera, finish, cancel and the surface check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/media_app_test_support.h"
#include "core/protocol/protocol_validation_error.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using media_app_test::MediaAppHarness;

constexpr std::string_view markersText = "다른 기기의 카메라가 읽을 화면 위치 마커를 표시합니다.";
constexpr std::string_view finishedText = "화면 위치 측정이 완료되었습니다. 호스트에서 배치 제안을 확인하세요.";
constexpr std::string_view cancelledText = "화면 위치 측정이 취소되었습니다.";

// A session in which this receiver and one other display take part; the
// cameras are the displays named in `cameras`.
DisplayCalibrationSession sessionWith(const DeviceID& receiver, const DeviceID& otherDisplay,
                                      std::vector<DeviceID> cameras) {
  // The displays are always the receiver and otherDisplay, and each call makes a new session id.
  return DisplayCalibrationSession{Uuid::random(), std::move(cameras), {receiver, otherDisplay},
                                   DisplayCalibrationCameraPolicy::participatingDisplays};
}

ControlMessage command(DisplayCalibrationCommand value) { return ControlMessage::CalibrationCommand{std::move(value)}; }

class AppModelCalibration : public ::testing::Test {
 protected:
  // Every fixture test starts out streaming, because a round while not streaming ends the session.
  void SetUp() override { harness.startStreaming(); }

  const DeviceID& receiver() const { return harness.model->receiverID(); }

  // A round photographed by the other display's camera.
  DisplayCalibrationBeginRound roundAsDisplay() const {
    // The other display is the camera, so this receiver only shows markers.
    return DisplayCalibrationBeginRound{sessionWith(receiver(), otherDisplay, {otherDisplay}), Uuid::random(),
                                        otherDisplay};
  }

  CalibrationSurfaceValidation surfaceCheck(const Uuid& sessionID) const {
    // Dereferences streamMode, so it needs an active stream; it echoes the current mode and
    // capabilities.
    return CalibrationSurfaceValidation{sessionID, Uuid::random(), receiver(), *harness.model->streamMode(),
                                        harness.model->descriptor().capabilities};
  }
  std::vector<bool> surfaceAnswers() const {
    std::vector<bool> answers;
    for (const auto& response : harness.pairing->sentOf<ControlMessage::CalibrationSurfaceValidationResponse>()) {
      // Collects the accepted flags in send order.
      answers.push_back(response.accepted);
    }
    return answers;
  }

  MediaAppHarness harness;
  // Fixed for each fixture, so repeated roundAsDisplay calls share the other display but get new
  // sessions.
  const DeviceID otherDisplay = DeviceID::random();
};

TEST_F(AppModelCalibration, RoundAsADisplayShowsMarkers) {
  const DisplayCalibrationBeginRound round = roundAsDisplay();
  harness.deliver(command(round));
  const ReceiverCalibrationPresentation expected{
      round.session.id, round.roundID, otherDisplay, false, ReceiverCalibrationPhase::showingMarkers, 0, std::nullopt};
  EXPECT_EQ(harness.model->calibrationPresentation(), expected);
  EXPECT_EQ(harness.model->statusMessage(), markersText);
  EXPECT_TRUE(harness.pairing->sentOf<ControlMessage::CalibrationDeclined>().empty());
  EXPECT_TRUE(harness.pairing->closeNotices.empty());
}

TEST_F(AppModelCalibration, RoundAsTheCameraIsDeclined) {
  const std::string before = harness.model->statusMessage();
  // The receiver is listed as a camera and is named as the round's camera, so it declines with
  // that round's ids.
  const DisplayCalibrationBeginRound round{sessionWith(receiver(), otherDisplay, {receiver(), otherDisplay}),
                                           Uuid::random(), receiver()};
  harness.deliver(command(round));
  const auto declined = harness.pairing->sentOf<ControlMessage::CalibrationDeclined>();
  ASSERT_EQ(declined.size(), 1u);
  EXPECT_EQ(declined[0].sessionID, round.session.id);
  EXPECT_EQ(declined[0].roundID, round.roundID);
  EXPECT_EQ(declined[0].cameraID, receiver());
  EXPECT_FALSE(harness.model->calibrationPresentation().has_value());
  EXPECT_EQ(harness.model->statusMessage(), before);
  EXPECT_TRUE(harness.pairing->closeNotices.empty());

  // Nothing is left for the camera screens to decline.
  harness.model->declineCameraCalibration();
  EXPECT_EQ(harness.pairing->sentOf<ControlMessage::CalibrationDeclined>().size(), 1u);
}

TEST_F(AppModelCalibration, RoundsTheReceiverTakesNoPartInAreRefused) {
  struct Case {
    std::string name;
    std::function<DisplayCalibrationBeginRound(const DeviceID& receiver, const DeviceID& other)> make;
  };
  const DeviceID third = DeviceID::random();
  const std::vector<Case> cases{
      {"not among the displays",
       [third](const DeviceID&, const DeviceID& other) {
         return DisplayCalibrationBeginRound{
             DisplayCalibrationSession{Uuid::random(), {other}, {other, third},
                                       DisplayCalibrationCameraPolicy::participatingDisplays},
             Uuid::random(), other};
       }},
      {"dedicated camera that is this receiver",
       [third](const DeviceID& receiver, const DeviceID& other) {
         return DisplayCalibrationBeginRound{
             DisplayCalibrationSession{Uuid::random(), {receiver}, {other, third},
                                       DisplayCalibrationCameraPolicy::dedicatedExternalReference},
             Uuid::random(), receiver};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaAppHarness local;
    local.startStreaming();
    local.deliver(command(c.make(local.model->receiverID(), otherDisplay)));
    // The notice is the fixed prefix followed by describe(invalidCalibrationCommand).
    const std::string expected = "안전하지 않은 화면 보정 명령을 차단했습니다: " +
                                 std::string(describe(ProtocolValidationError::invalidCalibrationCommand));
    EXPECT_EQ(local.pairing->closeNotices, std::vector<std::string>{expected});
    EXPECT_FALSE(local.model->calibrationPresentation().has_value());
  }
}

TEST(AppModelCalibrationWithoutStream, RoundWhileNotStreamingEndsTheSession) {
  MediaAppHarness harness;
  harness.connectAndPair();
  // Pairing plus beginStream without startStreaming: the round is refused as invalid and the
  // session ends.
  harness.beginStream();
  const DeviceID other = DeviceID::random();
  harness.deliver(command(DisplayCalibrationBeginRound{
      sessionWith(harness.model->receiverID(), other, {other}), Uuid::random(), other}));
  EXPECT_EQ(harness.model->statusMessage(), "안전하지 않은 화면 보정 명령을 차단했습니다: 화면 보정 명령이 올바르지 않습니다.");
  EXPECT_FALSE(harness.model->hasPairingSession());
}

TEST_F(AppModelCalibration, FinishRecordsTheMeasurementForTheSurfaceCheck) {
  const DisplayCalibrationBeginRound round = roundAsDisplay();
  harness.deliver(command(round));
  // A check while the round is still open is rejected, which gives the first false.
  harness.deliver(ControlMessage::CalibrationSurfaceValidationRequest{surfaceCheck(round.session.id)});

  // A finish for another session id is ignored.
  harness.deliver(command(DisplayCalibrationFinish{Uuid::random()}));
  EXPECT_TRUE(harness.model->calibrationPresentation().has_value());
  EXPECT_FALSE(harness.model->completedCalibrationSessionID().has_value());

  harness.deliver(command(DisplayCalibrationFinish{round.session.id}));
  EXPECT_FALSE(harness.model->calibrationPresentation().has_value());
  EXPECT_EQ(harness.model->completedCalibrationSessionID(), round.session.id);
  EXPECT_EQ(harness.model->statusMessage(), finishedText);

  // No round is active any more: a cancel of the same session does nothing.
  harness.deliver(command(DisplayCalibrationCancel{round.session.id}));
  EXPECT_EQ(harness.model->completedCalibrationSessionID(), round.session.id);
  EXPECT_EQ(harness.model->statusMessage(), finishedText);

  // The check for the completed session is accepted and the random one is rejected, giving false,
  // true, false overall.
  harness.deliver(ControlMessage::CalibrationSurfaceValidationRequest{surfaceCheck(round.session.id)});
  harness.deliver(ControlMessage::CalibrationSurfaceValidationRequest{surfaceCheck(Uuid::random())});
  EXPECT_EQ(surfaceAnswers(), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(harness.pairing->closeNotices.empty());

  // A stream of another size invalidates the measured surface.
  StreamConfiguration resized = harness.configuration(harness.currentToken());
  resized.displayMode = DisplayMode{640, 480, 1.0, 60};
  // Changing the display mode to 640 by 480 clears the completed session.
  harness.deliver(ControlMessage::StreamConfiguration{resized});
  EXPECT_FALSE(harness.model->completedCalibrationSessionID().has_value());
}

TEST_F(AppModelCalibration, CancelAndReplacementOfARound) {
  const DisplayCalibrationBeginRound first = roundAsDisplay();
  harness.deliver(command(first));
  const DisplayCalibrationBeginRound second = roundAsDisplay();
  // The second round replaces the first.
  harness.deliver(command(second));
  ASSERT_TRUE(harness.model->calibrationPresentation().has_value());
  EXPECT_EQ(harness.model->calibrationPresentation()->sessionID, second.session.id);

  // Finishing the replaced session is ignored.
  harness.deliver(command(DisplayCalibrationFinish{first.session.id}));
  EXPECT_TRUE(harness.model->calibrationPresentation().has_value());
  EXPECT_FALSE(harness.model->completedCalibrationSessionID().has_value());

  // Cancelling the current session clears it and shows the cancel text.
  harness.deliver(command(DisplayCalibrationCancel{second.session.id}));
  EXPECT_FALSE(harness.model->calibrationPresentation().has_value());
  EXPECT_EQ(harness.model->statusMessage(), cancelledText);
}

TEST_F(AppModelCalibration, DeclineWithoutACameraRoundChangesNothing) {
  harness.deliver(command(roundAsDisplay()));
  const std::string before = harness.model->statusMessage();
  // This receiver is only a display here, so declining touches neither the round nor the status.
  harness.model->declineCameraCalibration();
  EXPECT_TRUE(harness.model->calibrationPresentation().has_value());
  EXPECT_EQ(harness.model->statusMessage(), before);
  EXPECT_TRUE(harness.pairing->sentOf<ControlMessage::CalibrationDeclined>().empty());
}

}  // namespace
}  // namespace quorvex
