import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

// The introduction shown on the first start: what the tool does, how to use it and the warranty terms,
// the last two to be accepted before going on.
Dialog {
    id: wizard
    objectName: "introWizard"

    readonly property var entries: ["wizard_startup_intro", "wizard_startup_usage", "wizard_startup_warranty",
        "wizard_startup_conclusion"]
    property int page: 0
    readonly property bool needsAccept: page === 1 || page === 2
    property alias acceptBox: acceptBox

    // Held in a property: a popup declared inside another popup's content is torn down in the wrong order.
    property Dialog mustFinishDialog: Dialog {
        objectName: "mustFinishDialog"
        parent: wizard.parent
        modal: true
        Overlay.modal: DimOverlay { }
        title: qsTr("Introduction")
        standardButtons: Dialog.Ok | Dialog.Close
        width: parent ? Math.min(parent.width - 40, 400) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Label {
            width: mustFinishDialog.availableWidth
            wrapMode: Text.WordWrap
            text: qsTr("You must finish the introduction in order to use ZELK Tool.")
            color: Theme.lightText
        }
        onRejected: Qt.quit()
    }

    function next() {
        if (needsAccept && !acceptBox.checked)
            return
        if (page < entries.length - 1) {
            page++
            acceptBox.checked = false
            flick.contentY = 0
        } else {
            ZelkIf.setIntroDone(true)
            close()
        }
    }

    function previous() {
        if (page === 0) {
            mustFinishDialog.open()
        } else {
            page--
            acceptBox.checked = false
            flick.contentY = 0
        }
    }

    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    closePolicy: Popup.NoAutoClose
    width: parent ? Math.min(parent.width - 20, 700) : 380
    height: parent ? parent.height - 40 : 600
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    title: ZelkIf.infoConfig().getLongName(entries[page])

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: text.implicitHeight
            ScrollBar.vertical: ScrollBar { }
            Label {
                id: text
                objectName: "introText"
                width: flick.width - 10
                wrapMode: Text.WordWrap
                textFormat: Text.RichText
                text: ZelkIf.infoConfig().getDescription(wizard.entries[wizard.page])
                color: Theme.lightText
                onLinkActivated: Qt.openUrlExternally(link)
            }
        }
        CheckBox {
            id: acceptBox
            objectName: "acceptBox"
            visible: wizard.needsAccept
            text: qsTr("Yes, I understand and accept")
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "introPrevious"
                Layout.fillWidth: true
                text: wizard.page === 0 ? qsTr("Cancel") : qsTr("Previous")
                onClicked: wizard.previous()
            }
            Button {
                objectName: "introNext"
                Layout.fillWidth: true
                enabled: !wizard.needsAccept || acceptBox.checked
                text: wizard.page === wizard.entries.length - 1 ? qsTr("Finish") : qsTr("Next")
                onClicked: wizard.next()
            }
        }
    }
}
