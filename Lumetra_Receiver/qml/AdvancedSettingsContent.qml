// The setup screen's advanced section: the addresses at which a host reaches
// this receiver directly, and the trusted hosts. Its buttons only ask the
// root view for a confirmation; the model deletes.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumetra.Receiver.Ui

ColumnLayout {
    id: content

    // The model's values (trustedHosts as the model adapter lists them).
    property string connectionPolicy
    property var localNetworkAddresses: []
    property int directConnectionPort: 51349
    property var trustedHosts: []
    property string trustedHostsReadError

    // Raise the confirmation for one host (its device identifier) or for all.
    signal hostRemovalRequested(string deviceID)
    signal trustResetRequested()

    spacing: 14

    TrustedHostsSectionBinding {
        id: binding

        connectionPolicy: content.connectionPolicy
        localNetworkAddresses: content.localNetworkAddresses
        port: content.directConnectionPort
        trustedHosts: content.trustedHosts
        trustedHostsReadError: content.trustedHostsReadError
    }

    Item {
        Layout.preferredHeight: 12 - content.spacing
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Qt.rgba(0, 0, 0, 0.12)
    }

    ReceiverSymbolLabel {
        objectName: "advancedSettings.addressesTitle"
        visible: binding.showsAddresses
        symbolName: binding.texts.addressesSymbol
        text: binding.texts.addressesTitle
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: "#1C1C1E"
    }

    TextEdit {
        objectName: "advancedSettings.addresses"
        Layout.fillWidth: true
        visible: binding.showsAddresses
        text: binding.addressText
        readOnly: true
        selectByMouse: true
        color: "#8A8A8E"
        font.family: "monospace"
        font.pixelSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ReceiverSymbolLabel {
        objectName: "advancedSettings.noHosts"
        visible: binding.showsEmptyTitle
        symbolName: binding.texts.emptySymbol
        text: binding.texts.emptyTitle
        font.pixelSize: 15
        color: "#8A8A8E"
    }

    ReceiverSymbolLabel {
        objectName: "advancedSettings.hostsUnreadable"
        visible: binding.readErrorText.length > 0
        symbolName: binding.texts.readErrorSymbol
        text: binding.texts.readErrorTitle
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: "#FF3B30"
    }

    Text {
        objectName: "advancedSettings.hostsUnreadableReason"
        Layout.fillWidth: true
        visible: binding.readErrorText.length > 0
        text: binding.readErrorText
        color: "#8A8A8E"
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    Text {
        objectName: "advancedSettings.hostsTitle"
        visible: binding.rows.length > 0
        text: binding.texts.hostsTitle
        color: "#1C1C1E"
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }

    Repeater {
        model: binding.rows

        delegate: RowLayout {
            id: hostRow

            required property var modelData

            objectName: "advancedSettings.host." + modelData.deviceID
            Layout.fillWidth: true
            spacing: 10

            SystemSymbolItem {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                name: binding.texts.rowSymbol
                color: "#007AFF"
            }

            // Wrapping text sizes its own height from the width it is given.
            Column {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                spacing: 2

                Text {
                    width: parent.width
                    text: hostRow.modelData.displayName
                    color: "#1C1C1E"
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                }

                Text {
                    objectName: "advancedSettings.hostFingerprint"
                    width: parent.width
                    text: hostRow.modelData.fingerprint
                    color: "#8A8A8E"
                    font.family: "monospace"
                    font.pixelSize: 11
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }

            ReceiverActionButton {
                objectName: "advancedSettings.removeHost"
                text: hostRow.modelData.removeAccessibilityLabel
                symbol: binding.texts.removeSymbol
                iconOnly: true
                minimumSide: 44
                symbolSize: 18
                tint: "#FF3B30"
                background: Item {}
                onClicked: content.hostRemovalRequested(hostRow.modelData.deviceID)
            }
        }
    }

    ReceiverActionButton {
        objectName: "advancedSettings.resetTrust"
        visible: binding.showsReset
        text: binding.texts.resetTitle
        symbol: binding.texts.resetSymbol
        tint: "#FF3B30"
        background: Item {}
        leftPadding: 0
        onClicked: content.trustResetRequested()
    }
}
