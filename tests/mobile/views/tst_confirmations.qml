import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

// Actions that cannot be taken back ask first, saying what happens: Cancel sends nothing, Yes sends the
// command. Driven through the pages' menus and buttons, on a bus whose request log tells what was sent.
TestCase {
    id: tc
    name: "Confirmations"
    when: windowShown
    visible: true
    width: 480
    height: 800

    SignalSpy {
        id: dialogSpy
        target: ZelkIf
        signalName: "messageDialog"
    }

    function connectBus() {
        if (ZelkIf.isPortConnected())
            return
        ZelkIf.setReconnectLastCan(false)
        verify(testBus.start(""))
        verify(testBus.connectSession(ZelkIf))
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
    }

    function cleanupTestCase() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
    }

    function make(url) {
        var c = Qt.createComponent(url)
        compare(c.status, Component.Ready, c.errorString())
        var o = createTemporaryObject(c, tc, { "width": tc.width, "height": tc.height })
        verify(o !== null)
        return o
    }

    function sent(name) {
        return testBus.requests().filter(function (r) { return r.name === name }).length
    }

    // Opens a page's "..." menu and clicks one of its entries.
    function chooseFromMenu(menu, text) {
        menu.open()
        tryCompare(menu, "opened", true)
        for (var i = 0; i < menu.count; i++) {
            var it = menu.itemAt(i)
            if (it && it.text === text) {
                mouseClick(it)
                return
            }
        }
        fail("no menu entry " + text)
    }

    function answer(dialog, button) {
        tryCompare(dialog, "opened", true)
        mouseClick(dialog.standardButton(button))
        tryCompare(dialog, "visible", false)
    }

    function test_askFirst_data() {
        return [
            { tag: "terminal Reboot", url: "qrc:/mobile/Terminal.qml", menu: "terminalMenu", entry: "Reboot",
              words: "restarts", request: "COMM_REBOOT" },
            { tag: "terminal Shutdown", url: "qrc:/mobile/Terminal.qml", menu: "terminalMenu", entry: "Shutdown",
              words: "switches the ZELK off", request: "COMM_SHUTDOWN" },
            { tag: "BMS Disable Charging", url: "qrc:/mobile/BMS.qml", menu: "bmsMenu", entry: "Disable Charging",
              words: "stops charging", request: "COMM_BMS_SET_CHARGE_ALLOWED" },
            { tag: "BMS Reset Ah Counter", url: "qrc:/mobile/BMS.qml", menu: "bmsMenu", entry: "Reset Ah Counter",
              words: "ampere-hour counter", request: "COMM_BMS_RESET_COUNTERS" },
            { tag: "BMS Reset Wh Counter", url: "qrc:/mobile/BMS.qml", menu: "bmsMenu", entry: "Reset Wh Counter",
              words: "watt-hour counter", request: "COMM_BMS_RESET_COUNTERS" },
            { tag: "statistics Reset", url: "qrc:/mobile/StatPage.qml", button: "statsResetButton",
              words: "trip statistics", request: "COMM_RESET_STATS" }
        ]
    }

    function test_askFirst(row) {
        connectBus()
        var page = make(row.url)
        var act = function () {
            if (row.menu)
                chooseFromMenu(findChild(page, row.menu), row.entry)
            else
                mouseClick(findChild(page, row.button))
        }
        testBus.clearRequests()
        act()
        tryCompare(page.confirm, "opened", true)
        verify(page.confirm.text.indexOf(row.words) >= 0, page.confirm.text)
        answer(page.confirm, Dialog.Cancel)
        wait(300)
        compare(sent(row.request), 0)
        act()
        answer(page.confirm, Dialog.Yes)
        tryVerify(function () { return sent(row.request) === 1 }, 3000)
    }

    // Deleting a paired device names it and asks; Cancel keeps it.
    function test_deletePairedDeviceAsks() {
        var uuid = "001A2B3C4D5E6F708192A3B4"
        if (!ZelkIf.hasPairedUuid(uuid))
            verify(ZelkIf.addPairedUuid(uuid))
        var start = make("qrc:/mobile/StartPage.qml")
        start.openPairingDialog()
        tryCompare(start.pairingDialog, "opened", true)
        var del = findChild(start.pairingDialog.contentItem, "deletePairedButton")
        verify(del !== null)
        mouseClick(del)
        tryCompare(start.confirm, "opened", true)
        verify(start.confirm.text.indexOf(uuid) >= 0, start.confirm.text)
        answer(start.confirm, Dialog.Cancel)
        verify(ZelkIf.hasPairedUuid(uuid))
        mouseClick(findChild(start.pairingDialog.contentItem, "deletePairedButton"))
        answer(start.confirm, Dialog.Yes)
        verify(!ZelkIf.hasPairedUuid(uuid))
        start.pairingDialog.close()
    }

    // "Pair ZELK" pairs on this phone only once the ZELK confirms; without a confirmation it says so.
    function test_pairingNeedsTheDevicesConfirmation_data() {
        return [
            { tag: "confirmed", refuse: false },
            { tag: "never confirmed", refuse: true }
        ]
    }

    function test_pairingNeedsTheDevicesConfirmation(row) {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        var dev = { "type": "motor", "can_id": 1, "firmware": { "version": "6.06" } }
        if (row.refuse)
            dev.faults = { "refuse_writes": true }
        ZelkIf.setReconnectLastCan(false)
        verify(testBus.start(JSON.stringify({ "devices": [dev] })))
        verify(testBus.connectSession(ZelkIf))
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
        var uuid = ZelkIf.getConnectedUuid()
        if (ZelkIf.hasPairedUuid(uuid))
            ZelkIf.deletePairedUuid(uuid)
        dialogSpy.clear()
        var start = make("qrc:/mobile/StartPage.qml")
        start.openPairingDialog()
        tryCompare(start.pairingDialog, "opened", true)
        mouseClick(findChild(start.pairingDialog.contentItem, "pairButton"))
        tryCompare(dialogSpy, "count", 1, 5000)
        if (row.refuse) {
            compare(dialogSpy.signalArguments[0][0], "Pair ZELK")
            verify(dialogSpy.signalArguments[0][1].indexOf("did not confirm") >= 0)
            verify(!ZelkIf.hasPairedUuid(uuid))
        } else {
            compare(dialogSpy.signalArguments[0][0], "Pairing Successful!")
            verify(ZelkIf.hasPairedUuid(uuid))
            ZelkIf.deletePairedUuid(uuid)
        }
        start.pairingDialog.close()
        ZelkIf.disconnectPort()
    }

    // BLE module setup reports the new name only once the device answered behind the two commands.
    function test_bleSetupReportsOnlyAfterAnAnswer_data() {
        return [
            { tag: "answered", silent: false, title: "BLE Setup", words: "New Name: bench" },
            { tag: "no answer", silent: true, title: "BLE Setup", words: "did not answer" }
        ]
    }

    function test_bleSetupReportsOnlyAfterAnAnswer(row) {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        ZelkIf.setReconnectLastCan(false)
        verify(testBus.start(""))
        verify(testBus.connectSession(ZelkIf))
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
        var start = make("qrc:/mobile/StartPage.qml")
        start.openBleModuleDialog()
        tryCompare(start.bleModuleDialog, "opened", true)
        var name = findChild(start.bleModuleDialog.contentItem, "bleName")
        mouseClick(name)
        keyClick("b"); keyClick("e"); keyClick("n"); keyClick("c"); keyClick("h")
        testBus.clearRequests()
        if (row.silent)
            testBus.setLinkFaults({ "drop_fraction": 1.0 })
        dialogSpy.clear()
        mouseClick(findChild(start.bleModuleDialog.contentItem, "bleApplyButton"))
        tryCompare(dialogSpy, "count", 1, 10000)
        compare(dialogSpy.signalArguments[0][0], row.title)
        verify(dialogSpy.signalArguments[0][1].indexOf(row.words) >= 0, dialogSpy.signalArguments[0][1])
        compare(dialogSpy.signalArguments[0][2], !row.silent)
        compare(testBus.requests().filter(function (r) { return r.name === "COMM_SET_BLE_NAME" })[0].fields.name, "bench")
        testBus.setLinkFaults({})
        ZelkIf.disconnectPort()
    }
}
