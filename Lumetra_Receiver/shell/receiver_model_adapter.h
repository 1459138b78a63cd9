// The application model as QML sees it: each published property a Qt property
// with its own change signal, the derived values re-announced after every
// write, and the model's operations as invokable methods. The model stays
// plain C++; this adapter only reads it and forwards calls, on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include "Lumetra_Receiver/app_model/receiver_app_model.h"
#include "Lumetra_Receiver/ui/cursor_overlay_item.h"
#include "Lumetra_Receiver/ui/streaming_screen_binding.h"

namespace quorvex {

class ReceiverModelAdapter final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
  Q_PROPERTY(QString pairingState READ pairingState NOTIFY pairingStateChanged)
  Q_PROPERTY(QString displayedCode READ displayedCode NOTIFY displayedCodeChanged)
  Q_PROPERTY(bool hasApprovalPeer READ hasApprovalPeer NOTIFY approvalPeerNameChanged)
  Q_PROPERTY(QString approvalPeerName READ approvalPeerName NOTIFY approvalPeerNameChanged)
  Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
  Q_PROPERTY(QString connectionPolicy READ connectionPolicy NOTIFY connectionPolicyChanged)
  Q_PROPERTY(bool hasSelectedConnectionPolicy READ hasSelectedConnectionPolicy NOTIFY
                 hasSelectedConnectionPolicyChanged)
  Q_PROPERTY(QStringList localNetworkAddresses READ localNetworkAddresses NOTIFY localNetworkAddressesChanged)
  // The port hosts connect to; the local addresses while the receiver holds
  // that port (empty otherwise, so that no address leads a host to another
  // program); and those addresses with the port, one endpoint per line
  // (empty also over USB only).
  Q_PROPERTY(int directConnectionPort READ directConnectionPort CONSTANT)
  Q_PROPERTY(QStringList listeningAddresses READ listeningAddresses NOTIFY derivedValuesChanged)
  Q_PROPERTY(QString directAddressText READ directAddressText NOTIFY derivedValuesChanged)
  // Under the status once the advertiser gave up: that hosts can come
  // directly, or which port another program holds; empty otherwise.
  Q_PROPERTY(QString directConnectionNotice READ directConnectionNotice NOTIFY derivedValuesChanged)
  Q_PROPERTY(bool directConnectionNoticeIsWarning READ directConnectionNoticeIsWarning NOTIFY derivedValuesChanged)
  // Empty while the settings are saved.
  Q_PROPERTY(QString settingsErrorMessage READ settingsErrorMessage NOTIFY settingsErrorMessageChanged)
  Q_PROPERTY(QVariantList trustedHosts READ trustedHosts NOTIFY trustedHostsChanged)
  // The store's text when the trusted hosts could not be read; empty otherwise.
  Q_PROPERTY(QString trustedHostsReadError READ trustedHostsReadError NOTIFY trustedHostsChanged)
  Q_PROPERTY(QString receiverName READ receiverName NOTIFY receiverNameChanged)
  Q_PROPERTY(bool inputCaptureEnabled READ inputCaptureEnabled WRITE setInputCaptureEnabled NOTIFY
                 inputCaptureEnabledChanged)
  Q_PROPERTY(int readySessionRoles READ readySessionRoles NOTIFY readySessionRolesChanged)
  Q_PROPERTY(QString receiverID READ receiverID CONSTANT)
  // The calibration session being shown; empty without a presentation.
  Q_PROPERTY(QString calibrationSessionID READ calibrationSessionID NOTIFY calibrationPresentationChanged)
  Q_PROPERTY(bool calibrationUsesGuidedHandheldReference READ calibrationUsesGuidedHandheldReference NOTIFY
                 calibrationPresentationChanged)
  // Derived values: they may change with any write of the model.
  Q_PROPERTY(bool isAudioOnlySession READ isAudioOnlySession NOTIFY derivedValuesChanged)
  Q_PROPERTY(QString sessionRoleTitle READ sessionRoleTitle NOTIFY derivedValuesChanged)
  Q_PROPERTY(bool canTransferWindows READ canTransferWindows NOTIFY derivedValuesChanged)
  Q_PROPERTY(bool isRemoteInputActive READ isRemoteInputActive NOTIFY derivedValuesChanged)
  Q_PROPERTY(QString inputStatusText READ inputStatusText NOTIFY derivedValuesChanged)
  Q_PROPERTY(bool hasPairingSession READ hasPairingSession NOTIFY derivedValuesChanged)
  Q_PROPERTY(QStringList selectableConnectionPolicies READ selectableConnectionPolicies CONSTANT)
  // The host's picture settings, for the video surface.
  Q_PROPERTY(double brightness READ brightness NOTIFY displayAppearanceChanged)
  Q_PROPERTY(double contrast READ contrast NOTIFY displayAppearanceChanged)
  Q_PROPERTY(double saturation READ saturation NOTIFY displayAppearanceChanged)
  Q_PROPERTY(int whitePointKelvin READ whitePointKelvin NOTIFY displayAppearanceChanged)
  // The renderer's pictures, for the video surface; the same for the model's life.
  Q_PROPERTY(QObject* frameSource READ frameSource CONSTANT)
  // The host's pointer, for the cursor overlay: the latest-cursor store (the
  // same for the model's life) and the session's overlay configuration, null
  // without one.
  Q_PROPERTY(QObject* cursorSource READ cursorSource CONSTANT)
  Q_PROPERTY(QVariant cursorOverlayConfiguration READ cursorOverlayConfiguration NOTIFY
                 cursorOverlayConfigurationChanged)

