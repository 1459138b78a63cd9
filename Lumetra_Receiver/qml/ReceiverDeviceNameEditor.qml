// The name under which hosts see this receiver: a field editing the root
// view's draft, applied through the model, and the name hosts see now.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Column {
    id: editor

    // The application model: receiverName, isStreaming, hasPairingSession,
    // renameReceiver(name).
    required property var appModel
    // The root view: receiverNameDraft (read and written).
    required property var rootState

    spacing: 13

    ReceiverNameEditorBinding {
        id: names

        receiverName: editor.appModel.receiverName
        isStreaming: editor.appModel.isStreaming
        hasPairingSession: editor.appModel.hasPairingSession
        draft: editor.rootState.receiverNameDraft
        // A syllable still in the input method's preedit is not part of the
        // draft yet.
        isComposing: field.preeditText !== ""
        onRenameRequested: name => editor.appModel.renameReceiver(name)
        onDraftReplaced: draft => editor.rootState.receiverNameDraft = draft
    }

    ReceiverSymbolLabel {
        objectName: "receiver.setup.device-name.title"
        symbolName: "ipad.and.iphone"
        text: names.title
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }

    RowLayout {
        width: parent.width
        spacing: 10

        TextField {
            id: field

            objectName: "receiver.setup.device-name.field"
            Layout.fillWidth: true
            placeholderText: names.placeholder
            text: editor.rootState.receiverNameDraft
            font.pixelSize: 15
            enabled: names.editingEnabled
            Accessible.name: names.title
            onTextChanged: {
                if (text !== editor.rootState.receiverNameDraft)
                    editor.rootState.receiverNameDraft = text;
            }
            onAccepted: names.commit()

            background: Rectangle {
                implicitHeight: 32
                radius: 6
                color: "white"
                border.width: 1
                border.color: field.activeFocus ? "#007aff" : Qt.rgba(0, 0, 0, 0.18)
            }
        }

        ReceiverSetupButton {
            objectName: "receiver.setup.device-name.apply"
            kind: "prominent"
            text: names.applyTitle
            enabled: names.canApply
            onClicked: {
                // A click ends any composition first, so the whole typed name
                // is applied.
                Qt.inputMethod.commit();
                names.commit();
            }
        }
    }

    RowLayout {
        width: parent.width

        ReceiverSymbolLabel {
            objectName: "receiver.setup.device-name.discoverable"
            symbolName: "dot.radiowaves.left.and.right"
            text: names.discoverableName
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: "#007aff"
            Layout.maximumWidth: parent.width - systemName.implicitWidth - 8
            clip: true
        }

        Item {
            Layout.fillWidth: true
        }

        ReceiverSetupButton {
            id: systemName

            objectName: "receiver.setup.device-name.system-name"
            kind: "plain"
            text: names.systemNameTitle
            font.pixelSize: 12
            font.weight: Font.Medium
            enabled: names.editingEnabled
            onClicked: names.useSystemProvidedName()
        }
    }

    Text {
        width: parent.width
        text: names.hint
        font.pixelSize: 12
        color: Qt.rgba(0.24, 0.24, 0.26, 0.6)
        wrapMode: Text.Wrap
    }
}
