// The card at the bottom of the streaming screen explaining why a freshly
// extended desktop can look black, with a shortcut to bring a window over.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Rectangle {
    id: card

    // The streaming screen binding's texts.
    property var texts: ({})
    property bool bringWindowEnabled: false
    // Decides the layout (the streaming screen's binding).
    property QtObject layoutChooser: null
    signal bringWindowRequested()
    signal dismissed()

    readonly property real innerWidth: width - 28
    readonly property bool wide: layoutChooser !== null
                                 && layoutChooser.layoutFor(wideRow.implicitWidth, innerWidth) === "wide"

    height: (wide ? wideRow.implicitHeight : narrowColumn.implicitHeight) + 28
    radius: 16
    color: Qt.rgba(0.16, 0.16, 0.17, 0.82)
    border.color: Qt.rgba(1, 1, 1, 0.12)

    // Wrapping text sizes its own height from the width it is given.
    component HintHeader: Item {
        implicitWidth: 36 + 420
        implicitHeight: Math.max(26, texts.height)

        SystemSymbolItem {
            width: 26
            height: 26
            name: card.texts.hintSymbol || ""
            color: "#007AFF"
        }

        Column {
            id: texts

            x: 36
            width: parent.width - 36
            spacing: 3

            Text {
                width: parent.width
                text: card.texts.hintTitle || ""
                color: "white"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }

            Text {
                width: parent.width
                text: card.texts.hintMessage || ""
                color: Qt.rgba(1, 1, 1, 0.62)
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }

    component DismissButton: ReceiverActionButton {
        text: card.texts.hintDismissAccessibilityLabel || ""
        symbol: card.texts.hintDismissSymbol || ""
        iconOnly: true
        minimumSide: 44
        symbolSize: 20
        tint: Qt.rgba(1, 1, 1, 0.62)
        background: Item {}
        onClicked: card.dismissed()
    }

    RowLayout {
        id: wideRow

        x: 14
        y: 14
        width: card.innerWidth
        spacing: 12
        visible: card.wide

        HintHeader {
            Layout.preferredHeight: implicitHeight
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        ReceiverActionButton {
            objectName: card.wide ? "displayUseHint.bringWindow" : ""
            text: card.texts.hintBringWindowTitle || ""
            enabled: card.bringWindowEnabled
            prominent: true
            onClicked: card.bringWindowRequested()
        }

        DismissButton {
            objectName: card.wide ? "displayUseHint.dismiss" : ""
        }
    }

    ColumnLayout {
        id: narrowColumn

        x: 14
        y: 14
        width: card.innerWidth
        spacing: 12
        visible: !card.wide

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            HintHeader {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
            }

            DismissButton {
                Layout.alignment: Qt.AlignTop
                objectName: card.wide ? "" : "displayUseHint.dismiss"
            }
        }

        ReceiverActionButton {
            Layout.fillWidth: true
            objectName: card.wide ? "" : "displayUseHint.bringWindow"
            text: card.texts.hintBringWindowTitle || ""
            enabled: card.bringWindowEnabled
            prominent: true
            onClicked: card.bringWindowRequested()
        }
    }
}
