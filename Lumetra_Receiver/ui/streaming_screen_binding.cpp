// Binds the streaming screen's controller to QML.
#include "Lumetra_Receiver/ui/streaming_screen_binding.h"

#include <QStringList>

#include "Lumetra_Receiver/ui/qt_text.h"
#include "Lumetra_Receiver/ui/streaming_screen.h"
#include "Lumetra_Receiver/ui/video_surface_item.h"

namespace quorvex {

namespace {

// Gives each kind the key QML looks up in the control maps; a value outside the listed kinds
// yields an empty key.
QString controlKey(StreamingControlKind kind) {
  switch (kind) {
    case StreamingControlKind::bringWindow:
      return QStringLiteral("bringWindow");
    case StreamingControlKind::sendWindowBack:
      return QStringLiteral("sendWindowBack");
    case StreamingControlKind::windowMenu:
      return QStringLiteral("windowMenu");
    case StreamingControlKind::reconnectInput:
      return QStringLiteral("reconnectInput");
    case StreamingControlKind::disconnect:
      return QStringLiteral("disconnect");
  }
  return {};
}

// Flattens a row into a map keyed by kind. In the rows StreamingScreen::of builds, each kind
// occurs at most once, so no entry is overwritten. The map orders its keys alphabetically, so the
// row's left-to-right order is not kept here.
QVariantMap controlMap(const std::vector<StreamingControl>& controls) {
  QVariantMap map;
  for (const StreamingControl& control : controls) {
    map.insert(controlKey(control.kind), QVariantMap{
                                             {"label", qtText(control.label)},
                                             {"symbol", qtText(control.symbol)},
                                             {"accessibilityLabel", qtText(control.accessibilityLabel)},
                                             {"accessibilityHint", qtText(control.accessibilityHint)},
                                             {"identifier", qtText(control.identifier)},
                                             {"isPresent", control.isPresent},
                                             {"isEnabled", control.isEnabled},
                                         });
  }
  return map;
}

}  // namespace

// Computes once up front so every READ property holds the default inputs' values before QML binds
// to it.
StreamingScreenBinding::StreamingScreenBinding(QObject* parent) : RecomputedScreenBinding(parent) {
  recompute();
}

// The same pointer returns early, avoiding a needless re-attach and a duplicate notification.
void StreamingScreenBinding::setFrameSource(QObject* source) {
  if (source == frameSource_) return;
  frameSource_ = source;
  attachFrameSource();
  emit frameSourceChanged();
}

// QML may set either property first, so both setters retry the attachment; it takes effect once
// both are set.
void StreamingScreenBinding::setSurface(QQuickItem* surface) {
  if (surface == surface_) return;
  surface_ = surface;
  attachFrameSource();
  emit surfaceChanged();
}

// Does nothing until the surface is a VideoSurfaceItem. A source that is null, destroyed (QPointer
// then reads null) or not a VideoFrameSource detaches the surface by handing it a null mailbox.
void StreamingScreenBinding::attachFrameSource() {
  auto* surface = qobject_cast<VideoSurfaceItem*>(surface_.data());
  if (!surface) return;
  auto* source = qobject_cast<VideoFrameSource*>(frameSource_.data());
  surface->setFrameSource(source ? source->mailbox() : nullptr);
}

// Built on each read from the screen's constants; the property is CONSTANT because none of these
// depend on the inputs.
QVariantMap StreamingScreenBinding::texts() const {
  return {
      {"controlsIdentifier", qtText(StreamingScreen::controlsIdentifier)},
      {"statusIdentifier", qtText(StreamingScreen::statusIdentifier)},
      {"hintTitle", qtText(StreamingScreen::hintTitle)},
      {"hintMessage", qtText(StreamingScreen::hintMessage)},
      {"hintSymbol", qtText(StreamingScreen::hintSymbol)},
      {"hintBringWindowTitle", qtText(StreamingScreen::hintBringWindowTitle)},
      {"hintDismissSymbol", qtText(StreamingScreen::hintDismissSymbol)},
      {"hintDismissAccessibilityLabel", qtText(StreamingScreen::hintDismissAccessibilityLabel)},
  };
}

// Example: an ideal width of 480 in 480 available gives "wide", and in 479 gives "narrow".
QString StreamingScreenBinding::layoutFor(double wideIdealWidth, double availableWidth) const {
  return qtText(caseName(firstLayoutThatFits(wideIdealWidth, availableWidth)));
}

// Rebuilds every output from the five input fields in one pass and emits a single change, so QML
// never sees controls and pill taken from different inputs.
void StreamingScreenBinding::recompute() {
  const StreamingScreen screen = StreamingScreen::of({.canTransferWindows = canTransferWindows_,
                                                      .isRemoteInputActive = isRemoteInputActive_,
                                                      .sessionRoleTitle = sessionRoleTitle_.toStdString(),
                                                      .statusMessage = statusMessage_.toStdString(),
                                                      .inputStatusText = inputStatusText_.toStdString()});
  // Converted to a QStringList so QML receives a plain list of strings, in role, status, input
  // order.
  QStringList menuTexts;
  for (const std::string& text : screen.statusPill.menuTexts) menuTexts.append(qtText(text));
  const StreamingStatusPill& pill = screen.statusPill;
  wideControls_ = controlMap(screen.wideControls);
  narrowControls_ = controlMap(screen.narrowControls);
  statusPill_ = {
      {"symbol", qtText(pill.symbol)},
      {"symbolColor", qtText(pill.symbolColor)},
      {"title", qtText(pill.title)},
      {"subtitle", qtText(pill.subtitle)},
      {"accessibilityLabel", qtText(pill.accessibilityLabel)},
      {"menuSectionTitle", qtText(pill.menuSectionTitle)},
      {"menuTexts", menuTexts},
  };
  hintBringWindowEnabled_ = screen.hintBringWindowEnabled;
  emit changed();
}

}  // namespace quorvex
