// The six-digit code the user types on the host Mac, and the way out when the
// numbers differ.
import QtQuick
import Lumetra.Receiver.Ui

Column {
    id: card

    // The application model: displayedCode (six digits), isRunning,
    // hasPairingSession, cancelPairingAttempt().
    required property var appModel

    spacing: 18

    ReceiverPairingCardsBinding {
        id: cards

        code: card.appModel.displayedCode
        isRunning: card.appModel.isRunning
        hasPairingSession: card.appModel.hasPairingSession
        onCancelRequested: card.appModel.cancelPairingAttempt()
    }

    SystemSymbolItem {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 42
        height: 42
        name: "number.square.fill"
        color: "#007aff"
    }

    Column {
        width: parent.width
        spacing: 5

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: cards.codeHeading
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }

        Text {
            objectName: "receiver.setup.pairing-code.code"
            width: parent.width
            text: cards.codeText
            font.family: "NanumGothicCoding"
            font.pixelSize: cards.codePointSize
            font.bold: true
            font.letterSpacing: 4
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.ceil(cards.minimumCodePointSize)
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: cards.codeAccessibilityName
        }
    }

    ReceiverSetupButton {
        objectName: "receiver.setup.pairing-code.cancel"
        anchors.horizontalCenter: parent.horizontalCenter
        kind: "cancel"
        text: cards.cancelTitle
        onClicked: cards.cancel()
    }
}
