#include "Lumetra_Receiver/ui/video_surface_item.h"

#include <QImage>
#include <QLoggingCategory>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QSGRectangleNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QtQuick/qsgtexture_platform.h>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "Lumetra_Receiver/ui/picture_effects.h"
#include "Lumetra_Receiver/ui/video_color_conversion.h"

namespace quorvex {

QRectF aspectFitRect(const QRectF& bounds, QSize picture) {
  if (bounds.width() <= 0 || bounds.height() <= 0 || picture.width() <= 0 || picture.height() <= 0) return {};
  const double scale = std::min(bounds.width() / picture.width(), bounds.height() / picture.height());
  const QSizeF fitted(picture.width() * scale, picture.height() * scale);
  return QRectF(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

int framePollIntervalMilliseconds(double refreshRate) {
  // std::clamp passes a NaN through, and converting it is undefined.
  const double rate = std::isnan(refreshRate) ? 60.0 : std::clamp(refreshRate, 1.0, 1000.0);
  return std::max(1, static_cast<int>(1000.0 / rate));
}

namespace {

using platform::DecodedVideoFrame;

// Says once per change which way the picture is drawn: the shader path
// needs OpenGL, and a machine that falls back to converted images costs far
// more per frame.
Q_LOGGING_CATEGORY(videoSurfaceLog, "lumetra.video-surface")

// Offsets into the uniform block both shaders declare (std140).
constexpr int matrixOffset = 0;
constexpr int colorMatrixOffset = 64;
constexpr int tintOffset = 128;
constexpr int opacityOffset = 144;
constexpr int brightnessOffset = 148;
constexpr int contrastOffset = 152;
constexpr int saturationOffset = 156;

class PlanarVideoMaterial;

class PlanarVideoShader : public QSGMaterialShader {
 public:
  PlanarVideoShader() {
    setShaderFileName(VertexStage, QStringLiteral(":/lumetra/shaders/video_surface.vert.qsb"));
    setShaderFileName(FragmentStage, QStringLiteral(":/lumetra/shaders/video_surface.frag.qsb"));
  }

  bool updateUniformData(RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;
  void updateSampledImage(RenderState& state, int binding, QSGTexture** texture, QSGMaterial* newMaterial,
                          QSGMaterial* oldMaterial) override;
};

// The three planes of one picture and what the shader needs to turn them
// into the adjusted colour.
class PlanarVideoMaterial : public QSGMaterial {
 public:
  PlanarVideoMaterial() {
    // Premultiplied output carries the item's opacity.
    setFlag(Blending);
    setFlag(NoBatching);
  }

  QSGMaterialType* type() const override {
    static QSGMaterialType materialType;
    return &materialType;
  }
  QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override { return new PlanarVideoShader; }
  int compare(const QSGMaterial* other) const override {
    if (this == other) return 0;
    return std::less<const QSGMaterial*>()(this, other) ? -1 : 1;
  }

  std::array<QSGTexture*, 3> planes{};
  QMatrix4x4 colorMatrix;
  PictureEffects effects;
};

bool PlanarVideoShader::updateUniformData(RenderState& state, QSGMaterial* newMaterial, QSGMaterial*) {
  const auto* material = static_cast<const PlanarVideoMaterial*>(newMaterial);
  char* data = state.uniformData()->data();
  if (state.isMatrixDirty()) {
    const QMatrix4x4 matrix = state.combinedMatrix();
    std::memcpy(data + matrixOffset, matrix.constData(), 64);
  }
  if (state.isOpacityDirty()) {
    const float opacity = state.opacity();
    std::memcpy(data + opacityOffset, &opacity, 4);
  }
  std::memcpy(data + colorMatrixOffset, material->colorMatrix.constData(), 64);
  const PictureEffects& effects = material->effects;
  const float tint[4] = {effects.tint[0], effects.tint[1], effects.tint[2], 1.0f};
  std::memcpy(data + tintOffset, tint, sizeof tint);
  std::memcpy(data + brightnessOffset, &effects.brightness, 4);
  std::memcpy(data + contrastOffset, &effects.contrast, 4);
  std::memcpy(data + saturationOffset, &effects.saturation, 4);
  return true;
}

void PlanarVideoShader::updateSampledImage(RenderState&, int binding, QSGTexture** texture, QSGMaterial* newMaterial,
                                           QSGMaterial*) {
  const auto* material = static_cast<const PlanarVideoMaterial*>(newMaterial);
  if (binding >= 1 && binding <= 3) *texture = material->planes[static_cast<std::size_t>(binding - 1)];
}

QMatrix4x4 colorMatrixFor(const DecodedVideoFrame& frame) {
  const auto m = YCbCrToRgbTransform::forColors(frame.colorDescription()).matrix;
  return QMatrix4x4(m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3], m[2][0], m[2][1], m[2][2],
                    m[2][3], 0.0f, 0.0f, 0.0f, 1.0f);
}

// Single-channel textures need GL 3 (or ES 3) or the RG extension.
bool supportsSingleChannelTextures(const QOpenGLContext& context) {
  const int major = context.format().majorVersion();
  if (context.isOpenGLES()) return major >= 3;
  return major >= 3 || context.hasExtension(QByteArrayLiteral("GL_ARB_texture_rg"));
}

// One plane's texture in the scene graph's OpenGL context, kept while the
// plane's size stays the same, so a new picture is only a sub-image upload.
class PlaneTexture {
 public:
  PlaneTexture() = default;
  PlaneTexture(const PlaneTexture&) = delete;
  PlaneTexture& operator=(const PlaneTexture&) = delete;
  ~PlaneTexture() { release(); }

  QSGTexture* texture() const { return wrapper_.get(); }

  // Needs the context current; `plane` rows are `stride` bytes apart.
  void upload(QQuickWindow& window, QOpenGLContext& context, const DecodedVideoFrame::Plane& plane) {
    QOpenGLExtraFunctions& gl = *context.extraFunctions();
    const QSize size(plane.rowBytes, plane.rows);
    if (!wrapper_ || size != size_ || &context != context_) {
      release();
      context_ = &context;
      size_ = size;
      gl.glGenTextures(1, &id_);
      gl.glBindTexture(GL_TEXTURE_2D, id_);
      gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, size.width(), size.height(), 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
      wrapper_.reset(QNativeInterface::QSGOpenGLTexture::fromNative(id_, &window, size, QQuickWindow::TextureIsOpaque));
      wrapper_->setFiltering(QSGTexture::Linear);
      wrapper_->setHorizontalWrapMode(QSGTexture::ClampToEdge);
      wrapper_->setVerticalWrapMode(QSGTexture::ClampToEdge);
    }
    gl.glBindTexture(GL_TEXTURE_2D, id_);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, plane.stride);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_RED, GL_UNSIGNED_BYTE, plane.data);
    // The scene graph's own uploads assume the defaults.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
  }

  // The scene graph deletes its nodes with its context current; a texture
  // whose context is not current is left to that context's end.
  void release() {
    wrapper_.reset();
    if (id_ != 0 && context_ && QOpenGLContext::currentContext() == context_) {
      context_->functions()->glDeleteTextures(1, &id_);
    }
    id_ = 0;
    context_ = nullptr;
    size_ = {};
  }

 private:
  GLuint id_ = 0;
  QSize size_;
  QOpenGLContext* context_ = nullptr;
  std::unique_ptr<QSGTexture> wrapper_;
};

// Black over the whole item, and the picture on top of it in one of two
// forms: three plane textures converted by the shader (OpenGL), or one
// converted image (the software renderer, other graphics APIs, and pixel
// formats the shader does not read).
class VideoSurfaceNode : public QSGNode {
 public:
  explicit VideoSurfaceNode(QQuickWindow& window) : window_(window), background_(window.createRectangleNode()) {
    background_->setColor(Qt::black);
    appendChildNode(background_);
  }
  ~VideoSurfaceNode() override {
    // The material points at the plane textures: let it go first.
    removePicture();
  }

  std::uint64_t generation = 0;
  std::uint64_t frameSourceRevision = 0;
  bool hasContents = false;

  // Empty when no picture is drawn, including one that could not be shown.
  QSize pictureSize() const { return frame_ ? QSize(frame_->width(), frame_->height()) : QSize(); }

  void show(std::shared_ptr<const DecodedVideoFrame> frame, const PictureEffects& effects) {
    frame_ = std::move(frame);
    effects_ = effects;
    if (!frame_) {
      removePicture();
      return;
    }
    const bool asPlanes = showPlanes();
    if (!asPlanes && !showImage()) {
      frame_.reset();
      removePicture();
      return;
    }
    if (!loggedPath_ || *loggedPath_ != asPlanes) {
      loggedPath_ = asPlanes;
      qCInfo(videoSurfaceLog, asPlanes ? "drawing YCbCr planes with the shader" : "drawing converted images");
    }
  }

  void setEffects(const PictureEffects& effects) {
    if (effects == effects_) return;
    effects_ = effects;
    if (planarNode_) {
      static_cast<PlanarVideoMaterial*>(planarNode_->material())->effects = effects;
      planarNode_->markDirty(DirtyMaterial);
    } else if (imageNode_ && !showImage()) {
      removePicture();
    }
  }

  void layout(const QRectF& bounds) {
    background_->setRect(bounds);
    if (!frame_) return;
    const QRectF rect = aspectFitRect(bounds, QSize(frame_->width(), frame_->height()));
    if (planarNode_) {
      QSGGeometry::updateTexturedRectGeometry(planarNode_->geometry(), rect, QRectF(0, 0, 1, 1));
      planarNode_->markDirty(DirtyGeometry);
    } else if (imageNode_) {
      imageNode_->setRect(rect);
    }
  }

 private:
  bool showPlanes() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (window_.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL || !context ||
        !supportsSingleChannelTextures(*context)) {
      return false;
    }
    const std::vector<DecodedVideoFrame::Plane> planes = frame_->planes();
    const std::int32_t chromaWidth = frame_->width() / 2 + frame_->width() % 2;
    const std::int32_t chromaHeight = frame_->height() / 2 + frame_->height() % 2;
    // 8-bit 4:2:0 in three planes, as the decoder gives the streams this
    // receiver accepts; anything else takes the image path.
    if (planes.size() != 3 || planes[0].rowBytes != frame_->width() || planes[0].rows != frame_->height()) return false;
    for (std::size_t index = 0; index < planes.size(); ++index) {
      const DecodedVideoFrame::Plane& plane = planes[index];
      if (!plane.data || plane.stride < plane.rowBytes) return false;
      if (index > 0 && (plane.rowBytes != chromaWidth || plane.rows != chromaHeight)) return false;
    }

    if (imageNode_) removePicture();
    for (std::size_t index = 0; index < planes.size(); ++index) {
      planeTextures_[index].upload(window_, *context, planes[index]);
    }
    if (!planarNode_) {
      planarNode_ = new QSGGeometryNode;
      planarNode_->setGeometry(new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4));
      planarNode_->geometry()->setDrawingMode(QSGGeometry::DrawTriangleStrip);
      planarNode_->setMaterial(new PlanarVideoMaterial);
      planarNode_->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
      appendChildNode(planarNode_);
    }
    auto* material = static_cast<PlanarVideoMaterial*>(planarNode_->material());
    for (std::size_t index = 0; index < planes.size(); ++index) material->planes[index] = planeTextures_[index].texture();
    material->colorMatrix = colorMatrixFor(*frame_);
    material->effects = effects_;
    planarNode_->markDirty(DirtyMaterial);
    return true;
  }

