// The whole content of the window: the background, the screen the root view's
// controller chooses, the window-size report and the three confirmation
// dialogs. Every decision is the controller's; this file only binds.
import QtQuick
import QtQuick.Controls

Item {
    id: root

    objectName: "receiver.root"

    Rectangle {
        objectName: "receiver.root.background"
        anchors.fill: parent
        color: rootView.backgroundColor
    }

    // Reports the window's size; width and height of one resize arrive as one
    // report.
    Item {
        id: measuringLayer

        anchors.fill: parent
        Accessible.ignored: true

        function report() {
            if (width > 0 && height > 0)
                rootView.viewportMeasured(width, height);
        }

        onWidthChanged: Qt.callLater(report)
        onHeightChanged: Qt.callLater(report)
        Component.onCompleted: Qt.callLater(report)
    }

    Loader {
        id: screenLoader

        objectName: "receiver.root.screen"
        anchors.fill: parent
        sourceComponent: {
            switch (rootView.screen) {
            case "calibration":
                return calibrationScreen;
            case "streaming":
                return streamingScreen;
            case "audioOnly":
                return audioOnlyScreen;
            default:
                return setupScreen;
            }
        }
    }

    Component {
        id: calibrationScreen

        CalibrationScreen {}
    }
    Component {
        id: streamingScreen

        StreamingScreen {
            canTransferWindows: receiverModel.canTransferWindows
            isRemoteInputActive: receiverModel.isRemoteInputActive
            sessionRoleTitle: receiverModel.sessionRoleTitle
            statusMessage: receiverModel.statusMessage
            inputStatusText: receiverModel.inputStatusText
            frameSource: receiverModel.frameSource
            cursorSource: receiverModel.cursorSource
            cursorConfiguration: receiverModel.cursorOverlayConfiguration
            brightness: receiverModel.brightness
            contrast: receiverModel.contrast
            saturation: receiverModel.saturation
            whitePointKelvin: receiverModel.whitePointKelvin
            isShowingDisplayUseHint: rootView.isShowingDisplayUseHint
            onWindowTransferRequested: destination => receiverModel.requestWindowTransfer(destination)
            onReconnectInputRequested: {
                receiverModel.releaseAllInputs();
                receiverModel.reconnectInput();
            }
            onDisconnectRequested: rootView.isConfirmingActiveDisconnect = true
            onDisplayUseHintDismissed: rootView.isShowingDisplayUseHint = false
        }
    }
    Component {
        id: audioOnlyScreen

        AudioOnlyScreen {
            receiverName: receiverModel.receiverName
            sessionRoleTitle: receiverModel.sessionRoleTitle
            readySessionRoles: receiverModel.readySessionRoles
            onDisconnectRequested: rootView.isConfirmingActiveDisconnect = true
        }
    }
    Component {
        id: setupScreen

        ReceiverSetupScreen {
            appModel: receiverModel
            rootState: rootView
            appShortVersion: applicationVersion
            appBuildNumber: applicationBuild
            connectionPolicyCard: Component {
                ConnectionPolicyCard {
                    hasSelectedConnectionPolicy: receiverModel.hasSelectedConnectionPolicy
                    connectionPolicy: receiverModel.connectionPolicy
                    onPolicySelected: policy => receiverModel.selectConnectionPolicy(policy)
                }
            }
            inputCaptureSwitch: Component {
                InputCaptureSwitch {
                    inputCaptureEnabled: receiverModel.inputCaptureEnabled
                    onInputCaptureToggled: enabled => receiverModel.inputCaptureEnabled = enabled
                }
            }
            advancedSettingsLabel: Component {
                AdvancedSettingsLabel {}
            }
            advancedSettingsContent: Component {
                AdvancedSettingsContent {
                    connectionPolicy: receiverModel.connectionPolicy
                    localNetworkAddresses: receiverModel.listeningAddresses
                    directConnectionPort: receiverModel.directConnectionPort
                    trustedHosts: receiverModel.trustedHosts
                    trustedHostsReadError: receiverModel.trustedHostsReadError
                    onHostRemovalRequested: deviceID => rootView.requestHostRemoval(deviceID)
                    onTrustResetRequested: rootView.isConfirmingTrustReset = true
                }
            }
        }
    }

    ConfirmationDialog {
        objectName: "receiver.dialog.disconnect"
        title: rootView.disconnectDialogTitle
        message: rootView.disconnectDialogMessage
        destructiveTitle: rootView.disconnectDialogConfirm
        visible: rootView.isConfirmingActiveDisconnect
        onConfirmed: rootView.confirmActiveDisconnect()
        onClosed: rootView.isConfirmingActiveDisconnect = false
    }

    ConfirmationDialog {
        objectName: "receiver.dialog.trustReset"
        title: rootView.trustResetDialogTitle
        message: rootView.trustResetDialogMessage
        destructiveTitle: rootView.trustResetDialogConfirm
        visible: rootView.isConfirmingTrustReset
        onConfirmed: rootView.confirmTrustReset()
        onClosed: rootView.isConfirmingTrustReset = false
    }

    ConfirmationDialog {
        objectName: "receiver.dialog.hostRemoval"
        title: rootView.hostRemovalDialogTitle
        message: rootView.hostRemovalDialogMessage
        destructiveTitle: rootView.hostRemovalDialogConfirm
        visible: rootView.isPresentingHostRemoval
        onConfirmed: rootView.confirmHostRemoval()
        onClosed: rootView.isPresentingHostRemoval = false
    }
}
