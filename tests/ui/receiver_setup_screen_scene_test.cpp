// label: screens
// The setup screen's QML scene, offscreen, over a stand-in model: what each
// state shows, what the controls call, that a Hangul syllable still being
// composed never reaches the model, and that every shown character has a
// glyph in the font it is drawn with.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QUrl>
#include <memory>

#include "Lumetra_Receiver/ui/receiver_setup_screen_binding.h"
#include "ui/qt_test_support.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

// A model with the adapter's property and operation names, recording calls.
constexpr char hostQml[] = R"(
import QtQuick

Item {
    id: host

    property alias model: fakeModel
    property alias rootView: fakeRoot

    QtObject {
        id: fakeModel

        property string statusMessage: "Mac에서 ‘작업실 iMac’ 이름으로 찾을 수 있습니다."
        property string displayedCode: ""
        property string approvalPeerName: ""
        property bool hasApprovalPeer: approvalPeerName !== ""
        property bool hasSelectedConnectionPolicy: true
        property string receiverName: "작업실 iMac"
        property bool isStreaming: false
        property bool isRunning: true
        property bool hasPairingSession: false
        property string settingsErrorMessage: ""
        property string directAddressText: ""
        property string directConnectionNotice: ""
        property bool directConnectionNoticeIsWarning: false
        property var calls: []

        function cancelPairingAttempt() { calls = calls.concat(["cancel"]) }
        function grantLocalApproval() { calls = calls.concat(["approve"]) }
        function denyLocalApproval() { calls = calls.concat(["deny"]) }
        function renameReceiver(name) {
            calls = calls.concat(["rename:" + name]);
            receiverName = name.trim();
        }
    }

    // The root view's draft follows the model's name, as the real one does.
    QtObject {
        id: fakeRoot

        property bool isShowingAdvancedSettings: false
        property string receiverNameDraft: fakeModel.receiverName
    }

    Connections {
        target: fakeModel
        function onReceiverNameChanged() { fakeRoot.receiverNameDraft = fakeModel.receiverName }
    }

    ReceiverSetupScreen {
        anchors.fill: parent
        appModel: fakeModel
        rootState: fakeRoot
        supportPageAddress: "https://example.com/lumetra"
        appShortVersion: "1.2"
        appBuildNumber: "34"
    }
}
)";

// Unlike the scene helper, this ignores visibility and returns the first match found depth-first,
// hidden or not. shown() therefore checks isVisible itself.
QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
  if (item->objectName() == objectName) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findItem(child, objectName)) return found;
  }
  return nullptr;
}

// An invisible item stops the walk, because nothing under it is drawn. Fields count as text
// because they inherit QQuickTextInput.
void collectTexts(QQuickItem* item, std::vector<QQuickItem*>& texts) {
  if (!item->isVisible()) return;
  if (item->inherits("QQuickText") || item->inherits("QQuickTextInput")) texts.push_back(item);
  for (QQuickItem* child : item->childItems()) collectTexts(child, texts);
}

// Gives a marker text instead of an empty string when the item is null or has no interface, so a
// failed comparison shows why.
QString accessibleText(QQuickItem* item, QAccessible::Text kind) {
  QAccessibleInterface* interface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  return interface ? interface->text(kind) : QStringLiteral("<no accessible interface>");
}

QString accessibleName(QQuickItem* item) { return accessibleText(item, QAccessible::Name); }

class ReceiverSetupScreenScene : public ::testing::Test {
 protected:
  // Runs once per suite. It makes the offscreen application and registers the setup screen's QML
  // types before any test creates an engine.
  static void SetUpTestSuite() {
    test::guiApplication();
    registerReceiverSetupQmlTypes();
  }

  // 720 by 1000 is the wide layout most tests check.
  void SetUp() override { load(720, 1000); }

  // Deletes the engine's objects in reverse order of creation in load: the host item, then its
  // window, then the engine that built it.
  void TearDown() override {
    host_.reset();
    window_.reset();
    engine_.reset();
  }

