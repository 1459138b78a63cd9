// The calibration screen: the marker board, the camera prompts, or nothing
// on black, by the round's phase.
import QtQuick
import QtQuick.Controls

Item {
    objectName: "receiver.calibration"

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (rootView.calibrationContent) {
            case "markerBoard":
                return markerBoard;
            case "cameraApproval":
                return cameraApproval;
            case "coordinatesSent":
                return coordinatesSent;
            default:
                return null;
            }
        }
    }

    Component {
        id: markerBoard

        CalibrationMarkerBoard {
            sessionID: receiverModel.calibrationSessionID
            deviceID: receiverModel.receiverID
        }
    }
    Component {
        id: cameraApproval

        CameraApprovalScreen {
            usesGuidedHandheldReference: receiverModel.calibrationUsesGuidedHandheldReference
            onDeclineRequested: receiverModel.declineCameraCalibration()
        }
    }
    Component {
        id: coordinatesSent

        CameraSubmittedScreen {}
    }
}
