// The last step of a pairing with the code: may the named host Mac use this
// screen?
import QtQuick
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Column {
    id: card

    // The application model: approvalPeerName, isRunning, hasPairingSession,
    // grantLocalApproval(), denyLocalApproval().
    required property var appModel

    spacing: 18

    ReceiverPairingCardsBinding {
        id: cards

        isRunning: card.appModel.isRunning
        hasPairingSession: card.appModel.hasPairingSession
        onApproveRequested: card.appModel.grantLocalApproval()
        onRejectRequested: card.appModel.denyLocalApproval()
    }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 66
        height: 66
        radius: 33
        color: Qt.rgba(1, 149 / 255, 0, 0.13)

        SystemSymbolItem {
            anchors.centerIn: parent
            width: 34
            height: 34
            name: "hand.raised.fill"
            color: "#ff9500"
        }
    }

    Column {
        width: parent.width
        spacing: 5

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: cards.approvalHeading
            font.pixelSize: 20
            font.bold: true
        }

        Text {
            objectName: "receiver.setup.approval.peer-name"
            width: parent.width
            text: card.appModel.approvalPeerName
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Qt.rgba(0.24, 0.24, 0.26, 0.6)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
    }

    RowLayout {
        width: parent.width
        spacing: 12

        ReceiverSetupButton {
            objectName: "receiver.setup.approval.reject"
            kind: "destructive"
            text: cards.rejectTitle
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: cards.reject()
        }

        ReceiverSetupButton {
            objectName: "receiver.setup.approval.approve"
            kind: "prominent"
            text: cards.approveTitle
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: cards.approve()
        }
    }

    ReceiverSymbolLabel {
        anchors.horizontalCenter: parent.horizontalCenter
        symbolName: "exclamationmark.shield.fill"
        text: cards.caution
        font.pixelSize: 12
        font.weight: Font.Medium
        color: "#ff9500"
    }
}
