// The one screen shown when the receiver cannot start: which folder, the one
// cause and the command or setting that mends it, the last two selectable so
// the command can be copied. Closing it ends the program.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Window {
    id: window

    objectName: "receiver.startupProblem"
    // ReceiverStartupProblem's texts and labels.
    required property string heading
    required property string folder
    required property string cause
    required property string remedy
    required property string folderLabel
    required property string causeLabel
    required property string remedyLabel
    required property string closeTitle
    required property string afterwards

    title: heading
    width: 720
    height: Math.max(360, card.implicitHeight + 2 * 24)
    minimumWidth: 480
    minimumHeight: 320
    visible: false
    color: "#F2F2F7"

    Shortcut {
        sequences: [StandardKey.Quit, StandardKey.Cancel, StandardKey.Close]
        onActivated: window.close()
    }

    ReceiverSetupCard {
        id: card

        x: 24
        y: 24
        width: window.width - 2 * 24
        spacing: 14

        RowLayout {
            width: parent.width
            spacing: 12

            SystemSymbolItem {
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                name: "exclamationmark.circle.fill"
                color: "#FF9500"
                Accessible.ignored: true
            }

            Text {
                objectName: "receiver.startupProblem.heading"
                text: window.heading
                font.pixelSize: 20
                font.bold: true
                color: "#1C1C1E"
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Qt.rgba(0, 0, 0, 0.12)
        }

        GridLayout {
            width: parent.width
            columns: 2
            columnSpacing: 14
            rowSpacing: 12

            Text {
                visible: window.folder !== ""
                text: window.folderLabel
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "#8A8A8E"
                Layout.alignment: Qt.AlignTop
            }
            TextEdit {
                objectName: "receiver.startupProblem.folder"
                visible: window.folder !== ""
                text: window.folder
                readOnly: true
                selectByMouse: true
                font.family: "monospace"
                font.pixelSize: 13
                color: "#1C1C1E"
                wrapMode: TextEdit.WrapAnywhere
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: window.folderLabel + " " + text
            }

            Text {
                text: window.causeLabel
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "#8A8A8E"
                Layout.alignment: Qt.AlignTop
            }
            TextEdit {
                objectName: "receiver.startupProblem.cause"
                text: window.cause
                readOnly: true
                selectByMouse: true
                font.pixelSize: 14
                color: "#1C1C1E"
                wrapMode: TextEdit.Wrap
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: window.causeLabel + " " + text
            }

            Text {
                text: window.remedyLabel
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "#8A8A8E"
                Layout.alignment: Qt.AlignTop
            }
            TextEdit {
                objectName: "receiver.startupProblem.remedy"
                text: window.remedy
                readOnly: true
                selectByMouse: true
                font.pixelSize: 14
                font.weight: Font.Medium
                color: "#007AFF"
                wrapMode: TextEdit.Wrap
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: window.remedyLabel + " " + text
            }
        }

        Text {
            objectName: "receiver.startupProblem.afterwards"
            width: parent.width
            text: window.afterwards
            font.pixelSize: 12
            color: "#8A8A8E"
            wrapMode: Text.Wrap
        }

        Item {
            width: parent.width
            height: closeButton.implicitHeight

            ReceiverActionButton {
                id: closeButton

                objectName: "receiver.startupProblem.close"
                anchors.right: parent.right
                prominent: true
                text: window.closeTitle
                onClicked: window.close()
            }
        }
    }
}
