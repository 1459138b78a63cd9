// The streamed extended desktop: the host's picture edge to edge with its
// picture settings, a controls panel at the top and, after a stream starts,
// a hint card at the bottom. Every control reports through a signal that the
// root view turns into one model operation or one flag of its own.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Item {
    id: screen

    // The model's values.
    property bool canTransferWindows: false
    property bool isRemoteInputActive: false
    property string sessionRoleTitle
    property string statusMessage
    property string inputStatusText
    property real brightness: 0
    property real contrast: 1
    property real saturation: 1
    property int whitePointKelvin: 6500
    // The renderer's mailbox, as a VideoFrameSource.
    property QtObject frameSource: null
    // The model's latest-cursor store, as a CursorPacketSource, and the
    // session's cursor overlay configuration (null without one).
    property QtObject cursorSource: null
    property var cursorConfiguration: null
    // The root view's flag.
    property bool isShowingDisplayUseHint: false

    // "receiverDisplay" or "macPrimaryDisplay".
    signal windowTransferRequested(string destination)
    // Release held input, clear the held touch, then reconnect input.
    signal reconnectInputRequested()
    // Raise the disconnect confirmation.
    signal disconnectRequested()
    // Clear the hint flag.
    signal displayUseHintDismissed()

    readonly property real defaultPadding: 16
    readonly property real maximumCardWidth: 760

    objectName: "receiver.streaming"

    StreamingScreenBinding {
        id: binding

        canTransferWindows: screen.canTransferWindows
        isRemoteInputActive: screen.isRemoteInputActive
        sessionRoleTitle: screen.sessionRoleTitle
        statusMessage: screen.statusMessage
        inputStatusText: screen.inputStatusText
        frameSource: screen.frameSource
        surface: videoSurface
    }

    // The picture ignores every inset: it covers the whole window.
    VideoSurfaceItem {
        id: videoSurface

        objectName: "streamingVideoSurface"
        anchors.fill: parent
        brightness: screen.brightness
        contrast: screen.contrast
        saturation: screen.saturation
        whitePointKelvin: screen.whitePointKelvin
    }

    // The host's pointer on its picture, under the controls.
    CursorOverlayItem {
        objectName: "streamingCursorOverlay"
        anchors.fill: videoSurface
        surface: videoSurface
        cursorSource: screen.cursorSource
        configuration: screen.cursorConfiguration
    }

    Rectangle {
        id: panel

        readonly property real innerWidth: width - 20
        readonly property bool wide: binding.layoutFor(wideRow.implicitWidth, innerWidth) === "wide"

        objectName: binding.texts.controlsIdentifier
        Accessible.role: Accessible.Grouping
        Accessible.name: ""
        anchors.top: parent.top
        anchors.topMargin: screen.defaultPadding
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.max(0, Math.min(screen.width - 2 * screen.defaultPadding, screen.maximumCardWidth))
        height: (wide ? wideRow.implicitHeight : (narrowLoader.item ? narrowLoader.item.implicitHeight : 0)) + 20
        radius: 16
        color: Qt.rgba(0.16, 0.16, 0.17, 0.82)
        border.color: Qt.rgba(1, 1, 1, 0.12)

        // Always built: its ideal width decides which layout fits.
        RowLayout {
            id: wideRow

            objectName: panel.wide ? "streamingControls.wide" : ""
            x: 10
            y: 10
            width: panel.innerWidth
            spacing: 10
            visible: panel.wide

            ReceiverActionButton {
                objectName: panel.wide ? "streamingControls.wide.bringWindow" : ""
                text: binding.wideControls.bringWindow.label
                symbol: binding.wideControls.bringWindow.symbol
                enabled: binding.wideControls.bringWindow.isEnabled
                prominent: true
                onClicked: screen.windowTransferRequested("receiverDisplay")
            }

            ReceiverActionButton {
                objectName: panel.wide ? "streamingControls.wide.sendWindowBack" : ""
                text: binding.wideControls.sendWindowBack.label
                symbol: binding.wideControls.sendWindowBack.symbol
                enabled: binding.wideControls.sendWindowBack.isEnabled
                onClicked: screen.windowTransferRequested("macPrimaryDisplay")
            }

            ReceiverActionButton {
                objectName: panel.wide ? "streamingControls.wide.reconnectInput" : ""
                text: binding.wideControls.reconnectInput.label
                symbol: binding.wideControls.reconnectInput.symbol
                visible: binding.wideControls.reconnectInput.isPresent
                prominent: true
                tint: "#FF9500"
                onClicked: screen.reconnectInputRequested()
            }

            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }

            StreamingStatusPill {
                objectName: panel.wide ? binding.texts.statusIdentifier : ""
                content: binding.statusPill
                reconnectLabel: binding.wideControls.reconnectInput.label
                reconnectSymbol: binding.wideControls.reconnectInput.symbol
                onReconnectInputRequested: screen.reconnectInputRequested()
            }

            ReceiverActionButton {
                objectName: panel.wide ? "streamingControls.wide.disconnect" : ""
                text: binding.wideControls.disconnect.label
                symbol: binding.wideControls.disconnect.symbol
                tint: "#FF3B30"
                onClicked: screen.disconnectRequested()
            }
        }

        // Built only when the wide row does not fit, so that its identifiers
        // exist only then.
        Loader {
            id: narrowLoader

            x: 10
            y: 10
            width: panel.innerWidth
            active: !panel.wide
            sourceComponent: narrowColumn
        }

        Component {
            id: narrowColumn

            ColumnLayout {
                objectName: "streamingControls.narrow"
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    ReceiverActionButton {
                        id: windowMenuButton

                        objectName: "streamingControls.narrow.windowMenu"
                        text: binding.narrowControls.windowMenu.accessibilityLabel
                        Accessible.description: binding.narrowControls.windowMenu.accessibilityHint
                        symbol: binding.narrowControls.windowMenu.symbol
                        iconOnly: true
                        prominent: true
                        minimumSide: 44
                        symbolSize: 20
                        onClicked: windowMenu.open()

                        Menu {
                            id: windowMenu

                            objectName: "streamingControls.narrow.windowMenu.items"
                            y: windowMenuButton.height

                            MenuItem {
                                objectName: "streamingControls.narrow.bringWindow"
                                text: binding.narrowControls.bringWindow.label
                                Accessible.name: text
                                enabled: binding.narrowControls.bringWindow.isEnabled
                                onTriggered: screen.windowTransferRequested("receiverDisplay")
                            }

                            MenuItem {
                                objectName: "streamingControls.narrow.sendWindowBack"
                                text: binding.narrowControls.sendWindowBack.label
                                Accessible.name: text
                                enabled: binding.narrowControls.sendWindowBack.isEnabled
                                onTriggered: screen.windowTransferRequested("macPrimaryDisplay")
                            }
                        }
                    }

                    ReceiverActionButton {
                        objectName: "streamingControls.narrow.reconnectInput"
                        text: binding.narrowControls.reconnectInput.accessibilityLabel
                        symbol: binding.narrowControls.reconnectInput.symbol
                        visible: binding.narrowControls.reconnectInput.isPresent
                        iconOnly: true
                        prominent: true
                        tint: "#FF9500"
                        minimumSide: 44
                        symbolSize: 20
                        onClicked: screen.reconnectInputRequested()
                    }

                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 4
                    }

                    ReceiverActionButton {
                        objectName: binding.narrowControls.disconnect.identifier
                        text: binding.narrowControls.disconnect.accessibilityLabel
                        symbol: binding.narrowControls.disconnect.symbol
                        iconOnly: true
                        tint: "#FF3B30"
                        minimumSide: 44
                        symbolSize: 20
                        onClicked: screen.disconnectRequested()
                    }
                }

                StreamingStatusPill {
                    objectName: binding.texts.statusIdentifier
                    Layout.fillWidth: true
                    fillsWidth: true
                    content: binding.statusPill
                    reconnectLabel: binding.narrowControls.reconnectInput.label
                    reconnectSymbol: binding.narrowControls.reconnectInput.symbol
                    onReconnectInputRequested: screen.reconnectInputRequested()
                }
            }
        }
    }

    DisplayUseHintCard {
        objectName: "streamingDisplayUseHint"
        visible: screen.isShowingDisplayUseHint
        anchors.bottom: parent.bottom
        anchors.bottomMargin: screen.defaultPadding
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.max(0, Math.min(screen.width - 2 * screen.defaultPadding, screen.maximumCardWidth))
        texts: binding.texts
        bringWindowEnabled: binding.hintBringWindowEnabled
        layoutChooser: binding
        onBringWindowRequested: {
            screen.windowTransferRequested("receiverDisplay")
            screen.displayUseHintDismissed()
        }
        onDismissed: screen.displayUseHintDismissed()
    }
}
