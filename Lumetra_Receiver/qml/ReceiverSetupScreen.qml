// The setup screen: one scrolling column with the header, the status card
// naming the step of connecting, the pairing code or local approval while a
// pairing needs them (else the settings cards), and the footer.
import QtQuick
import QtQuick.Layouts
import Lumetra.Receiver.Ui

Item {
    id: screen

    // The application model (its Qt adapter).
    required property var appModel
    // The root view's state: isShowingAdvancedSettings and receiverNameDraft, both
    // read and written.
    required property var rootState
    // Deployment configuration of the support card.
    property string supportPageAddress
    property var appShortVersion
    property var appBuildNumber
    // The settings cards other screens' files provide; a missing one leaves
    // its place out.
    property Component connectionPolicyCard
    property Component inputCaptureSwitch
    property Component advancedSettingsLabel
    property Component advancedSettingsContent

    function scrollToTop() {
        scroll.contentY = scroll.originY;
    }

    ReceiverSetupScreenBinding {
        id: setup

        hasDisplayedCode: screen.appModel.displayedCode !== ""
        hasApprovalPeer: screen.appModel.hasApprovalPeer
        hasSelectedConnectionPolicy: screen.appModel.hasSelectedConnectionPolicy
        availableWidth: screen.width
    }

    // Scrolls to the top once more after the first layout has settled; lives
    // only while the screen is shown.
    Timer {
        id: returnToTop

        interval: 200
        onTriggered: screen.scrollToTop()
    }

    Component.onCompleted: {
        scrollToTop();
        returnToTop.start();
    }
    onVisibleChanged: {
        if (visible) {
            scrollToTop();
            returnToTop.restart();
        } else {
            returnToTop.stop();
        }
    }

    Flickable {
        id: scroll

        objectName: "receiver.setup.scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 2 * 24
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column

            x: (scroll.width - width) / 2
            y: 24
            width: setup.columnWidth
            spacing: 16

            Item {
                objectName: "receiver.setup.top"
                width: parent.width
                height: 1
            }

            RowLayout {
                objectName: "receiver.setup.header"
                width: parent.width
                spacing: 14

                // The brand mark.
                Rectangle {
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 60
                    radius: 17
                    gradient: Gradient {
                        GradientStop { position: 0; color: "#3b8cff" }
                        GradientStop { position: 1; color: "#0051c7" }
                    }
                    Accessible.ignored: true

                    Text {
                        anchors.centerIn: parent
                        text: "L"
                        color: "white"
                        font.pixelSize: 34
                        font.bold: true
                        Accessible.ignored: true
                    }
                }

                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true

                    Text {
                        objectName: "receiver.setup.header.title"
                        text: setup.headerTitle
                        font.pixelSize: 22
                        font.bold: true
                    }

                    Text {
                        objectName: "receiver.setup.header.name"
                        text: screen.appModel.receiverName
                        font.pixelSize: 15
                        color: Qt.rgba(0.24, 0.24, 0.26, 0.6)
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }

                SystemSymbolItem {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    name: "shield.checkered"
                    color: "#007aff"
                    Accessible.role: Accessible.Graphic
                    Accessible.name: setup.securityLabel
                }
            }

            // The status card, read by accessibility as one element.
            Rectangle {
                objectName: "receiver.setup.status"
                width: parent.width
                height: statusRow.implicitHeight + 2 * 14
                radius: 18
                color: Qt.rgba(1, 1, 1, 0.88)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.95)
                Accessible.role: Accessible.StaticText
                Accessible.name: setup.stepTitle + ", " + screen.appModel.statusMessage
                                 + (notice.visible ? ", " + notice.text : "")

                RowLayout {
                    id: statusRow

                    x: 14
                    y: 14
                    width: parent.width - 2 * 14
                    spacing: 12

                    Rectangle {
                        objectName: "receiver.setup.status.badge"
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        Layout.alignment: Qt.AlignVCenter
                        radius: 20
                        color: Qt.rgba(setup.accentColor.r, setup.accentColor.g, setup.accentColor.b, 0.12)
                        Accessible.ignored: true

                        // A small indeterminate spinner: eight ticks fading
                        // round the circle, turning one tick at a time while
                        // shown. Eight steps a second, not a continuous
                        // turn, so that the waiting window redraws eight
                        // times a second rather than at the display's rate.
                        Item {
                            id: spinner

                            objectName: "receiver.setup.status.spinner"
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            visible: setup.showsSpinner

                            Repeater {
                                model: 8

                                Rectangle {
                                    required property int index

                                    x: spinner.width / 2 - width / 2
                                    y: 0
                                    width: 2.5
                                    height: 6
                                    radius: 1.25
                                    color: setup.accentColor
                                    opacity: 0.25 + 0.75 * index / 7
                                    transform: Rotation {
                                        origin.x: 1.25
                                        origin.y: spinner.height / 2
                                        angle: index * 45
                                    }
                                }
                            }

                            Timer {
                                interval: 125
                                repeat: true
                                running: spinner.visible
                                onTriggered: spinner.rotation = (spinner.rotation + 45) % 360
                            }
                        }

                        SystemSymbolItem {
                            objectName: "receiver.setup.status.symbol"
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            visible: !setup.showsSpinner
                            name: setup.stepSymbolName
                            color: setup.accentColor
                        }
                    }

                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true

                        Text {
                            objectName: "receiver.setup.status.title"
                            text: setup.stepTitle
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            Accessible.ignored: true
                        }

                        Text {
                            objectName: "receiver.setup.status.message"
                            text: screen.appModel.statusMessage
                            font.pixelSize: 12
                            color: Qt.rgba(0.24, 0.24, 0.26, 0.6)
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            Accessible.ignored: true
                        }

                        // Settings that could not be saved, told until a
                        // write succeeds, whatever the status says meanwhile.
                        Text {
                            objectName: "receiver.setup.status.settingsError"
                            text: screen.appModel.settingsErrorMessage || ""
                            visible: text !== ""
                            font.pixelSize: 12
                            color: "#c93400"
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }

                        // Once the advertiser gave up: that hosts can still
                        // come to the addresses below, or which port another
                        // program holds and how to choose another.
                        Text {
                            id: notice

                            objectName: "receiver.setup.status.notice"
                            text: screen.appModel.directConnectionNotice || ""
                            visible: text !== ""
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: screen.appModel.directConnectionNoticeIsWarning ? "#c93400" : "#1C1C1E"
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                        }

                        // Where a host reaches this receiver without DNS-SD,
                        // one endpoint per line, as the terminal receiver
                        // prints them; only while the receiver holds its port.
                        Text {
                            objectName: "receiver.setup.status.addressesTitle"
                            visible: addresses.visible
                            text: setup.directAddressesTitle
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Qt.rgba(0.24, 0.24, 0.26, 0.8)
                            Layout.topMargin: 4
                        }

                        TextEdit {
                            id: addresses

                            objectName: "receiver.setup.status.addresses"
                            text: screen.appModel.directAddressText || ""
                            visible: text !== ""
                            readOnly: true
                            selectByMouse: true
                            activeFocusOnPress: false
                            font.family: "monospace"
                            font.pixelSize: 12
                            color: Qt.rgba(0.24, 0.24, 0.26, 0.8)
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            Loader {
                objectName: "receiver.setup.step-content"
                width: parent.width
                sourceComponent: setup.content === "pairingCode" ? pairingCodeContent
                               : setup.content === "localApproval" ? localApprovalContent : settingsContent
            }

            ReceiverSymbolLabel {
                objectName: "receiver.setup.footer"
                anchors.horizontalCenter: parent.horizontalCenter
                symbolName: "lock.shield.fill"
                text: setup.footerText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Qt.rgba(0.24, 0.24, 0.26, 0.6)
            }
        }
    }

    Component {
        id: pairingCodeContent

        ReceiverSetupCard {
            spacing: 18

            ReceiverPairingCodeCard {
                objectName: "receiver.setup.pairing-code"
                width: parent.width
                appModel: screen.appModel
            }
        }
    }

    Component {
        id: localApprovalContent

        ReceiverSetupCard {
            spacing: 18

            ReceiverLocalApprovalCard {
                objectName: "receiver.setup.approval"
                width: parent.width
                appModel: screen.appModel
            }
        }
    }

    Component {
        id: settingsContent

        Column {
            objectName: "receiver.setup.settings"
            spacing: 14

            ReceiverSetupCard {
                width: parent.width
                spacing: 13

                ReceiverDeviceNameEditor {
                    width: parent.width
                    appModel: screen.appModel
                    rootState: screen.rootState
                }
            }

            ReceiverSetupCard {
                width: parent.width
                spacing: 14
                visible: screen.connectionPolicyCard !== null

                Loader {
                    width: parent.width
                    sourceComponent: screen.connectionPolicyCard
                }
            }

            Rectangle {
                width: parent.width
                height: inputCaptureRow.implicitHeight + 2 * 15
                radius: 19
                color: Qt.rgba(1, 1, 1, 0.92)
                border.width: 1
                border.color: "white"
                visible: screen.inputCaptureSwitch !== null

                Loader {
                    id: inputCaptureRow

                    x: 15
                    y: 15
                    width: parent.width - 2 * 15
                    sourceComponent: screen.inputCaptureSwitch
                }
            }

            ReceiverSetupCard {
                width: parent.width
                visible: screen.advancedSettingsLabel !== null

                // The advanced settings, expanded and collapsed by the root
                // view's flag.
                Item {
                    id: advancedToggle

                    objectName: "receiver.setup.advanced"
                    width: parent.width
                    height: advancedLabel.height
                    // A disclosure button: Tab reaches it, Space opens and closes it.
                    activeFocusOnTab: true
                    Keys.onSpacePressed: screen.rootState.isShowingAdvancedSettings = !screen.rootState.isShowingAdvancedSettings

                    FocusRing {
                        shown: advancedToggle.activeFocus
                    }

                    Loader {
                        id: advancedLabel

                        width: parent.width - 24
                        sourceComponent: screen.advancedSettingsLabel
                    }

                    // A chevron pointing right when collapsed, down when expanded.
                    Item {
                        anchors.right: parent.right
                        anchors.verticalCenter: advancedLabel.verticalCenter
                        width: 14
                        height: 14
                        rotation: screen.rootState.isShowingAdvancedSettings ? 90 : 0

                        Rectangle {
                            x: 3
                            y: 3.5
                            width: 8
                            height: 2
                            radius: 1
                            rotation: 45
                            transformOrigin: Item.Right
                            color: "#007aff"
                        }

                        Rectangle {
                            x: 3
                            y: 8.5
                            width: 8
                            height: 2
                            radius: 1
                            rotation: -45
                            transformOrigin: Item.Right
                            color: "#007aff"
                        }
                    }

                    TapHandler {
                        onTapped: screen.rootState.isShowingAdvancedSettings = !screen.rootState.isShowingAdvancedSettings
                    }
                }

                Loader {
                    width: parent.width
                    active: screen.rootState.isShowingAdvancedSettings
                    visible: active
                    sourceComponent: screen.advancedSettingsContent
                }
            }

            ReceiverSetupCard {
                width: parent.width
                spacing: 14

                ReceiverSupportCard {
                    width: parent.width
                    downloadPageAddress: screen.supportPageAddress
                    shortVersion: screen.appShortVersion
                    buildNumber: screen.appBuildNumber
                }
            }
        }
    }
}
