// Probing OpenGL once, off screen, before the window picks its renderer.
#include "Lumetra_Receiver/shell/scene_graph_choice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>

namespace quorvex {

bool isSoftwareOpenGLRenderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::array<std::string_view, 3> cpuRenderers = {"llvmpipe", "softpipe", "software rasterizer"};
  return std::any_of(cpuRenderers.begin(), cpuRenderers.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

namespace {

// The renderer string of a context made like the scene graph's; empty when
// none can be made.
std::string openGLRenderer() {
  QOpenGLContext context;
  if (!context.create()) return {};
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string renderer = name ? name : "";
  context.doneCurrent();
  return renderer;
}

}  // namespace

bool chooseSceneGraphRenderer() {
  // A window asks for its next frame through a timer that runs every 5 ms
  // unless told otherwise, and X11 has no frame callback to slow it: an
  // animation would draw 200 frames a second. Once per refresh is enough.
  if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME")) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double refreshRate = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60.0;
    qputenv("QT_QPA_UPDATE_IDLE_TIME", QByteArray::number(static_cast<int>(1000.0 / refreshRate)));
  }
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) return false;
  const std::string renderer = openGLRenderer();
  // Without OpenGL at all the software renderer is the one that can draw.
  if (!renderer.empty() && !isSoftwareOpenGLRenderer(renderer)) return false;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  return true;
}

}  // namespace quorvex
