// The ring round a control that the keyboard has reached (Tab, Shift+Tab):
// placed in the control's background, just outside its edge.
import QtQuick

Rectangle {
    // Whether the ring shows: the control's visualFocus, or activeFocus for
    // a plain item.
    property bool shown: false
    property real cornerRadius: 8

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: "#007aff"
    visible: shown
    Accessible.ignored: true
}
