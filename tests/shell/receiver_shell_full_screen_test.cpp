// label: shell-ui
// The window full screen on a private 1920 × 1080 X server without a window
// manager, streamed to by the scripted host: the host's 16:9 picture fills
// the whole screen, the menu lies over it only while the pointer is at the
// top edge, and Escape leaves full screen with the menu back above the
// picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include "Lumetra_Receiver/app_model/receiver_app_network.h"
#include "Lumetra_Receiver/shell/qt_main_executor.h"
#include "Lumetra_Receiver/shell/receiver_shell.h"
#include "Lumetra_Receiver/ui/video_surface_item.h"
#include "platform/in_memory_dns_sd.h"
#include "platform/worker_pool.h"
#include "tests/shell/fake_suspension_source.h"
#include "tests/shell/qt_event_loop.h"
#include "tools/host_sim/host_simulator.h"
#include "tools/host_sim/test_pattern_source.h"
#include "ui/xvfb_server.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using namespace std::chrono_literals;

class ReceiverWindowFullScreenOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) {
      skipReason() = "this process already runs Qt on " + QGuiApplication::platformName().toStdString() +
                     "; ctest runs each suite in a process of its own";
      return;
    }
    std::string whyNot;
    if (auto started = test::XvfbServer::start(whyNot)) server().emplace(std::move(*started));
    if (!server()) {
      skipReason() = whyNot;
      return;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(server()->display()));
    // What the receiver picks where OpenGL runs on the CPU, as on Xvfb.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process, like the X server.
    new QGuiApplication(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("NanumGothic")));
  }

  void SetUp() override {
    if (!skipReason().empty()) GTEST_SKIP() << skipReason();
  }

  static std::string& skipReason() {
    static std::string reason;
    return reason;
  }
  static std::optional<test::XvfbServer>& server() {
    static std::optional<test::XvfbServer> running;
    return running;
  }

  static void screenshot(QQuickWindow* window, const QString& name) {
    test::spinUntil([] { return false; }, 300);  // the last change drawn
    QDir().mkpath(QStringLiteral("screenshots"));
    EXPECT_TRUE(window->grabWindow().save(QStringLiteral("screenshots/") + name + QStringLiteral(".png")));
  }
};

