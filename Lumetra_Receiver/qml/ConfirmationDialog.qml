// A question before a destructive action: title, message, one destructive
// button and "취소". The destructive button and the message exist only while
// they have text.
import QtQuick
import QtQuick.Controls

Dialog {
    id: dialog

    property string message
    property string destructiveTitle

    signal confirmed

    anchors.centerIn: parent
    modal: true
    width: Math.min(parent ? parent.width - 48 : 480, 480)

    Label {
        objectName: dialog.objectName + ".message"
        width: dialog.availableWidth
        visible: dialog.message.length > 0
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        Accessible.name: text
    }

    footer: DialogButtonBox {
        Button {
            objectName: dialog.objectName + ".destructive"
            visible: dialog.destructiveTitle.length > 0
            text: dialog.destructiveTitle
            palette.buttonText: "#c62828"
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            onClicked: {
                dialog.confirmed();
                dialog.close();
            }
        }
        Button {
            objectName: dialog.objectName + ".cancel"
            text: rootView.cancelTitle
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