  // Tears down whatever SetUp or an earlier load built, so a test can reload the scene at another
  // size.
  void load(int width, int height) {
    TearDown();
    engine_ = std::make_unique<QQmlEngine>();
    window_ = std::make_unique<QQuickWindow>();
    window_->setColor(QColor(242, 242, 247));
    window_->resize(width, height);
    QQmlComponent component(engine_.get());
    // The URL only places the text in the application's QML folder, so ReceiverSetupScreen
    // resolves as a type from that folder.
    component.setData(hostQml,
                      QUrl::fromLocalFile(test::receiverQmlDirectory() + QStringLiteral("/SetupSceneHost.qml")));
    host_.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(host_, nullptr) << component.errorString().toStdString();
    host_->setParentItem(window_->contentItem());
    host_->setSize(QSizeF(width, height));
    window_->show();
    settle();
  }

  // Five rounds of event processing let bindings, layouts and deferred updates run before the next
  // check.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // The host's property aliases give the test the fake model and root objects.
  QObject* model() { return qvariant_cast<QObject*>(host_->property("model")); }
  QObject* rootView() { return qvariant_cast<QObject*>(host_->property("rootView")); }
  // Settles after each change, so the screen's bindings have reacted before the test reads
  // anything.
  void setModel(const char* name, const QVariant& value) {
    model()->setProperty(name, value);
    settle();
  }
  // The fake appends one entry per call, so comparing lists checks both which operations ran and
  // their order.
  QStringList calls() { return model()->property("calls").toStringList(); }

  // A missing item is reported with its object name and null is returned, so one typo does not
  // hide the test's other checks.
  QQuickItem* item(const char* objectName) {
    QQuickItem* found = findItem(window_->contentItem(), QString::fromUtf8(objectName));
    EXPECT_NE(found, nullptr) << objectName;
    return found;
  }
  QString text(const char* objectName) {
    QQuickItem* found = item(objectName);
    return found ? found->property("text").toString() : QString();
  }
  // Records no failure when the item is absent, because hidden cards may not exist at all.
  bool shown(const char* objectName) {
    QQuickItem* found = findItem(window_->contentItem(), QString::fromUtf8(objectName));
    return found && found->isVisible();
  }

  // Press and release go to the window at the item's scene centre, so Qt delivers them to whatever
  // item is on top there, as with a real click. The release carries no buttons because none is
  // held afterwards.
  void click(const char* objectName) {
    QQuickItem* target = item(objectName);
    ASSERT_NE(target, nullptr);
    const QPointF point = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, point, window_->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, window_->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &release);
    settle();
  }

  // Carries "\r" as its text, as a real Return key does.
  void pressReturn() { pressKey(Qt::Key_Return, QStringLiteral("\r")); }

  // Sent to the window, which routes the key to its active focus item, so Tab and Space act on
  // whatever holds focus.
  void pressKey(Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(window_.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(window_.get(), &release);
    settle();
  }

  // Empty when nothing has focus.
  QString focusedName() {
    QQuickItem* focused = window_->activeFocusItem();
    return focused ? focused->objectName() : QString();
  }
  // The focus ring drawn in the item's background, if it shows.
  static bool showsFocusRing(QQuickItem* item) {
    // Searches the whole subtree, because the ring is drawn inside the control's background rather
    // than on the control.
    if (!item) return false;
    if (item->objectName() == QStringLiteral("focusRing") && item->isVisible()) return true;
    for (QQuickItem* child : item->childItems()) {
      if (showsFocusRing(child)) return true;
    }
    return false;
  }

  // The preedit stays uncommitted text with a cursor after its last character, while the commit
  // string is appended to the field. An empty preedit sends only the commit. The event goes to the
  // active focus item, so the field must hold focus first.
  void inputMethod(const QString& preedit, const QString& commit) {
    QList<QInputMethodEvent::Attribute> attributes;
    if (!preedit.isEmpty()) attributes.append({QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1});
    QInputMethodEvent event(preedit, attributes);
    event.setCommitString(commit);
    QCoreApplication::sendEvent(window_->activeFocusItem(), &event);
    settle();
  }

  // Relative to the working directory, so the images land in screenshots/ beside the test binary's
  // run.
  void saveScreenshot(const QString& name) {
    QDir().mkpath(QStringLiteral("screenshots"));
    const QImage image = window_->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QStringLiteral("screenshots/") + name + QStringLiteral(".png")));
  }

  // Every character of every shown text, in the font it is drawn with, and
  // that font really is the family asked for (no silent substitution).
  void expectEveryGlyphInItsFont() {
    // Only visible Text and TextInput items are checked. The walk from the content item covers
    // every card currently shown.
    std::vector<QQuickItem*> texts;
    collectTexts(window_->contentItem(), texts);
    ASSERT_FALSE(texts.empty());
    for (QQuickItem* textItem : texts) {
      QFont font = textItem->property("font").value<QFont>();
      // A different resolved family means Qt substituted a font, and glyph checks on that font
      // would prove nothing.
      EXPECT_EQ(QFontInfo(font).family(), font.family()) << textItem->objectName().toStdString();
      const QRawFont raw = QRawFont::fromFont(font);
      ASSERT_TRUE(raw.isValid());
      QString shownText = textItem->property("text").toString();
      // Only fields have a placeholderText property, so the isValid check keeps plain Text items
      // from adding an empty string.
      if (textItem->property("placeholderText").isValid())
        shownText += textItem->property("placeholderText").toString();
      // toUcs4 yields whole code points, so characters outside the Basic Multilingual Plane are
      // checked once rather than as surrogate halves. Only the ASCII space is skipped.
      for (char32_t scalar : shownText.toUcs4()) {
        if (scalar == U' ') continue;
        EXPECT_TRUE(raw.supportsCharacter(scalar))
            << "U+" << std::hex << static_cast<unsigned>(scalar) << " missing from " << font.family().toStdString()
            << " in \"" << shownText.toStdString() << "\"";
      }
    }
  }

  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> host_;
};

