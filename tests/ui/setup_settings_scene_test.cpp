// label: screens
// The setup screen's connection-policy card, input switch and advanced
// section, and the audio-only and camera screens, as QML scenes: what they
// show, what automation and screen readers read, and what they ask for.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QVariantList>
#include <QVariantMap>
#include <string>

#include "ui/receiver_screen_scene.h"

namespace quorvex {
namespace LUMETRA_FILE_LOCAL {

using test::ReceiverScreenScene;

// Screen-reader name and description of an item, as read through the scene helper's accessibility
// lookup.
std::string name(QQuickItem* item) { return ReceiverScreenScene::accessibleText(item, QAccessible::Name); }
std::string description(QQuickItem* item) {
  return ReceiverScreenScene::accessibleText(item, QAccessible::Description);
}
// QML handlers in each scene append to the root's log property, so every request a scene emits can
// be checked as one string in order.
std::string log(const ReceiverScreenScene& scene) { return scene.root()->property("log").toString().toStdString(); }

// The content under test on a white card, as the setup screen shows it.
QByteArray onCard(const QByteArray& content) {
  // Wraps content in a root Rectangle with a log property and a white rounded card inset 20 on
  // each side. Content placed at 38 with its width reduced by 76 sits 18 inside the card on both
  // sides.
  return "import QtQuick\nRectangle {\n    property string log\n    color: \"#F2F2F7\"\n"
         "    Rectangle { x: 20; y: 20; width: parent.width - 40; height: parent.height - 40; radius: 19;"
         " color: \"white\" }\n" +
         content + "\n}\n";
}

// The card's inputs are bound to the root properties chosen and policy, so a test can change them
// after loading. Each selection is logged as "select:<policy>;".
const QByteArray policyCard = onCard(R"(
    ConnectionPolicyCard {
        objectName: "card"
        width: parent.width - 76
        x: 38; y: 38
        hasSelectedConnectionPolicy: parent.chosen
        connectionPolicy: parent.policy
        onPolicySelected: (policy) => parent.log += "select:" + policy + ";"
    }
    property bool chosen: true
    property string policy: "automatic"
)");

TEST(ConnectionPolicyCardScene, FourTilesInOrderWithTitlesValuesAndTheSelection) {
  // Root properties are set from the map before the first layout; here the bound policy is
  // ethernetOnly.
  ReceiverScreenScene scene(policyCard, {{"chosen", true}, {"policy", QStringLiteral("ethernetOnly")}},
                            QSize(560, 360));
  const char* policies[] = {"automatic", "wiredOnly", "ethernetOnly", "wirelessOnly"};
  const char* titles[] = {"자동 · 최적 연결", "모든 유선 · USB + Ethernet", "Ethernet만", "무선 전용"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(policies[i]);
    QQuickItem* tile = scene.find(QStringLiteral("connectionPolicy.tile.") + QLatin1String(policies[i]));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(name(tile), titles[i]);
    // Only the third tile, ethernetOnly, reads as selected. Clicks only report a policy, and the
    // selection follows the bound property, not the click.
    EXPECT_EQ(description(tile), i == 2 ? "선택됨" : "선택 안 됨");
    EXPECT_GE(tile->height(), 68);
    scene.click(tile);
  }
  // usbOnly is not a tile on this card, although the policy exists elsewhere.
  EXPECT_EQ(scene.count(QStringLiteral("connectionPolicy.tile.usbOnly")), 0);
  EXPECT_EQ(log(scene), "select:automatic;select:wiredOnly;select:ethernetOnly;select:wirelessOnly;");
  EXPECT_EQ(name(scene.find(QStringLiteral("connectionPolicy.badge"))), "Ethernet");
  EXPECT_EQ(name(scene.find(QStringLiteral("connectionPolicy.footnote"))),
            "Thunderbolt Bridge와 Ethernet만 허용하며 USB 터널과 무선을 사용하지 않습니다.");
  EXPECT_EQ(name(scene.find(QStringLiteral("receiver.setup.connection-policy.title"))), "연결 방식");
  scene.screenshot(QStringLiteral("connection_policy_card"));

  // Not chosen: the required badge, no selected tile, the lock footnote.
  scene.root()->setProperty("chosen", false);
  // Lets the bindings and layout catch up with the new property before anything is read.
  scene.settle();
  EXPECT_EQ(name(scene.find(QStringLiteral("connectionPolicy.badge"))), "필수 선택");
  EXPECT_EQ(description(scene.find(QStringLiteral("connectionPolicy.tile.ethernetOnly"))), "선택 안 됨");
  EXPECT_EQ(scene.find(QStringLiteral("connectionPolicy.tile.checkmark")), nullptr);
  EXPECT_EQ(name(scene.find(QStringLiteral("connectionPolicy.footnote"))),
            "선택하기 전에는 연결 포트를 열지 않습니다.");
  EXPECT_EQ(scene.find(QStringLiteral("connectionPolicy.footnoteSymbol"))->property("name").toString(),
            QStringLiteral("lock.fill"));
}

TEST(ConnectionPolicyCardScene, TheGridWrapsIntoColumnsOfAtMostOneHundredTwelve) {
  struct Case {
    int windowWidth;
    int tilesInFirstRow;
  };
  // The card is the window minus 76 wide. 700, 400 and 300 put 4, 3 and 2 tiles on the first row,
  // and every tile stays between 80 and 112 wide.
  for (const Case& c : {Case{700, 4}, Case{400, 3}, Case{300, 2}}) {
    SCOPED_TRACE(c.windowWidth);
    ReceiverScreenScene scene(policyCard, {}, QSize(c.windowWidth, 420));
    const double firstY = scene.find(QStringLiteral("connectionPolicy.tile.automatic"))->y();
    int inFirstRow = 0;
    for (const char* policy : {"automatic", "wiredOnly", "ethernetOnly", "wirelessOnly"}) {
      QQuickItem* tile = scene.find(QStringLiteral("connectionPolicy.tile.") + QLatin1String(policy));
      EXPECT_LE(tile->width(), 112.0);
      EXPECT_GE(tile->width(), 80.0);
      // A tile counts as first-row when its y matches the first tile's y exactly.
      if (tile->y() == firstY) ++inFirstRow;
    }
    EXPECT_EQ(inFirstRow, c.tilesInFirstRow);
  }
}

TEST(InputCaptureSwitchScene, TheSwitchReadsItsHiddenLabelAndReportsItsNewValue) {
  ReceiverScreenScene scene(onCard(R"(
    InputCaptureSwitch {
        x: 38; y: 38
        width: parent.width - 76
        inputCaptureEnabled: true
        onInputCaptureToggled: (enabled) => parent.log += "input:" + enabled + ";"
    })"),
                            {}, QSize(560, 130));
  QQuickItem* toggle = scene.find(QStringLiteral("inputCapture.switch"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(name(toggle), "이 기기의 터치, 키보드 및 트랙패드 입력 사용");
  EXPECT_TRUE(toggle->property("checked").toBool());
  scene.screenshot(QStringLiteral("input_capture_switch"));
  // The switch starts checked, so one click must report false, the value after the toggle.
  scene.click(toggle);
  EXPECT_EQ(log(scene), "input:false;");
}

// The id root sits on the outer Rectangle, so the bindings inside can reach it even though it is
// declared after them. Removal and reset requests are logged as "remove:<id>;" and "reset;".
const QByteArray advancedSection = onCard(R"(
    Column {
        x: 38; y: 38
        width: parent.width - 76
        spacing: 0
        AdvancedSettingsLabel {}
        AdvancedSettingsContent {
            width: parent.width
            connectionPolicy: root.policy
            localNetworkAddresses: root.addresses
            trustedHosts: root.hosts
            onHostRemovalRequested: (deviceID) => root.log += "remove:" + deviceID + ";"
            onTrustResetRequested: root.log += "reset;"
        }
    }
    id: root
    property string policy: "automatic"
    property var addresses: []
    property var hosts: []
)");

// A trusted-host entry with the three keys the section reads.
QVariantMap host(const char* deviceID, const char* displayName, const char* fingerprint) {
  return {{"deviceID", QString::fromUtf8(deviceID)},
          {"displayName", QString::fromUtf8(displayName)},
          {"fingerprint", QString::fromUtf8(fingerprint)}};
}

TEST(TrustedHostsSectionScene, AddressesRowsAndButtonsThatOnlyAsk) {
  ReceiverScreenScene scene(
      advancedSection,
      {{"addresses", QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("fe80::1%eth0")}},
       {"hosts",
        QVariantList{host("A1B2C3D4-0000-4000-8000-000000000001", "Studio Mac", "01:23:45:67:89:AB:CD:EF"),
                     host("A1B2C3D4-0000-4000-8000-000000000002", "작업실 맥북 프로", "FE:DC:BA:98:76:54:32:10")}}},
      QSize(560, 520));
  EXPECT_EQ(name(scene.find(QStringLiteral("advancedSettings.label"))), "고급 설정");
  QQuickItem* addresses = scene.find(QStringLiteral("advancedSettings.addresses"));
  ASSERT_NE(addresses, nullptr);
  // Each address gets port 51349. The IPv6 address is put in brackets with its scope kept, and the
  // lines are joined by newlines.
  EXPECT_EQ(addresses->property("text").toString().toStdString(), "192.168.1.20:51349\n[fe80::1%eth0]:51349");
  EXPECT_TRUE(addresses->property("selectByMouse").toBool());
  EXPECT_EQ(scene.find(QStringLiteral("advancedSettings.noHosts")), nullptr);
  EXPECT_NE(scene.find(QStringLiteral("advancedSettings.hostsTitle")), nullptr);

  QQuickItem* studio = scene.find(QStringLiteral("advancedSettings.host.A1B2C3D4-0000-4000-8000-000000000001"));
  ASSERT_NE(studio, nullptr);
  QQuickItem* remove = nullptr;
  // Only direct children of the host row are searched; if several match, the last one found wins.
  for (QQuickItem* child : studio->childItems()) {
    if (child->objectName() == QLatin1String("advancedSettings.removeHost")) remove = child;
  }
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(name(remove), "Studio Mac 신뢰 기록 삭제");
  EXPECT_GE(remove->width(), 44);
  scene.screenshot(QStringLiteral("trusted_hosts"));
  // The buttons only emit requests. The log holds both in click order, and the reset button is
  // still present afterwards.
  scene.click(remove);
  scene.click(scene.find(QStringLiteral("advancedSettings.resetTrust")));
  EXPECT_EQ(log(scene), "remove:A1B2C3D4-0000-4000-8000-000000000001;reset;");
  EXPECT_EQ(name(scene.find(QStringLiteral("advancedSettings.resetTrust"))), "신뢰 기록 모두 지우기");
}

TEST(TrustedHostsSectionScene, UsbOnlyHidesAddressesAndNoHostsShowsTheEmptyLabel) {
  ReceiverScreenScene scene(
      advancedSection,
      {{"policy", QStringLiteral("usbOnly")}, {"addresses", QStringList{QStringLiteral("192.168.1.20")}}},
      QSize(560, 300));
  // Under usbOnly the addresses and their title are hidden even though an address was given. With
  // no hosts, only the empty label shows, with no hosts title or reset button.
  EXPECT_EQ(scene.find(QStringLiteral("advancedSettings.addresses")), nullptr);
  EXPECT_EQ(scene.find(QStringLiteral("advancedSettings.addressesTitle")), nullptr);
  EXPECT_EQ(name(scene.find(QStringLiteral("advancedSettings.noHosts"))), "저장된 신뢰 호스트 없음");
  EXPECT_EQ(scene.find(QStringLiteral("advancedSettings.hostsTitle")), nullptr);
  EXPECT_EQ(scene.find(QStringLiteral("advancedSettings.resetTrust")), nullptr);
}

// The root is the screen itself, which carries the log property that its disconnect handler
// appends to.
const QByteArray audioOnly = R"(
import QtQuick
AudioOnlyScreen {
    property string log
    receiverName: "작업실 Mac"
    sessionRoleTitle: "오디오 전용 연결 준비 완료"
    onDisconnectRequested: log += "disconnect;"
}
)";

TEST(AudioOnlyScreenScene, TheRoleIndicatorFollowsReadinessAndDisconnectOnlyAsks) {
  // readySessionRoles 0x00 shows the clock symbol; 0x02 switches it to a green checkmark.
  ReceiverScreenScene scene(audioOnly, {{"readySessionRoles", 0x00}}, QSize(900, 640));
  QQuickItem* symbol = scene.find(QStringLiteral("audioOnly.roleSymbol"));
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->property("name").toString(), QStringLiteral("clock.fill"));
  EXPECT_EQ(name(scene.find(QStringLiteral("audioOnly.role"))), "오디오 전용 연결 준비 완료");
  scene.root()->setProperty("readySessionRoles", 0x02);
  scene.settle();
  EXPECT_EQ(symbol->property("name").toString(), QStringLiteral("checkmark.circle.fill"));
  EXPECT_EQ(symbol->property("color").value<QColor>(), QColor(QStringLiteral("#34C759")));
  EXPECT_EQ(scene.find(QStringLiteral("audioOnly.receiverName"))->property("text").toString().toStdString(),
            "작업실 Mac");
  QQuickItem* disconnect = scene.find(QStringLiteral("audioOnly.disconnect"));
  EXPECT_EQ(name(disconnect), "안전하게 연결 종료");
  scene.screenshot(QStringLiteral("audio_only"));
  scene.click(disconnect);
  EXPECT_EQ(log(scene), "disconnect;");
}

TEST(AudioOnlyScreenScene, ContentScrollsWhenTheWindowIsShort) {
  ReceiverScreenScene scene(audioOnly, {}, QSize(420, 240));
  // At 240 points tall the content is taller than the window.
  EXPECT_GT(scene.root()->property("contentHeight").toDouble(), 240);
}

// The alias lets the test switch the approval screen's guided flag through the root.
const QByteArray cameraApproval = R"(
import QtQuick
Rectangle {
    property string log
    property alias guided: approval.usesGuidedHandheldReference
    color: "black"
    CameraApprovalScreen {
        id: approval
        anchors.fill: parent
        onDeclineRequested: parent.log += "decline;"
    }
}
)";

