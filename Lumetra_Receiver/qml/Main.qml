// The receiver's one window: the root view under the "수신 화면" menu. The
// shell shows it full screen, where the root view (and the host's picture)
// takes the whole screen and the menu lies over its top edge only while the
// pointer is there or one of its menus is open, as in full-screen players.
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window

    readonly property bool isFullScreen: visibility === Window.FullScreen
    // The pointer reached the top edge in full screen and has not left the
    // menu's height since.
    property bool pointerAtTopEdge: false
    readonly property bool showsMenu: !isFullScreen || pointerAtTopEdge || screenMenu.visible

    objectName: "receiver.window"
    width: 1280
    height: 800
    minimumWidth: 720
    minimumHeight: 480 + screenMenuBar.height
    visible: false
    font.family: "NanumGothic"

    onIsFullScreenChanged: pointerAtTopEdge = false

    // Besides the menu's own shortcut: F11, which Linux desktops use for full
    // screen, Escape, which leaves it as players do, and the usual quit key,
    // which closes the window through the same deferred quit as its close
    // button (a bare X server draws none). An open menu or dialog takes its
    // keys first.
    Shortcut {
        sequences: ["F11"]
        onActivated: windowCommands.toggleKeyWindowFullScreen()
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: window.isFullScreen
        onActivated: windowCommands.toggleKeyWindowFullScreen()
    }
    Shortcut {
        sequences: [StandardKey.Quit]
        onActivated: window.close()
    }

    Item {
        id: content

        anchors.fill: parent

        // Where the pointer is, wherever in the window; it takes nothing
        // from the items under it.
        HoverHandler {
            id: pointer

            function follow() {
                if (!window.isFullScreen || !hovered) {
                    window.pointerAtTopEdge = false;
                } else if (point.position.y <= 1) {
                    window.pointerAtTopEdge = true;
                } else if (point.position.y > screenMenuBar.height) {
                    window.pointerAtTopEdge = false;
                }
            }

            onPointChanged: follow()
            onHoveredChanged: follow()
        }

        RootView {
            x: 0
            y: window.isFullScreen ? 0 : screenMenuBar.height
            width: content.width
            height: content.height - y
        }

        MenuBar {
            id: screenMenuBar

            objectName: "receiver.menuBar"
            z: 1
            width: content.width
            visible: window.showsMenu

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
    }
}