// The default fake has a policy, no code, no peer and no session, so the screen waits, showing the
// spinner in place of the symbol. The status card's accessible name joins the title and the
// model's message with ", ".
TEST_F(ReceiverSetupScreenScene, WaitingShowsHeaderStatusSettingsAndFooter) {
  ASSERT_NE(item("receiver.setup.scroll"), nullptr);
  ASSERT_NE(item("receiver.setup.top"), nullptr);
  EXPECT_EQ(text("receiver.setup.header.title"), "Lumetra");
  EXPECT_EQ(text("receiver.setup.header.name"), "작업실 iMac");
  EXPECT_EQ(text("receiver.setup.status.title"), "안전하게 연결 대기 중");
  EXPECT_TRUE(shown("receiver.setup.status.spinner"));
  EXPECT_FALSE(shown("receiver.setup.status.symbol"));
  EXPECT_EQ(accessibleName(item("receiver.setup.status")),
            "안전하게 연결 대기 중, Mac에서 ‘작업실 iMac’ 이름으로 찾을 수 있습니다.");
  EXPECT_TRUE(shown("receiver.setup.settings"));
  EXPECT_FALSE(shown("receiver.setup.pairing-code"));
  EXPECT_EQ(accessibleName(item("receiver.setup.device-name.title")), "Mac에 표시할 기기 이름");
  EXPECT_EQ(accessibleName(item("receiver.setup.device-name.field")), "Mac에 표시할 기기 이름");
  EXPECT_EQ(accessibleName(item("receiver.setup.support.title")), "정보 및 지원");
  EXPECT_EQ(accessibleName(item("receiver.setup.support.version")), "앱 버전 1.2 (34)");
  EXPECT_EQ(accessibleName(item("receiver.setup.footer")), "PIN + 이 기기의 승인으로 보호됨");
  // Wide enough: the three links side by side, with the short privacy title.
  EXPECT_TRUE(shown("receiver.setup.support.row.privacy"));
  EXPECT_EQ(text("receiver.setup.support.row.privacy"), "개인정보");
  EXPECT_EQ(accessibleText(item("receiver.setup.support.row.download"), QAccessible::Description), "Safari에서 열기");
  EXPECT_EQ(accessibleName(item("receiver.setup.support.row.download")), "Mac 다운로드");
  // The column is centred and 680 pt wide in a 720 pt window.
  EXPECT_DOUBLE_EQ(item("receiver.setup.header")->width(), 680);
  expectEveryGlyphInItsFont();
  saveScreenshot(QStringLiteral("setup"));
}

TEST_F(ReceiverSetupScreenScene, NoPolicyChosenAsksForTheMethodWithTheSliderSymbol) {
  // With no connection policy, the waiting spinner gives way to the slider symbol and a prompt
  // title.
  setModel("hasSelectedConnectionPolicy", false);
  EXPECT_EQ(text("receiver.setup.status.title"), "연결 방식을 선택하세요");
  EXPECT_FALSE(shown("receiver.setup.status.spinner"));
  EXPECT_TRUE(shown("receiver.setup.status.symbol"));
  EXPECT_EQ(item("receiver.setup.status.symbol")->property("name").toString(), "slider.horizontal.3");
}