 public:
  // Becomes the model's one observer. `directConnectionPort` is where the
  // model's advertiser listens.
  explicit ReceiverModelAdapter(std::shared_ptr<ReceiverAppModel> model,
                                std::uint16_t directConnectionPort = ReceiverAdvertiser::discoveryPort,
                                QObject* parent = nullptr);
  ~ReceiverModelAdapter() override;

  const std::shared_ptr<ReceiverAppModel>& model() const { return model_; }

  QString statusMessage() const;
  QString pairingState() const;
  QString displayedCode() const;
  bool hasApprovalPeer() const;
  QString approvalPeerName() const;
  bool isStreaming() const;
  bool isRunning() const;
  QString connectionPolicy() const;
  bool hasSelectedConnectionPolicy() const;
  QStringList localNetworkAddresses() const;
  int directConnectionPort() const { return directConnectionPort_; }
  QStringList listeningAddresses() const;
  QString directAddressText() const;
  QString directConnectionNotice() const;
  bool directConnectionNoticeIsWarning() const;
  QString settingsErrorMessage() const;
  QVariantList trustedHosts() const;
  QString trustedHostsReadError() const;
  QString receiverName() const;
  bool inputCaptureEnabled() const;
  void setInputCaptureEnabled(bool enabled);
  int readySessionRoles() const;
  QString receiverID() const;
  QString calibrationSessionID() const;
  bool calibrationUsesGuidedHandheldReference() const;
  bool isAudioOnlySession() const;
  QString sessionRoleTitle() const;
  bool canTransferWindows() const;
  bool isRemoteInputActive() const;
  QString inputStatusText() const;
  bool hasPairingSession() const;
  double brightness() const;
  double contrast() const;
  double saturation() const;
  // Clamped into an int: the tint is the same for every value past ±20000 K.
  int whitePointKelvin() const;
  QObject* frameSource() const { return frameSource_; }
  QObject* cursorSource() const { return cursorSource_; }
  QVariant cursorOverlayConfiguration() const;
  QStringList selectableConnectionPolicies() const;

  Q_INVOKABLE void releaseAllInputs();
  Q_INVOKABLE void updateViewport(double width, double height);
  Q_INVOKABLE void disconnectByUser();
  Q_INVOKABLE void cancelPairingAttempt();
  Q_INVOKABLE void grantLocalApproval();
  Q_INVOKABLE void denyLocalApproval();
  Q_INVOKABLE void reconnectInput();
  // "receiverDisplay" or "macPrimaryDisplay"; any other text does nothing.
  Q_INVOKABLE void requestWindowTransfer(const QString& destination);
  Q_INVOKABLE void declineCameraCalibration();
  // A case name of the connection policy; any other text does nothing.
  Q_INVOKABLE void selectConnectionPolicy(const QString& policy);
  Q_INVOKABLE void renameReceiver(const QString& name);
  Q_INVOKABLE void resetAllTrustedHosts();
  // The host's device identifier as listed in `trustedHosts`.
  Q_INVOKABLE void removeTrustedHost(const QString& deviceID);

 signals:
  void statusMessageChanged();
  void pairingStateChanged();
  void displayedCodeChanged();
  void approvalPeerNameChanged();
  void isStreamingChanged();
  void isRunningChanged();
  void streamModeChanged();
  void connectionPolicyChanged();
  void hasSelectedConnectionPolicyChanged();
  void localNetworkAddressesChanged();
  void settingsErrorMessageChanged();
  void calibrationPresentationChanged();
  void trustedHostsChanged();
  void receiverNameChanged();
  void inputCaptureEnabledChanged();
  void readySessionRolesChanged();
  void displayAppearanceChanged();
  void cursorOverlayConfigurationChanged();
  // Properties without a Qt property of their own yet (active roles,
  // camera permission, granted input).
  void otherPropertyChanged(quorvex::ReceiverAppProperty property);
  void derivedValuesChanged();
  // After every write, once the signals above have gone out.
  void modelChanged();

 private:
  void propertyWritten(ReceiverAppProperty property);

  std::shared_ptr<ReceiverAppModel> model_;
  const std::uint16_t directConnectionPort_;
  VideoFrameSource* frameSource_;
  CursorPacketSource* cursorSource_;
};

}  // namespace quorvex
