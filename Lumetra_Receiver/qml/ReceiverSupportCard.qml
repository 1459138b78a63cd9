// Links to the maker's pages and the application's version, as the last card
// of the setup screen's settings.
import QtQuick
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Column {
    id: card

    // The Mac program's download page; the privacy page and the questions
    // section hang off it.
    property string downloadPageAddress
    // Text, or undefined when the build does not say.
    property var shortVersion
    property var buildNumber

    spacing: 14

    ReceiverSupportCardBinding {
        id: support

        downloadPageAddress: card.downloadPageAddress
        shortVersion: card.shortVersion
        buildNumber: card.buildNumber
    }

    ReceiverSymbolLabel {
        objectName: "receiver.setup.support.title"
        symbolName: "info.circle.fill"
        text: support.title
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }

    Text {
        width: parent.width
        text: support.caption
        font.pixelSize: 12
        color: Qt.rgba(0.24, 0.24, 0.26, 0.6)
        wrapMode: Text.Wrap
    }

    // The first layout that fits the card's width: the three links side by
    // side, else stacked with the privacy link's longer title.
    Item {
        id: links

        readonly property var rowWidths: {
            const widths = [];
            for (let i = 0; i < rowLinks.count; ++i) {
                const item = rowLinks.itemAt(i);
                if (item)
                    widths.push(item.implicitWidth);
            }
            return widths;
        }
        readonly property bool usesRow: support.linksFitInRow(rowWidths, width)

        objectName: "receiver.setup.support.links"
        width: parent.width
        height: usesRow ? row.implicitHeight : column.implicitHeight

        RowLayout {
            id: row

            width: parent.width
            spacing: support.linkSpacing
            visible: links.usesRow

            Repeater {
                id: rowLinks

                model: support.links

                delegate: ReceiverSetupButton {
                    required property var modelData

                    objectName: "receiver.setup.support.row." + modelData.kind
                    kind: "bordered"
                    symbolName: modelData.symbolName
                    text: modelData.rowTitle
                    Accessible.description: support.linkHint
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: Qt.openUrlExternally(modelData.address)
                }
            }
        }

        ColumnLayout {
            id: column

            width: parent.width
            spacing: support.linkSpacing
            visible: !links.usesRow

            Repeater {
                model: support.links

                delegate: ReceiverSetupButton {
                    required property var modelData

                    objectName: "receiver.setup.support.column." + modelData.kind
                    kind: "bordered"
                    symbolName: modelData.symbolName
                    text: modelData.columnTitle
                    Accessible.description: support.linkHint
                    Layout.fillWidth: true
                    onClicked: Qt.openUrlExternally(modelData.address)
                }
            }
        }
    }

    Text {
        objectName: "receiver.setup.support.version"
        width: parent.width
        text: support.versionText
        font.pixelSize: 11
        color: Qt.rgba(0.24, 0.24, 0.26, 0.3)
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: support.versionAccessibilityName
    }
}
