// The root view's own state and reactions: the flags its screens share, the
// window-size report, the release of held input whenever the screen changes
// under the user, the streaming controls' show/hide record and the three
// confirmation dialogs. Plain C++; the QML root view only binds to it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Lumetra_Receiver/shell/screen_choice.h"
#include "core/pairing/trusted_peer_store.h"
#include "platform/executor.h"
#include "receiver_kit/streaming_controls_visibility_state.h"

namespace quorvex {

// The model operations the root view calls.
class RootViewModelActions {
 public:
  virtual ~RootViewModelActions() = default;
  virtual void releaseAllInputs() = 0;
  virtual void updateViewport(double width, double height) = 0;
  virtual void disconnectByUser() = 0;
  virtual void resetAllTrustedHosts() = 0;
  virtual void removeTrustedHost(const TrustedPeerRecord& record) = 0;
};

// The window's full size in points.
struct ReceiverViewportMeasurement {
  double width = 0;
  double height = 0;

  friend bool operator==(const ReceiverViewportMeasurement&, const ReceiverViewportMeasurement&) = default;
};

struct ConfirmationDialogTexts {
  std::string title;
  std::string destructiveTitle;
  std::string cancelTitle;
  std::string message;

  friend bool operator==(const ConfirmationDialogTexts&, const ConfirmationDialogTexts&) = default;
};

ConfirmationDialogTexts activeDisconnectDialogTexts();
ConfirmationDialogTexts trustResetDialogTexts();
ConfirmationDialogTexts hostRemovalDialogTexts(const TrustedPeerRecord& record);

struct ReceiverRootViewLimits {
  static constexpr int controlsRevealMilliseconds = 180;
};

class ReceiverRootViewController {
 public:
  // `initial` is the model's state at the first evaluation: reactions run only
  // on later changes.
  ReceiverRootViewController(RootViewModelActions& model, RootViewModelState initial, bool reduceMotion);

  // Called after any of the flags below changed.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  // --- Model and view life ---
  void modelChanged(const RootViewModelState& state);
  void appeared();
  void disappeared();
  void viewportMeasured(ReceiverViewportMeasurement measurement);

  // --- Streaming controls ---
  void showStreamingControls();
  void hideStreamingControls();
  void revealStreamingControls();
  // The animation of the last show or hide: 0 for none.
  int controlsAnimationMilliseconds() const { return controlsAnimationMilliseconds_; }

  // --- Dialogs ---
  void setConfirmingActiveDisconnect(bool confirming);
  void confirmActiveDisconnect();
  void setConfirmingTrustReset(bool confirming);
  void confirmTrustReset();
  void requestHostRemoval(TrustedPeerRecord record);
  bool isPresentingHostRemoval() const { return trustHostToRemove_.has_value(); }
  // Dismissing empties the held record; presenting without one does nothing.
  void setPresentingHostRemoval(bool presenting);
  void confirmHostRemoval();

  // --- Other shared flags ---
  void setShowingAdvancedSettings(bool showing);
  void setShowingDisplayUseHint(bool showing);
  void setReceiverNameDraft(std::string draft);

  const RootViewModelState& state() const { return state_; }
  ReceiverScreen screen() const { return chooseScreen(state_); }
  bool touchIsDown() const { return touchIsDown_; }
  bool isConfirmingActiveDisconnect() const { return isConfirmingActiveDisconnect_; }
  bool isConfirmingTrustReset() const { return isConfirmingTrustReset_; }
  bool isShowingAdvancedSettings() const { return isShowingAdvancedSettings_; }
  bool isShowingDisplayUseHint() const { return isShowingDisplayUseHint_; }
  const StreamingControlsVisibilityState& streamingControlsVisibility() const { return streamingControlsVisibility_; }
  const std::optional<platform::TaskHandle>& streamingControlsAutoHideTask() const {
    return streamingControlsAutoHideTask_;
  }
  const std::string& receiverNameDraft() const { return receiverNameDraft_; }
  const std::optional<TrustedPeerRecord>& trustHostToRemove() const { return trustHostToRemove_; }

 private:
  void releaseInput();
  void cancelAutoHideTask(bool emptySlot);
  void changed() const {
    if (onChange_) onChange_();
  }

  RootViewModelActions& model_;
  const bool reduceMotion_;
  std::function<void()> onChange_;
  RootViewModelState state_;
  std::optional<ReceiverViewportMeasurement> lastMeasurement_;
  int controlsAnimationMilliseconds_ = 0;

  bool touchIsDown_ = false;
  bool isConfirmingActiveDisconnect_ = false;
  bool isConfirmingTrustReset_ = false;
  bool isShowingAdvancedSettings_ = false;
  bool isShowingDisplayUseHint_ = false;
  StreamingControlsVisibilityState streamingControlsVisibility_;
  std::optional<platform::TaskHandle> streamingControlsAutoHideTask_;
  std::string receiverNameDraft_;
  std::optional<TrustedPeerRecord> trustHostToRemove_;
};

}  // namespace quorvex
