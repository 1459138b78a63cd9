// label: shell-ui
// The window of a receiver that cannot start: one screen with the folder, the
// cause and the remedy as the start-up problem gives them, in the middle of
// its screen, and closing it (its button or Escape) is what ends the program.
#include "Lumetra_Receiver/shell/startup_problem_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "tests/shell/qt_event_loop.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

ReceiverStartupProblem writableConfigFolder() {
  return ReceiverStartupProblem{
      "/home/minji/.config/lumetra",
      "같은 그룹의 다른 사용자도 쓸 수 있는 폴더입니다(권한 0775). 다른 사용자가 신뢰 호스트를 심을 수 있어 쓰지 "
      "않습니다.",
      "이 사용자만 쓸 수 있게 바꾸세요: chmod 700 '/home/minji/.config/lumetra'"};
}

QString textOf(QQuickWindow* window, const char* objectName) {
  auto* item = window->findChild<QQuickItem*>(QString::fromUtf8(objectName));
  return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

TEST(StartupProblemWindowScene, ShowsTheFolderTheCauseAndTheRemedyAndClosesWithItsButton) {
  test::guiApplication();
  StartupProblemWindow problem(writableConfigFolder());
  ASSERT_TRUE(problem.show());
  QQuickWindow* window = problem.window();
  ASSERT_TRUE(test::spinUntil([&] { return window->isExposed(); }));
  EXPECT_EQ(window->title(), QStringLiteral("Lumetra를 시작할 수 없습니다"));
  EXPECT_EQ(textOf(window, "receiver.startupProblem.heading"), QStringLiteral("Lumetra를 시작할 수 없습니다"));
  EXPECT_EQ(textOf(window, "receiver.startupProblem.folder"), QStringLiteral("/home/minji/.config/lumetra"));
  EXPECT_EQ(textOf(window, "receiver.startupProblem.cause").toStdString(), writableConfigFolder().cause);
  EXPECT_EQ(textOf(window, "receiver.startupProblem.remedy").toStdString(), writableConfigFolder().remedy);
  EXPECT_EQ(textOf(window, "receiver.startupProblem.afterwards"), QStringLiteral("고친 뒤 Lumetra를 다시 여세요."));
  EXPECT_EQ(textOf(window, "receiver.startupProblem.close"), QStringLiteral("닫기"));
  // Its own size, in the middle of the screen (no window manager places it).
  EXPECT_EQ(window->geometry().center(), window->screen()->availableGeometry().center());
  // Everything fits: the card ends above the window's bottom edge.
  auto* close = window->findChild<QQuickItem*>(QStringLiteral("receiver.startupProblem.close"));
  ASSERT_NE(close, nullptr);
  EXPECT_LE(close->mapRectToScene(close->boundingRect()).bottom(), window->height());

  test::spinUntil([] { return false; }, 300);
  QDir().mkpath(QStringLiteral("screenshots"));
  EXPECT_TRUE(window->grabWindow().save(QStringLiteral("screenshots/startup-problem-window.png")));

  QSignalSpy closed(&problem, &StartupProblemWindow::closed);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
  ASSERT_TRUE(test::spinUntil([&] { return closed.count() == 1; }));
  EXPECT_FALSE(window->isVisible());
}

TEST(StartupProblemWindowScene, EscapeClosesItToo) {
  test::guiApplication();
  StartupProblemWindow problem(writableConfigFolder());
  ASSERT_TRUE(problem.show());
  QQuickWindow* window = problem.window();
  window->requestActivate();
  ASSERT_TRUE(test::spinUntil([&] { return window->isActive(); }));
  QSignalSpy closed(&problem, &StartupProblemWindow::closed);
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(test::spinUntil([&] { return closed.count() == 1; }));
}

}  // namespace
}  // namespace quorvex