TEST_F(ReceiverSetupScreenScene, CodeCardShowsTheCodeAndCancelsThroughTheModel) {
  // A displayed code together with a session swaps the settings card for the code card, and the
  // status title and badge follow.
  setModel("statusMessage", QStringLiteral("이 번호를 호스트 Mac에 입력하세요"));
  setModel("displayedCode", QStringLiteral("000042"));
  setModel("hasPairingSession", true);
  EXPECT_TRUE(shown("receiver.setup.pairing-code"));
  EXPECT_FALSE(shown("receiver.setup.settings"));
  EXPECT_EQ(text("receiver.setup.status.title"), "Mac과 번호 확인");
  EXPECT_EQ(item("receiver.setup.status.symbol")->property("name").toString(), "number.circle.fill");
  EXPECT_EQ(text("receiver.setup.pairing-code.code"), "000 042");
  EXPECT_EQ(accessibleName(item("receiver.setup.pairing-code.code")), "인증 번호 000 042");
  EXPECT_EQ(text("receiver.setup.pairing-code.cancel"), "번호가 다름 · 취소");
  EXPECT_EQ(item("receiver.setup.status.symbol")->property("color").value<QColor>(), QColor(0, 122, 255));
  // Header and footer stay in every state.
  EXPECT_TRUE(shown("receiver.setup.header.title"));
  EXPECT_TRUE(shown("receiver.setup.footer"));
  expectEveryGlyphInItsFont();
  saveScreenshot(QStringLiteral("pairing-code"));
  click("receiver.setup.pairing-code.cancel");
  // The cancel button reaches the model directly, with no confirmation step in between.
  EXPECT_EQ(calls(), QStringList{"cancel"});
}

TEST_F(ReceiverSetupScreenScene, CodeShrinksOnANarrowColumnAndNeverWraps) {
  // At 240 wide, the code must stay on one line and fit its width. The 0.5 margin allows for
  // rounding of the measured width.
  load(240, 1700);
  setModel("displayedCode", QStringLiteral("123456"));
  QQuickItem* code = item("receiver.setup.pairing-code.code");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->property("text").toString(), "123 456");
  EXPECT_EQ(code->property("lineCount").toInt(), 1);
  EXPECT_LE(code->property("contentWidth").toReal(), code->width() + 0.5);
}

TEST_F(ReceiverSetupScreenScene, ApprovalCardActsOnlyOnALiveSession) {
  // With a peer name and a session, the approval card shows with an orange badge. The two buttons
  // must be equally wide, so neither looks preferred.
  setModel("statusMessage", QStringLiteral("김민지의 MacBook Pro이 이 화면을 사용하도록 허용할까요?"));
  setModel("approvalPeerName", QStringLiteral("김민지의 MacBook Pro"));
  setModel("hasPairingSession", true);
  EXPECT_TRUE(shown("receiver.setup.approval"));
  EXPECT_EQ(text("receiver.setup.status.title"), "마지막 연결 승인");
  EXPECT_EQ(item("receiver.setup.status.symbol")->property("color").value<QColor>(), QColor(255, 149, 0));
  EXPECT_EQ(text("receiver.setup.approval.peer-name"), "김민지의 MacBook Pro");
  EXPECT_EQ(text("receiver.setup.approval.reject"), "거부");
  EXPECT_EQ(text("receiver.setup.approval.approve"), "연결 허용");
  EXPECT_DOUBLE_EQ(item("receiver.setup.approval.reject")->width(), item("receiver.setup.approval.approve")->width());
  expectEveryGlyphInItsFont();
  saveScreenshot(QStringLiteral("approval"));

  click("receiver.setup.approval.approve");
  click("receiver.setup.approval.reject");
  EXPECT_EQ(calls(), (QStringList{"approve", "deny"}));
  // The session was torn down (a time-out) while the card is still drawn.
  setModel("hasPairingSession", false);
  click("receiver.setup.approval.approve");
  click("receiver.setup.approval.reject");
  // The session returns but the receiver stops running: the second condition under which the
  // buttons must do nothing.
  setModel("hasPairingSession", true);
  setModel("isRunning", false);
  click("receiver.setup.approval.approve");
  // Still only the two calls made while the session was live.
  EXPECT_EQ(calls(), (QStringList{"approve", "deny"}));
}

