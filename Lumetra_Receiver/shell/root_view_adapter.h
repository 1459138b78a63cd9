// The root view's controller as QML sees it: the chosen screen, the window's
// look, the shared flags and the dialogs, all re-announced with one signal
// after any change. The model's writes reach the controller through the
// model adapter.
#pragma once

#include <QString>

#include "Lumetra_Receiver/shell/receiver_model_adapter.h"
#include "Lumetra_Receiver/shell/receiver_root_view_controller.h"
#include "Lumetra_Receiver/ui/screen_binding.h"

namespace quorvex {

// RootViewModelActions is a private base, so outside code cannot call the model actions through
// this object. The constructor gives the adapter to its own controller as those actions. QML sees
// only the properties and the invokables.
class RootViewAdapter final : public ScreenBinding, private RootViewModelActions {
  Q_OBJECT
  Q_PROPERTY(QString screen READ screen NOTIFY changed)
  Q_PROPERTY(QString calibrationContent READ calibrationContent NOTIFY changed)
  Q_PROPERTY(QString backgroundColor READ backgroundColor NOTIFY changed)
  Q_PROPERTY(bool usesDarkAppearance READ usesDarkAppearance NOTIFY changed)
  Q_PROPERTY(bool isConfirmingActiveDisconnect READ isConfirmingActiveDisconnect WRITE setConfirmingActiveDisconnect
                 NOTIFY changed)
  Q_PROPERTY(bool isConfirmingTrustReset READ isConfirmingTrustReset WRITE setConfirmingTrustReset NOTIFY changed)
  Q_PROPERTY(bool isPresentingHostRemoval READ isPresentingHostRemoval WRITE setPresentingHostRemoval NOTIFY changed)
  Q_PROPERTY(bool isShowingAdvancedSettings READ isShowingAdvancedSettings WRITE setShowingAdvancedSettings NOTIFY
                 changed)
  Q_PROPERTY(bool isShowingDisplayUseHint READ isShowingDisplayUseHint WRITE setShowingDisplayUseHint NOTIFY changed)
  Q_PROPERTY(QString receiverNameDraft READ receiverNameDraft WRITE setReceiverNameDraft NOTIFY changed)
  Q_PROPERTY(bool streamingControlsVisible READ streamingControlsVisible NOTIFY changed)
  // Unsigned 64-bit: as decimal text, QML numbers cannot hold every value.
  Q_PROPERTY(QString streamingControlsRevision READ streamingControlsRevision NOTIFY changed)
  Q_PROPERTY(int controlsAnimationMilliseconds READ controlsAnimationMilliseconds NOTIFY changed)
  // Empty while no host awaits removal.
  Q_PROPERTY(QString hostRemovalDialogConfirm READ hostRemovalDialogConfirm NOTIFY changed)
  Q_PROPERTY(QString hostRemovalDialogMessage READ hostRemovalDialogMessage NOTIFY changed)

 public:
  // `model` is held by reference and must outlive the adapter. In the shell, the model adapter is
  // declared before the root view, so it is destroyed after it.
  RootViewAdapter(ReceiverModelAdapter& model, bool reduceMotion, QObject* parent = nullptr);

  // For C++ callers. Changes made through it still reach QML, because the controller's change
  // callback emits changed.
  ReceiverRootViewController& controller() { return controller_; }