TEST(CameraPermissionScene, GuidedFlagSwitchesTheExplanationAndOnlyRefusingActs) {
  ReceiverScreenScene scene(cameraApproval, {{"guided", false}}, QSize(900, 640));
  QQuickItem* explanation = scene.find(QStringLiteral("cameraApproval.explanation"));
  ASSERT_NE(explanation, nullptr);
  EXPECT_EQ(explanation->property("text").toString().toStdString(),
            "직접 허용하면 이 기기의 후면 카메라가 다른 화면의 QR 마커만 읽습니다.");
  scene.screenshot(QStringLiteral("camera_approval"));
  scene.root()->setProperty("guided", true);
  scene.settle();
  EXPECT_EQ(explanation->property("text").toString().toStdString(),
            "iPhone 화면은 사용자 쪽, 후면 카메라는 연결된 화면들 쪽을 향하게 세로로 드세요. 직접 허용한 뒤 QR 마커만 "
            "읽습니다.");
  // Only decline requests are written to the log, so the empty log after clicking allow shows that
  // this click did not produce one.
  scene.click(scene.find(QStringLiteral("cameraApproval.allow")));
  EXPECT_EQ(log(scene), "");
  EXPECT_EQ(name(scene.find(QStringLiteral("cameraApproval.decline"))), "거부");
  scene.click(scene.find(QStringLiteral("cameraApproval.decline")));
  EXPECT_EQ(log(scene), "decline;");
}

TEST(CameraPermissionScene, SubmittedScreenShowsTheTwoLineMessage) {
  ReceiverScreenScene scene(R"(
import QtQuick
Rectangle {
    color: "black"
    CameraSubmittedScreen { anchors.fill: parent }
}
)",
                            {}, QSize(900, 640));
  QQuickItem* message = scene.find(QStringLiteral("cameraSubmitted.message"));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->property("text").toString().toStdString(),
            "사진과 영상은 이 기기 안에서도 보관하지 않았습니다.\n다음 카메라 라운드를 기다립니다.");
  // At 900 points wide, the message's only line break is its own newline, so it lays out as
  // exactly two lines.
  EXPECT_EQ(message->property("lineCount").toInt(), 2);
  scene.screenshot(QStringLiteral("camera_submitted"));
}

}  // namespace
}  // namespace quorvex