  bool showImage() {
    QImage image(frame_->width(), frame_->height(), QImage::Format_RGB32);
    if (image.isNull()) return false;
    const std::span<std::uint8_t> pixels(image.bits(), static_cast<std::size_t>(image.sizeInBytes()));
    if (!frame_->convertToBgra(pixels, static_cast<std::int32_t>(image.bytesPerLine()))) return false;
    effects_.applyToBgra(pixels, image.width(), image.height(), static_cast<std::int32_t>(image.bytesPerLine()));
    QSGTexture* texture = window_.createTextureFromImage(image);
    if (!texture) return false;

    if (planarNode_) removePicture();
    if (imageNode_) {
      imageNode_->setTexture(texture);
      return true;
    }
    // The software renderer reads the texture as soon as the node joins the
    // tree.
    imageNode_ = window_.createImageNode();
    imageNode_->setFiltering(QSGTexture::Linear);
    imageNode_->setOwnsTexture(true);
    imageNode_->setTexture(texture);
    appendChildNode(imageNode_);
    return true;
  }

  void removePicture() {
    if (planarNode_) {
      removeChildNode(planarNode_);
      delete planarNode_;
      planarNode_ = nullptr;
    }
    if (imageNode_) {
      removeChildNode(imageNode_);
      delete imageNode_;
      imageNode_ = nullptr;
    }
    for (PlaneTexture& texture : planeTextures_) texture.release();
  }