  QString screen() const;
  QString calibrationContent() const;
  QString backgroundColor() const;
  bool usesDarkAppearance() const;
  // The five dialog and panel flags are kept in the controller, not here. Both the getter and the
  // setter of each flag pass straight through, so QML's WRITE accessors set the controller's state
  // directly.
  bool isConfirmingActiveDisconnect() const { return controller_.isConfirmingActiveDisconnect(); }
  void setConfirmingActiveDisconnect(bool confirming) { controller_.setConfirmingActiveDisconnect(confirming); }
  bool isConfirmingTrustReset() const { return controller_.isConfirmingTrustReset(); }
  void setConfirmingTrustReset(bool confirming) { controller_.setConfirmingTrustReset(confirming); }
  bool isPresentingHostRemoval() const { return controller_.isPresentingHostRemoval(); }
  void setPresentingHostRemoval(bool presenting) { controller_.setPresentingHostRemoval(presenting); }
  bool isShowingAdvancedSettings() const { return controller_.isShowingAdvancedSettings(); }
  void setShowingAdvancedSettings(bool showing) { controller_.setShowingAdvancedSettings(showing); }
  bool isShowingDisplayUseHint() const { return controller_.isShowingDisplayUseHint(); }
  void setShowingDisplayUseHint(bool showing) { controller_.setShowingDisplayUseHint(showing); }
  // The draft is converted between QString and std::string on each read and write. toStdString
  // encodes it as UTF-8.
  QString receiverNameDraft() const;
  void setReceiverNameDraft(const QString& draft);
  // Both streaming-control properties come from the controller's single visibility record: this
  // one reads its flag, and streamingControlsRevision reads its counter.
  bool streamingControlsVisible() const { return controller_.streamingControlsVisibility().isVisible; }
  QString streamingControlsRevision() const;
  // The duration comes from the controller, which received reduceMotion when the adapter was
  // built.
  int controlsAnimationMilliseconds() const { return controller_.controlsAnimationMilliseconds(); }
  QString hostRemovalDialogConfirm() const;
  QString hostRemovalDialogMessage() const;

  // The fixed dialog texts. The removal title is taken from an empty record, while the removal
  // confirm and message come from the host awaiting removal. The cancel title is shared and comes
  // from the disconnect dialog's texts.
  QV_TEXT_PROPERTY(disconnectDialogTitle, activeDisconnectDialogTexts().title)
  QV_TEXT_PROPERTY(disconnectDialogConfirm, activeDisconnectDialogTexts().destructiveTitle)
  QV_TEXT_PROPERTY(disconnectDialogMessage, activeDisconnectDialogTexts().message)
  QV_TEXT_PROPERTY(trustResetDialogTitle, trustResetDialogTexts().title)
  QV_TEXT_PROPERTY(trustResetDialogConfirm, trustResetDialogTexts().destructiveTitle)
  QV_TEXT_PROPERTY(trustResetDialogMessage, trustResetDialogTexts().message)
  QV_TEXT_PROPERTY(hostRemovalDialogTitle, hostRemovalDialogTexts({}).title)
  QV_TEXT_PROPERTY(cancelTitle, activeDisconnectDialogTexts().cancelTitle)

  Q_INVOKABLE void viewportMeasured(double width, double height);
  // The shell calls these from the window's visibility changes: disappeared when the window is
  // hidden, and appeared after the controller has started the content.
  Q_INVOKABLE void appeared() { controller_.appeared(); }
  Q_INVOKABLE void disappeared() { controller_.disappeared(); }
  Q_INVOKABLE void confirmActiveDisconnect() { controller_.confirmActiveDisconnect(); }
  Q_INVOKABLE void confirmTrustReset() { controller_.confirmTrustReset(); }
  // Acts on the host that an earlier requestHostRemoval handed to the controller.
  Q_INVOKABLE void confirmHostRemoval() { controller_.confirmHostRemoval(); }
  // The trusted-hosts list asks to remove the host with this identifier.
  Q_INVOKABLE void requestHostRemoval(const QString& deviceID);

 private:
  // The controller can call these only through its RootViewModelActions reference; everyone else
  // is refused by the private access.
  void releaseAllInputs() override;
  void updateViewport(double width, double height) override;
  void disconnectByUser() override;
  void resetAllTrustedHosts() override;
  void removeTrustedHost(const TrustedPeerRecord& record) override;

  // A reference to the shell-owned model adapter; the adapter owns nothing here.
  ReceiverModelAdapter& model_;
  // Declared after model_, so model_ is already bound when the controller is built.
  ReceiverRootViewController controller_;
};

}  // namespace quorvex
