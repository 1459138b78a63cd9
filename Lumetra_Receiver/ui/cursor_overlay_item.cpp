// The overlay item, its polling of the store and its scene-graph node.
#include "Lumetra_Receiver/ui/cursor_overlay_item.h"

#include <QJSValue>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QScreen>
#include <QVariantMap>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>

#include "Lumetra_Receiver/ui/cursor_overlay_shapes.h"
#include "Lumetra_Receiver/ui/video_surface_item.h"

namespace quorvex {
namespace {

constexpr std::size_t shapeCount = static_cast<std::size_t>(CursorOverlayShape::operationNotAllowed) + 1;

// One texture per shape, drawn the first time the shape is shown at the
// window's pixel density, and the one image node showing the current shape.
class CursorOverlayNode : public QSGNode {
 public:
  ~CursorOverlayNode() override { hide(); }

  // `hotSpot` in item coordinates; `toDeviceGrid` moves the shape's corner
  // onto the window's device pixels.
  void show(QQuickWindow& window, CursorOverlayShape shape, double devicePixelRatio, const QPointF& hotSpot,
            const std::function<QPointF(QPointF)>& toDeviceGrid) {
    if (devicePixelRatio != devicePixelRatio_) {
      hide();
      for (Shape& drawn : shapes_) drawn = Shape{};
      devicePixelRatio_ = devicePixelRatio;
    }
    Shape& drawn = shapes_[static_cast<std::size_t>(shape)];
    if (!drawn.texture) {
      const CursorShapeImage image = drawCursorShape(shape, devicePixelRatio);
      drawn.texture.reset(window.createTextureFromImage(image.image));
      if (!drawn.texture) {
        hide();
        return;
      }
      drawn.texture->setFiltering(QSGTexture::Nearest);
      drawn.hotSpot = image.hotSpot;
      drawn.size = image.image.deviceIndependentSize();
    }
    const bool joining = !image_;
    if (joining) {
      image_ = window.createImageNode();
      image_->setOwnsTexture(false);
      image_->setFiltering(QSGTexture::Nearest);
    }
    image_->setTexture(drawn.texture.get());
    image_->setRect(QRectF(toDeviceGrid(hotSpot - drawn.hotSpot), drawn.size));
    // The software renderer reads the texture as soon as the node joins the tree.
    if (joining) appendChildNode(image_);
  }

  void hide() {
    if (!image_) return;
    removeChildNode(image_);
    delete image_;
    image_ = nullptr;
  }

 private:
  struct Shape {
    std::unique_ptr<QSGTexture> texture;
    QPointF hotSpot;
    QSizeF size;
  };

  double devicePixelRatio_ = 0;
  std::array<Shape, shapeCount> shapes_;
  QSGImageNode* image_ = nullptr;
};

// QML hands whole numbers over as integers; text that looks like a number
// is not one.
std::optional<double> numberFrom(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return value.toDouble();
    default:
      return std::nullopt;
  }
}

}  // namespace

QVariant cursorOverlayConfigurationValue(const std::optional<CursorOverlayConfiguration>& configuration) {
  if (!configuration) return {};
  return QVariantMap{{QStringLiteral("sourceWidth"), configuration->sourceWidth},
                     {QStringLiteral("sourceHeight"), configuration->sourceHeight},
                     {QStringLiteral("isEnabled"), configuration->isEnabled}};
}

std::optional<CursorOverlayConfiguration> cursorOverlayConfigurationFrom(const QVariant& value) {
  // A map that went through a QML `var` property arrives as a script value.
  const QVariant plain = value.typeId() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
  if (plain.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = plain.toMap();
  const std::optional<double> width = numberFrom(map.value(QStringLiteral("sourceWidth")));
  const std::optional<double> height = numberFrom(map.value(QStringLiteral("sourceHeight")));
  const QVariant enabled = map.value(QStringLiteral("isEnabled"));
  if (!width || !height || enabled.typeId() != QMetaType::Bool) return std::nullopt;
  CursorOverlayConfiguration configuration;
  configuration.sourceWidth = *width;
  configuration.sourceHeight = *height;
  configuration.isEnabled = enabled.toBool();
  return configuration;
}

CursorOverlayItem::CursorOverlayItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  pollTimer_.setTimerType(Qt::PreciseTimer);
  connect(&pollTimer_, &QTimer::timeout, this, &CursorOverlayItem::poll);
}

CursorOverlayItem::~CursorOverlayItem() = default;

void CursorOverlayItem::setCursorSource(QObject* source) {
  if (source == cursorSource_) return;
  cursorSource_ = source;
  auto* packets = qobject_cast<CursorPacketSource*>(source);
  store_ = packets ? packets->store() : nullptr;
  updatePolling();
  poll();
  emit cursorSourceChanged();
}

void CursorOverlayItem::setConfiguration(const QVariant& value) {
  std::optional<CursorOverlayConfiguration> configuration = cursorOverlayConfigurationFrom(value);
  if (configuration == configuration_) return;
  configuration_ = std::move(configuration);
  updatePolling();
  poll();
  emit configurationChanged();
}

QQuickItem* CursorOverlayItem::surface() const { return surface_; }

void CursorOverlayItem::setSurface(QQuickItem* surface) {
  auto* videoSurface = qobject_cast<VideoSurfaceItem*>(surface);
  if (videoSurface == surface_) return;
  surface_ = videoSurface;
  updatePolling();
  poll();
  emit surfaceChanged();
}

void CursorOverlayItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemSceneChange || change == ItemVisibleHasChanged) updatePolling();
  // The shapes are drawn again for the new density.
  if (change == ItemDevicePixelRatioHasChanged) update();
}

void CursorOverlayItem::updatePolling() {
  QQuickWindow* shownIn = window();
  if (!store_ || !configuration_ || !configuration_->isEnabled || !surface_ || !shownIn || !isVisible()) {
    pollTimer_.stop();
    return;
  }
  // Once per refresh of the screen, like the picture under it.
  const double refreshRate = shownIn->screen() ? shownIn->screen()->refreshRate() : 60.0;
  pollTimer_.setInterval(framePollIntervalMilliseconds(refreshRate));
  if (!pollTimer_.isActive()) pollTimer_.start();
}

void CursorOverlayItem::poll() {
  const QRectF videoRect = surface_ ? mapRectFromItem(surface_, surface_->videoRect()) : QRectF();
  std::optional<CursorOverlayPlacement> placement =
      CursorOverlay::place(configuration_, store_ ? store_->latestSnapshot() : std::nullopt, videoRect);
  if (placement == placement_) return;
  const bool wasShowing = placement_.has_value();
  placement_ = placement;
  update();
  if (placement_.has_value() != wasShowing) emit isShowingCursorChanged();
}

QSGNode* CursorOverlayItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
  auto* node = static_cast<CursorOverlayNode*>(oldNode);
  if (!placement_) {
    if (node) node->hide();
    return node;
  }
  if (!node) node = new CursorOverlayNode;
  const double ratio = window()->effectiveDevicePixelRatio();
  // Whole device pixels in the window, so that the shape's texels meet the
  // screen's pixels one to one.
  const auto toDeviceGrid = [this, ratio](QPointF point) {
    const QPointF scene = mapToScene(point);
    return mapFromScene(QPointF(std::round(scene.x() * ratio) / ratio, std::round(scene.y() * ratio) / ratio));
  };
  node->show(*window(), placement_->shape, ratio, QPointF(placement_->x, placement_->y), toDeviceGrid);
  return node;
}

}  // namespace quorvex
