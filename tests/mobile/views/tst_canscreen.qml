import QtQuick 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

import "qrc:/mobile/CanLogic.js" as CanLogic
import "../statuslines.js" as StatusLines

TestCase {
    id: tc
    name: "CanScreen"
    when: windowShown
    visible: true
    width: 320
    height: 600

    SignalSpy {
        id: statusSpy
        target: ZelkIf
        signalName: "statusMessage"
    }

    function makeScreen() {
        var c = Qt.createComponent("qrc:/mobile/CanScreen.qml")
        compare(c.status, Component.Ready, c.errorString())
        var s = createTemporaryObject(c, tc, { "width": 320, "height": 600 })
        verify(s !== null)
        // The tests drive the scans themselves.
        s.syncTimer.stop()
        return s
    }

    function connectDemo() {
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
    }

    function cleanup() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        statusSpy.clear()
    }

    function test_rowFromReply_data() {
        return [
            { tag: "no reply", major: -1, type: "ZELK", hw: "60", fw: "", id: 3, name: "Unknown",
              icon: CanLogic.kIconHelp, ID: "3" },
            { tag: "motor controller", major: 6, type: "ZELK", hw: "60", fw: "", id: -1, name: "60",
              icon: CanLogic.kIconMotor, ID: "LOCAL" },
            { tag: "battery", major: 6, type: "ZELK BMS", hw: "BMS_16S", fw: "", id: 10, name: "BMS 16S",
              icon: CanLogic.kIconBattery, ID: "10" },
            { tag: "firmware name, first underscore only", major: 6, type: "Custom Module", hw: "IO_X",
              fw: "lights_v2", id: 20, name: "IO X-lights_v2", icon: CanLogic.kIconElectronics, ID: "20" }
        ]
    }

    function test_rowFromReply(row) {
        var r = CanLogic.deviceRow(row.major, row.type, row.hw, row.fw, row.id)
        compare(r.name, row.name)
        compare(r.deviceIconPath, row.icon)
        compare(r.ID, row.ID)
    }

    function test_selectedRow_data() {
        return [
            { tag: "forwarding off", send: false, id: 10, row: 0 },
            { tag: "forwarding to a listed device", send: true, id: 10, row: 2 },
            { tag: "forwarding to an unlisted device", send: true, id: 7, row: 0 }
        ]
    }

    function test_selectedRow(row) {
        compare(CanLogic.selectedRow(["LOCAL", "2", "10"], row.send, row.id), row.row)
    }

    function test_scanListsEveryDevice() {
        connectDemo()
        var s = makeScreen()
        verify(s.scanButton.enabled)
        s.startScan()
        verify(s.scanning)
        tryCompare(s, "scanning", false, 15000)
        var got = []
        for (var i = 0; i < s.model.count; i++)
            got.push(s.model.get(i).ID + ":" + s.model.get(i).name)
        compare(got, ["LOCAL:Z60", "2:Z60", "10:BMS"])
        compare(s.list.currentIndex, 0)
        compare(StatusLines.count(statusSpy, "CAN Scan Finished"), 1)

        // Selecting a row forwards to that device, the first row talks to the local one again.
        s.select(2)
        verify(ZelkIf.commands().getSendCan())
        compare(ZelkIf.commands().getCanSendId(), 10)
        s.sync()
        compare(s.list.currentIndex, 2)
        s.select(0)
        verify(!ZelkIf.commands().getSendCan())
    }

    function test_replyAfterDisconnectLeavesListEmpty() {
        connectDemo()
        var s = makeScreen()
        s.startScan()
        ZelkIf.disconnectPort()
        // The answer (here the command set's time-out) comes when the device is gone.
        tryCompare(s, "scanning", false, 10000)
        compare(s.model.count, 0)
        compare(StatusLines.count(statusSpy, "Device not connected"), 1)
        s.sync()
        verify(!s.scanButton.enabled)
    }

    function test_replyIgnoredWhenNotScanning() {
        var s = makeScreen()
        ZelkIf.commands().pingCanRx([2], false)
        compare(s.model.count, 0)
        compare(statusSpy.count, 0)
    }
}
