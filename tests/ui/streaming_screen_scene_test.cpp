// label: screens
// The streaming screen's QML scene: which layout shows at which width, the
// identifiers, texts and accessible names automation reads, and what each
// control asks of the root view.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QVariantMap>
#include <cstdint>
#include <memory>

#include "Lumetra_Receiver/ui/streaming_screen_binding.h"
#include "app/app_model_test_support.h"
#include "platform/video_decoder.h"
#include "ui/receiver_screen_scene.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using test::ReceiverScreenScene;

// Records every request of the screen in `log`, one "name:argument;" each.
const QByteArray recordingScreen = R"(
import QtQuick
StreamingScreen {
    property string log
    onWindowTransferRequested: (destination) => log += "transfer:" + destination + ";"
    onReconnectInputRequested: log += "reconnect;"
    onDisconnectRequested: log += "disconnect;"
    onDisplayUseHintDismissed: log += "dismissHint;"
}
)";

// Builds the root's starting properties. Only the two flags and the hint vary between tests. The
// role title, status message and input text stay fixed so that the accessible names asserted below
// can be compared as literals. With showsHint left true, the display-use hint and its buttons
// exist for the tests that click them.
QVariantMap properties(bool canTransferWindows, bool isRemoteInputActive, bool showsHint = true) {
  return {{"canTransferWindows", canTransferWindows},
          {"isRemoteInputActive", isRemoteInputActive},
          {"sessionRoleTitle", QStringLiteral("확장 화면 + 동기화 오디오")},
          {"statusMessage", QStringLiteral("Mac의 활성 창을 이 화면으로 가져오도록 요청했습니다.")},
          {"inputStatusText", QStringLiteral("Mac에서 이 기기의 입력 권한을 기다리는 중입니다.")},
          {"isShowingDisplayUseHint", showsHint}};
}

// Reads the item's accessible Name through the scene helper as a std::string, so EXPECT_EQ can
// compare it with the UTF-8 literals.
std::string name(QQuickItem* item) { return ReceiverScreenScene::accessibleText(item, QAccessible::Name); }

// Returns the `log` property that recordingScreen appends one "name:argument;" entry to per
// request. Tests reset it by setting an empty QString between steps.
std::string log(const ReceiverScreenScene& scene) { return scene.root()->property("log").toString().toStdString(); }

// At 1280 wide the wide row is chosen; the controls group must stay at most 760 wide and report
// the Grouping role.
TEST(StreamingScreenScene, WideWindowShowsTheRowWithoutTheNarrowIdentifier) {
  ReceiverScreenScene scene(recordingScreen, properties(true, false), QSize(1280, 800));
  ASSERT_NE(scene.root(), nullptr);
  QQuickItem* controls = scene.find(QStringLiteral("receiver.streaming.controls"));
  ASSERT_NE(controls, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(controls)->role(), QAccessible::Grouping);
  EXPECT_NE(scene.find(QStringLiteral("streamingControls.wide")), nullptr);
  // Zero here because only the narrow layout's disconnect button carries this identifier, as
  // streaming_screen_test checks.
  EXPECT_EQ(scene.count(QStringLiteral("receiver.streaming.disconnect")), 0);
  EXPECT_EQ(scene.count(QStringLiteral("receiver.streaming.status")), 1);
  EXPECT_LE(controls->width(), 760);

  EXPECT_EQ(name(scene.find(QStringLiteral("streamingControls.wide.bringWindow"))), "창 가져오기");
  EXPECT_EQ(name(scene.find(QStringLiteral("streamingControls.wide.sendWindowBack"))), "기본 화면으로");
  EXPECT_EQ(name(scene.find(QStringLiteral("streamingControls.wide.reconnectInput"))), "입력 다시 연결");
  EXPECT_EQ(name(scene.find(QStringLiteral("streamingControls.wide.disconnect"))), "연결 종료");
  // The pill's name joins the role title, the input-state title (not active, since
  // isRemoteInputActive is false) and a fixed closing phrase with commas.
  EXPECT_EQ(name(scene.find(QStringLiteral("receiver.streaming.status"))),
            "확장 화면 + 동기화 오디오, 입력 확인 필요, 상태 보기");
  scene.screenshot(QStringLiteral("streaming_wide_controls"));
}

