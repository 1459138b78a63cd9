// A button of the receiver's screens: an optional system symbol before its
// title, bordered (tinted outline fill) or prominent (tinted fill). An
// icon-only button keeps its title as its accessible name.
import QtQuick
import QtQuick.Controls
import Lumetra.Receiver.Ui

Button {
    id: control

    property string symbol
    property bool prominent: false
    property color tint: "#007AFF"
    property bool iconOnly: false
    property real symbolSize: 16
    property real minimumSide: 0
    readonly property color foreground: prominent ? "white" : tint

    Accessible.name: text
    implicitWidth: Math.max(minimumSide, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(minimumSide, 32, implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    leftPadding: iconOnly ? 8 : 10
    rightPadding: iconOnly ? 8 : 10
    opacity: enabled ? 1 : 0.45

    contentItem: Item {
        implicitWidth: contentRow.implicitWidth
        implicitHeight: contentRow.implicitHeight

        Row {
            id: contentRow

            anchors.centerIn: parent
            spacing: 6

            SystemSymbolItem {
                anchors.verticalCenter: parent.verticalCenter
                width: control.symbolSize
                height: control.symbolSize
                name: control.symbol
                color: control.foreground
                visible: control.symbol !== ""
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: control.foreground
                font.pixelSize: 13
                font.weight: Font.Medium
                visible: !control.iconOnly
            }
        }
    }

    background: Rectangle {
        radius: 8
        color: control.prominent ? control.tint : Qt.rgba(control.tint.r, control.tint.g, control.tint.b,
                                                           control.down ? 0.3 : 0.18)
        border.width: control.prominent && control.down ? 2 : 0
        border.color: Qt.lighter(control.tint)

        FocusRing {
            shown: control.visualFocus
        }
    }
}