// Without a mouse: Tab reaches each button with a ring round it, Space
// presses the one that has the focus, and Return, with the focus anywhere,
// never admits the host.
TEST_F(ReceiverSetupScreenScene, ApprovalCardWorksFromTheKeyboardWithoutADefaultButton) {
  setModel("approvalPeerName", QStringLiteral("Work Mac"));
  setModel("hasPairingSession", true);
  // Key events only move focus in an active window, so the test stops if activation fails.
  window_->requestActivate();
  settle();
  ASSERT_TRUE(window_->isActive());

  // With nothing focused in the card, Return must not approve. The first Tab reaches reject, the
  // safer button, before approve.
  pressReturn();
  pressKey(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), "receiver.setup.approval.reject");
  EXPECT_TRUE(showsFocusRing(item("receiver.setup.approval.reject")));
  EXPECT_FALSE(showsFocusRing(item("receiver.setup.approval.approve")));
  pressReturn();
  pressKey(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), "receiver.setup.approval.approve");
  EXPECT_TRUE(showsFocusRing(item("receiver.setup.approval.approve")));
  EXPECT_FALSE(showsFocusRing(item("receiver.setup.approval.reject")));
  saveScreenshot(QStringLiteral("approval-keyboard"));
  // Neither Return nor Enter presses the focused approve button, so no default button exists.
  pressReturn();
  pressKey(Qt::Key_Enter);
  EXPECT_TRUE(calls().isEmpty());

  // Space presses approve, which holds the focus. Shift+Backtab returns to reject, and Space there
  // denies.
  pressKey(Qt::Key_Space, QStringLiteral(" "));
  EXPECT_EQ(calls(), QStringList{"approve"});
  pressKey(Qt::Key_Backtab, {}, Qt::ShiftModifier);
  EXPECT_EQ(focusedName(), "receiver.setup.approval.reject");
  pressKey(Qt::Key_Space, QStringLiteral(" "));
  EXPECT_EQ(calls(), (QStringList{"approve", "deny"}));
}

// The name editor and the support links are on the Tab chain (the window's
// other cards are the shell scene test's).
TEST_F(ReceiverSetupScreenScene, NameEditorAndSupportLinksAreOnTheTabChain) {
  // Five Tabs from no focus visit the name field, the system-name button and the three support
  // links in order.
  window_->requestActivate();
  settle();
  QStringList reached;
  for (int i = 0; i < 5; ++i) {
    pressKey(Qt::Key_Tab);
    reached.append(focusedName());
  }
  EXPECT_EQ(reached, (QStringList{"receiver.setup.device-name.field", "receiver.setup.device-name.system-name",
                                  "receiver.setup.support.row.download", "receiver.setup.support.row.privacy",
                                  "receiver.setup.support.row.support"}));
  EXPECT_TRUE(showsFocusRing(item("receiver.setup.support.row.support")));
}