TEST_F(ReceiverWindowFullScreenOnX, TheHostsPictureFillsTheScreenAndTheMenuComesAtTheTopEdge) {
  platform::IoContextPool pool(2);
  platform::WorkerPool workers(1);
  const auto dnsSd = platform::InMemoryDnsSd::create();
  auto executor = std::make_shared<QtMainExecutor>();
  auto application = std::make_shared<platform::FixedApplicationServices>();
  application->name = "거실 수신기";
  auto model = ReceiverAppModel::create(makeNetworkReceiverAppEnvironment(
      executor, ReceiverNetworkServices{pool, workers, dnsSd, 0}, std::make_shared<platform::InMemorySettingsStore>(),
      std::make_shared<platform::InMemorySecretStore>(), application));
  auto shell = std::make_unique<ReceiverShell>(*executor, model, std::make_shared<FakeSuspensionSource>(), false);
  ASSERT_TRUE(shell->show());
  QQuickWindow* window = shell->window();
  ASSERT_TRUE(test::spinUntil([&] { return !dnsSd->publications().empty(); }, 60000));
  const std::uint16_t port = dnsSd->publications().front().port;

  // The host pairs and streams a 640 × 360 test pattern from a thread of its
  // own while this one runs the window; the local user allows it.
  std::optional<tools::TestPatternSource> pattern;
  try {
    pattern.emplace(VideoCodec::h264, 640, 360);
  } catch (const Failure<tools::TestPatternError>&) {
    GTEST_SKIP() << "no H.264 or HEVC encoder in this FFmpeg";
  }
  tools::HostSimulator host{tools::HostSimulatorOptions{}};
  std::atomic<int> shownCode{-1};
  std::atomic<bool> hostFailed{false};
  auto streamed = std::async(std::launch::async, [&] {
    try {
      host.connect("127.0.0.1", port);
      host.pair(
          [&](const std::string&) -> std::optional<std::string> {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (shownCode.load() < 0 && std::chrono::steady_clock::now() < deadline) {
              std::this_thread::sleep_for(5ms);
            }
            if (shownCode.load() < 0) return std::nullopt;
            char typed[8];
            std::snprintf(typed, sizeof typed, "%06d", shownCode.load());
            return std::string(typed);
          },
          120s);
      host.beginStream(tools::HostStreamStart{640, 360, pattern->codec()}, 60s);
      host.streamFrames(*pattern, 8);
    } catch (...) {
      hostFailed = true;
      throw;
    }
  });
  bool approved = false;
  VideoSurfaceItem* surface = nullptr;
  test::spinUntil(
      [&] {
        if (model->displayedCode()) shownCode = model->displayedCode()->value();
        if (model->approvalPeerName() && !approved) {
          approved = true;
          model->grantLocalApproval();
        }
        surface = window->findChild<VideoSurfaceItem*>(QStringLiteral("streamingVideoSurface"));
        return hostFailed || (surface && !surface->videoRect().isEmpty());
      },
      120000);
  try {
    streamed.get();
  } catch (const std::exception& error) {
    FAIL() << "the host: " << error.what() << "; the receiver: " << model->statusMessage();
  }
  ASSERT_TRUE(surface && !surface->videoRect().isEmpty()) << model->statusMessage();

  // Full screen: the root view, the surface and the picture are the screen.
  const QRect screen(0, 0, 1920, 1080);
  ASSERT_EQ(window->visibility(), QWindow::FullScreen);
  EXPECT_EQ(window->geometry(), screen);
  auto* root = window->findChild<QQuickItem*>(QStringLiteral("receiver.root"));
  auto* menuBar = window->findChild<QQuickItem*>(QStringLiteral("receiver.menuBar"));
  ASSERT_NE(root, nullptr);
  ASSERT_NE(menuBar, nullptr);
  EXPECT_EQ(root->mapRectToScene(root->boundingRect()), QRectF(screen));
  EXPECT_EQ(surface->mapRectToScene(surface->boundingRect()), QRectF(screen));
  EXPECT_EQ(surface->videoRect(), QRectF(screen));
  EXPECT_FALSE(menuBar->isVisible());
  screenshot(window, QStringLiteral("fullscreen-streaming"));

  // The pointer at the top edge brings the menu over the picture, which
  // stays where it is; away from the menu it goes again.
  QTest::mouseMove(window, QPoint(960, 0));
  ASSERT_TRUE(test::spinUntil([&] { return menuBar->isVisible(); }));
  EXPECT_EQ(surface->videoRect(), QRectF(screen));
  screenshot(window, QStringLiteral("fullscreen-streaming-menu"));
  QTest::mouseMove(window, QPoint(960, 540));
  ASSERT_TRUE(test::spinUntil([&] { return !menuBar->isVisible(); }));

  // Escape leaves full screen as players do: the menu returns above the
  // picture, which then fits below it.
  window->requestActivate();
  ASSERT_TRUE(test::spinUntil([&] { return window->isActive(); }));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(test::spinUntil([&] { return window->visibility() != QWindow::FullScreen; }));
  ASSERT_TRUE(test::spinUntil([&] { return menuBar->isVisible() && window->size() == QSize(1280, 800); }));
  // The root view follows the window's new size in a later event of its own.
  test::spinUntil([&] { return root->y() == menuBar->height() && root->height() == 800 - menuBar->height(); });
  EXPECT_EQ(root->y(), menuBar->height());
  EXPECT_EQ(root->height(), 800 - menuBar->height());
  screenshot(window, QStringLiteral("windowed-streaming"));

  // F11 brings full screen back, without the menu.
  QTest::keyClick(window, Qt::Key_F11);
  ASSERT_TRUE(test::spinUntil([&] { return window->visibility() == QWindow::FullScreen; }));
  ASSERT_TRUE(test::spinUntil([&] { return !menuBar->isVisible() && surface->videoRect() == QRectF(screen); }));

  shell.reset();
  host.close("test over");
  model.reset();
}

}  // namespace
}  // namespace quorvex
