import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

// Every stored configuration backup, per device: the backup the user took and the history (automatic
// backups before firmware updates included), each with its name, time and firmware. Any entry can be
// compared with the connected device's current values and written back.
ZDialog {
    id: page
    objectName: "backupsPage"

    property alias list: backupList
    property alias confirm: backupConfirm
    property alias busy: busyDialog
    property alias diffDialog: diffDialog
    property var entries: []

    title: qsTr("Configuration Backups")
    closePolicy: Popup.CloseOnEscape
    maxWidth: 720
    sideMargin: 10
    height: parent ? parent.height - 40 : 700
    padding: 10

    function message(title, text, good) { ZelkIf.emitMessageDialog(title, text, good === true, false) }

    // Newest first within each device; the connected device's entries first.
    function reload() {
        var all = ZelkIf.backups.history
        var connectedUuid = ZelkIf.connected ? ZelkIf.getConnectedUuid() : ""
        var out = []
        for (var i = 0; i < all.length; i++)
            out.push(all[i])
        out.sort(function (a, b) {
            var ca = a.uuid === connectedUuid ? 0 : 1, cb = b.uuid === connectedUuid ? 0 : 1
            if (ca !== cb)
                return ca - cb
            if (a.uuid !== b.uuid)
                return a.uuid < b.uuid ? -1 : 1
            return b.index - a.index
        })
        entries = out
    }

    function entryTitle(e) {
        return e.name.length > 0 ? e.name : qsTr("Backup")
    }

    function timeText(e) {
        var t = e.time ? new Date(e.time) : null
        return t && !isNaN(t.getTime()) ? Qt.formatDateTime(t, "yyyy-MM-dd hh:mm") : qsTr("time unknown")
    }

    // Edits in the configuration pages that are not written are replaced when the device's values are read.
    function unwrittenNote() {
        var w = ApplicationWindow.window
        var n = w && w.unwrittenCount !== undefined ? w.unwrittenCount() : 0
        if (n === 1)
            return " " + qsTr("The change in the configuration pages that is not written yet is replaced by the device's values.")
        return n > 1 ? " " + qsTr("The %1 changes in the configuration pages that are not written yet are replaced by the device's values.").arg(n) : ""
    }

    function compare(e) {
        var run = function () {
            busyDialog.text = qsTr("Reading the configuration of %1").arg(e.uuid)
            busyDialog.run(function () {
                if (!ZelkIf.backups.readCurrent())
                    return
                var res = ZelkIf.backups.diffEntry(e.id)
                if (!res.ok) {
                    page.message(qsTr("Compare Configuration"), res.error, false)
                    return
                }
                diffDialog.show(e, res.diffs)
            })
        }
        var note = unwrittenNote()
        if (note.length > 0)
            backupConfirm.ask(qsTr("Compare"), qsTr("Comparing reads the connected ZELK's configuration.") + note + " " + qsTr("Continue?"), run)
        else
            run()
    }

    function restore(e) {
        var connectedUuid = ZelkIf.getConnectedUuid()
        var onBus = e.uuid !== connectedUuid
        var text = qsTr("This writes the backup \"%1\" of %2 (%3, firmware %4) to the ZELK %5%6. Its current motor, app and custom configuration are replaced.")
                .arg(entryTitle(e)).arg(timeText(e)).arg(e.automatic ? qsTr("automatic") : qsTr("yours"))
                .arg(e.firmware.length > 0 ? e.firmware : "?").arg(e.uuid)
                .arg(onBus ? " " + qsTr("on the CAN bus") : "")
        backupConfirm.ask(qsTr("Restore this one"), text + unwrittenNote() + " " + qsTr("Continue?"), function () {
            busyDialog.text = qsTr("Restoring the configuration of %1").arg(e.uuid)
            busyDialog.run(function () { ZelkIf.backups.restoreEntry(e.id, onBus, false) })
        })
    }

    onAboutToShow: reload()

    Connections {
        target: ZelkIf
        function onConfigurationBackupsChanged() { page.reload() }
        function onPortConnectedChanged() { if (page.visible) page.reload() }
    }

    BusyDialog { id: busyDialog; objectName: "backupsBusy"; title: qsTr("Processing...") }
    ConfirmDialog { id: backupConfirm; objectName: "backupsConfirm" }

    ListView {
        id: backupList
        objectName: "backupList"
        anchors.fill: parent
        clip: true
        spacing: 6
        model: page.entries
        ScrollBar.vertical: ScrollBar { }
        delegate: Column {
            width: ListView.view.width
            spacing: 4
            // Each device's entries under its UUID.
            Label {
                width: parent.width
                visible: index === 0 || page.entries[index - 1].uuid !== modelData.uuid
                topPadding: index === 0 ? 0 : 8
                font.bold: true
                elide: Text.ElideMiddle
                color: Theme.lightText
                text: modelData.uuid + (ZelkIf.connected && modelData.uuid === ZelkIf.uuid ? "  " + qsTr("(connected)") : "")
            }
            Frame {
                objectName: "backupEntry"
                width: parent.width
                property var entry: modelData
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            font.bold: true
                            color: Theme.lightText
                            text: page.entryTitle(modelData)
                        }
                        Label {
                            text: modelData.automatic ? qsTr("automatic") : qsTr("yours")
                            color: (modelData.automatic ? Theme.orange : Theme.lightAccent)
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        color: Theme.lightText
                        text: page.timeText(modelData) + (modelData.firmware.length > 0 ? "   " + qsTr("firmware %1").arg(modelData.firmware) : "")
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Button {
                            objectName: "compareButton"
                            Layout.fillWidth: true
                            flat: true
                            text: qsTr("Compare")
                            enabled: ZelkIf.connected && modelData.uuid === ZelkIf.uuid
                            ToolTip.visible: hovered && !enabled
                            ToolTip.text: qsTr("Connect to this ZELK directly to compare its values with the backup.")
                            onClicked: page.compare(modelData)
                        }
                        Button {
                            objectName: "restoreEntryButton"
                            Layout.fillWidth: true
                            flat: true
                            text: qsTr("Restore this one")
                            enabled: ZelkIf.connected
                            ToolTip.visible: hovered && !enabled
                            ToolTip.text: qsTr("Connect to the ZELK (or one on its CAN bus) to restore.")
                            onClicked: page.restore(modelData)
                        }
                    }
                }
            }
        }
        Label {
            anchors.fill: parent
            anchors.margins: 20
            visible: backupList.count === 0
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.lightText
            text: qsTr("No backups yet. \"Backup Configs\" on the start page stores the configurations of the connected ZELK and the controllers on its CAN bus.")
        }
    }

    footer: DialogButtonBox {
        Button {
            text: qsTr("Close")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    // The differences between the device and one backup, as the editors show the values.
    ZDialog {
        id: diffDialog
        objectName: "backupDiffDialog"
        property var diffs: []
        property var entry: null

        function show(e, list) {
            entry = e
            diffs = list
            title = qsTr("%1 against the ZELK").arg(page.entryTitle(e))
            open()
        }

        standardButtons: Dialog.Close
        maxWidth: 680
        sideMargin: 10
        height: parent ? parent.height - 60 : 600
        z: 15

        ColumnLayout {
            anchors.fill: parent
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.lightText
                text: diffDialog.diffs.length === 0
                      ? qsTr("The ZELK holds the values of this backup.")
                      : diffDialog.diffs.length === 1 ? qsTr("1 value differs.")
                                                      : qsTr("%1 values differ.").arg(diffDialog.diffs.length)
            }
            ListView {
                id: diffList
                objectName: "diffList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: diffDialog.diffs
                ScrollBar.vertical: ScrollBar { }
                header: RowLayout {
                    width: diffList.width
                    visible: diffDialog.diffs.length > 0
                    Label { Layout.fillWidth: true; Layout.preferredWidth: 3; text: qsTr("Parameter"); font.bold: true; color: Theme.lightText }
                    Label { Layout.fillWidth: true; Layout.preferredWidth: 2; text: qsTr("ZELK now"); font.bold: true; color: Theme.lightText }
                    Label { Layout.fillWidth: true; Layout.preferredWidth: 2; text: qsTr("Backup"); font.bold: true; color: Theme.lightText }
                }
                delegate: RowLayout {
                    objectName: "diffRow"
                    width: diffList.width
                    property var diff: modelData
                    Label {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 3
                        wrapMode: Text.WordWrap
                        color: Theme.lightText
                        text: modelData.longName.length > 0 ? modelData.longName : modelData.name
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 2
                        wrapMode: Text.WordWrap
                        color: Theme.lightText
                        text: modelData.device + (modelData.unit.length > 0 ? " " + modelData.unit : "")
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 2
                        wrapMode: Text.WordWrap
                        color: Theme.lightAccent
                        text: modelData.other + (modelData.unit.length > 0 ? " " + modelData.unit : "")
                    }
                }
            }
            Button {
                objectName: "diffRestoreButton"
                Layout.fillWidth: true
                text: qsTr("Restore this one")
                visible: diffDialog.diffs.length > 0
                onClicked: {
                    var e = diffDialog.entry
                    diffDialog.close()
                    page.restore(e)
                }
            }
        }
    }
}
