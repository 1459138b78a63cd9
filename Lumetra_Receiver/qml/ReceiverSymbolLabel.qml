// A symbol followed by its text, read by accessibility as the text alone.
import QtQuick
import Lumetra.Receiver.Ui

Row {
    id: label

    property string symbolName
    property alias text: title.text
    property alias font: title.font
    property color color: "black"

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: title.text

    SystemSymbolItem {
        anchors.verticalCenter: parent.verticalCenter
        width: title.font.pixelSize + 2
        height: width
        name: label.symbolName
        color: label.color
    }

    Text {
        id: title

        anchors.verticalCenter: parent.verticalCenter
        color: label.color
        Accessible.ignored: true
    }
}
