// Draws the host's pointer over the video surface. Cursor samples never pass
// through the item's properties: the item reads the latest-cursor store once
// per display refresh and asks for a new scene only when what it would draw
// has changed, so a stream of samples costs the view tree nothing.
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <optional>

#include "Lumetra_Receiver/ui/cursor_overlay.h"
#include "core/video/stream_configuration.h"
#include "receiver_kit/latest_cursor_packet_store.h"

namespace quorvex {

class VideoSurfaceItem;

// The model's latest-cursor store (the same one for the model's whole life),
// carried through QML to every overlay that shows the stream.
class CursorPacketSource : public QObject {
  Q_OBJECT

 public:
  explicit CursorPacketSource(std::shared_ptr<LatestCursorPacketStore> store, QObject* parent = nullptr)
      : QObject(parent), store_(std::move(store)) {}

  const std::shared_ptr<LatestCursorPacketStore>& store() const { return store_; }

 private:
  std::shared_ptr<LatestCursorPacketStore> store_;
};

// The overlay configuration as QML carries it: null without one, otherwise a
// map with sourceWidth, sourceHeight and isEnabled.
QVariant cursorOverlayConfigurationValue(const std::optional<CursorOverlayConfiguration>& configuration);
// The inverse; anything but such a map reads as no configuration.
std::optional<CursorOverlayConfiguration> cursorOverlayConfigurationFrom(const QVariant& value);

class CursorOverlayItem : public QQuickItem {
  Q_OBJECT
  // A CursorPacketSource; null draws nothing.
  Q_PROPERTY(QObject* cursorSource READ cursorSource WRITE setCursorSource NOTIFY cursorSourceChanged)
  Q_PROPERTY(QVariant configuration READ configuration WRITE setConfiguration NOTIFY configurationChanged)
  // The VideoSurfaceItem whose picture the positions refer to.
  Q_PROPERTY(QQuickItem* surface READ surface WRITE setSurface NOTIFY surfaceChanged)
  Q_PROPERTY(bool isShowingCursor READ isShowingCursor NOTIFY isShowingCursorChanged)

 public:
  explicit CursorOverlayItem(QQuickItem* parent = nullptr);
  ~CursorOverlayItem() override;

  QObject* cursorSource() const { return cursorSource_; }
  void setCursorSource(QObject* source);
  QVariant configuration() const { return cursorOverlayConfigurationValue(configuration_); }
  void setConfiguration(const QVariant& value);
  QQuickItem* surface() const;
  void setSurface(QQuickItem* surface);

  // What the next scene shows, as of the latest poll; none when hidden.
  const std::optional<CursorOverlayPlacement>& placement() const { return placement_; }
  bool isShowingCursor() const { return placement_.has_value(); }

 signals:
  void cursorSourceChanged();
  void configurationChanged();
  void surfaceChanged();
  // Only when the cursor appears or disappears, not with every move.
  void isShowingCursorChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  // Polls only while a cursor could be shown: the store calls no one.
  void updatePolling();
  void poll();

  QPointer<QObject> cursorSource_;
  std::shared_ptr<LatestCursorPacketStore> store_;
  std::optional<CursorOverlayConfiguration> configuration_;
  QPointer<VideoSurfaceItem> surface_;
  std::optional<CursorOverlayPlacement> placement_;
  QTimer pollTimer_;
};

}  // namespace quorvex
