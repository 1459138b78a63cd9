// The setup screen's switch offering this computer's touch, keyboard and
// trackpad input to the host: a badge, two lines of text and the switch.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumetra.Receiver.Ui

RowLayout {
    id: row

    // The model's inputCaptureEnabled.
    property bool inputCaptureEnabled: true

    // The switch's new value, to be written to the model.
    signal inputCaptureToggled(bool enabled)

    spacing: 14

    ConnectionPolicyCardBinding {
        id: binding
    }

    Rectangle {
        Layout.preferredWidth: 48
        Layout.preferredHeight: 48
        radius: 24
        color: Qt.rgba(0.686, 0.322, 0.871, 0.11)

        SystemSymbolItem {
            anchors.centerIn: parent
            width: 22
            height: 22
            name: binding.texts.switchSymbol
            color: "#AF52DE"
        }
    }

    ColumnLayout {
        spacing: 3

        Text {
            text: binding.texts.switchTitle
            color: "#1C1C1E"
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }

        Text {
            text: binding.texts.switchSubtitle
            color: "#8A8A8E"
            font.pixelSize: 12
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 4
    }

    Switch {
        objectName: "inputCapture.switch"
        // The label is for screen readers only.
        Accessible.name: binding.texts.switchAccessibilityLabel
        checked: row.inputCaptureEnabled
        onToggled: row.inputCaptureToggled(checked)
    }
}
