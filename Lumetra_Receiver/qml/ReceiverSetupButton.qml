// A button of the setup screen in one of the platform's styles: "prominent"
// (the primary action), "bordered", "destructive", "cancel" or "plain"; with
// an optional symbol before its title. Tab reaches it and Space presses it;
// Return does not, so no button of a card is a default one.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Button {
    id: button

    property string kind: "bordered"
    property string symbolName
    property color tint: "#007aff"
    readonly property color titleColor: kind === "prominent" ? "white" : kind === "destructive" ? "#ff3b30" : tint

    font.pixelSize: 15
    font.weight: Font.DemiBold
    leftPadding: kind === "plain" ? 0 : 14
    rightPadding: kind === "plain" ? 0 : 14
    topPadding: kind === "plain" ? 2 : 8
    bottomPadding: kind === "plain" ? 2 : 8
    Accessible.name: text

    contentItem: RowLayout {
        spacing: 6

        Item {
            Layout.fillWidth: true
        }

        SystemSymbolItem {
            visible: button.symbolName !== ""
            name: button.symbolName
            color: button.titleColor
            Layout.preferredWidth: button.font.pixelSize
            Layout.preferredHeight: button.font.pixelSize
        }

        Text {
            text: button.text
            font: button.font
            color: button.titleColor
            elide: Text.ElideRight
            Layout.fillWidth: implicitWidth > button.availableWidth
            Accessible.ignored: true
        }

        Item {
            Layout.fillWidth: true
        }
    }

    background: Rectangle {
        implicitHeight: 32
        radius: 8
        color: button.kind === "plain" ? "transparent"
             : button.kind === "prominent" ? button.tint : Qt.rgba(0.47, 0.47, 0.5, 0.12)
        opacity: button.down ? 0.7 : 1

        FocusRing {
            shown: button.visualFocus
        }
    }

    opacity: enabled ? 1 : 0.45
}
