// The title of the setup screen's expandable advanced section.
import QtQuick
import Lumetra.Receiver.Ui

ReceiverSymbolLabel {
    TrustedHostsSectionBinding {
        id: binding
    }

    objectName: "advancedSettings.label"
    symbolName: binding.texts.labelSymbol
    text: binding.texts.label
    font.pixelSize: 17
    font.weight: Font.DemiBold
    color: "#1C1C1E"
}