// The error states a first run meets: no DNS-SD responder (the listener
// stays, so the card says hosts may come directly and shows the addresses
// they need), settings that cannot be saved, told apart from whatever the
// status says next, and a port another program holds (no address then: it
// would lead a host to that program).
TEST_F(ReceiverSetupScreenScene, StatusCardShowsTheDirectAddressesAndASettingsFailure) {
  // By default the addresses, the settings error and the notice are all hidden. They appear only
  // when the model fills them.
  EXPECT_FALSE(shown("receiver.setup.status.addresses"));
  EXPECT_FALSE(shown("receiver.setup.status.settingsError"));
  EXPECT_FALSE(shown("receiver.setup.status.notice"));
  const QString discoveryOff = QStringLiteral(
      "네트워크 검색이 꺼져 있어 호스트 Mac 목록에 이 기기가 보이지 않습니다. 호스트에서 아래 주소와 포트로 직접 연결할 "
      "수 있습니다.");
  setModel("statusMessage",
           QStringLiteral("검색 서비스 오류: Daemon not running · 앱을 다시 열거나 연결 방식을 다시 선택하세요."));
  setModel("directConnectionNotice", discoveryOff);
  setModel("directAddressText", QStringLiteral("192.168.1.20:51349\n[fe80::1]:51349"));
  setModel("settingsErrorMessage",
           QStringLiteral("설정을 저장하지 못했습니다: /ro/lumetra/settings.json: Read-only file system · 저장하지 못한 "
                          "설정은 앱을 다시 열면 사라집니다."));
  EXPECT_EQ(text("receiver.setup.status.notice"), discoveryOff);
  // The status card's accessible name joins title, status message and notice with ", ", so all
  // three are read out together.
  EXPECT_EQ(accessibleName(item("receiver.setup.status")),
            QStringLiteral("안전하게 연결 대기 중, 검색 서비스 오류: Daemon not running · 앱을 다시 열거나 연결 방식을 "
                           "다시 선택하세요., ") +
                discoveryOff);
  EXPECT_TRUE(shown("receiver.setup.status.addresses"));
  EXPECT_EQ(text("receiver.setup.status.addressesTitle"), "직접 연결 주소");
  EXPECT_EQ(text("receiver.setup.status.addresses"), "192.168.1.20:51349\n[fe80::1]:51349");
  EXPECT_TRUE(shown("receiver.setup.status.settingsError"));
  expectEveryGlyphInItsFont();
  saveScreenshot(QStringLiteral("setup-errors"));

  // A second receiver holds the port: the status as the advertiser leaves it.
  setModel("settingsErrorMessage", QString());
  setModel("statusMessage",
           QStringLiteral("검색 서비스 오류: Address already in use · 앱을 다시 열거나 연결 방식을 다시 선택하세요."));
  setModel("directAddressText", QString());
  setModel("directConnectionNoticeIsWarning", true);
  setModel("directConnectionNotice",
           QStringLiteral("TCP 포트(51349)는 이미 다른 프로그램이 쓰고 있습니다(다른 수신기일 수 있습니다). 그 프로그램을 "
                          "끝내거나, --port N으로 다른 포트를 골라 시작하세요(호스트는 그 포트로 직접 연결합니다). 그 "
                          "프로그램을 끝낸 뒤 연결 방식을 다시 선택하면 다시 시도합니다."));
  EXPECT_FALSE(shown("receiver.setup.status.settingsError"));
  EXPECT_FALSE(shown("receiver.setup.status.addresses"));
  EXPECT_FALSE(shown("receiver.setup.status.addressesTitle"));
  EXPECT_TRUE(shown("receiver.setup.status.notice"));
  EXPECT_EQ(item("receiver.setup.status.notice")->property("color").value<QColor>(), QColor(0xc9, 0x34, 0x00));
  expectEveryGlyphInItsFont();
  saveScreenshot(QStringLiteral("setup-port-in-use"));
}

TEST_F(ReceiverSetupScreenScene, CodeWinsOverApprovalButTheBadgeTurnsOrange) {
  // A code and a peer without a session: the code card wins, but the badge takes the approval
  // colour.
  setModel("displayedCode", QStringLiteral("012345"));
  setModel("approvalPeerName", QStringLiteral("Work Mac"));
  EXPECT_TRUE(shown("receiver.setup.pairing-code"));
  EXPECT_FALSE(shown("receiver.setup.approval"));
  EXPECT_EQ(text("receiver.setup.status.title"), "Mac과 번호 확인");
  EXPECT_EQ(item("receiver.setup.status.symbol")->property("color").value<QColor>(), QColor(255, 149, 0));
}

