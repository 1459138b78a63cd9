// The one place where the host's decoded picture enters the window: draws the
// latest frame of the renderer's mailbox, aspect-fit on black, with the
// host's picture effects. Frames never pass through the item's properties:
// the item notices a new mailbox generation and the scene graph takes the
// picture itself while it syncs, so there is no per-frame work in the view
// tree.
#pragma once

#include <QQuickItem>
#include <QRectF>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "core/display/display_appearance.h"
#include "platform/video_decoder.h"

namespace quorvex {

// Where a picture of `picture` pixels lands in `bounds`: as large as fits,
// centred, keeping its aspect ratio. Empty when either has no area.
QRectF aspectFitRect(const QRectF& bounds, QSize picture);

// How often, in milliseconds, an item showing pictures on a screen of
// `refreshRate` Hz looks for a new one: once per refresh, the rate taken
// within 1…1000 Hz. A screen reporting no rate (NaN) counts as 60 Hz, like a
// window without a screen.
int framePollIntervalMilliseconds(double refreshRate);

class VideoSurfaceItem : public QQuickItem {
  Q_OBJECT
  // The host's display appearance, taken as it is. QML has no 64-bit
  // integers: a white point outside the 32-bit range tints exactly as the
  // nearest 32-bit value, so callers clamp it into that range.
  Q_PROPERTY(double brightness READ brightness WRITE setBrightness NOTIFY appearanceChanged)
  Q_PROPERTY(double contrast READ contrast WRITE setContrast NOTIFY appearanceChanged)
  Q_PROPERTY(double saturation READ saturation WRITE setSaturation NOTIFY appearanceChanged)
  Q_PROPERTY(int whitePointKelvin READ whitePointKelvin WRITE setWhitePointKelvin NOTIFY appearanceChanged)

 public:
  explicit VideoSurfaceItem(QQuickItem* parent = nullptr);
  ~VideoSurfaceItem() override;

  // The renderer's mailbox, the same one for the model's whole life; every
  // new item showing the stream is given it again. Null shows black.
  void setFrameSource(std::shared_ptr<platform::LatestVideoFrameMailbox> mailbox);
  const std::shared_ptr<platform::LatestVideoFrameMailbox>& frameSource() const { return frameSource_; }

  double brightness() const { return appearance_.brightness; }
  double contrast() const { return appearance_.contrast; }
  double saturation() const { return appearance_.saturation; }
  int whitePointKelvin() const { return static_cast<int>(appearance_.whitePointKelvin); }
  void setBrightness(double value);
  void setContrast(double value);
  void setSaturation(double value);
  void setWhitePointKelvin(int value);

  // Where the picture drawn at the latest scene update lies, in item
  // coordinates; empty while no picture is shown. Overlays that place things
  // on the picture read it on the GUI thread.
  QRectF videoRect() const;

 signals:
  void appearanceChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void setAppearanceField(double DisplayAppearanceConfiguration::*field, double value);
  // Polls while there is something to show it in: the mailbox only counts
  // generations, it calls no one.
  void updatePolling();
  void pollFrameSource();

  std::shared_ptr<platform::LatestVideoFrameMailbox> frameSource_;
  DisplayAppearanceConfiguration appearance_;
  std::uint64_t observedGeneration_ = 0;
  // Moves with every new mailbox, so the scene graph drops what it drew from
  // the previous one even when the generations happen to match.
  std::uint64_t frameSourceRevision_ = 0;
  // Written while the scene graph syncs, when the GUI thread waits for it.
  QSize shownPictureSize_;
  QTimer pollTimer_;
};

}  // namespace quorvex