// Each click must add exactly one entry in click order, and disconnect adds nothing beyond its own
// request.
TEST(StreamingScreenScene, ControlsAskTheRootViewAndDisconnectOnlyConfirms) {
  ReceiverScreenScene scene(recordingScreen, properties(true, false), QSize(1280, 800));
  scene.click(scene.find(QStringLiteral("streamingControls.wide.bringWindow")));
  scene.click(scene.find(QStringLiteral("streamingControls.wide.sendWindowBack")));
  scene.click(scene.find(QStringLiteral("streamingControls.wide.reconnectInput")));
  scene.click(scene.find(QStringLiteral("streamingControls.wide.disconnect")));
  // bringWindow asks for receiverDisplay and sendWindowBack for macPrimaryDisplay.
  EXPECT_EQ(log(scene), "transfer:receiverDisplay;transfer:macPrimaryDisplay;reconnect;disconnect;");

  // Clearing the log lets the next expectation see only the hint button's requests.
  scene.root()->setProperty("log", QString());
  scene.click(scene.find(QStringLiteral("displayUseHint.bringWindow")));
  // The hint's bring button asks for the transfer first and then dismisses the hint, giving two
  // entries from one click.
  EXPECT_EQ(log(scene), "transfer:receiverDisplay;dismissHint;");
  scene.root()->setProperty("log", QString());
  scene.click(scene.find(QStringLiteral("displayUseHint.dismiss")));
  EXPECT_EQ(log(scene), "dismissHint;");
  EXPECT_EQ(name(scene.find(QStringLiteral("displayUseHint.dismiss"))), "확장 화면 안내 닫기");
}

// Runs at both widths. Every click on a disabled button in either branch must leave the log empty,
// and the final check covers all of them.
TEST(StreamingScreenScene, WithoutTransferEveryWindowButtonIsDisabledButTheMenuOpens) {
  for (const QSize size : {QSize(1280, 800), QSize(420, 800)}) {
    SCOPED_TRACE(size.width());
    ReceiverScreenScene scene(recordingScreen, properties(false, false), size);
    QQuickItem* hintButton = scene.find(QStringLiteral("displayUseHint.bringWindow"));
    ASSERT_NE(hintButton, nullptr);
    EXPECT_FALSE(hintButton->isEnabled());
    scene.click(hintButton);
    // 1280 takes this branch, where the wide row's buttons are checked directly; 420 opens the
    // narrow window menu instead.
    if (size.width() > 1000) {
      EXPECT_FALSE(scene.find(QStringLiteral("streamingControls.wide.bringWindow"))->isEnabled());
      EXPECT_FALSE(scene.find(QStringLiteral("streamingControls.wide.sendWindowBack"))->isEnabled());
    } else {
      // The narrow window items exist only inside the opened menu, so find would return null
      // before this click.
      scene.click(scene.find(QStringLiteral("streamingControls.narrow.windowMenu")));
      QQuickItem* bring = scene.find(QStringLiteral("streamingControls.narrow.bringWindow"));
      QQuickItem* sendBack = scene.find(QStringLiteral("streamingControls.narrow.sendWindowBack"));
      ASSERT_NE(bring, nullptr) << "the window menu did not open";
      ASSERT_NE(sendBack, nullptr);
      EXPECT_FALSE(bring->isEnabled());
      EXPECT_FALSE(sendBack->isEnabled());
      // A click on the disabled item must not request a transfer; the log check after the branch
      // proves it.
      scene.click(bring);
    }
    EXPECT_EQ(log(scene), "");
  }
}

