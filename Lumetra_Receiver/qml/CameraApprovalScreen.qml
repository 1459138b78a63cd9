// Asks the user to allow the rear camera for one calibration round, or to
// refuse it. Allowing starts nothing yet: the camera path is not built.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Item {
    id: screen

    // The presentation's flag.
    property bool usesGuidedHandheldReference: false

    // The model's declineCameraCalibration().
    signal declineRequested()

    objectName: "receiver.calibration.cameraApproval"

    CameraPermissionScreensBinding {
        id: binding

        usesGuidedHandheldReference: screen.usesGuidedHandheldReference
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.max(0, Math.min(screen.width - 2 * 36, 640))
        spacing: 22

        SystemSymbolItem {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            name: binding.texts.approvalSymbol
            color: "#007AFF"
        }

        Text {
            Layout.fillWidth: true
            text: binding.texts.approvalTitle
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 34
            font.bold: true
            color: "white"
        }

        Text {
            objectName: "cameraApproval.explanation"
            Layout.fillWidth: true
            text: binding.explanation
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Qt.rgba(1, 1, 1, 0.62)
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter

            Layout.fillWidth: false
            Layout.maximumWidth: parent.width
            spacing: 6

            SystemSymbolItem {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                name: binding.texts.privacySymbol
                color: "#34C759"
            }

            Text {
                Layout.maximumWidth: screen.width - 2 * 36 - 22
                text: binding.texts.privacyText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 15
                color: "#34C759"
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter

            Layout.fillWidth: false
            spacing: 14

            ReceiverActionButton {
                objectName: "cameraApproval.decline"
                text: binding.texts.declineTitle
                tint: "#FF3B30"
                onClicked: screen.declineRequested()
            }

            ReceiverActionButton {
                objectName: "cameraApproval.allow"
                text: binding.texts.allowTitle
                prominent: true
            }
        }
    }
}