TEST_F(ReceiverSetupScreenScene, LongHostNameWrapsToTwoLinesAtMost) {
  // At 360 wide, the long peer name is cut at two lines and reported as truncated.
  load(360, 1700);
  setModel("approvalPeerName",
           QStringLiteral("아주 긴 이름을 가진 디자인 팀 공용 MacBook Pro 16형 2번 작업대 왼쪽 자리 "
                          "뒤편 창가 쪽에 놓인 기기"));
  QQuickItem* name = item("receiver.setup.approval.peer-name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->property("lineCount").toInt(), 2);
  EXPECT_TRUE(name->property("truncated").toBool());
}

TEST_F(ReceiverSetupScreenScene, HangulPreeditNeverReachesTheDraftOrTheModel) {
  // Clearing the draft first leaves the field empty and the apply button off, so each later change
  // is visible.
  rootView()->setProperty("receiverNameDraft", QString());
  settle();
  QQuickItem* field = item("receiver.setup.device-name.field");
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus();
  settle();
  ASSERT_EQ(window_->activeFocusItem(), field);

  // The preedit shows in the field but is not part of its text, so neither the draft nor the apply
  // button sees it.
  inputMethod(QStringLiteral("작"), QString());
  EXPECT_EQ(field->property("preeditText").toString(), "작");
  EXPECT_EQ(field->property("text").toString(), "");
  EXPECT_EQ(rootView()->property("receiverNameDraft").toString(), "");
  EXPECT_FALSE(item("receiver.setup.device-name.apply")->isEnabled());
  pressReturn();
  EXPECT_TRUE(calls().isEmpty());

  // "작업" committed, "실" composing: Return must not hand over half a name.
  inputMethod(QStringLiteral("실"), QStringLiteral("작업"));
  // The committed half reaches the draft and enables apply, but Return is ignored while "실" is
  // still composing.
  EXPECT_EQ(rootView()->property("receiverNameDraft").toString(), "작업");
  EXPECT_TRUE(item("receiver.setup.device-name.apply")->isEnabled());
  pressReturn();
  EXPECT_TRUE(calls().isEmpty());

  // Committing the last syllable with no preedit left lets Return hand the whole name over.
  inputMethod(QString(), QStringLiteral("실"));
  EXPECT_EQ(rootView()->property("receiverNameDraft").toString(), "작업실");
  pressReturn();
  EXPECT_EQ(calls(), QStringList{"rename:작업실"});
  EXPECT_EQ(text("receiver.setup.device-name.discoverable"), "작업실");
}

TEST_F(ReceiverSetupScreenScene, ApplyTakesTheUntrimmedDraftAndShowsTheModelsName) {
  // Off at first, because the draft the fake root copies from the model equals the current name.
  EXPECT_FALSE(item("receiver.setup.device-name.apply")->isEnabled());
  rootView()->setProperty("receiverNameDraft", QStringLiteral("  작업실 iMac  "));
  settle();
  // The field shows the draft as set, blanks included.
  EXPECT_EQ(item("receiver.setup.device-name.field")->property("text").toString(), "  작업실 iMac  ");
  ASSERT_TRUE(item("receiver.setup.device-name.apply")->isEnabled());
  click("receiver.setup.device-name.apply");
  // The model receives the draft untrimmed. The fake trims it, and its name-change handler pushes
  // the trimmed name back into the draft and the field.
  EXPECT_EQ(calls(), QStringList{"rename:  작업실 iMac  "});
  EXPECT_EQ(rootView()->property("receiverNameDraft").toString(), "작업실 iMac");
  EXPECT_EQ(item("receiver.setup.device-name.field")->property("text").toString(), "작업실 iMac");
}

TEST_F(ReceiverSetupScreenScene, NothingCanBeEditedWhileStreamingOrConnected) {
  // The draft is set to a new name, so apply would be on were it not for the flag. Clearing the
  // flag must turn apply back on.
  for (const char* property : {"isStreaming", "hasPairingSession"}) {
    SCOPED_TRACE(property);
    rootView()->setProperty("receiverNameDraft", QStringLiteral("새 이름"));
    setModel(property, true);
    EXPECT_FALSE(item("receiver.setup.device-name.field")->isEnabled());
    EXPECT_FALSE(item("receiver.setup.device-name.apply")->isEnabled());
    EXPECT_FALSE(item("receiver.setup.device-name.system-name")->isEnabled());
    setModel(property, false);
    EXPECT_TRUE(item("receiver.setup.device-name.apply")->isEnabled());
  }
}

TEST_F(ReceiverSetupScreenScene, ComingBackOnScreenReturnsToTheTop) {
  // 300 tall, so the content scrolls. Hiding and showing the host must bring the view back to its
  // origin, which need not be zero.
  load(720, 300);
  QQuickItem* scroll = item("receiver.setup.scroll");
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->property("contentHeight").toReal(), 300);
  scroll->setProperty("contentY", 200);
  host_->setVisible(false);
  host_->setVisible(true);
  settle();
  EXPECT_EQ(scroll->property("contentY").toReal(), scroll->property("originY").toReal());
}

TEST_F(ReceiverSetupScreenScene, NarrowCardStacksTheLinksWithTheLongPrivacyTitle) {
  // At 300 wide, the links stack in a column, and the privacy link takes its long title in both
  // text and accessible name.
  load(300, 2400);
  EXPECT_FALSE(shown("receiver.setup.support.row.privacy"));
  EXPECT_TRUE(shown("receiver.setup.support.column.privacy"));
  EXPECT_EQ(text("receiver.setup.support.column.privacy"), "개인정보 처리방침");
  EXPECT_EQ(accessibleName(item("receiver.setup.support.column.privacy")), "개인정보 처리방침");
}

}  // namespace
}  // namespace quorvex
