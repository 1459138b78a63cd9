// label: shell-ui
#include "Lumetra_Receiver/shell/receiver_shell.h"

#include <gtest/gtest.h>

#include <memory>

#include <QAccessible>
#include <QKeyEvent>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include "Lumetra_Receiver/shell/qt_main_executor.h"
#include "tests/shell/fake_suspension_source.h"
#include "tests/shell/qt_event_loop.h"
#include "tests/shell/receiver_test_model.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// Returns an empty string when the object has no accessibility interface, so a missing item fails
// the comparisons instead of crashing.
QString accessibleName(QObject* object) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
  return accessible ? accessible->text(QAccessible::Name) : QString();
}

class ReceiverShellScene : public ::testing::Test {
 protected:
  ReceiverShellScene() {
    test::guiApplication();
    executor = std::make_shared<QtMainExecutor>();
    model = test::makeTestReceiverModel(executor, "거실 수신기");
    // The shell is built but not shown: the model starts only when show() runs, as the first test
    // checks.
    shell = std::make_unique<ReceiverShell>(*executor, model, source, false);
  }
  // The shell is destroyed before the model, since it was built around it.
  ~ReceiverShellScene() override {
    shell.reset();
    model.reset();
  }

  // Searches the shell's window by object name and returns null when no such child of type T
  // exists.
  template <class T = QObject>
  T* find(const char* objectName) {
    return shell->window()->findChild<T*>(QString::fromUtf8(objectName));
  }

  std::shared_ptr<QtMainExecutor> executor;
  std::shared_ptr<FakeSuspensionSource> source = std::make_shared<FakeSuspensionSource>();
  std::shared_ptr<ReceiverAppModel> model;
  std::unique_ptr<ReceiverShell> shell;
};

TEST_F(ReceiverShellScene, ShowingTheWindowStartsTheModelAndShowsSetup) {
  // Building the shell starts nothing; show() starts the model and installs the suspension
  // observers once.
  EXPECT_FALSE(model->isRunning());
  ASSERT_TRUE(shell->show());
  EXPECT_TRUE(model->isRunning());
  EXPECT_EQ(source->observeCount, 1);
  EXPECT_GE(shell->window()->minimumWidth(), 720);

  // The status item is waited for over later event-loop turns instead of being read straight after
  // show().
  ASSERT_TRUE(test::spinUntil([&] { return find("receiver.setup.status") != nullptr; }));
  const QString status = QString::fromStdString(model->statusMessage());
  EXPECT_FALSE(status.isEmpty());
  // The accessible name has to end with the model's status, so a screen reader reads the current
  // message last.
  EXPECT_TRUE(accessibleName(find("receiver.setup.status")).endsWith(status))
      << accessibleName(find("receiver.setup.status")).toStdString();
  EXPECT_EQ(find("receiver.setup.status.message")->property("text").toString(), status);
  EXPECT_EQ(find("receiver.setup.header.name")->property("text").toString(), QStringLiteral("거실 수신기"));
  EXPECT_EQ(shell->rootView().screen(), QStringLiteral("setup"));
  EXPECT_EQ(shell->rootView().backgroundColor(), QStringLiteral("#ffffff"));

  // The support card tells the project's version and the build's commit.
  ASSERT_TRUE(test::spinUntil([&] { return find("receiver.setup.support.version") != nullptr; }));
  const QString version = find("receiver.setup.support.version")->property("text").toString();
  // For example "버전 1.4.2 (a3f9c01)": three dotted numbers, then a lowercase hex commit in
  // parentheses.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^버전 \\d+\\.\\d+\\.\\d+ \\([0-9a-f]+\\)$")).match(version).hasMatch())
      << version.toStdString();

  QObject* menu = find("receiver.menu.screens");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->property("title").toString(), QStringLiteral("수신 화면"));
  // The separator, the full-screen item and one item per screen.
  EXPECT_EQ(menu->property("count").toInt(), 2 + QGuiApplication::screens().size());
}

