// The streaming screen's status menu: whether input is connected and the
// session's roles; opening it lists the model's status texts and offers
// input reconnection.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Button {
    id: pill

    // The binding's statusPill map.
    property var content: ({})
    property bool fillsWidth: false
    property string reconnectLabel
    property string reconnectSymbol
    signal reconnectInputRequested()

    Accessible.name: content.accessibilityLabel || ""
    implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    leftPadding: 10
    rightPadding: 10
    onClicked: statusMenu.open()

    contentItem: RowLayout {
        spacing: 9

        SystemSymbolItem {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            name: pill.content.symbol || ""
            color: pill.content.symbolColor || "transparent"
        }

        ColumnLayout {
            spacing: 1

            Text {
                objectName: "streamingStatusTitle"
                text: pill.content.title || ""
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 11
                maximumLineCount: 1
                elide: Text.ElideRight
            }

            Text {
                text: pill.content.subtitle || ""
                color: Qt.rgba(1, 1, 1, 0.62)
                font.pixelSize: 12
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }

        Item {
            visible: pill.fillsWidth
            Layout.fillWidth: true
            Layout.minimumWidth: 4
        }

        SystemSymbolItem {
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
            name: "chevron.down"
            color: Qt.rgba(1, 1, 1, 0.62)
        }
    }

    background: Rectangle {
        radius: 10
        color: Qt.rgba(1, 1, 1, pill.down ? 0.22 : 0.12)

        FocusRing {
            shown: pill.visualFocus
            cornerRadius: 10
        }
    }

    Menu {
        id: statusMenu

        objectName: "streamingStatusMenu"
        y: pill.height

        MenuItem {
            text: pill.content.menuSectionTitle || ""
            enabled: false
            font.weight: Font.DemiBold
        }

        // Role title, status message and input status, verbatim.
        MenuItem {
            text: (pill.content.menuTexts || [])[0] || ""
            enabled: false
        }

        MenuItem {
            text: (pill.content.menuTexts || [])[1] || ""
            enabled: false
        }

        MenuItem {
            text: (pill.content.menuTexts || [])[2] || ""
            enabled: false
        }

        MenuSeparator {}

        MenuItem {
            objectName: "streamingStatusMenu.reconnectInput"
            text: pill.reconnectLabel
            Accessible.name: text
            onTriggered: pill.reconnectInputRequested()
        }
    }
}
