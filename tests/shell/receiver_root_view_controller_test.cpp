// label: shell-ui
#include "Lumetra_Receiver/shell/receiver_root_view_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using V = std::vector<std::string>;

// Writes each call the controller makes as a string, so a test can compare both the reactions and
// their order with one vector.
class RecordingActions final : public RootViewModelActions {
 public:
  void releaseAllInputs() override { calls.push_back("release"); }
  void updateViewport(double width, double height) override {
    // Width and height are cut to whole numbers, so a measured 1280 by 800 is written as "viewport
    // 1280x800".
    calls.push_back("viewport " + std::to_string(int(width)) + "x" + std::to_string(int(height)));
  }
  void disconnectByUser() override { calls.push_back("disconnect"); }
  void resetAllTrustedHosts() override { calls.push_back("resetTrust"); }
  void removeTrustedHost(const TrustedPeerRecord& record) override { calls.push_back("remove " + record.displayName); }

  V calls;
};

// Builds a trusted host that only its display name tells apart; the 32-byte key gives
// fingerprint() something to work on in the dialog text test.
TrustedPeerRecord host(std::string name) {
  TrustedPeerRecord record;
  record.displayName = std::move(name);
  record.signingPublicKey = Bytes(32, 0x07);
  return record;
}

// Sets only the phase, so two presentations differ exactly when their phases do.
ReceiverCalibrationPresentation presentation(ReceiverCalibrationPhase phase) {
  ReceiverCalibrationPresentation value;
  value.phase = phase;
  return value;
}

// Declared before the controller, which is built with these actions, so the actions object already
// exists when the controller is constructed.
class ReceiverRootViewControllerTest : public ::testing::Test {
 protected:
  // The reduced-motion fixture passes true; every other test runs with animations.
  explicit ReceiverRootViewControllerTest(bool reduceMotion = false)
      : controller(actions, RootViewModelState{}, reduceMotion) {}

  // Copies the controller's current state and changes only isStreaming, so that flag is the one
  // difference the controller reacts to.
  RootViewModelState streaming() const {
    RootViewModelState state = controller.state();
    state.isStreaming = true;
    return state;
  }

  RecordingActions actions;
  ReceiverRootViewController controller;
};

// The first report only sets the viewport; the same size again does nothing; a new size first
// releases held inputs, then reports 1440x900.
TEST_F(ReceiverRootViewControllerTest, FirstViewportReportDoesNotReleaseLaterOnesDo) {
  controller.viewportMeasured({1280, 800});
  controller.viewportMeasured({1280, 800});
  controller.viewportMeasured({1440, 900});
  EXPECT_EQ(actions.calls, (V{"viewport 1280x800", "release", "viewport 1440x900"}));
}

TEST_F(ReceiverRootViewControllerTest, StreamingStartShowsHintAndControls) {
  controller.modelChanged(streaming());
  EXPECT_TRUE(controller.isShowingDisplayUseHint());
  // Revision 1 counts the one show; it rises with each change of visibility.
  EXPECT_EQ(controller.streamingControlsVisibility(), (StreamingControlsVisibilityState{true, 1}));
  EXPECT_TRUE(actions.calls.empty());
}

TEST_F(ReceiverRootViewControllerTest, StreamingEndReleasesAndHides) {
  controller.modelChanged(streaming());
  RootViewModelState ended = controller.state();
  ended.isStreaming = false;
  controller.modelChanged(ended);
  EXPECT_EQ(actions.calls, V{"release"});
  EXPECT_FALSE(controller.isShowingDisplayUseHint());
  // Revision 2 is the show when streaming began plus the hide when it ended.
  EXPECT_EQ(controller.streamingControlsVisibility(), (StreamingControlsVisibilityState{false, 2}));
}

TEST_F(ReceiverRootViewControllerTest, UnchangedStateRunsNoReaction) {
  controller.modelChanged(controller.state());
  EXPECT_TRUE(actions.calls.empty());
  // A state equal to the current one changes nothing, so the revision stays at its starting 0.
  EXPECT_EQ(controller.streamingControlsVisibility().revision, 0u);
}