// The window opens full screen; the menu's toggle (here without a window
// having the focus, as on an X server without a window manager) takes it out
// to the size it had and back.
TEST_F(ReceiverShellScene, OpensFullScreenAndTheToggleLeavesAndReturns) {
  ASSERT_TRUE(shell->show());
  QQuickWindow* window = shell->window();
  const QRect screen = window->screen()->geometry();
  ASSERT_TRUE(test::spinUntil([&] { return window->visibility() == QWindow::FullScreen; }));
  EXPECT_EQ(window->geometry(), screen);

  // Called with no window focused, so the toggle must not depend on keyboard focus.
  shell->commands().toggleKeyWindowFullScreen();
  ASSERT_TRUE(test::spinUntil([&] { return window->visibility() != QWindow::FullScreen; }));
  // Leaving full screen gives back 1280 × 800, the size the window had before.
  EXPECT_EQ(window->size(), QSize(1280, 800));
  shell->commands().toggleKeyWindowFullScreen();
  ASSERT_TRUE(test::spinUntil([&] { return window->visibility() == QWindow::FullScreen; }));
  EXPECT_EQ(window->geometry(), screen);

  // F11 does the same from the keyboard.
  window->requestActivate();
  // The key click goes through the platform's key path, where shortcuts are matched, so the window
  // has to be active for F11 to reach it.
  ASSERT_TRUE(test::spinUntil([&] { return window->isActive(); }));
  // Through the platform's key path, where shortcuts are matched.
  QTest::keyClick(window, Qt::Key_F11);
  ASSERT_TRUE(test::spinUntil([&] { return window->visibility() != QWindow::FullScreen; }));
}

// In full screen the root view takes the whole window and the menu lies
// over its top only while the pointer is at the top edge; Escape leaves full
// screen (and does nothing out of it), bringing the menu back above the view.
TEST_F(ReceiverShellScene, FullScreenHidesTheMenuUntilThePointerReachesTheTopEdge) {
  ASSERT_TRUE(shell->show());
  QQuickWindow* window = shell->window();
  ASSERT_TRUE(test::spinUntil([&] { return window->visibility() == QWindow::FullScreen; }));
  auto* root = find<QQuickItem>("receiver.root");
  auto* menuBar = find<QQuickItem>("receiver.menuBar");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(menuBar, nullptr);
  // The scene rectangle of the whole window; in full screen the root view must cover all of it.
  const QRectF whole(QPointF(), QSizeF(window->size()));
  ASSERT_TRUE(test::spinUntil([&] { return root->mapRectToScene(root->boundingRect()) == whole; }));
  EXPECT_FALSE(menuBar->isVisible());

  QTest::mouseMove(window, QPoint(100, 0));
  ASSERT_TRUE(test::spinUntil([&] { return menuBar->isVisible(); }));
  EXPECT_EQ(root->mapRectToScene(root->boundingRect()), whole);
  // Still within the menu's height: it stays.
  QTest::mouseMove(window, QPoint(100, static_cast<int>(menuBar->height()) - 2));
  // A predicate that never holds just lets the event loop run for 100 ms before the check.
  test::spinUntil([] { return false; }, 100);
  EXPECT_TRUE(menuBar->isVisible());
  QTest::mouseMove(window, QPoint(100, 300));
  ASSERT_TRUE(test::spinUntil([&] { return !menuBar->isVisible(); }));

  window->requestActivate();
  ASSERT_TRUE(test::spinUntil([&] { return window->isActive(); }));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(test::spinUntil([&] { return window->visibility() != QWindow::FullScreen; }));
  ASSERT_TRUE(test::spinUntil([&] { return menuBar->isVisible() && root->y() == menuBar->height(); }));
  EXPECT_EQ(root->height(), window->height() - menuBar->height());
  // A second Escape, now outside full screen, must not toggle full screen back on.
  QTest::keyClick(window, Qt::Key_Escape);
  test::spinUntil([] { return false; }, 100);
  EXPECT_NE(window->visibility(), QWindow::FullScreen);
}

