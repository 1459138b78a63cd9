// The streaming screen as QML sees it: the model's values in; the controls,
// the status pill and the hint card's texts out. It also hands the renderer's
// mailbox to the screen's video surface, which QML cannot do itself.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "Lumetra_Receiver/ui/screen_binding.h"
#include "platform/video_decoder.h"

namespace quorvex {

class VideoSurfaceItem;

// The model renderer's mailbox (the same one for the model's whole life),
// carried through QML to every video surface that shows the stream.
class VideoFrameSource : public QObject {
  Q_OBJECT

 public:
  explicit VideoFrameSource(std::shared_ptr<platform::LatestVideoFrameMailbox> mailbox, QObject* parent = nullptr)
      : QObject(parent), mailbox_(std::move(mailbox)) {}

  const std::shared_ptr<platform::LatestVideoFrameMailbox>& mailbox() const { return mailbox_; }

 private:
  std::shared_ptr<platform::LatestVideoFrameMailbox> mailbox_;
};

class StreamingScreenBinding : public RecomputedScreenBinding {
  Q_OBJECT
  Q_PROPERTY(bool canTransferWindows MEMBER canTransferWindows_ NOTIFY inputChanged)
  Q_PROPERTY(bool isRemoteInputActive MEMBER isRemoteInputActive_ NOTIFY inputChanged)
  Q_PROPERTY(QString sessionRoleTitle MEMBER sessionRoleTitle_ NOTIFY inputChanged)
  Q_PROPERTY(QString statusMessage MEMBER statusMessage_ NOTIFY inputChanged)
  Q_PROPERTY(QString inputStatusText MEMBER inputStatusText_ NOTIFY inputChanged)
  Q_PROPERTY(QObject* frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
  Q_PROPERTY(QQuickItem* surface READ surface WRITE setSurface NOTIFY surfaceChanged)
  // Keyed by control (bringWindow, sendWindowBack, windowMenu,
  // reconnectInput, disconnect): label, symbol, accessibilityLabel,
  // accessibilityHint, identifier, isPresent, isEnabled.
  Q_PROPERTY(QVariantMap wideControls READ wideControls NOTIFY changed)
  Q_PROPERTY(QVariantMap narrowControls READ narrowControls NOTIFY changed)
  // symbol, symbolColor, title, subtitle, accessibilityLabel,
  // menuSectionTitle, menuTexts.
  Q_PROPERTY(QVariantMap statusPill READ statusPill NOTIFY changed)
  Q_PROPERTY(bool hintBringWindowEnabled READ hintBringWindowEnabled NOTIFY changed)
  // The fixed texts and identifiers: controlsIdentifier, statusIdentifier,
  // hintTitle, hintMessage, hintSymbol, hintBringWindowTitle,
  // hintDismissSymbol, hintDismissAccessibilityLabel.
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  explicit StreamingScreenBinding(QObject* parent = nullptr);

  QObject* frameSource() const { return frameSource_; }
  void setFrameSource(QObject* source);
  QQuickItem* surface() const { return surface_; }
  void setSurface(QQuickItem* surface);
  QVariantMap wideControls() const { return wideControls_; }
  QVariantMap narrowControls() const { return narrowControls_; }
  QVariantMap statusPill() const { return statusPill_; }
  bool hintBringWindowEnabled() const { return hintBringWindowEnabled_; }
  QVariantMap texts() const;

  // "wide" or "narrow": the wide layout when its ideal width fits.
  Q_INVOKABLE QString layoutFor(double wideIdealWidth, double availableWidth) const;

 signals:
  void frameSourceChanged();
  void surfaceChanged();

 private:
  void recompute() override;
  void attachFrameSource();

  bool canTransferWindows_ = false;
  bool isRemoteInputActive_ = false;
  QString sessionRoleTitle_;
  QString statusMessage_;
  QString inputStatusText_;
  QPointer<QObject> frameSource_;
  QPointer<QQuickItem> surface_;
  QVariantMap wideControls_;
  QVariantMap narrowControls_;
  QVariantMap statusPill_;
  bool hintBringWindowEnabled_ = false;
};

}  // namespace quorvex