// Arriving, a phase change and leaving each count as a change of the presentation, and each one
// releases once.
TEST_F(ReceiverRootViewControllerTest, CalibrationArrivingReleasesLeavingReleasesOnce) {
  RootViewModelState state = controller.state();
  state.calibrationPresentation = presentation(ReceiverCalibrationPhase::showingMarkers);
  controller.modelChanged(state);
  EXPECT_EQ(actions.calls, V{"release"});
  state.calibrationPresentation->phase = ReceiverCalibrationPhase::scanning;  // a change of the presentation
  controller.modelChanged(state);
  EXPECT_EQ(actions.calls, (V{"release", "release"}));
  state.calibrationPresentation.reset();  // the screen leaves: only that release
  controller.modelChanged(state);
  EXPECT_EQ(actions.calls, (V{"release", "release", "release"}));
}

// The calibration screen takes over while streaming and gives way to streaming again once its
// presentation is reset.
TEST_F(ReceiverRootViewControllerTest, CalibrationDuringStreamingReturnsToStreaming) {
  controller.modelChanged(streaming());
  RootViewModelState state = controller.state();
  state.calibrationPresentation = presentation(ReceiverCalibrationPhase::showingMarkers);
  controller.modelChanged(state);
  EXPECT_EQ(controller.screen(), ReceiverScreen::calibration);
  state.calibrationPresentation.reset();
  controller.modelChanged(state);
  EXPECT_EQ(controller.screen(), ReceiverScreen::streaming);
  // Controls stay as streaming left them: no hide while the calibration showed.
  EXPECT_EQ(controller.streamingControlsVisibility(), (StreamingControlsVisibilityState{true, 1}));
}

// Setting a mode where there was none releases once; changing only the refresh rate from 60 to 120
// releases again.
TEST_F(ReceiverRootViewControllerTest, StreamModeChangeReleases) {
  RootViewModelState state = controller.state();
  state.streamMode = DisplayMode{1920, 1080, 1.0, 60};
  controller.modelChanged(state);
  state.streamMode->refreshRate = 120;
  controller.modelChanged(state);
  EXPECT_EQ(actions.calls, (V{"release", "release"}));
}

// A new name from the model replaces whatever the user was typing.
TEST_F(ReceiverRootViewControllerTest, NameChangeOverwritesTheDraft) {
  controller.setReceiverNameDraft("편집 중");
  RootViewModelState state = controller.state();
  state.receiverName = "거실 화면";
  controller.modelChanged(state);
  EXPECT_EQ(controller.receiverNameDraft(), "거실 화면");
}

// appeared() copies the model's name only into an empty draft; once the user has typed a name, a
// later appearance keeps it.
TEST_F(ReceiverRootViewControllerTest, AppearanceFillsAnEmptyDraftOnly) {
  RootViewModelState state;
  state.receiverName = "서재";
  ReceiverRootViewController fresh(actions, state, false);
  fresh.appeared();
  EXPECT_EQ(fresh.receiverNameDraft(), "서재");
  fresh.setReceiverNameDraft("새 이름");
  fresh.appeared();
  EXPECT_EQ(fresh.receiverNameDraft(), "새 이름");
}

// Appearing while streaming reveals the controls (revision 1); disappearing releases inputs and
// hides them (revision 2).
TEST_F(ReceiverRootViewControllerTest, AppearanceDuringStreamingShowsControlsDisappearanceHides) {
  ReceiverRootViewController fresh(actions, streaming(), false);
  fresh.appeared();
  EXPECT_TRUE(fresh.isShowingDisplayUseHint());
  EXPECT_EQ(fresh.streamingControlsVisibility(), (StreamingControlsVisibilityState{true, 1}));
  fresh.disappeared();
  EXPECT_EQ(actions.calls, V{"release"});
  EXPECT_EQ(fresh.streamingControlsVisibility(), (StreamingControlsVisibilityState{false, 2}));
}

// Closing the dialog while not streaming leaves the controls untouched at revision 0; while
// streaming, confirming disconnects, closes the dialog and reveals the controls, so the revision
// goes from 1 to 2 with the reveal's animation length.
TEST_F(ReceiverRootViewControllerTest, DisconnectDialogClosingRevealsControlsOnlyWhileStreaming) {
  controller.setConfirmingActiveDisconnect(true);
  controller.setConfirmingActiveDisconnect(false);
  EXPECT_EQ(controller.streamingControlsVisibility(), (StreamingControlsVisibilityState{false, 0}));

  controller.modelChanged(streaming());
  controller.setConfirmingActiveDisconnect(true);
  controller.confirmActiveDisconnect();
  EXPECT_EQ(actions.calls, V{"disconnect"});
  EXPECT_FALSE(controller.isConfirmingActiveDisconnect());
  EXPECT_EQ(controller.streamingControlsVisibility(), (StreamingControlsVisibilityState{true, 2}));
  EXPECT_EQ(controller.controlsAnimationMilliseconds(), ReceiverRootViewLimits::controlsRevealMilliseconds);
}