// Every control of the setup screen is reached with Tab, in the window the
// shell builds (whose support card has no links: no web address is
// configured); Space opens the advanced settings from the keyboard.
TEST_F(ReceiverShellScene, EveryControlOfTheSetupScreenIsOnTheTabChain) {
  ASSERT_TRUE(shell->show());
  QQuickWindow* window = shell->window();
  window->requestActivate();
  ASSERT_TRUE(test::spinUntil([&] { return window->isActive() && find("receiver.setup.advanced") != nullptr; }));
  // Sends the key press and release straight to the window and then processes pending events, so
  // focus has moved before the next read.
  const auto press = [&](Qt::Key key, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window, &up);
    QCoreApplication::processEvents();
  };
  const auto focused = [&] { return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString(); };
  QStringList reached;
  // Tabs at most 16 times and stops once focus returns to an item already reached, which means the
  // chain has been walked once round.
  for (int i = 0; i < 16 && !reached.contains(focused()); ++i) {
    if (!focused().isEmpty()) reached.append(focused());
    press(Qt::Key_Tab);
  }
  for (const char* name : {"receiver.setup.device-name.field", "connectionPolicy.tile.automatic",
                           "connectionPolicy.tile.wirelessOnly", "inputCapture.switch", "receiver.setup.advanced"}) {
    EXPECT_TRUE(reached.contains(QLatin1String(name))) << name << " not in " << reached.join(", ").toStdString();
  }
  // Tabs on to the advanced button, again bounded at 16 presses so a broken chain fails instead of
  // looping forever.
  for (int i = 0; i < 16 && focused() != QStringLiteral("receiver.setup.advanced"); ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focused(), QStringLiteral("receiver.setup.advanced"));
  // The space text goes with the key so that the control treats it as a Space press.
  press(Qt::Key_Space, QStringLiteral(" "));
  EXPECT_TRUE(shell->rootView().isShowingAdvancedSettings());
}

TEST_F(ReceiverShellScene, SuspensionStopsAndTheStatusFollows) {
  ASSERT_TRUE(shell->show());
  // A screen suspension from the fake source must stop the running model, and the status item's
  // accessible name must follow with the stopped text.
  source->send(SecuritySuspension::screen, true);
  ASSERT_TRUE(test::spinUntil([&] { return !model->isRunning(); }));
  ASSERT_TRUE(test::spinUntil([&] {
    return accessibleName(find("receiver.setup.status")).endsWith(QStringLiteral("수신 연결을 중지했습니다."));
  }));
  source->send(SecuritySuspension::screen, false);
  ASSERT_TRUE(test::spinUntil([&] { return model->isRunning(); }));
}

TEST_F(ReceiverShellScene, DialogsShowTheirTextsAndDismissingClearsTheFlag) {
  ASSERT_TRUE(shell->show());
  // Setting the flag on the root view is what opens the trust-reset dialog; the test then waits
  // for it to report opened.
  shell->rootView().setConfirmingTrustReset(true);
  QObject* dialog = find("receiver.dialog.trustReset");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(test::spinUntil([&] { return dialog->property("opened").toBool(); }));
  EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("저장된 호스트 신뢰 기록을 삭제할까요?"));
  EXPECT_EQ(accessibleName(find("receiver.dialog.trustReset.message")),
            QStringLiteral("다음 연결에서 6자리 번호와 현장 승인을 다시 확인해야 합니다."));
  QObject* destructive = find("receiver.dialog.trustReset.destructive");
  ASSERT_NE(destructive, nullptr);
  EXPECT_EQ(destructive->property("text").toString(), QStringLiteral("삭제"));
  EXPECT_EQ(find("receiver.dialog.trustReset.cancel")->property("text").toString(), QStringLiteral("취소"));

  // Closing the dialog without choosing delete must clear the flag through the root view and leave
  // the trusted-host list as it was, empty.
  QMetaObject::invokeMethod(dialog, "close");
  ASSERT_TRUE(test::spinUntil([&] { return !shell->rootView().isConfirmingTrustReset(); }));
  EXPECT_EQ(model->trustedHosts().size(), 0u);
}

}  // namespace
}  // namespace quorvex
