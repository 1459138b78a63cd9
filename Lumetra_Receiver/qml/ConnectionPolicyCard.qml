// The setup screen's choice of how hosts may reach this receiver: a header
// with the current choice as a badge, one tile per offered policy and a line
// explaining the choice. A tile only asks; the model decides.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lumetra.Receiver.Ui

ColumnLayout {
    id: card

    // The model's values.
    property bool hasSelectedConnectionPolicy: false
    property string connectionPolicy

    // The model's selectConnectionPolicy(policy), with the policy's case name.
    signal policySelected(string policy)

    spacing: 14

    ConnectionPolicyCardBinding {
        id: binding

        hasSelectedConnectionPolicy: card.hasSelectedConnectionPolicy
        connectionPolicy: card.connectionPolicy
        gridWidth: card.width
    }

    RowLayout {
        Layout.fillWidth: true

        ReceiverSymbolLabel {
            objectName: binding.texts.headerIdentifier
            symbolName: binding.texts.headerSymbol
            text: binding.texts.headerTitle
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }

        Item {
            Layout.fillWidth: true
        }

        Rectangle {
            readonly property color tint: binding.badgeColor

            objectName: "connectionPolicy.badge"
            implicitWidth: badgeText.implicitWidth + 2 * 9
            implicitHeight: badgeText.implicitHeight + 2 * 5
            radius: height / 2
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
            Accessible.role: Accessible.StaticText
            Accessible.name: badgeText.text

            Text {
                id: badgeText

                anchors.centerIn: parent
                text: binding.badgeText
                color: binding.badgeColor
                font.pixelSize: 12
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
        }
    }

    GridLayout {
        Layout.alignment: Qt.AlignHCenter
        columns: binding.gridColumns
        columnSpacing: 10
        rowSpacing: 10

        Repeater {
            model: binding.tiles

            delegate: Button {
                id: tile

                required property var modelData

                objectName: "connectionPolicy.tile." + modelData.policy
                Layout.preferredWidth: binding.gridColumnWidth
                Layout.minimumHeight: 68
                padding: 13
                Accessible.name: modelData.accessibilityTitle
                Accessible.description: modelData.accessibilityValue
                Accessible.checkable: true
                Accessible.checked: modelData.isSelected
                onClicked: card.policySelected(modelData.policy)

                readonly property color foreground: modelData.isSelected ? "#007AFF" : "#1C1C1E"

                contentItem: ColumnLayout {
                    spacing: 12

                    RowLayout {
                        Layout.fillWidth: true

                        SystemSymbolItem {
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            name: tile.modelData.symbol
                            color: tile.foreground
                        }

                        Item {
                            Layout.fillWidth: true
                            Layout.minimumWidth: 4
                        }

                        SystemSymbolItem {
                            objectName: "connectionPolicy.tile.checkmark"
                            Layout.preferredWidth: 15
                            Layout.preferredHeight: 15
                            visible: tile.modelData.isSelected
                            name: binding.texts.selectedSymbol
                            color: tile.foreground
                        }
                    }

                    Text {
                        Layout.fillWidth: true
                        text: tile.modelData.shortTitle
                        color: tile.foreground
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        maximumLineCount: 1
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 12
                        elide: Text.ElideRight
                    }
                }

                background: Rectangle {
                    radius: 16
                    color: tile.modelData.isSelected ? Qt.rgba(0, 0.478, 1, 0.1) : Qt.rgba(0, 0, 0, 0.025)
                    border.width: tile.modelData.isSelected ? 1.5 : 1
                    border.color: tile.modelData.isSelected ? Qt.rgba(0, 0.478, 1, 0.65) : Qt.rgba(0, 0, 0, 0.07)

                    FocusRing {
                        shown: tile.visualFocus
                        cornerRadius: 16
                    }
                }
            }
        }
    }

    RowLayout {
        objectName: "connectionPolicy.footnote"
        Layout.fillWidth: true
        spacing: 6
        Accessible.role: Accessible.StaticText
        Accessible.name: footnoteText.text

        SystemSymbolItem {
            objectName: "connectionPolicy.footnoteSymbol"
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 13
            Layout.preferredHeight: 13
            name: binding.footnoteSymbol
            color: "#8A8A8E"
        }

        Text {
            id: footnoteText

            Layout.fillWidth: true
            text: binding.footnote
            color: "#8A8A8E"
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}