class ReceiverRootViewControllerReducedMotion : public ReceiverRootViewControllerTest {
 protected:
  // Builds the same fixture with reduceMotion set, so every reveal in it is instant.
  ReceiverRootViewControllerReducedMotion() : ReceiverRootViewControllerTest(true) {}
};

// Reduced motion still reveals the controls and counts the revision; only the animation length
// drops to 0.
TEST_F(ReceiverRootViewControllerReducedMotion, RevealHasNoAnimation) {
  controller.revealStreamingControls();
  EXPECT_EQ(controller.streamingControlsVisibility(), (StreamingControlsVisibilityState{true, 1}));
  EXPECT_EQ(controller.controlsAnimationMilliseconds(), 0);
}

// The reset goes out through the actions, and the confirmation closes itself.
TEST_F(ReceiverRootViewControllerTest, TrustResetConfirmsThroughTheModel) {
  controller.setConfirmingTrustReset(true);
  controller.confirmTrustReset();
  EXPECT_EQ(actions.calls, V{"resetTrust"});
  EXPECT_FALSE(controller.isConfirmingTrustReset());
}

// Confirming hands the held record to the actions and then clears it, so a second confirmation has
// no host and calls nothing.
TEST_F(ReceiverRootViewControllerTest, HostRemovalConfirmRemovesThenEmpties) {
  controller.requestHostRemoval(host("작업실 Mac"));
  EXPECT_TRUE(controller.isPresentingHostRemoval());
  controller.confirmHostRemoval();
  EXPECT_EQ(actions.calls, V{"remove 작업실 Mac"});
  EXPECT_FALSE(controller.trustHostToRemove().has_value());
  controller.confirmHostRemoval();  // nothing held: nothing removed
  EXPECT_EQ(actions.calls.size(), 1u);
}

// Asking to present with no host held stays false; with a host it shows, and dismissing it calls
// no action.
TEST_F(ReceiverRootViewControllerTest, HostRemovalDismissEmptiesAndPresentingDoesNothing) {
  controller.setPresentingHostRemoval(true);
  EXPECT_FALSE(controller.isPresentingHostRemoval());
  controller.requestHostRemoval(host("작업실 Mac"));
  controller.setPresentingHostRemoval(true);
  EXPECT_TRUE(controller.isPresentingHostRemoval());
  controller.setPresentingHostRemoval(false);
  EXPECT_FALSE(controller.isPresentingHostRemoval());
  EXPECT_TRUE(actions.calls.empty());
}

// Each dialog's title, button labels and message are compared word for word.
TEST(ReceiverRootViewDialogTexts, TextsAreExact) {
  EXPECT_EQ(activeDisconnectDialogTexts(),
            (ConfirmationDialogTexts{"Mac과의 연결을 종료할까요?", "안전하게 연결 종료", "취소",
                                     "눌린 입력을 해제하고 영상·오디오·암호화 연결을 순서대로 정리합니다."}));
  EXPECT_EQ(trustResetDialogTexts(),
            (ConfirmationDialogTexts{"저장된 호스트 신뢰 기록을 삭제할까요?", "삭제", "취소",
                                     "다음 연결에서 6자리 번호와 현장 승인을 다시 확인해야 합니다."}));
  const TrustedPeerRecord record = host("작업실 Mac");
  const ConfirmationDialogTexts removal = hostRemovalDialogTexts(record);
  EXPECT_EQ(removal.title, "이 호스트의 신뢰 기록을 삭제할까요?");
  // The host's name sits between typographic single quotes in the delete button's label.
  EXPECT_EQ(removal.destructiveTitle, "\u2018작업실 Mac\u2019 삭제");
  EXPECT_EQ(removal.cancelTitle, "취소");
  // The message embeds the record's own fingerprint, so it follows the key set in host().
  EXPECT_EQ(removal.message, "키 지문 " + record.fingerprint() + ". 다음 연결에서 6자리 번호를 다시 확인해야 합니다.");
}

}  // namespace
}  // namespace quorvex
