// The calibration marker board: black, a white outline along the edges, a QR
// marker in each corner and a card in the middle telling the person with the
// camera what to frame. Fills the space it is given.
import QtQuick
import Lumetra.Receiver.Ui

Rectangle {
    id: board

    property string sessionID
    property string deviceID

    objectName: "calibrationMarkerBoard"
    color: "black"

    CalibrationMarkerBoardBinding {
        id: binding
        sessionID: board.sessionID
        deviceID: board.deviceID
        boardWidth: board.width
        boardHeight: board.height
    }

    // Border drawn inside the edge, so the outline marks the screen's true edge.
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: 3
        border.color: "white"
        border.width: 5
    }

    Rectangle {
        id: card

        anchors.centerIn: parent
        width: cardColumn.width + 2 * 22
        height: cardColumn.height + 2 * 22
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.78)
        Accessible.ignored: true

        Column {
            id: cardColumn

            anchors.centerIn: parent
            spacing: 8

            SystemSymbolItem {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                name: "viewfinder.rectangular"
                color: "white"
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: binding.title
                color: "white"
                font.pixelSize: 22
                font.bold: true
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, Math.max(board.width - 4 * 22, 1))
                text: binding.instruction
                color: "white"
                font.pixelSize: 16
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    Repeater {
        model: binding.markers

        delegate: Rectangle {
            id: marker

            required property var modelData
            readonly property bool showsCode: code.status === Image.Ready

            objectName: "calibrationMarker." + modelData.corner
            x: modelData.x
            y: modelData.y
            z: 1
            width: modelData.side
            height: modelData.side
            color: "white"
            Accessible.role: Accessible.Graphic
            Accessible.name: showsCode ? modelData.accessibilityLabel : ""

            Image {
                id: code

                anchors.fill: parent
                anchors.margins: marker.modelData.quietMargin
                source: marker.modelData.imageSource
                fillMode: Image.PreserveAspectFit
                smooth: false
                mipmap: false
                // Codes are made anew for every layout, never reused.
                cache: false
                visible: marker.showsCode
            }

            SystemSymbolItem {
                anchors.centerIn: parent
                width: parent.width * 0.4
                height: width
                name: "exclamationmark.triangle.fill"
                color: "#ff3b30"
                visible: !marker.showsCode
            }
        }
    }
}
