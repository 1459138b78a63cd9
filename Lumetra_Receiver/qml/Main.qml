// The receiver's one window: the root view under the "수신 화면" menu. The
// shell shows it full screen.
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window

    objectName: "receiver.window"
    width: 1280
    height: 800
    minimumWidth: 720
    minimumHeight: 480 + (menuBar ? menuBar.height : 0)
    visible: false
    font.family: "NanumGothic"

    menuBar: MenuBar {
        Menu {
            id: screenMenu

            objectName: "receiver.menu.screens"
            title: "수신 화면"

            Action {
                text: "전체 화면 전환"
                shortcut: "Ctrl+Meta+F"
                onTriggered: windowCommands.toggleKeyWindowFullScreen()
            }
            MenuSeparator {}

            // One item per screen, rebuilt whenever the desktop's screens change.
            Instantiator {
                model: windowCommands.screenItemLabels
                delegate: MenuItem {
                    required property int index
                    required property string modelData

                    text: modelData
                    onTriggered: windowCommands.moveKeyWindow(index)
                }
                onObjectAdded: (index, object) => screenMenu.insertItem(index + 2, object)
                onObjectRemoved: (index, object) => screenMenu.removeItem(object)
            }
        }
    }

    // Besides the menu's own shortcut: F11, which Linux desktops use for full
    // screen, and the usual quit key, which closes the window through the
    // same deferred quit as its close button (a bare X server draws none).
    Shortcut {
        sequences: ["F11"]
        onActivated: windowCommands.toggleKeyWindowFullScreen()
    }
    Shortcut {
        sequences: [StandardKey.Quit]
        onActivated: window.close()
    }

    RootView {
        anchors.fill: parent
    }
}
