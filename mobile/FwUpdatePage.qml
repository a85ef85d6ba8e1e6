import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12
import Qt.labs.platform 1.1 as Platform

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.fwhelper 1.0

import "FwLogic.js" as FwLogic

// The firmware page in a dialog: the images built into the application, a file of the user's, a boot
// loader and the downloaded firmware archive, each uploaded after a question; the upload's progress with
// bytes, speed and time left, the backup taken before the update and the advice once the device is back.
Dialog {
    id: fwPage
    objectName: "fwUpdatePage"

    property alias tabs: tabBar
    property alias helper: fwHelper
    property alias confirm: fwConfirm
    property alias customPath: customPathField
    property alias hwCombo: hwCombo
    property alias fwList: fwList
    property alias blList: blList
    property alias archiveDirCombo: archiveDirCombo
    property alias archiveList: archiveList

    property var params: null
    property bool connected: ZelkIf.connected
    readonly property bool uploading: ZelkIf.uploadProgress >= 0
    property bool canForwardAll: false
    readonly property bool uploadAllEnabled: FwLogic.uploadAllEnabled(canForwardAll, ZelkIf.canTarget >= 0, ZelkIf.uploadProgress)
    property var samples: []
    property double speed: 0
    property string archiveStatus: ""
    property double archiveProgress: -1
    property bool archiveBusy: false

    title: qsTr("Update Firmware")
    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    closePolicy: uploading ? Popup.NoAutoClose : Popup.CloseOnEscape
    width: parent ? Math.min(parent.width - 20, 760) : 400
    height: parent ? parent.height - 40 : 700
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 10

    function hwName() { return params ? params.hw : "" }

    function reload() {
        params = connected ? ZelkIf.getLastFwRxParams() : null
        canForwardAll = connected && ZelkIf.commands().getLimitedSupportsFwdAllCan()
        var hws = params ? fwHelper.getHardwares(params, params.hw) : ({})
        hwCombo.map = hws
        hwCombo.model = FwLogic.orderedKeys(hws, null)
        reloadFirmwares()
        var bls = params ? fwHelper.getBootloaders(params, params.hw) : ({})
        blList.map = bls
        blList.model = FwLogic.bootloaderKeys(bls)
        blList.currentIndex = blList.count > 0 ? 0 : -1
        reloadArchive()
    }

    function reloadFirmwares() {
        var dir = hwCombo.currentIndex >= 0 ? hwCombo.map[hwCombo.currentText] : ""
        var fws = dir ? fwHelper.getFirmwares(dir) : ({})
        fwList.map = fws
        fwList.model = FwLogic.firmwareKeys(fws)
        fwList.currentIndex = fwList.count > 0 ? 0 : -1
    }

    function reloadArchive() {
        var dirs = fwHelper.getArchiveDirs()
        archiveDirCombo.map = dirs
        archiveDirCombo.model = FwLogic.archiveDirKeys(dirs)
        reloadArchiveFirmwares()
    }

    function reloadArchiveFirmwares() {
        var dir = archiveDirCombo.currentIndex >= 0 ? archiveDirCombo.map[archiveDirCombo.currentText] : ""
        var fws = dir && params ? fwHelper.getArchiveFirmwares(dir, params) : ({})
        archiveList.map = fws
        archiveList.model = FwLogic.orderedKeys(fws, null)
        archiveList.currentIndex = archiveList.count > 0 ? 0 : -1
    }

    function message(title, text, good) { ZelkIf.emitMessageDialog(title, text, good === true, false) }

    // The chosen file of the current tab, with the words that name it in the question; null with a
    // message when there is nothing to upload.
    function chosen() {
        switch (tabBar.currentIndex) {
        case 0:
            if (fwList.currentIndex < 0)
                return null
            return { source: "included", file: fwList.map[fwList.currentText], name: hwCombo.currentText + " / " + fwList.currentText }
        case 1: {
            var p = customPathField.text.trim()
            var problem = FwLogic.customFileProblem(p)
            if (problem === "empty") {
                message(qsTr("Upload Error"), qsTr("Choose a firmware file first: a .bin or .hex file."), false)
                return null
            }
            if (problem === "name") {
                message(qsTr("Upload Error"), qsTr("The selected file name seems to be invalid.") + " "
                        + qsTr("A firmware file ends in .bin or .hex."), false)
                return null
            }
            return { source: "custom", file: p, name: p.replace(/^.*[\/\\]/, "") }
        }
        case 2:
            if (blList.currentIndex < 0)
                return null
            return { source: "bootloader", file: blList.map[blList.currentText], name: blList.currentText }
        case 3:
            if (archiveList.currentIndex < 0)
                return null
            return { source: "archive", file: archiveList.map[archiveList.currentText],
                     name: archiveDirCombo.currentText + " / " + archiveList.currentText }
        }
        return null
    }

    function startUpload(all) {
        if (!ZelkIf.isPortConnected()) {
            message(qsTr("Upload Firmware"), qsTr("You are not connected to the ZELK. Connect first, then upload."), false)
            return
        }
        var c = chosen()
        if (!c)
            return
        var blFile = blList.count > 0 ? blList.map[blList.model[0]] : ""
        var plan = FwLogic.uploadPlan(c.source, c.file, all, ZelkIf.commands().getLimitedSupportsEraseBootloader(), blFile)
        var what = plan.isBootloader ? qsTr("the boot loader %1").arg(c.name) : qsTr("the firmware %1").arg(c.name)
        var where = all ? qsTr("every ZELK on the CAN bus with the same hardware (%1)").arg(hwName())
                        : qsTr("the connected ZELK (%1)").arg(hwName())
        var text = qsTr("This uploads %1 to %2.").arg(what).arg(where)
        if (plan.blFile)
            text += " " + qsTr("The matching boot loader is uploaded first.")
        if (!plan.isBootloader) {
            text += " " + (fwHelper.backupBeforeUpload
                           ? qsTr("The configuration is backed up first; the ZELK then restarts into the new firmware.")
                           : qsTr("The ZELK then restarts into the new firmware."))
            text += " " + qsTr("Do not remove power until it is done.")
        }
        text += " " + qsTr("Continue?")
        fwConfirm.ask(all ? qsTr("Upload All") : qsTr("Upload"), text, function () {
            samples = []
            speed = 0
            fwHelper.uploadFirmwareSingleShotTimer(plan.file, ZelkIf, plan.isBootloader, plan.isIncluded,
                                                  plan.fwdCan, plan.blFile)
        })
    }

    function updateArchive() {
        fwConfirm.ask(qsTr("Update Archive"), qsTr("This is going do download a few 100 MB of old firmwares. Continue?"), function () {
            archiveBusy = true
            archiveStatus = qsTr("Starting download...")
            archiveProgress = 0
            archiveStarter.start()
        })
    }

    onAboutToShow: reload()
    onConnectedChanged: if (visible) reload()

    Timer {
        id: archiveStarter
        interval: 0
        onTriggered: {
            if (!ZelkIf.downloadFwArchive())
                fwPage.message(qsTr("Update Archive"), qsTr("Could not open local file") + ". "
                               + qsTr("Check that there is free space for the application's data and try again."), false)
            fwPage.archiveBusy = false
            fwPage.reloadArchive()
        }
    }

    Connections {
        target: ZelkIf
        function onFwArchiveDlProgress(msg, prog) {
            fwPage.archiveStatus = msg
            fwPage.archiveProgress = prog
            if (msg === "Download Failed")
                fwPage.message(qsTr("Update Archive"),
                               qsTr("The firmware archive could not be downloaded. The archive downloaded before (if any) is kept; check the internet connection and try again."),
                               false)
        }
        function onUploadProgressChanged() {
            if (ZelkIf.uploadProgress < 0)
                return
            fwPage.samples = FwLogic.addSample(fwPage.samples, Date.now(), ZelkIf.uploadBytesDone, 3000)
            fwPage.speed = FwLogic.rate(fwPage.samples)
        }
        function onFwRxChanged(rx, limited) {
            if (rx && fwPage.visible && !fwPage.uploading)
                fwPage.reload()
        }
    }

    Connections {
        target: fwHelper
        function onFwUploadRes(res, isBootloader) {
            if (!res)
                return
            if (isBootloader) {
                fwPage.message(qsTr("Bootloader Finished"), qsTr("Bootloader upload is done."), true)
            } else {
                ZelkIf.disconnectPort()
                fwPage.message(qsTr("Warning"), qsTr("The firmware upload is done. The device should reboot automatically within 10 seconds. Do NOT remove power before the reboot is done as that can brick the CPU and requires a programmer to fix."), false)
            }
        }
    }

    FwHelper {
        id: fwHelper
    }

    ConfirmDialog { id: fwConfirm; objectName: "fwConfirm" }

    Platform.FileDialog {
        id: fileDialog
        title: qsTr("Choose a firmware file")
        nameFilters: [qsTr("Firmware files (*.bin *.hex)"), qsTr("All files (*)")]
        onAccepted: customPathField.text = decodeURIComponent(String(file).replace(/^file:\/\//, ""))
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        TabBar {
            id: tabBar
            objectName: "fwTabs"
            Layout.fillWidth: true
            enabled: !fwPage.uploading
            // Four names in full on a phone too.
            readonly property bool narrow: width < 480
            Repeater {
                model: [qsTr("Included"), qsTr("Custom"), qsTr("Bootloader"), qsTr("Archive")]
                TabButton {
                    text: modelData
                    leftPadding: tabBar.narrow ? 2 : 12
                    rightPadding: tabBar.narrow ? 2 : 12
                    font.capitalization: tabBar.narrow ? Font.MixedCase : Font.AllUppercase
                }
            }
        }

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: Theme.lightText
            text: fwPage.connected && fwPage.params
                  ? qsTr("Connected: hardware %1, firmware %2.%3").arg(fwPage.hwName()).arg(fwPage.params.major).arg(fwPage.params.minor)
                  : qsTr("Connect to a ZELK to see the firmwares that fit it.")
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex
            enabled: !fwPage.uploading

            // Included Files
            ColumnLayout {
                spacing: 4
                Label { text: qsTr("Hardware"); color: Theme.lightText }
                ComboBox {
                    id: hwCombo
                    objectName: "fwHwCombo"
                    property var map: ({})
                    Layout.fillWidth: true
                    onCurrentIndexChanged: fwPage.reloadFirmwares()
                }
                Label { text: qsTr("Firmware"); color: Theme.lightText }
                FileList {
                    id: fwList
                    objectName: "fwList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    emptyText: fwPage.connected
                               ? qsTr("No firmware built into this application fits hardware %1. Use the Archive or Custom tab.").arg(fwPage.hwName())
                               : ""
                }
            }

            // Custom File
            ColumnLayout {
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Theme.lightText
                    text: qsTr("A firmware file of your own: a raw image (.bin) or Intel HEX (.hex), at most 1.6 MB.")
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: customPathField
                        objectName: "fwCustomPath"
                        Layout.fillWidth: true
                        selectByMouse: true
                        placeholderText: qsTr("Path to a .bin or .hex file")
                    }
                    Button {
                        text: qsTr("Choose...")
                        onClicked: {
                            if (!Utility.requestFilePermission()) {
                                fwPage.message(qsTr("File Permissions"), qsTr("Unable to request file system permission."), false)
                                return
                            }
                            fileDialog.open()
                        }
                    }
                }
                Item { Layout.fillHeight: true }
            }

            // Bootloader
            ColumnLayout {
                spacing: 4
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    color: Theme.lightText
                    text: qsTr("The boot loader unpacks and installs firmware updates. Replace it only when told to.")
                }
                FileList {
                    id: blList
                    objectName: "blList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    emptyText: fwPage.connected ? qsTr("No boot loader fits this ZELK.") : ""
                }
            }

            // Firmware Archive
            ColumnLayout {
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    ComboBox {
                        id: archiveDirCombo
                        objectName: "fwArchiveDirs"
                        property var map: ({})
                        Layout.fillWidth: true
                        onCurrentIndexChanged: fwPage.reloadArchiveFirmwares()
                    }
                    Button {
                        objectName: "fwUpdateArchiveButton"
                        text: qsTr("Update Archive")
                        enabled: !fwPage.archiveBusy
                        onClicked: fwPage.updateArchive()
                    }
                }
                ProgressBar {
                    objectName: "fwArchiveProgress"
                    Layout.fillWidth: true
                    visible: fwPage.archiveBusy
                    value: Math.max(0, fwPage.archiveProgress)
                    indeterminate: fwPage.archiveBusy && fwPage.archiveProgress <= 0
                }
                Label {
                    Layout.fillWidth: true
                    visible: fwPage.archiveStatus.length > 0
                    color: Theme.lightText
                    text: fwPage.archiveStatus + (fwPage.archiveBusy && fwPage.archiveProgress > 0
                                                  ? " " + Math.round(fwPage.archiveProgress * 100) + " %" : "")
                }
                FileList {
                    id: archiveList
                    objectName: "archiveList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    emptyText: archiveDirCombo.count === 0
                               ? qsTr("No firmware archive has been downloaded yet. \"Update Archive\" fetches it.")
                               : qsTr("This archived version has no firmware for hardware %1.").arg(fwPage.hwName())
                }
            }
        }

        // The upload: progress, figures and cancel.
        Frame {
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 2
                ProgressBar {
                    id: uploadBar
                    objectName: "fwUploadProgress"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: Math.max(0, ZelkIf.uploadProgress)
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "fwUploadStatus"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        color: Theme.lightText
                        text: ZelkIf.uploadStatus
                              + (fwPage.uploading && ZelkIf.uploadProgress > 0 ? "  " + Math.round(ZelkIf.uploadProgress * 100) + " %" : "")
                    }
                    Button {
                        objectName: "fwCancelButton"
                        text: qsTr("Cancel")
                        flat: true
                        visible: fwPage.uploading
                        onClicked: ZelkIf.fwUploadCancel()
                    }
                }
                Label {
                    objectName: "fwUploadFigures"
                    Layout.fillWidth: true
                    visible: fwPage.uploading && ZelkIf.uploadBytesTotal > 0
                    wrapMode: Text.WordWrap
                    color: Theme.lightText
                    text: {
                        var done = ZelkIf.uploadBytesDone, total = ZelkIf.uploadBytesTotal
                        var s = FwLogic.formatBytes(done) + " / " + FwLogic.formatBytes(total)
                        if (fwPage.speed > 0) {
                            s += "   " + FwLogic.formatBytes(fwPage.speed) + "/s"
                            s += "   " + qsTr("%1 left").arg(FwLogic.formatDuration((total - done) / fwPage.speed))
                        }
                        return s
                    }
                }
                Label {
                    objectName: "fwBackupNote"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    wrapMode: Text.WordWrap
                    color: Theme.lightText
                    text: fwHelper.backupText
                }
                Label {
                    objectName: "fwAdvice"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    wrapMode: Text.WordWrap
                    font.bold: true
                    color: Theme.lightText
                    text: fwHelper.waitingForDevice
                          ? qsTr("Waiting for the ZELK to come back after its restart; connect to it again once it has rebooted.")
                          : fwHelper.adviceText
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "fwUploadButton"
                Layout.fillWidth: true
                text: qsTr("Upload")
                highlighted: true
                enabled: fwPage.connected && !fwPage.uploading
                onClicked: fwPage.startUpload(false)
            }
            Button {
                objectName: "fwUploadAllButton"
                Layout.fillWidth: true
                text: qsTr("Upload All")
                enabled: fwPage.uploadAllEnabled
                ToolTip.visible: hovered && !enabled && fwPage.connected
                ToolTip.text: qsTr("Uploads to every ZELK on the CAN bus at once; needs firmware that forwards to all of them, and CAN forwarding off.")
                onClicked: fwPage.startUpload(true)
            }
            Button {
                objectName: "fwCloseButton"
                text: qsTr("Close")
                flat: true
                enabled: !fwPage.uploading
                onClicked: fwPage.close()
            }
        }
    }
}
