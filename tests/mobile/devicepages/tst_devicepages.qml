import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

// The start page's firmware, package and backup tools, used as a user would (the tiles, the questions,
// the buttons, with real mouse clicks) on simulated buses: the request log, the installed image's
// SHA-256 and the devices' code and QML areas tell what reached them.
TestCase {
    id: tc
    name: "DevicePages"
    when: windowShown
    visible: true
    width: 1000
    height: 800

    SignalSpy {
        id: dialogSpy
        target: ZelkIf
        signalName: "messageDialog"
    }

    readonly property string includedImage: ":/res/firmwares/Z60_o_Z60_MK2/zelk_default.bin"

    function controller(id, hw) {
        return { "type": "motor", "can_id": id, "firmware": { "version": "6.06", "hw_name": hw || "Z60" } }
    }
    function bms(id) {
        return { "type": "bms", "can_id": id, "firmware": { "version": "6.06", "hw_name": "BMS", "hw_type": 1 } }
    }

    function connectBus(devices) {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        tryVerify(function () { return !ZelkIf.isPortConnected() }, 5000)
        ZelkIf.setReconnectLastCan(false)
        verify(testBus.start(JSON.stringify({ "devices": devices })))
        verify(testBus.connectSession(ZelkIf))
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
    }

    function cleanup() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
    }

    function makeStart() {
        var c = Qt.createComponent("qrc:/mobile/StartPage.qml")
        compare(c.status, Component.Ready, c.errorString())
        var o = createTemporaryObject(c, tc, { "width": tc.width, "height": tc.height })
        verify(o !== null)
        return o
    }

    function clickTile(start, name) {
        var tile = findChild(start, name)
        verify(tile !== null, name)
        tryVerify(function () { return tile.button.enabled }, 15000, name + " stays disabled")
        start.scrollTo(tile)
        wait(50)
        mouseClick(tile.button)
    }

    function answer(dialog, button) {
        tryCompare(dialog, "opened", true)
        mouseClick(dialog.standardButton(button))
        tryCompare(dialog, "visible", false)
    }

    function sent(name) {
        return testBus.requests().filter(function (r) { return r.name === name }).length
    }

    function dialogsWith(words) {
        var n = 0
        for (var i = 0; i < dialogSpy.count; i++)
            if (String(dialogSpy.signalArguments[i][1]).indexOf(words) >= 0)
                n++
        return n
    }

    function click(parentItem, name) {
        var item = findChild(parentItem, name)
        verify(item !== null, name)
        tryVerify(function () { return item.enabled && item.visible }, 10000, name + " not usable")
        mouseClick(item)
    }

    function openFirmwarePage(start) {
        clickTile(start, "firmwareButton")
        var fw = start.fwPageHolder.item
        verify(fw !== null)
        tryCompare(fw, "opened", true)
        return fw
    }

    // An image built into the application goes to the controller byte for byte; the page says which backup
    // it took, and, once the controller is back after its restart, what to do if the update reset it.
    function test_includedImageInstalledAndAdviceWhenBack() {
        connectBus([controller(1)])
        ZelkIf.confClearBackups()
        var start = makeStart()
        var fw = openFirmwarePage(start)
        compare(fw.tabs.currentIndex, 0)
        tryVerify(function () { return fw.fwList.count > 0 })
        compare(fw.fwList.currentText, "zelk_default.bin")
        dialogSpy.clear()
        click(fw.contentItem, "fwUploadButton")
        answer(fw.confirm, Dialog.Yes)
        tryVerify(function () { return testBus.installed(1).jumps === 1 }, 60000)
        compare(testBus.installed(1).sha256, testBus.fileSha256(includedImage))
        verify(testBus.installed(1).crcOk)
        tryVerify(function () { return dialogsWith("The firmware upload is done") === 1 }, 10000)
        tryVerify(function () { return !ZelkIf.isPortConnected() }, 10000)
        verify(fw.helper.backupText.indexOf("Before firmware update") >= 0, fw.helper.backupText)
        // The automatic backup is in the history only.
        var history = ZelkIf.confBackupHistory()
        compare(history.length, 1)
        verify(history[0].automatic)
        compare(ZelkIf.confListBackups().length, 0)
        // Back after its restart.
        verify(testBus.connectSession(ZelkIf))
        tryVerify(function () { return fw.helper.adviceText.length > 0 }, 20000)
        verify(fw.helper.adviceText.indexOf("The device is back") >= 0, fw.helper.adviceText)
        var advice = findChild(fw.contentItem, "fwAdvice")
        tryVerify(function () { return advice.visible })
        fw.close()
    }

    // "Upload All" sends the image to every controller of the hardware at once; the BMS keeps its firmware.
    function test_uploadAllReachesEveryControllerAndSkipsTheBms() {
        connectBus([controller(1), controller(2), bms(10)])
        var start = makeStart()
        var fw = openFirmwarePage(start)
        tryVerify(function () { return fw.fwList.count > 0 })
        click(fw.contentItem, "fwUploadAllButton")
        answer(fw.confirm, Dialog.Yes)
        tryVerify(function () { return testBus.installed(1).jumps === 1 && testBus.installed(2).jumps === 1 }, 90000)
        var sha = testBus.fileSha256(includedImage)
        compare(testBus.installed(1).sha256, sha)
        compare(testBus.installed(2).sha256, sha)
        compare(testBus.installed(10).jumps, 0)
        tryVerify(function () { return !fw.uploading }, 10000)
        fw.close()
    }

    // A file that is no firmware is refused with a message before anything reaches the device.
    function test_customFileThatIsNoFirmware_data() {
        return [
            { tag: "wrong name", name: "notes.txt", content: "hello", words: "file name seems to be invalid" },
            { tag: "missing", name: "missing.bin", content: null, words: "Could not open file" },
            { tag: "malformed HEX", name: "broken.hex", content: ":10000000ZZ\n", words: "not a valid Intel HEX" },
            { tag: "too small", name: "tiny.bin", content: "0123456789", words: "too small to be a firmware" }
        ]
    }

    function test_customFileThatIsNoFirmware(row) {
        connectBus([controller(1)])
        var start = makeStart()
        var fw = openFirmwarePage(start)
        mouseClick(fw.tabs.itemAt(1))
        tryCompare(fw.tabs, "currentIndex", 1)
        var path = testBus.tempFile(row.name)
        if (row.content !== null)
            verify(testBus.writeFile(path, row.content))
        fw.customPath.text = path
        testBus.clearRequests()
        dialogSpy.clear()
        click(fw.contentItem, "fwUploadButton")
        if (row.tag !== "wrong name")
            answer(fw.confirm, Dialog.Yes)
        tryVerify(function () { return dialogsWith(row.words) === 1 }, 5000)
        wait(500)
        compare(sent("COMM_ERASE_NEW_APP"), 0)
        compare(sent("COMM_WRITE_NEW_APP_DATA"), 0)
        fw.close()
    }

    // Cancel at any question writes nothing to the device.
    function test_cancelWritesNothing() {
        connectBus([controller(1)])
        ZelkIf.confClearBackups()
        var start = makeStart()
        testBus.clearRequests()
        // Backup and restore from the start page.
        clickTile(start, "backupButton")
        answer(start.confirm, Dialog.Cancel)
        clickTile(start, "restoreButton")
        answer(start.confirm, Dialog.Cancel)
        // A firmware upload and the archive's download.
        var fw = openFirmwarePage(start)
        tryVerify(function () { return fw.fwList.count > 0 })
        click(fw.contentItem, "fwUploadButton")
        answer(fw.confirm, Dialog.Cancel)
        mouseClick(fw.tabs.itemAt(3))
        click(fw.contentItem, "fwUpdateArchiveButton")
        answer(fw.confirm, Dialog.Cancel)
        fw.close()
        tryCompare(fw, "visible", false)
        // Uninstalling the package and installing one from a file.
        clickTile(start, "packageButton")
        var pkgs = start.packagesHolder.item
        tryCompare(pkgs, "opened", true)
        click(pkgs.contentItem, "pkgUninstallButton")
        answer(pkgs.confirm, Dialog.Cancel)
        var path = testBus.tempFile("cancelled.zelkpkg")
        verify(testBus.writePackage(path, { "name": "Cancelled", "lisp": "(define a 1)" }).ok)
        verify(pkgs.openPackageFile(path))
        tryCompare(pkgs.packageDialog, "opened", true)
        click(pkgs.packageDialog.contentItem, "packageCancelButton")
        tryCompare(pkgs.packageDialog, "visible", false)
        pkgs.close()
        wait(300)
        var written = testBus.requests().filter(function (r) {
            return /SET_MCCONF|SET_APPCONF|SET_CUSTOM_CONFIG|ERASE|WRITE|LISP_WRITE|QMLUI_WRITE/.test(r.name)
        })
        compare(written.length, 0, JSON.stringify(written.map(function (r) { return r.name })))
        compare(ZelkIf.confBackupHistory().length, 0)
    }

    // Backup, a value changed on the device, restore from the start page: the value is back.
    function test_backupAndRestoreFromTheStartPage() {
        connectBus([controller(1), controller(2)])
        ZelkIf.confClearBackups()
        var before = testBus.mcDouble(1, "l_current_max")
        var start = makeStart()
        dialogSpy.clear()
        clickTile(start, "backupButton")
        answer(start.confirm, Dialog.Yes)
        tryVerify(function () { return dialogsWith("Configuration backup successful") === 1 }, 30000)
        tryCompare(start.busy, "visible", false)
        compare(ZelkIf.confListBackups().length, 2)
        testBus.setMcDouble(1, "l_current_max", before - 7)
        testBus.setMcDouble(2, "l_current_max", before - 5)
        clickTile(start, "restoreButton")
        answer(start.confirm, Dialog.Yes)
        tryVerify(function () { return dialogsWith("Configuration restoration successful") === 1 }, 30000)
        compare(testBus.mcDouble(1, "l_current_max"), before)
        compare(testBus.mcDouble(2, "l_current_max"), before)
    }

    // An older entry of the history is compared with the device and written back from the backups view.
    function test_historyEntryComparesAndRestores() {
        connectBus([controller(1)])
        ZelkIf.confClearBackups()
        var first = testBus.mcDouble(1, "l_current_max")
        verify(ZelkIf.confStoreBackup(false, "first"))
        testBus.setMcDouble(1, "l_current_max", first - 4)
        verify(ZelkIf.confStoreBackup(false, "second"))
        testBus.setMcDouble(1, "l_current_max", first - 9)
        compare(ZelkIf.confBackupHistory().length, 2)

        var start = makeStart()
        clickTile(start, "backupsButton")
        var page = start.backupsHolder.item
        tryCompare(page, "opened", true)
        tryCompare(page.list, "count", 2)
        // Newest first: the older entry is the second.
        compare(page.entries[1].name, "first")
        var row = null
        tryVerify(function () {
            var rows = findChildren(page.list, "backupEntry")
            row = rows.filter(function (r) { return r.entry.name === "first" })[0]
            return row !== undefined && row !== null
        })
        click(row, "compareButton")
        tryCompare(page.diffDialog, "opened", true, 15000)
        var diffs = page.diffDialog.diffs
        verify(diffs.some(function (d) { return d.name === "l_current_max" }), JSON.stringify(diffs))
        // Only what differs: the values this backup shares with the device are not listed.
        verify(diffs.length < 5, JSON.stringify(diffs))
        page.diffDialog.close()
        tryCompare(page.diffDialog, "visible", false)

        testBus.clearRequests()
        click(row, "restoreEntryButton")
        answer(page.confirm, Dialog.Cancel)
        compare(sent("COMM_SET_MCCONF"), 0)
        click(row, "restoreEntryButton")
        answer(page.confirm, Dialog.Yes)
        tryCompare(page.busy, "visible", false, 30000)
        tryVerify(function () { return testBus.mcDouble(1, "l_current_max") === first }, 10000)
        page.close()
    }

    function findChildren(item, name) {
        var out = []
        var walk = function (it) {
            if (!it)
                return
            if (it.objectName === name)
                out.push(it)
            var kids = it.children
            for (var i = 0; i < kids.length; i++)
                walk(kids[i])
        }
        walk(item.contentItem ? item.contentItem : item)
        return out
    }

    // A package file lands in the controller's code and QML areas; its description is shown without
    // script or remote pictures, and a package whose test cannot run is marked so.
    function test_packageFromFileInstalls() {
        connectBus([controller(1)])
        testBus.usePackageChecker(false)
        var path = testBus.tempFile("lights.zelkpkg")
        var expected = testBus.writePackage(path, {
            "name": "Lights",
            "description_md": "# Lights\n\nBlinks.\n\n<script>steal()</script>\n\n![remote](http://127.0.0.1:9/x.png)",
            "lisp": "(define blink 1)",
            "qml": "import QtQuick 2.12\nItem { }\n",
            "pkgDescQml": "import QtQuick 2.12\nItem { function isCompatible(rxp) { return true } }\n"
        })
        verify(expected.ok)
        var start = makeStart()
        clickTile(start, "packageButton")
        var pkgs = start.packagesHolder.item
        tryCompare(pkgs, "opened", true)
        verify(pkgs.openPackageFile(path))
        var dlg = pkgs.packageDialog
        tryCompare(dlg, "opened", true)
        verify(findChild(dlg.contentItem, "packageNotChecked").visible)
        verify(!findChild(dlg.contentItem, "packageIncompatible").visible)
        // Rich text without script and without pictures from the network.
        var shown = dlg.descriptionText
        verify(shown.indexOf("Blinks") >= 0, shown)
        verify(shown.indexOf("<script") < 0, shown)
        verify(!/<img[^>]*http:/i.test(shown), shown)
        dialogSpy.clear()
        click(dlg.contentItem, "installPackageButton")
        tryVerify(function () { return dialogsWith("Installation Done!") === 1 }, 30000)
        var areas = testBus.areas(1)
        verify(areas.codeValid)
        compare(areas.code, expected.code)
        verify(areas.qmlValid)
        compare(areas.qml, expected.qml)
        pkgs.close()
    }

    // A file that is no package says so and opens nothing.
    function test_packageFileThatDoesNotDecode() {
        connectBus([controller(1)])
        var path = testBus.tempFile("broken.zelkpkg")
        verify(testBus.writeFile(path, "this is not a package"))
        var start = makeStart()
        clickTile(start, "packageButton")
        var pkgs = start.packagesHolder.item
        tryCompare(pkgs, "opened", true)
        dialogSpy.clear()
        verify(!pkgs.openPackageFile(path))
        tryVerify(function () { return dialogsWith("Invalid package file.") === 1 })
        verify(!pkgs.packageDialog.opened)
        pkgs.close()
    }
}