  QQuickWindow& window_;
  QSGRectangleNode* background_;
  QSGGeometryNode* planarNode_ = nullptr;
  QSGImageNode* imageNode_ = nullptr;
  std::array<PlaneTexture, 3> planeTextures_;
  std::shared_ptr<const DecodedVideoFrame> frame_;
  PictureEffects effects_;
  std::optional<bool> loggedPath_;
};

}  // namespace

VideoSurfaceItem::VideoSurfaceItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  pollTimer_.setTimerType(Qt::PreciseTimer);
  connect(&pollTimer_, &QTimer::timeout, this, &VideoSurfaceItem::pollFrameSource);
}

VideoSurfaceItem::~VideoSurfaceItem() = default;

void VideoSurfaceItem::setFrameSource(std::shared_ptr<platform::LatestVideoFrameMailbox> mailbox) {
  frameSource_ = std::move(mailbox);
  ++frameSourceRevision_;
  observedGeneration_ = frameSource_ ? frameSource_->latest().generation : 0;
  updatePolling();
  update();
}

void VideoSurfaceItem::setAppearanceField(double DisplayAppearanceConfiguration::*field, double value) {
  // Compared bit for bit, so a NaN set twice is one change.
  if (std::memcmp(&(appearance_.*field), &value, sizeof value) == 0) return;
  appearance_.*field = value;
  emit appearanceChanged();
  update();
}

