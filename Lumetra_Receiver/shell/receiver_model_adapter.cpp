// Reading the model for QML and forwarding the screens' calls to it.
#include "Lumetra_Receiver/shell/receiver_model_adapter.h"

#include <algorithm>

#include <QPointer>
#include <QVariantMap>

#include "Lumetra_Receiver/ui/receiver_setup_screen.h"
#include "Lumetra_Receiver/ui/trusted_hosts_section.h"
#include "core/codec/json_codec.h"

namespace quorvex {
namespace {

// Every model string reaches QML through this one conversion, which reads the std::string's bytes
// as UTF-8.
QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// frameSource_ and cursorSource_ read model_ in their initializers, which works only because
// model_ is declared before them in the class. Both sources get this adapter as their Qt parent,
// so they are deleted with it. They wrap the display layer and cursor store fetched here once,
// which is what lets their properties be CONSTANT.
ReceiverModelAdapter::ReceiverModelAdapter(std::shared_ptr<ReceiverAppModel> model,
                                           std::uint16_t directConnectionPort, QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      directConnectionPort_(directConnectionPort),
      frameSource_(new VideoFrameSource(model_->renderer().displayLayer(), this)),
      cursorSource_(new CursorPacketSource(model_->cursorPacketStore(), this)) {
  // The callback holds a QPointer rather than a raw this. The QPointer turns null once the
  // adapter's QObject part is destroyed, so a property write reported after that is dropped
  // instead of reaching a dead object.
  model_->setObserver([self = QPointer<ReceiverModelAdapter>(this)](ReceiverAppProperty property) {
    if (self) self->propertyWritten(property);
  });
}

// The model is shared and may outlive this adapter, so the observer is replaced with an empty
// function to stop it calling back here.
ReceiverModelAdapter::~ReceiverModelAdapter() { model_->setObserver({}); }

// Maps each written model property to the NOTIFY signal of the Qt properties that read it. Then
// every write, whatever it was, also announces the derived values and finally modelChanged. Within
// one call, a listener on modelChanged therefore runs after the specific signal has been emitted.
void ReceiverModelAdapter::propertyWritten(ReceiverAppProperty property) {
  switch (property) {
    case ReceiverAppProperty::statusMessage:
      emit statusMessageChanged();
      break;
    case ReceiverAppProperty::pairingState:
      emit pairingStateChanged();
      break;
    case ReceiverAppProperty::displayedCode:
      emit displayedCodeChanged();
      break;
    case ReceiverAppProperty::approvalPeerName:
      emit approvalPeerNameChanged();
      break;
    case ReceiverAppProperty::isStreaming:
      emit isStreamingChanged();
      break;
    case ReceiverAppProperty::isRunning:
      emit isRunningChanged();
      break;
    case ReceiverAppProperty::streamMode:
      emit streamModeChanged();
      break;
    case ReceiverAppProperty::connectionPolicy:
      emit connectionPolicyChanged();
      break;
    case ReceiverAppProperty::hasSelectedConnectionPolicy:
      emit hasSelectedConnectionPolicyChanged();
      break;
    case ReceiverAppProperty::localNetworkAddresses:
      emit localNetworkAddressesChanged();
      break;
    case ReceiverAppProperty::settingsErrorMessage:
      emit settingsErrorMessageChanged();
      break;
    case ReceiverAppProperty::calibrationPresentation:
      emit calibrationPresentationChanged();
      break;
    // Both the list and its read error feed Qt properties that notify on trustedHostsChanged, so
    // either write emits that one signal.
    case ReceiverAppProperty::trustedHosts:
    case ReceiverAppProperty::trustedHostsReadError:
      emit trustedHostsChanged();
      break;
    case ReceiverAppProperty::receiverName:
      emit receiverNameChanged();
      break;
    case ReceiverAppProperty::inputCaptureEnabled:
      emit inputCaptureEnabledChanged();
      break;
    case ReceiverAppProperty::readySessionRoles:
      emit readySessionRolesChanged();
      break;
    case ReceiverAppProperty::displayAppearance:
      emit displayAppearanceChanged();
      break;
    case ReceiverAppProperty::cursorOverlayConfiguration:
      emit cursorOverlayConfigurationChanged();
      break;
    // Properties with no Qt property of their own are passed on by value, so QML can still tell
    // which one was written.
    default:
      emit otherPropertyChanged(property);
      break;
  }
  // Derived values combine several model properties, so they are re-announced on every write
  // rather than tracked per property.
  emit derivedValuesChanged();
  emit modelChanged();
}

double ReceiverModelAdapter::brightness() const { return model_->displayAppearance().brightness; }
double ReceiverModelAdapter::contrast() const { return model_->displayAppearance().contrast; }
double ReceiverModelAdapter::saturation() const { return model_->displayAppearance().saturation; }
int ReceiverModelAdapter::whitePointKelvin() const {
  // The value is clamped in 64 bits before narrowing, so the cast to int cannot wrap. For example,
  // 6500 passes unchanged, while 3'000'000'000 becomes 1'000'000.
  return static_cast<int>(std::clamp<std::int64_t>(model_->displayAppearance().whitePointKelvin, -1'000'000, 1'000'000));
}

QVariant ReceiverModelAdapter::cursorOverlayConfiguration() const {
  return cursorOverlayConfigurationValue(model_->cursorOverlayConfiguration());
}

QString ReceiverModelAdapter::statusMessage() const { return text(model_->statusMessage()); }

QString ReceiverModelAdapter::pairingState() const { return text(model_->pairingState().description()); }

QString ReceiverModelAdapter::displayedCode() const {
  // Without a displayed code, QML gets an empty string rather than an absent value.
  return model_->displayedCode() ? text(model_->displayedCode()->digits()) : QString();
}

bool ReceiverModelAdapter::hasApprovalPeer() const { return model_->approvalPeerName().has_value(); }

QString ReceiverModelAdapter::approvalPeerName() const {
  // An absent peer name reads as empty text; hasApprovalPeer is what tells an empty name apart
  // from no peer.
  return model_->approvalPeerName() ? text(*model_->approvalPeerName()) : QString();
}

bool ReceiverModelAdapter::isStreaming() const { return model_->isStreaming(); }

bool ReceiverModelAdapter::isRunning() const { return model_->isRunning(); }

QString ReceiverModelAdapter::connectionPolicy() const {
  // The case name is copied into a std::string so it can go through the same text conversion.
  return text(std::string(caseName(model_->connectionPolicy())));
}

bool ReceiverModelAdapter::hasSelectedConnectionPolicy() const { return model_->hasSelectedConnectionPolicy(); }

QStringList ReceiverModelAdapter::localNetworkAddresses() const {
  QStringList addresses;
  for (const std::string& address : model_->localNetworkAddresses()) addresses.append(text(address));
  return addresses;
}

// Returns the full local address list only while listening, and an empty list otherwise.
QStringList ReceiverModelAdapter::listeningAddresses() const {
  return model_->isListening() ? localNetworkAddresses() : QStringList();
}

// Returns empty text while not listening without building anything. Otherwise the formatting of
// policy, addresses and port into endpoints is left to TrustedHostsSection, and only its
// addressText is kept.
QString ReceiverModelAdapter::directAddressText() const {
  if (!model_->isListening()) return {};
  return text(TrustedHostsSection::of({.connectionPolicy = model_->connectionPolicy(),
                                       .localNetworkAddresses = model_->localNetworkAddresses(),
                                       .port = directConnectionPort_})
                  .addressText);
}

// This getter and the warning flag below each recompute the notice from the same three inputs. A
// null notice yields empty text here and false there.
QString ReceiverModelAdapter::directConnectionNotice() const {
  const auto notice =
      ReceiverSetupScreen::directConnectionNotice(model_->statusMessage(), model_->isListening(), directConnectionPort_);
  return notice ? text(notice->text) : QString();
}

bool ReceiverModelAdapter::directConnectionNoticeIsWarning() const {
  const auto notice =
      ReceiverSetupScreen::directConnectionNotice(model_->statusMessage(), model_->isListening(), directConnectionPort_);
  return notice && notice->isWarning;
}

QString ReceiverModelAdapter::settingsErrorMessage() const {
  // An absent error reads as empty text.
  return text(model_->settingsErrorMessage().value_or(std::string()));
}

// Each record becomes a map with three string keys. The deviceID value is the same description
// text that removeTrustedHost later compares against.
QVariantList ReceiverModelAdapter::trustedHosts() const {
  QVariantList hosts;
  for (const TrustedPeerRecord& record : model_->trustedHosts()) {
    hosts.append(QVariantMap{{QStringLiteral("deviceID"), text(record.deviceID.description())},
                             {QStringLiteral("displayName"), text(record.displayName)},
                             {QStringLiteral("fingerprint"), text(record.fingerprint())}});
  }
  return hosts;
}

QString ReceiverModelAdapter::receiverName() const { return text(model_->receiverName()); }

bool ReceiverModelAdapter::inputCaptureEnabled() const { return model_->inputCaptureEnabled(); }

void ReceiverModelAdapter::setInputCaptureEnabled(bool enabled) { model_->setInputCaptureEnabled(enabled); }

// Hands QML the role set's raw value unchanged.
int ReceiverModelAdapter::readySessionRoles() const { return model_->readySessionRoles().rawValue; }

QString ReceiverModelAdapter::trustedHostsReadError() const {
  return model_->trustedHostsReadError() ? text(*model_->trustedHostsReadError()) : QString();
}

QString ReceiverModelAdapter::receiverID() const { return text(model_->receiverID().description()); }

QString ReceiverModelAdapter::calibrationSessionID() const {
  const auto& presentation = model_->calibrationPresentation();
  // Without a presentation, the session ID is empty text.
  return presentation ? text(presentation->sessionID.toString()) : QString();
}

bool ReceiverModelAdapter::calibrationUsesGuidedHandheldReference() const {
  const auto& presentation = model_->calibrationPresentation();
  return presentation && presentation->usesGuidedHandheldReference;
}

bool ReceiverModelAdapter::isAudioOnlySession() const { return model_->isAudioOnlySession(); }

QString ReceiverModelAdapter::sessionRoleTitle() const { return text(model_->sessionRoleTitle()); }

bool ReceiverModelAdapter::canTransferWindows() const { return model_->canTransferWindows(); }

bool ReceiverModelAdapter::isRemoteInputActive() const { return model_->isRemoteInputActive(); }

QString ReceiverModelAdapter::inputStatusText() const { return text(model_->inputStatusText()); }

bool ReceiverModelAdapter::hasPairingSession() const { return model_->hasPairingSession(); }

QStringList ReceiverModelAdapter::selectableConnectionPolicies() const {
  QStringList policies;
  // The list comes from a static member of the model, not from this model instance, which fits its
  // CONSTANT property.
  for (ConnectionPolicy policy : ReceiverAppModel::selectableConnectionPolicies()) {
    policies.append(text(std::string(caseName(policy))));
  }
  return policies;
}

void ReceiverModelAdapter::releaseAllInputs() { model_->releaseAllInputs(); }

void ReceiverModelAdapter::updateViewport(double width, double height) { model_->updateViewport(width, height); }

void ReceiverModelAdapter::disconnectByUser() { model_->disconnectByUser(); }

void ReceiverModelAdapter::cancelPairingAttempt() { model_->cancelPairingAttempt(); }

void ReceiverModelAdapter::grantLocalApproval() { model_->grantLocalApproval(); }

void ReceiverModelAdapter::denyLocalApproval() { model_->denyLocalApproval(); }

void ReceiverModelAdapter::reconnectInput() { model_->reconnectInput(); }

// Text that does not parse into a destination is ignored, and the model is not called.
void ReceiverModelAdapter::requestWindowTransfer(const QString& destination) {
  if (const auto value = json::enumFromRawText<WindowTransferDestination>(destination.toStdString())) {
    model_->requestWindowTransfer(*value);
  }
}

void ReceiverModelAdapter::declineCameraCalibration() { model_->declineCameraCalibration(); }

void ReceiverModelAdapter::selectConnectionPolicy(const QString& policy) {
  // The same parsing rule applies here: unknown policy text leaves the model untouched.
  if (const auto value = json::enumFromRawText<ConnectionPolicy>(policy.toStdString())) {
    model_->selectConnectionPolicy(*value);
  }
}

// The name is forwarded as typed, with no trimming or checks here.
void ReceiverModelAdapter::renameReceiver(const QString& name) { model_->renameReceiver(name.toStdString()); }

void ReceiverModelAdapter::resetAllTrustedHosts() { model_->resetAllTrustedHosts(); }

// Does a linear search over the model's current list, matching on the description text. When
// nothing matches, nothing is removed.
void ReceiverModelAdapter::removeTrustedHost(const QString& deviceID) {
  for (const TrustedPeerRecord& record : model_->trustedHosts()) {
    if (text(record.deviceID.description()) == deviceID) {
      // The model may replace its list while removing: hand it a copy.
      const DeviceID id = record.deviceID;
      // Only the first matching record is removed.
      model_->removeTrustedHost(id);
      // Returns at once, because the removal may have replaced the list this loop is iterating.
      return;
    }
  }
}

}  // namespace quorvex
