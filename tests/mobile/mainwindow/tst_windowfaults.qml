import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.paramtracker 1.0

// The main window on a bus of the test's making: edits not written survive a reconnection unless the user
// lets them go, the screen stays on as the settings say, the footer names the CAN device talked to, modal
// dialogs dim the page, and stored hubs are asked once per request, in the background.
TestCase {
    id: tc
    name: "WindowFaults"
    when: windowShown

    property var win: null

    SignalSpy { id: pingSpy; signalName: "finished" }

    function connectBus() {
        ZelkIf.setReconnectLastCan(false)
        ZelkIf.setAskQmlLoad(false)
        verify(testBus.connectSession(ZelkIf))
        tryCompare(win, "fwReadCorrectly", true, 15000)
        // The window hears of the connection on the session's next poll tick, which a fast handshake
        // can beat.
        tryCompare(win, "connected", true)
    }

    function disconnect() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        tryCompare(win, "connected", false)
    }

    function initTestCase() {
        ZelkIf.setIntroDone(true)
        var comp = Qt.createComponent("qrc:/mobile/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        win = comp.createObject(null, { "width": 400, "height": 800 })
        verify(win !== null)
        waitForRendering(win.contentItem)
        tryVerify(function () { return win.lazyItemsReady })
        verify(testBus.start(""))
    }

    function cleanupTestCase() {
        disconnect()
        win.destroy()
    }

    function cleanup() {
        // A popup left open when the window goes takes the engine down with it.
        if (win.settingsDialog)
            win.settingsDialog.close()
        win.unwrittenDialog.close()
        win.messageDialog.close()
        ParamTrackers.of(ZelkIf.mcConfig()).revertAll()
        disconnect()
    }

    function readsSent() {
        return testBus.requests().filter(function (r) { return r.name === "COMM_GET_MCCONF" }).length
    }

    function editOne() {
        var mc = ZelkIf.mcConfig()
        mc.updateParamDouble("l_watt_max", mc.getParamDouble("l_watt_max") - 1000, null)
        compare(ParamTrackers.of(mc).changedNames.length, 1)
    }

    // A new connection with an edit not written: the window asks before reading; Cancel keeps the edit and
    // reads nothing.
    function test_reconnectAsksBeforeDroppingEdits() {
        connectBus()
        tryCompare(win, "mcConfRx", true, 15000)
        editOne()
        var held = ZelkIf.mcConfig().getParamDouble("l_watt_max")
        disconnect()
        testBus.clearRequests()
        connectBus()
        tryCompare(win.unwrittenDialog, "opened", true)
        verify(win.unwrittenDialog.text.indexOf("1 change not written to the ZELK will be lost.") === 0, win.unwrittenDialog.text)
        mouseClick(win.unwrittenDialog.standardButton(Dialog.Cancel))
        tryCompare(win.unwrittenDialog, "visible", false)
        verify(win.mcConfRx)
        // Longer than the polling period: still nothing read.
        wait(1500)
        compare(readsSent(), 0)
        compare(ZelkIf.mcConfig().getParamDouble("l_watt_max"), held)
        compare(ParamTrackers.of(ZelkIf.mcConfig()).changedNames.length, 1)
    }

    // The wizards read every controller's configuration: with an edit not written they ask first.
    function test_wizardAsksBeforeDroppingEdits() {
        connectBus()
        tryCompare(win, "mcConfRx", true, 15000)
        editOne()
        verify(win.openTool("motorwizard"))
        var ask = win.setupTools.unwrittenConfirm
        tryCompare(ask, "opened", true)
        mouseClick(ask.standardButton(Dialog.Cancel))
        tryCompare(ask, "visible", false)
        verify(!win.setupTools.setupWizardFoc.visible)
        compare(ParamTrackers.of(ZelkIf.mcConfig()).changedNames.length, 1)
    }

    // "Keep Screen On" holds whatever the connection does; the wake-lock option adds the time connected.
    function test_screenStaysOnAsSet_data() {
        return [
            { tag: "keep on, no wake lock", keep: true, wake: false, connected: true, disconnected: true },
            { tag: "wake lock only", keep: false, wake: true, connected: true, disconnected: false },
            { tag: "neither", keep: false, wake: false, connected: false, disconnected: false }
        ]
    }

    function test_screenStaysOnAsSet(row) {
        ZelkIf.setKeepScreenOn(row.keep)
        ZelkIf.setUseWakeLock(row.wake)
        connectBus()
        compare(win.screenKeptOn, row.connected)
        disconnect()
        compare(win.screenKeptOn, row.disconnected)
        ZelkIf.setUseWakeLock(false)
    }

    // Switched in the settings dialog while connected, "Keep Screen On" takes effect when it closes.
    function test_keepScreenOnFollowsTheSettings() {
        ZelkIf.setKeepScreenOn(false)
        ZelkIf.setUseWakeLock(false)
        connectBus()
        compare(win.screenKeptOn, false)
        win.showView("settings")
        var s = win.settingsDialog
        tryCompare(s, "opened", true)
        var box = findChild(s.contentItem, "screenOnBox")
        verify(box !== null)
        mouseClick(box)
        verify(box.checked)
        mouseClick(s.standardButton(Dialog.Close))
        tryCompare(s, "visible", false)
        compare(win.screenKeptOn, true)
        ZelkIf.setKeepScreenOn(false)
    }

    function test_footerNamesTheCanDevice() {
        connectBus()
        var c = ZelkIf.commands()
        c.setSendCan(true, 2)
        tryVerify(function () { return win.footerText.text.indexOf("CAN device 2") >= 0 }, 3000)
        c.setSendCan(false, -1)
        tryVerify(function () { return win.footerText.text.indexOf("CAN device") < 0 }, 3000)
    }

    // Dark theme: what lies behind a modal dialog gets darker, not lighter.
    function test_modalDialogDimsThePage() {
        win.showMessage("Dim", "Behind this, the page is dimmed.", true)
        tryCompare(win.messageDialog, "opened", true)
        var dim = findChild(win.overlay, "dimOverlay")
        verify(dim !== null)
        var c = dim.color
        verify(c.r + c.g + c.b < 0.3, "dim colour " + c)
        verify(c.a >= 0.5)
        win.messageDialog.close()
    }

    // On a phone the detection dialog's boxes keep their whole text ("2000 ERPM/s").
    function test_focDetectionBoxesShowWholeNumbers() {
        verify(win.openTool("detectfocparam"))
        var d = win.setupTools.detectFocParam
        tryCompare(d, "opened", true)
        waitForRendering(win.contentItem)
        var grid = findChild(d.contentItem, "detectBoxes")
        verify(grid !== null)
        for (var i = 0; i < grid.children.length; i++) {
            var box = grid.children[i]
            verify(box.contentItem.contentWidth <= box.contentItem.width,
                   box.displayText + ": " + box.contentItem.contentWidth + " > " + box.contentItem.width)
        }
        d.close()
    }

    // "Ping TCP hub" asks each stored hub once, in the background: the row says so at once and shows the
    // answer when it comes; refreshing the list later asks nothing.
    function test_hubRowsShowThePingAnswer() {
        var port = testBus.startHub("bench-7", "secret-7")
        verify(port > 0)
        ZelkIf.setAskQmlLoad(false)
        ZelkIf.connectTcpHub("127.0.0.1", port, "bench-7", "secret-7")
        tryCompare(win, "fwReadCorrectly", true, 15000)
        disconnect()
        var screen = win.connectScreen
        tryCompare(screen, "opened", true)
        pingSpy.target = screen.hubPinger
        pingSpy.clear()
        screen.pingTcpHubs()
        var row = function () {
            for (var i = 0; i < screen.entryModel.count; i++) {
                var n = screen.entryModel.get(i).name
                if (n.indexOf("bench-7 (TCP Hub)") === 0)
                    return n
            }
            return ""
        }
        verify(row().indexOf("asking the hub") >= 0, row())
        tryVerify(function () { return row().indexOf("online") >= 0 }, 5000, row())
        compare(pingSpy.count, 1)
        screen.refreshList()
        screen.refreshList()
        wait(500)
        compare(pingSpy.count, 1)
        compare(screen.hubPinger.pending, 0)
        ZelkIf.clearTcpHubDevs()
    }
}