void VideoSurfaceItem::setBrightness(double value) {
  setAppearanceField(&DisplayAppearanceConfiguration::brightness, value);
}
void VideoSurfaceItem::setContrast(double value) { setAppearanceField(&DisplayAppearanceConfiguration::contrast, value); }
void VideoSurfaceItem::setSaturation(double value) {
  setAppearanceField(&DisplayAppearanceConfiguration::saturation, value);
}

void VideoSurfaceItem::setWhitePointKelvin(int value) {
  if (appearance_.whitePointKelvin == value) return;
  appearance_.whitePointKelvin = value;
  emit appearanceChanged();
  update();
}

QRectF VideoSurfaceItem::videoRect() const {
  if (!isVisible()) return {};
  return aspectFitRect(boundingRect(), shownPictureSize_);
}

void VideoSurfaceItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  // A new window draws nothing until its first sync.
  if (change == ItemSceneChange) shownPictureSize_ = {};
  if (change == ItemSceneChange || change == ItemVisibleHasChanged) updatePolling();
}

void VideoSurfaceItem::updatePolling() {
  QQuickWindow* shownIn = window();
  if (!frameSource_ || !shownIn || !isVisible()) {
    pollTimer_.stop();
    return;
  }
  // Once per refresh of the screen: a picture cannot be seen sooner.
  const double refreshRate = shownIn->screen() ? shownIn->screen()->refreshRate() : 60.0;
  pollTimer_.setInterval(framePollIntervalMilliseconds(refreshRate));
  if (!pollTimer_.isActive()) pollTimer_.start();
}

void VideoSurfaceItem::pollFrameSource() {
  if (!frameSource_) return;
  const std::uint64_t generation = frameSource_->latest().generation;
  if (generation == observedGeneration_) return;
  observedGeneration_ = generation;
  update();
}

QSGNode* VideoSurfaceItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
  auto* node = static_cast<VideoSurfaceNode*>(oldNode);
  if (!node) node = new VideoSurfaceNode(*window());

  // The newest picture at this sync, which may be newer than the generation
  // that asked for it.
  const platform::LatestVideoFrameMailbox::Contents latest =
      frameSource_ ? frameSource_->latest() : platform::LatestVideoFrameMailbox::Contents{};
  const PictureEffects effects = PictureEffects::forAppearance(appearance_);
  if (!node->hasContents || latest.generation != node->generation ||
      frameSourceRevision_ != node->frameSourceRevision) {
    node->show(latest.frame, effects);
    node->hasContents = true;
    node->generation = latest.generation;
    node->frameSourceRevision = frameSourceRevision_;
  } else {
    node->setEffects(effects);
  }
  node->layout(boundingRect());
  shownPictureSize_ = node->pictureSize();
  return node;
}

}  // namespace quorvex
