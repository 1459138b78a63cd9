// The setup screen as QML sees it: the model's few published values and the
// window width in, the status card's step, accent, the content to show and
// the column width out.
#pragma once

#include <QColor>
#include <QString>

#include "Lumetra_Receiver/ui/receiver_setup_screen.h"
#include "Lumetra_Receiver/ui/screen_binding.h"
#include "Lumetra_Receiver/ui/trusted_hosts_section.h"

namespace quorvex {

class ReceiverSetupScreenBinding : public ScreenBinding {
  Q_OBJECT
  Q_PROPERTY(bool hasDisplayedCode READ hasDisplayedCode WRITE setHasDisplayedCode NOTIFY changed)
  Q_PROPERTY(bool hasApprovalPeer READ hasApprovalPeer WRITE setHasApprovalPeer NOTIFY changed)
  Q_PROPERTY(bool hasSelectedConnectionPolicy READ hasSelectedConnectionPolicy WRITE setHasSelectedConnectionPolicy
                 NOTIFY changed)
  Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY changed)
  Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY changed)
  Q_PROPERTY(QString stepSymbolName READ stepSymbolName NOTIFY changed)
  Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY changed)
  Q_PROPERTY(QColor accentColor READ accentColor NOTIFY changed)
  // "pairingCode", "localApproval" or "settings".
  Q_PROPERTY(QString content READ content NOTIFY changed)
  Q_PROPERTY(qreal columnWidth READ columnWidth NOTIFY changed)

 public:
  using ScreenBinding::ScreenBinding;

  bool hasDisplayedCode() const { return input_.hasDisplayedCode; }
  void setHasDisplayedCode(bool value) { update(input_.hasDisplayedCode, value); }
  bool hasApprovalPeer() const { return input_.hasApprovalPeer; }
  void setHasApprovalPeer(bool value) { update(input_.hasApprovalPeer, value); }
  bool hasSelectedConnectionPolicy() const { return input_.hasSelectedConnectionPolicy; }
  void setHasSelectedConnectionPolicy(bool value) { update(input_.hasSelectedConnectionPolicy, value); }
  qreal availableWidth() const { return availableWidth_; }
  void setAvailableWidth(qreal width) { update(availableWidth_, width); }

  QString stepTitle() const;
  QString stepSymbolName() const;
  bool showsSpinner() const { return ReceiverSetupScreen::status(input_).showsSpinner; }
  QColor accentColor() const;
  QString content() const;
  qreal columnWidth() const { return ReceiverSetupScreen::columnWidth(availableWidth_); }

  QV_TEXT_PROPERTY(headerTitle, ReceiverSetupScreen::headerTitle)
  QV_TEXT_PROPERTY(securityLabel, ReceiverSetupScreen::securityLabel)
  QV_TEXT_PROPERTY(footerText, ReceiverSetupScreen::footerText)
  QV_TEXT_PROPERTY(directAddressesTitle, TrustedHostsSection::addressesTitle)

 private:
  ReceiverSetupScreenInput input_;
  qreal availableWidth_ = 0;
};

// Makes the setup screen's C++ types (its bindings and SystemSymbolItem)
// available to QML in calibrationMarkerBoardQmlModule's module, 1.0; call
// once before loading ReceiverSetupScreen.qml.
void registerReceiverSetupQmlTypes();

}  // namespace quorvex