TEST(StreamingScreenScene, NarrowWindowUsesTheColumnWithAFullWidthStatusPill) {
  ReceiverScreenScene scene(recordingScreen, properties(true, false), QSize(420, 800));
  EXPECT_EQ(scene.find(QStringLiteral("streamingControls.wide")), nullptr);
  QQuickItem* disconnect = scene.find(QStringLiteral("receiver.streaming.disconnect"));
  ASSERT_NE(disconnect, nullptr);
  EXPECT_EQ(name(disconnect), "연결 종료");
  // Both sides must be at least 44 so the icon-only button keeps a usable touch size.
  EXPECT_GE(disconnect->width(), 44);
  EXPECT_GE(disconnect->height(), 44);
  QQuickItem* menu = scene.find(QStringLiteral("streamingControls.narrow.windowMenu"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(name(menu), "창 이동");
  EXPECT_EQ(ReceiverScreenScene::accessibleText(menu, QAccessible::Description),
            "현재 Mac 창을 가져오거나 기본 화면으로 돌려보냅니다.");
  EXPECT_EQ(name(scene.find(QStringLiteral("streamingControls.narrow.reconnectInput"))), "입력 다시 연결");
  QQuickItem* status = scene.find(QStringLiteral("receiver.streaming.status"));
  QQuickItem* controls = scene.find(QStringLiteral("receiver.streaming.controls"));
  ASSERT_NE(status, nullptr);
  // The pill spans the controls group's width less 20.
  EXPECT_DOUBLE_EQ(status->width(), controls->width() - 20);
  EXPECT_GE(status->height(), 44);
  scene.click(disconnect);
  EXPECT_EQ(log(scene), "disconnect;");
  scene.screenshot(QStringLiteral("streaming_narrow_controls"));

  // Widening the window brings the row back and the identifier goes.
  scene.resize(QSize(1280, 800));
  EXPECT_NE(scene.find(QStringLiteral("streamingControls.wide")), nullptr);
  EXPECT_EQ(scene.count(QStringLiteral("receiver.streaming.disconnect")), 0);
}

// With input active, neither layout has a reconnect button at either width. Reconnecting is still
// reachable through the status pill's menu, which opens when the pill is clicked.
TEST(StreamingScreenScene, ActiveInputHidesReconnectButtonsButTheStatusMenuOffersIt) {
  for (const QSize size : {QSize(1280, 800), QSize(420, 800)}) {
    SCOPED_TRACE(size.width());
    ReceiverScreenScene scene(recordingScreen, properties(true, true), size);
    EXPECT_EQ(scene.find(QStringLiteral("streamingControls.wide.reconnectInput")), nullptr);
    EXPECT_EQ(scene.find(QStringLiteral("streamingControls.narrow.reconnectInput")), nullptr);
    QQuickItem* status = scene.find(QStringLiteral("receiver.streaming.status"));
    ASSERT_NE(status, nullptr);
    // The middle part of the name switches to the active input title.
    EXPECT_EQ(name(status), "확장 화면 + 동기화 오디오, 입력 연결됨, 상태 보기");
    scene.click(status);
    QQuickItem* reconnect = scene.find(QStringLiteral("streamingStatusMenu.reconnectInput"));
    ASSERT_NE(reconnect, nullptr) << "the status menu did not open";
    EXPECT_EQ(name(reconnect), "입력 다시 연결");
    scene.click(reconnect);
    EXPECT_EQ(log(scene), "reconnect;");
  }
}

// A picture of vertical colour bars: 4:2:0 planes, one uniform bar per
// quarter of the width.
std::shared_ptr<const platform::DecodedVideoFrame> colourBars(int width, int height) {
  // One YCbCr triple per bar; the picture uses four bars.
  struct Sample {
    std::uint8_t y, cb, cr;
  };
  const Sample bars[] = {{180, 128, 128}, {145, 54, 34}, {63, 102, 240}, {90, 240, 110}};
  // The luma plane is full size; the chroma planes are half size in each direction (4:2:0). For
  // 320 × 180 that is 57600 and 14400 bytes.
  Bytes luma(static_cast<std::size_t>(width * height));
  Bytes blue(static_cast<std::size_t>(width / 2 * height / 2));
  Bytes red(blue.size());
  for (int y = 0; y < height; ++y) {
    // x * 4 / width picks the bar by quarter of the width: with width 320, x 0…79 gives bar 0, x
    // 80 gives bar 1, and x 319 gives bar 3.
    for (int x = 0; x < width; ++x) luma[static_cast<std::size_t>(y * width + x)] = bars[x * 4 / width].y;
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      // Chroma columns span only width / 2, so x * 8 / width lands on the same quarter. For
      // example, chroma x 40 (luma x 80) gives 40 * 8 / 320 = 1.
      blue[static_cast<std::size_t>(y * width / 2 + x)] = bars[x * 8 / width].cb;
      red[static_cast<std::size_t>(y * width / 2 + x)] = bars[x * 8 / width].cr;
    }
  }
  return platform::DecodedVideoFrame::fromPlanes(width, height, luma, blue, red, 0);
}

// The screen as the application feeds it: the model's own values and the
// mailbox of the model's renderer.
TEST(StreamingScreenScene, ShowsTheRenderersPictureUnderTheControls) {
  // The harness builds and starts a real model, and the QML screen types are registered before the
  // scene is created.
  testing::AppModelHarness harness;
  harness.buildAndStart();
  ReceiverAppModel& model = *harness.model;
  test::registerScreenTypesOnce();
  // Wraps the renderer's own display layer, so the screen draws whatever the renderer publishes
  // into it.
  VideoFrameSource source(model.renderer().displayLayer());
  // Copies the model's own values. whitePointKelvin 6500 is the neutral point where the tint is 1,
  // 1, 1, so the bar colours are not shifted.
  const QVariantMap initial{
      {"canTransferWindows", model.canTransferWindows()},
      {"isRemoteInputActive", model.isRemoteInputActive()},
      {"sessionRoleTitle", QString::fromStdString(model.sessionRoleTitle())},
      {"statusMessage", QString::fromStdString(model.statusMessage())},
      {"inputStatusText", QString::fromStdString(model.inputStatusText())},
      {"isShowingDisplayUseHint", true},
      {"whitePointKelvin", 6500},
      {"frameSource", QVariant::fromValue(static_cast<QObject*>(&source))},
  };
  ReceiverScreenScene scene(recordingScreen, initial, QSize(1280, 720));
  // The started model has no active input, so the name carries the not-active title after the
  // model's role title.
  EXPECT_EQ(name(scene.find(QStringLiteral("receiver.streaming.status"))),
            model.sessionRoleTitle() + ", 입력 확인 필요, 상태 보기");
  // Without a paired host nothing can be moved.
  EXPECT_FALSE(scene.find(QStringLiteral("streamingControls.wide.bringWindow"))->isEnabled());

  // 320 × 180 has the window's 16:9 shape, so the picture fills 1280 × 720 with no bars. Window x
  // 80 falls in the first quarter (0…319) and x 1200 in the fourth (960…1279).
  model.renderer().displayLayer()->publish(colourBars(320, 180));
  // The surface notices the new picture on its next poll.
  for (int i = 0; i < 50; ++i) {
    scene.screenshot(QStringLiteral("streaming"));
    if (qGray(scene.lastScreenshot().pixel(80, 400)) > 100) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  const QImage& shot = scene.lastScreenshot();
  // The first bar is light grey, the fourth blue; the picture fills the
  // window around and under the cards.
  EXPECT_GT(qGray(shot.pixel(80, 400)), 150);
  // The fourth bar must be clearly blue, its blue channel beating red by more than 100.
  EXPECT_GT(qBlue(shot.pixel(1200, 400)), qRed(shot.pixel(1200, 400)) + 100);
  // Row 10 sits under the top controls, yet still shows the first bar, because the picture runs
  // under the cards.
  EXPECT_GT(qGray(shot.pixel(80, 10)), 150);
}

}  // namespace
}  // namespace quorvex
