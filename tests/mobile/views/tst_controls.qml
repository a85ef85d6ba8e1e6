import QtQuick 2.12
import QtTest 1.12
import QtQuick.Window 2.13
import QtQuick.Controls 2.12

import Drommel.zelk.zelkinterface 1.0
import "../statuslines.js" as StatusLines

TestCase {
    id: tc
    name: "ControlsAndPairing"
    when: windowShown
    visible: true
    width: 480
    height: 800

    SignalSpy {
        id: valuesSpy
        target: ZelkIf.commands()
        signalName: "valuesReceived"
    }

    SignalSpy {
        id: statusSpy
        target: ZelkIf
        signalName: "statusMessage"
    }

    SignalSpy {
        id: dialogSpy
        target: ZelkIf
        signalName: "messageDialog"
    }

    function make(url) {
        var c = Qt.createComponent(url)
        compare(c.status, Component.Ready, c.errorString())
        var o = createTemporaryObject(c, tc)
        verify(o !== null)
        return o
    }

    function connectDemo() {
        ZelkIf.setReconnectLastCan(false)
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
    }

    function values() {
        valuesSpy.clear()
        ZelkIf.commands().getValues()
        valuesSpy.wait(3000)
        return valuesSpy.signalArguments[0][0]
    }

    // True when the motor current stays above (or below, when on is false) 1 A for the whole time.
    function motorStays(on, ms) {
        var end = Date.now() + ms
        while (Date.now() < end) {
            var running = Math.abs(values().current_motor) > 1.0
            if (running !== on)
                return false
            wait(100)
        }
        return true
    }

    function cleanup() {
        if (ZelkIf.isPortConnected()) {
            ZelkIf.commands().setCurrent(0)
            ZelkIf.disconnectPort()
        }
        statusSpy.clear()
        dialogSpy.clear()
    }

    function spin(ctl) {
        ctl.open()
        tryCompare(ctl, "opened", true)
        ctl.currentKeep.checked = true
        ctl.currentBox.setValue(10)
        ctl.drive(0, 1)
        ctl.released(0)
        tryVerify(function () { return values().current_motor > 1.0 }, 3000)
        // Longer than the controller's command time-out: the dialog keeps the motor going.
        verify(motorStays(true, 2000))
        verify(Math.abs(values().rpm) > 100)
    }

    function test_motorStopsWhenDialogCloses() {
        connectDemo()
        var ctl = make("qrc:/mobile/Controls.qml")
        spin(ctl)
        ctl.close()
        tryVerify(function () { return Math.abs(values().current_motor) < 0.5 }, 1000)
    }

    function test_motorStopsWhenAliveLapses() {
        connectDemo()
        var ctl = make("qrc:/mobile/Controls.qml")
        spin(ctl)
        ctl.aliveTimer.running = false
        tryVerify(function () { return Math.abs(values().current_motor) < 0.5 }, 3000)
    }

    function test_releaseUnlessContinued_data() {
        return [
            { tag: "released", keep: false, running: false },
            { tag: "continued", keep: true, running: true }
        ]
    }

    function test_releaseUnlessContinued(row) {
        connectDemo()
        var ctl = make("qrc:/mobile/Controls.qml")
        ctl.open()
        tryCompare(ctl, "opened", true)
        ctl.currentKeep.checked = row.keep
        ctl.currentBox.setValue(10)
        ctl.drive(0, 1)
        tryVerify(function () { return values().current_motor > 5.0 }, 3000)
        ctl.released(0)
        if (row.running)
            verify(motorStays(true, 1000))
        else
            tryVerify(function () { return Math.abs(values().current_motor) < 0.5 }, 1000)
    }

    // ---- Holding a button with real pointer events, on a bus whose request log tells what was sent ----

    // A window of its own (not a transient of the test's window), as another application's would be.
    Window {
        id: otherWindow
        width: 100
        height: 100
    }

    function connectBus() {
        ZelkIf.setReconnectLastCan(false)
        verify(testBus.start(""))
        verify(testBus.connectSession(ZelkIf))
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
    }

    function button(ctl, text) {
        var found = null
        var walk = function (item) {
            if (found || !item)
                return
            if (item.text === text && item.visible && item.pressed !== undefined && item.clicked !== undefined)
                found = item
            for (var i = 0; i < item.children.length; i++)
                walk(item.children[i])
        }
        walk(ctl.contentItem)
        verify(found !== null, "no visible button " + text)
        return found
    }

    // The current commands sent since the log was cleared, in order.
    function currents() {
        var out = []
        var all = testBus.requests()
        for (var i = 0; i < all.length; i++) {
            if (all[i].name === "COMM_SET_CURRENT")
                out.push(all[i].fields.current)
        }
        return out
    }

    function lastCurrent() {
        var c = currents()
        return c.length > 0 ? c[c.length - 1] : undefined
    }

    // How a press on "Set FWD" (current tab, 4 A) ends: every way but a lift on the button stops the motor,
    // even with "Continue after release" ticked.
    function test_everyEndOfAPressStopsTheMotor_data() {
        return [
            { tag: "mouse slides off and lets go", keep: false, end: "mouseSlide" },
            { tag: "mouse slides off, continue ticked", keep: true, end: "mouseSlide" },
            { tag: "finger slides off and lifts", keep: false, end: "touchSlide" },
            { tag: "finger slides off, continue ticked", keep: true, end: "touchSlide" },
            { tag: "second finger switches the tab", keep: true, end: "touchTab" },
            { tag: "second finger on Set REV", keep: false, end: "touchReverse" },
            { tag: "second finger closes the dialog", keep: true, end: "touchClose" },
            { tag: "the button is disabled", keep: true, end: "disable" },
            { tag: "another window takes the focus", keep: true, end: "otherWindow" },
            { tag: "let go on the button", keep: false, end: "lift" }
        ]
    }

    function test_everyEndOfAPressStopsTheMotor(row) {
        connectBus()
        var ctl = make("qrc:/mobile/Controls.qml")
        ctl.open()
        tryCompare(ctl, "opened", true)
        ctl.currentKeep.checked = row.keep
        ctl.currentBox.setValue(4)
        var fwd = button(ctl, "Set FWD")
        var rev = button(ctl, "Set REV")
        var y = fwd.height / 2
        testBus.clearRequests()
        var touch = null
        if (row.end.indexOf("touch") === 0) {
            touch = touchEvent(fwd)
            touch.press(0, fwd, fwd.width / 2, y).commit()
        } else {
            mousePress(fwd, fwd.width / 2, y)
        }
        tryVerify(function () { return lastCurrent() === 4 }, 3000)
        tryVerify(function () { return testBus.motorCurrent(1) > 2.0 }, 3000)

        if (row.end === "mouseSlide") {
            mouseMove(fwd, fwd.width + 80, y)
            mouseRelease(fwd, fwd.width + 80, y)
        } else if (row.end === "touchSlide") {
            touch.move(0, fwd, fwd.width + 80, y).commit()
            touch.release(0, fwd, fwd.width + 80, y).commit()
        } else if (row.end === "touchTab") {
            var dutyTab = ctl.tabs.itemAt(1)
            touch.stationary(0).press(1, dutyTab, dutyTab.width / 2, dutyTab.height / 2).commit()
            touch.stationary(0).release(1, dutyTab, dutyTab.width / 2, dutyTab.height / 2).commit()
            compare(ctl.tabs.currentIndex, 1)
            touch.release(0, fwd, fwd.width / 2, y).commit()
        } else if (row.end === "touchReverse") {
            touch.stationary(0).press(1, rev, rev.width / 2, y).commit()
            touch.release(0, fwd, fwd.width / 2, y).release(1, rev, rev.width / 2, y).commit()
        } else if (row.end === "touchClose") {
            var close = ctl.footer.standardButton(Dialog.Close)
            touch.stationary(0).press(1, close, close.width / 2, close.height / 2).commit()
            touch.stationary(0).release(1, close, close.width / 2, close.height / 2).commit()
            tryCompare(ctl, "visible", false)
            touch.release(0, fwd, fwd.width / 2, y).commit()
        } else if (row.end === "disable") {
            fwd.enabled = false
            mouseRelease(fwd, fwd.width / 2, y)
        } else if (row.end === "otherWindow") {
            // Declared here, it would count as a transient of the test's window.
            otherWindow.transientParent = null
            otherWindow.show()
            otherWindow.requestActivate()
            tryCompare(otherWindow, "active", true)
            mouseRelease(fwd, fwd.width / 2, y)
        } else {
            mouseRelease(fwd, fwd.width / 2, y)
        }

        // The last current command is the release, and the reverse was never sent.
        tryVerify(function () { return lastCurrent() === 0 }, 3000, "currents sent: " + currents())
        verify(currents().indexOf(-4) < 0, "currents sent: " + currents())
        tryVerify(function () { return Math.abs(testBus.motorCurrent(1)) < 0.5 }, 3000)
        otherWindow.hide()
    }

    // Let go on the button with "Continue after release" ticked: the motor goes on (the keep-alive holds it
    // past the controller's time-out) until "Release".
    function test_liftOnTheButtonContinuesWhenTicked() {
        connectBus()
        var ctl = make("qrc:/mobile/Controls.qml")
        ctl.open()
        tryCompare(ctl, "opened", true)
        ctl.currentKeep.checked = true
        ctl.currentBox.setValue(4)
        var fwd = button(ctl, "Set FWD")
        testBus.clearRequests()
        mouseClick(fwd)
        tryVerify(function () { return testBus.motorCurrent(1) > 2.0 }, 3000)
        wait(1500)
        verify(testBus.motorCurrent(1) > 2.0)
        compare(currents(), [4])
        mouseClick(button(ctl, "Release"))
        tryVerify(function () { return lastCurrent() === 0 }, 3000)
    }

    // The link drops while a finger holds "Set FWD": the hold ends (the keep-alive stops, so the controller's
    // time-out stops the motor), and the new link starts with a release; lifting the finger later sends
    // nothing that drives.
    function test_connectionLostWhileHeld() {
        connectBus()
        var ctl = make("qrc:/mobile/Controls.qml")
        ctl.open()
        tryCompare(ctl, "opened", true)
        ctl.currentBox.setValue(4)
        var fwd = button(ctl, "Set FWD")
        var touch = touchEvent(fwd)
        touch.press(0, fwd, fwd.width / 2, fwd.height / 2).commit()
        tryVerify(function () { return testBus.motorCurrent(1) > 2.0 }, 3000)
        ZelkIf.disconnectPort()
        tryVerify(function () { return Math.abs(testBus.motorCurrent(1)) < 0.5 }, 3000)
        verify(ctl.holder === null)
        testBus.clearRequests()
        verify(testBus.connectSession(ZelkIf))
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
        tryVerify(function () { return lastCurrent() === 0 }, 3000)
        touch.release(0, fwd, fwd.width / 2, fwd.height / 2).commit()
        wait(300)
        compare(currents().filter(function (c) { return c !== 0 }), [])
    }

    function test_boxesKeepTheirRanges() {
        var ctl = make("qrc:/mobile/Controls.qml")
        compare(ctl.currentBox.value, 3.0)
        compare(ctl.dutyBox.value, 0.1)
        compare(ctl.rpmBox.value, 3000)
        compare(ctl.posBox.value, 20)
        ctl.dutyBox.setValue(3)
        compare(ctl.dutyBox.value, 1)
        verify(ctl.dutyBox.marked)
        ctl.rpmBox.setValue(-5)
        compare(ctl.rpmBox.value, 0)
    }

    function test_pairingSucceeds() {
        connectDemo()
        var pair = make("qrc:/mobile/NrfPair.qml")
        pair.hideAfterPair = true
        pair.open()
        tryCompare(pair, "opened", true)
        pair.start()
        verify(!pair.startButton.enabled)
        tryVerify(function () { return !pair.pairOngoing }, 3000)
        compare(StatusLines.count(statusSpy, "Pairing Sucessful"), 1)
        compare(dialogSpy.signalArguments[dialogSpy.count - 1][1], "Pairing was successful.")
        tryCompare(pair, "visible", false)
    }

    function test_pairingWithoutAnswer() {
        // Nobody listens: the countdown runs out and no answer follows.
        var pair = make("qrc:/mobile/NrfPair.qml")
        pair.timeBox.setValue(1.0)
        pair.start()
        verify(pair.pairOngoing)
        tryVerify(function () { return pair.startButton.enabled }, 3000)
        compare(dialogSpy.count, 0)
        tryVerify(function () { return dialogSpy.count === 1 }, 3000)
        verify(dialogSpy.signalArguments[0][1].indexOf("No response") === 0)
        verify(!pair.pairOngoing)
    }

    function test_pairingTimedOutReply() {
        var pair = make("qrc:/mobile/NrfPair.qml")
        pair.start()
        ZelkIf.commands().nrfPairingRes(2)
        compare(StatusLines.count(statusSpy, "Pairing NRF Timed Out"), 1)
        verify(dialogSpy.signalArguments[0][3])
        verify(!pair.pairOngoing)
        ZelkIf.commands().nrfPairingRes(7)
        compare(dialogSpy.count, 1)
    }
}
