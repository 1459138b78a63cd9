// Time for the video surface to take a new decoded picture to the screen:
// uploading its three planes and drawing them through the colour shader,
// for 1080p and 4K, on OpenGL (Mesa on a private Xvfb; GPU drivers where
// the machine has them). Each iteration waits for the drawing to finish.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickGraphicsDevice>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Lumetra_Receiver/ui/video_surface_item.h"
#include "platform/bytes.h"
#include "platform/video_decoder.h"
#include "tests/ui/xvfb_server.h"

namespace {

using quorvex::platform::DecodedVideoFrame;
using quorvex::platform::LatestVideoFrameMailbox;

// The X server and application for the whole run; absent with the reason
// when there is no display to be had.
struct Display {
  std::optional<quorvex::test::XvfbServer> server;
  std::string whyNot;
};

Display& display() {
  static Display shared = [] {
    Display made;
    if (auto started = quorvex::test::XvfbServer::start(made.whyNot)) made.server.emplace(std::move(*started));
    if (!made.server) return made;
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(made.server->display()));
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    static int argc = 1;
    static char name[] = "bench_video_surface";
    static char* argv[] = {name, nullptr};
    // Lives as long as the X server: to the end of the process.
    new QGuiApplication(argc, argv);
    return made;
  }();
  return shared;
}

std::shared_ptr<const DecodedVideoFrame> gradientFrame(int width, int height, int phase) {
  const int chromaWidth = width / 2;
  const int chromaHeight = height / 2;
  quorvex::Bytes luma(static_cast<std::size_t>(width) * height);
  quorvex::Bytes blue(static_cast<std::size_t>(chromaWidth) * chromaHeight);
  quorvex::Bytes red(blue.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) luma[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(16 + (x + y + phase) % 220);
  }
  for (std::size_t index = 0; index < blue.size(); ++index) {
    blue[index] = static_cast<std::uint8_t>(64 + (index + phase) % 128);
    red[index] = static_cast<std::uint8_t>(192 - (index + phase) % 128);
  }
  return DecodedVideoFrame::fromPlanes(width, height, luma, blue, red, 0);
}

// A surface drawn by hand into a texture of the picture's size: no window
// system pacing, so the time is the surface's own.
class OffscreenSurfaceScene {
 public:
  bool open(int width, int height, std::string& whyNot) {
    context_.setFormat(QSurfaceFormat::defaultFormat());
    if (!context_.create()) {
      whyNot = "no OpenGL context";
      return false;
    }
    surface_.setFormat(context_.format());
    surface_.create();
    if (!context_.makeCurrent(&surface_)) {
      whyNot = "the OpenGL context cannot be made current";
      return false;
    }
    window_ = std::make_unique<QQuickWindow>(&control_);
    window_->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(&context_));
    if (!control_.initialize()) {
      whyNot = "the scene graph did not start on OpenGL";
      return false;
    }
    QOpenGLFunctions& gl = *context_.functions();
    gl.glGenTextures(1, &target_);
    gl.glBindTexture(GL_TEXTURE_2D, target_);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    window_->setRenderTarget(QQuickRenderTarget::fromOpenGLTexture(target_, QSize(width, height)));
    window_->resize(width, height);
    window_->contentItem()->setSize(QSizeF(width, height));
    surfaceItem_ = new quorvex::VideoSurfaceItem(window_->contentItem());
    surfaceItem_->setSize(QSizeF(width, height));
    surfaceItem_->setFrameSource(mailbox_);
    return true;
  }

  ~OffscreenSurfaceScene() {
    if (!window_) return;
    context_.makeCurrent(&surface_);
    delete surfaceItem_;
    window_.reset();
    if (target_ != 0) context_.functions()->glDeleteTextures(1, &target_);
    context_.doneCurrent();
  }

  void show(std::shared_ptr<const DecodedVideoFrame> frame) {
    mailbox_->publish(std::move(frame));
    surfaceItem_->update();
    control_.polishItems();
    control_.beginFrame();
    control_.sync();
    control_.render();
    control_.endFrame();
    context_.functions()->glFinish();
  }

 private:
  QOpenGLContext context_;
  QOffscreenSurface surface_;
  QQuickRenderControl control_;
  std::unique_ptr<QQuickWindow> window_;
  GLuint target_ = 0;
  quorvex::VideoSurfaceItem* surfaceItem_ = nullptr;
  std::shared_ptr<LatestVideoFrameMailbox> mailbox_ = std::make_shared<LatestVideoFrameMailbox>();
};

void UploadAndDraw(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  if (!display().server) {
    state.SkipWithError(("no display: " + display().whyNot).c_str());
    return;
  }
  OffscreenSurfaceScene scene;
  std::string whyNot;
  if (!scene.open(width, height, whyNot)) {
    state.SkipWithError(whyNot.c_str());
    return;
  }
  // Two pictures in turn, so every iteration is a new generation with new
  // contents.
  const std::array<std::shared_ptr<const DecodedVideoFrame>, 2> frames = {gradientFrame(width, height, 0),
                                                                         gradientFrame(width, height, 7)};
  scene.show(frames[1]);  // textures made outside the timing
  std::size_t next = 0;
  for (auto _ : state) {
    scene.show(frames[next]);
    next ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(width) * height * 3 / 2);
}
BENCHMARK(UploadAndDraw)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
