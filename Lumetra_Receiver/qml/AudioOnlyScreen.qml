// The screen of a session that plays the host's program audio without its
// extended display. Its one control asks the root view for the disconnect
// confirmation.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Flickable {
    id: screen

    // The model's values.
    property string receiverName
    property string sessionRoleTitle
    property int readySessionRoles: 0

    // Raise the disconnect confirmation.
    signal disconnectRequested()

    objectName: "receiver.audioOnly"
    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + 2 * 36)
    clip: true
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }

    AudioOnlyScreenBinding {
        id: binding

        receiverName: screen.receiverName
        sessionRoleTitle: screen.sessionRoleTitle
        readySessionRoles: screen.readySessionRoles
    }

    ColumnLayout {
        id: column

        x: (screen.width - width) / 2
        y: Math.max(36, (screen.height - implicitHeight) / 2)
        width: Math.max(0, Math.min(screen.width - 2 * 36, 660))
        spacing: 22

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 7

            Text {
                Layout.fillWidth: true
                text: binding.texts.title
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 34
                font.bold: true
                color: "#1C1C1E"
            }

            Text {
                objectName: "audioOnly.receiverName"
                Layout.fillWidth: true
                text: screen.receiverName
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: "#8A8A8E"
            }

            RowLayout {
                objectName: "audioOnly.role"
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: false
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: screen.sessionRoleTitle

                SystemSymbolItem {
                    objectName: "audioOnly.roleSymbol"
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    name: binding.roleSymbol
                    color: binding.roleColor
                }

                Text {
                    objectName: "audioOnly.roleTitle"
                    text: screen.sessionRoleTitle
                    color: binding.roleColor
                    font.pixelSize: 15
                }
            }
        }

        SystemSymbolItem {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 58
            Layout.preferredHeight: 58
            name: binding.texts.heroSymbol
            color: "#007AFF"
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter

            Layout.fillWidth: false
            Layout.maximumWidth: column.width
            spacing: 6

            SystemSymbolItem {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                name: binding.texts.idleMachinerySymbol
                color: "#34C759"
            }

            Text {
                objectName: "audioOnly.idleMachinery"
                Layout.maximumWidth: column.width - 22
                text: binding.texts.idleMachineryText
                color: "#34C759"
                font.pixelSize: 15
                wrapMode: Text.Wrap
            }
        }

        ReceiverActionButton {
            objectName: "audioOnly.disconnect"
            Layout.alignment: Qt.AlignHCenter
            text: binding.texts.disconnectTitle
            prominent: true
            tint: "#FF3B30"
            onClicked: screen.disconnectRequested()
        }
    }
}
