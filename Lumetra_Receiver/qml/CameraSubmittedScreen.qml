// Tells the camera's user that the markers' coordinates were sent and that
// the device waits for the next round.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Item {
    id: screen

    objectName: "receiver.calibration.cameraSubmitted"

    CameraPermissionScreensBinding {
        id: binding
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.max(0, Math.min(screen.width - 2 * 36, 640))
        spacing: 18

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            running: true
        }

        Text {
            Layout.fillWidth: true
            text: binding.texts.submittedTitle
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 28
            font.bold: true
            color: "white"
        }

        Text {
            objectName: "cameraSubmitted.message"
            Layout.fillWidth: true
            text: binding.texts.submittedMessage
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 15
            color: Qt.rgba(1, 1, 1, 0.62)
        }
    }
}
