import QtQuick 2.12
import QtTest 1.12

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
