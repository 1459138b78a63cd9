// Reactions of the root view, in the order the screens rely on.
#include "Lumetra_Receiver/shell/receiver_root_view_controller.h"

#include <utility>

namespace quorvex {

// The four strings fill title, destructive button, cancel button and message, in that field order.
ConfirmationDialogTexts activeDisconnectDialogTexts() {
  return {"Mac과의 연결을 종료할까요?", "안전하게 연결 종료", "취소",
          "눌린 입력을 해제하고 영상·오디오·암호화 연결을 순서대로 정리합니다."};
}

ConfirmationDialogTexts trustResetDialogTexts() {
  return {"저장된 호스트 신뢰 기록을 삭제할까요?", "삭제", "취소",
          "다음 연결에서 6자리 번호와 현장 승인을 다시 확인해야 합니다."};
}

// The destructive button wraps the record's display name in curly single quotes, and the message
// embeds its key fingerprint.
ConfirmationDialogTexts hostRemovalDialogTexts(const TrustedPeerRecord& record) {
  return {"이 호스트의 신뢰 기록을 삭제할까요?", "\u2018" + record.displayName + "\u2019 삭제", "취소",
          "키 지문 " + record.fingerprint() + ". 다음 연결에서 6자리 번호를 다시 확인해야 합니다."};
}

// The initial state is stored without running any reaction, so only later differences in
// modelChanged trigger input release or control changes.
ReceiverRootViewController::ReceiverRootViewController(RootViewModelActions& model, RootViewModelState initial,
                                                       bool reduceMotion)
    : model_(model), reduceMotion_(reduceMotion), state_(std::move(initial)) {}

// Every path that drops held input comes through here, so the model's release and the local touch
// flag are always cleared together.
void ReceiverRootViewController::releaseInput() {
  model_.releaseAllInputs();
  touchIsDown_ = false;
}

// The new state is swapped in before reacting, so chooseScreen and the streaming-control handlers
// see it. Each field is compared with its previous value, and input may be released several times
// in one change. onChange can also fire more than once: from the show and hide calls, then at the
// end.
void ReceiverRootViewController::modelChanged(const RootViewModelState& next) {
  const RootViewModelState previous = std::exchange(state_, next);
  // Fires only when a presentation appears or is replaced, not when it goes away.
  if (next.calibrationPresentation != previous.calibrationPresentation && next.calibrationPresentation) {
    releaseInput();
  }
  if (next.isStreaming != previous.isStreaming) {
    if (next.isStreaming) {
      isShowingDisplayUseHint_ = true;
      showStreamingControls();
    } else {
      releaseInput();
      isShowingDisplayUseHint_ = false;
      hideStreamingControls();
    }
  }
  // A stream mode switch releases held input just as the screen changes do.
  if (next.streamMode != previous.streamMode) {
    releaseInput();
  }
  // A new model name overwrites any unsaved draft the user was typing.
  if (next.receiverName != previous.receiverName) {
    receiverNameDraft_ = next.receiverName;
  }
  // The calibration screen leaving takes any touch on it with it.
  if (chooseScreen(previous) == ReceiverScreen::calibration && chooseScreen(next) != ReceiverScreen::calibration) {
    releaseInput();
  }
  changed();
}

// The draft is filled only when empty, so an edit in progress survives a reappearance. If
// streaming is already underway, this repeats what a streaming start does.
void ReceiverRootViewController::appeared() {
  if (receiverNameDraft_.empty()) {
    receiverNameDraft_ = state_.receiverName;
  }
  if (state_.isStreaming) {
    isShowingDisplayUseHint_ = true;
    showStreamingControls();
  }
  changed();
}

void ReceiverRootViewController::disappeared() {
  releaseInput();
  hideStreamingControls();
  changed();
}

// The first measurement is forwarded without releasing input or notifying. A repeat of the same
// size does nothing. For example, 800×600 followed by 800×600 is ignored, while 800×600 followed
// by 1024×600 releases input and then updates the viewport.
void ReceiverRootViewController::viewportMeasured(ReceiverViewportMeasurement measurement) {
  const std::optional<ReceiverViewportMeasurement> previous = std::exchange(lastMeasurement_, measurement);
  if (!previous) {
    model_.updateViewport(measurement.width, measurement.height);
    return;
  }
  if (*previous == measurement) return;
  // A touch held across a resize would land somewhere else on the host.
  releaseInput();
  model_.updateViewport(measurement.width, measurement.height);
  changed();
}

// Show and reveal keep the cancelled handle in the slot. Hide and the disconnect dialog drop it.
void ReceiverRootViewController::cancelAutoHideTask(bool emptySlot) {
  if (streamingControlsAutoHideTask_) streamingControlsAutoHideTask_->cancel();
  if (emptySlot) streamingControlsAutoHideTask_.reset();
}

void ReceiverRootViewController::showStreamingControls() {
  cancelAutoHideTask(false);
  streamingControlsVisibility_.show();
  controlsAnimationMilliseconds_ = 0;
  changed();
}

void ReceiverRootViewController::hideStreamingControls() {
  cancelAutoHideTask(true);
  streamingControlsVisibility_.hide();
  controlsAnimationMilliseconds_ = 0;
  changed();
}

void ReceiverRootViewController::revealStreamingControls() {
  cancelAutoHideTask(false);
  streamingControlsVisibility_.show();
  // The reveal animates for 180 ms unless reduce-motion is set, in which case it is instant like
  // show and hide.
  controlsAnimationMilliseconds_ = reduceMotion_ ? 0 : ReceiverRootViewLimits::controlsRevealMilliseconds;
  changed();
}

// Opening the dialog stops the auto-hide. Closing it while streaming brings the controls back with
// the reveal animation.
void ReceiverRootViewController::setConfirmingActiveDisconnect(bool confirming) {
  if (confirming == isConfirmingActiveDisconnect_) return;
  isConfirmingActiveDisconnect_ = confirming;
  if (confirming) {
    cancelAutoHideTask(true);
  } else if (state_.isStreaming) {
    revealStreamingControls();
  }
  changed();
}

void ReceiverRootViewController::confirmActiveDisconnect() {
  // The disconnect is requested before the dialog closes. If state_ still says streaming at that
  // moment, closing it reveals the controls.
  model_.disconnectByUser();
  setConfirmingActiveDisconnect(false);
}

void ReceiverRootViewController::setConfirmingTrustReset(bool confirming) {
  if (confirming == isConfirmingTrustReset_) return;
  isConfirmingTrustReset_ = confirming;
  changed();
}

void ReceiverRootViewController::confirmTrustReset() {
  model_.resetAllTrustedHosts();
  setConfirmingTrustReset(false);
}

// Holding a record is what presents the removal dialog; a second request replaces the first
// record.
void ReceiverRootViewController::requestHostRemoval(TrustedPeerRecord record) {
  trustHostToRemove_ = std::move(record);
  changed();
}

// Only a dismissal with a held record acts.
void ReceiverRootViewController::setPresentingHostRemoval(bool presenting) {
  if (presenting || !trustHostToRemove_) return;
  trustHostToRemove_.reset();
  changed();
}

// The held record is passed to the model and then dropped. Without one, this does nothing.
void ReceiverRootViewController::confirmHostRemoval() {
  if (!trustHostToRemove_) return;
  model_.removeTrustedHost(*trustHostToRemove_);
  trustHostToRemove_.reset();
  changed();
}

// Like the other setters below, an unchanged value returns without notifying.
void ReceiverRootViewController::setShowingAdvancedSettings(bool showing) {
  if (showing == isShowingAdvancedSettings_) return;
  isShowingAdvancedSettings_ = showing;
  changed();
}

void ReceiverRootViewController::setShowingDisplayUseHint(bool showing) {
  if (showing == isShowingDisplayUseHint_) return;
  isShowingDisplayUseHint_ = showing;
  changed();
}

void ReceiverRootViewController::setReceiverNameDraft(std::string draft) {
  if (draft == receiverNameDraft_) return;
  receiverNameDraft_ = std::move(draft);
  changed();
}

}  // namespace quorvex
