// The white rounded card that holds each block of the setup screen: its
// children stack vertically, full width, inside 16 pt of padding.
import QtQuick

Item {
    id: card

    default property alias content: stack.data
    property alias spacing: stack.spacing

    implicitHeight: stack.implicitHeight + 2 * 16

    // The software scene graph draws no blurred shadow; a faint offset layer
    // keeps the card lifted off the background.
    Rectangle {
        x: 0
        y: 6
        width: parent.width
        height: parent.height
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.035)
    }

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.07)
    }

    Column {
        id: stack

        x: 16
        y: 16
        width: card.width - 2 * 16
    }
}
