// Binding the root view's controller to QML and to the model.
#include "Lumetra_Receiver/shell/root_view_adapter.h"

namespace quorvex {

// The controller starts from a snapshot of the model's published state and receives this adapter
// as its RootViewModelActions, so what it does to the model goes through the private overrides
// below.
RootViewAdapter::RootViewAdapter(ReceiverModelAdapter& model, bool reduceMotion, QObject* parent)
    : ScreenBinding(parent), model_(model), controller_(*this, RootViewModelState::of(*model.model()), reduceMotion) {
  // Every controller change, whatever caused it, comes out as the one changed signal that all QML
  // properties notify on, so QML reads them all again.
  controller_.setOnChange([this] { emit changed(); });
  // Each modelChanged takes a new snapshot of the whole published state and hands it to the
  // controller; the controller gets full states, not differences.
  connect(&model_, &ReceiverModelAdapter::modelChanged, this,
          [this] { controller_.modelChanged(RootViewModelState::of(*model_.model())); });
}

QString RootViewAdapter::screen() const { return qtText(caseName(controller_.screen())); }

// Empty while no calibration is presented. Otherwise the phase passes through calibrationContent
// to a case name: showingMarkers gives "markerBoard", and scanning gives "nothing".
QString RootViewAdapter::calibrationContent() const {
  const auto& presentation = controller_.state().calibrationPresentation;
  return presentation ? qtText(caseName(quorvex::calibrationContent(presentation->phase))) : QString();
}

QString RootViewAdapter::backgroundColor() const { return qtText(quorvex::backgroundColor(controller_.state())); }

bool RootViewAdapter::usesDarkAppearance() const { return quorvex::usesDarkAppearance(controller_.state()); }

QString RootViewAdapter::receiverNameDraft() const { return qtText(controller_.receiverNameDraft()); }

void RootViewAdapter::setReceiverNameDraft(const QString& draft) { controller_.setReceiverNameDraft(draft.toStdString()); }

// The revision is unsigned 64-bit, so it goes out as decimal text; a value like 2^53+1 would lose
// precision as a QML number.
QString RootViewAdapter::streamingControlsRevision() const {
  return QString::number(controller_.streamingControlsVisibility().revision);
}

QString RootViewAdapter::hostRemovalDialogConfirm() const {
  const auto& record = controller_.trustHostToRemove();
  return record ? qtText(hostRemovalDialogTexts(*record).destructiveTitle) : QString();
}

QString RootViewAdapter::hostRemovalDialogMessage() const {
  const auto& record = controller_.trustHostToRemove();
  return record ? qtText(hostRemovalDialogTexts(*record).message) : QString();
}

void RootViewAdapter::viewportMeasured(double width, double height) {
  controller_.viewportMeasured(ReceiverViewportMeasurement{width, height});
}

// Compares the QML identifier with each trusted host's description text and hands the first match
// to the controller. An identifier that matches no host is ignored.
void RootViewAdapter::requestHostRemoval(const QString& deviceID) {
  for (const TrustedPeerRecord& record : model_.model()->trustedHosts()) {
    if (QString::fromStdString(record.deviceID.description()) == deviceID) {
      controller_.requestHostRemoval(record);
      return;
    }
  }
}

// These overrides are the RootViewModelActions the controller calls. Each one forwards to the
// model behind the model adapter.
void RootViewAdapter::releaseAllInputs() { model_.model()->releaseAllInputs(); }

void RootViewAdapter::updateViewport(double width, double height) { model_.model()->updateViewport(width, height); }

void RootViewAdapter::disconnectByUser() { model_.model()->disconnectByUser(); }

void RootViewAdapter::resetAllTrustedHosts() { model_.model()->resetAllTrustedHosts(); }

// Only the record's device identifier reaches the model.
void RootViewAdapter::removeTrustedHost(const TrustedPeerRecord& record) {
  model_.model()->removeTrustedHost(record.deviceID);
}

}  // namespace quorvex
