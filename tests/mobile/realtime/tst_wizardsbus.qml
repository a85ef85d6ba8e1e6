import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

// The setup wizards on buses of the test's own making (testBus), driven through their buttons, with the
// bus's request log and the devices' stored values telling what reached which controller.
TestCase {
    id: tc
    name: "WizardsOnBus"
    when: windowShown
    visible: true
    width: 480
    height: 800

    SignalSpy {
        id: dialogSpy
        target: ZelkIf
        signalName: "messageDialog"
    }

    function motor(id) {
        return { "type": "motor", "can_id": id, "firmware": { "version": "6.06" }, "detect_time_scale": 0.02 }
    }
    function bms(id) {
        return { "type": "bms", "can_id": id, "cells": 12, "firmware": { "version": "6.06", "hw_name": "BMS", "hw_type": 1 } }
    }

    function connectBus(devices) {
        ZelkIf.setReconnectLastCan(false)
        verify(testBus.start(JSON.stringify({ "devices": devices })))
        verify(testBus.connectSession(ZelkIf))
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
    }

    function make(url) {
        var c = Qt.createComponent(url)
        compare(c.status, Component.Ready, c.errorString())
        var o = createTemporaryObject(c, tc)
        verify(o !== null)
        return o
    }

    function click(item) {
        verify(item !== null && item !== undefined)
        verify(item.visible && item.enabled, (item.text || item.objectName) + " is not usable")
        mouseClick(item)
    }
    function wizardButton(w, name) { return findChild(w.contentItem, name) }
    // Answers an open question of the wizard with one of its buttons.
    function answer(dialog, button) {
        tryCompare(dialog, "opened", true, 15000)
        click(dialog.standardButton(button))
        tryCompare(dialog, "visible", false)
    }

    function cleanup() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        dialogSpy.clear()
    }

    // Reached through a BMS, the wizard addresses the first controller on the bus and still counts it among
    // the controllers it sets up: the provisional and the final battery cut-off, the parameter copies and the
    // direction page reach both.
    function test_motorWizardThroughBmsReachesEveryController() {
        connectBus([bms(10), motor(1), motor(2)])
        var w = make("qrc:/mobile/SetupWizardFoc.qml")
        w.open()
        answer(w.confirm, Dialog.Cancel) // no defaults
        compare(w.canDevs, [1, 2])
        verify(ZelkIf.commands().getSendCan())
        compare(ZelkIf.commands().getCanSendId(), 1)

        click(wizardButton(w, "wizardNext"))
        compare(w.page, 1)
        click(wizardButton(w, "wizardNext"))
        answer(w.confirm, Dialog.Yes) // motor selection
        compare(w.page, 2)
        tryCompare(w.busy, "visible", false, 10000)
        compare(ZelkIf.mcConfig().getParamInt("si_battery_cells"), 12)
        click(wizardButton(w, "wizardNext"))
        answer(w.confirm, Dialog.Yes) // no battery current limits
        compare(w.page, 3)
        testBus.clearRequests()
        click(wizardButton(w, "wizardNext")) // Run Detection
        answer(w.detectDialog, Dialog.Ok)
        tryVerify(function () { return !w.busy.visible && w.lastReport.length > 0 }, 60000)
        // The first motor preset as it shows: the detection gets its power loss and speeds.
        verify(w.lastReport.indexOf("Success!") === 0, w.lastReport)
        compare(w.page, 4)
        answer(w.reportDialog, Dialog.Ok)

        // Generic usage: the cautious Li-ion cut-off of 12 cells on both controllers.
        for (var id = 1; id <= 2; id++) {
            fuzzyCompare(testBus.mcDouble(id, "l_battery_cut_start"), 40.8, 0.01)
            fuzzyCompare(testBus.mcDouble(id, "l_battery_cut_end"), 36.0, 0.01)
            var written = testBus.requests().filter(function (r) {
                return r.name === "COMM_SET_MCCONF" && r.canId === id
            })
            // The provisional cut-off, the sensor copy, the final cut-off and the copied parameters.
            verify(written.length >= 4, "motor configuration writes to " + id + ": " + written.length)
        }
        var listed = []
        for (var i = 0; i < w.directionSetup.model.count; i++)
            listed.push(w.directionSetup.model.get(i).canId)
        compare(listed, [1, 2])
        click(wizardButton(w, "wizardNext")) // Finish
        tryCompare(w, "opened", false)
        verify(!ZelkIf.commands().getSendCan())
    }

    function test_detectionDialogsRunTheirJobs_data() {
        return [
            { tag: "R and L", url: "qrc:/mobile/DetectFocParam.qml", asks: true, ended: function (d) { return d.res > 0 && d.ind > 0 } },
            { tag: "hall", url: "qrc:/mobile/DetectFocHall.qml", asks: true, ended: function (d) { return d.table.length === 8 } },
            { tag: "encoder", url: "qrc:/mobile/DetectFocEncoder.qml", asks: true, ended: function (d) { return d.detected !== null } }
        ]
    }

    // The manual detection dialogs start their measurement, follow it and take its values when it ends.
    function test_detectionDialogsRunTheirJobs(data) {
        connectBus([motor(1)])
        var d = make(data.url)
        d.open()
        if (data.tag === "R and L")
            d.detectRl()
        else
            d.detect()
        answer(d.confirm, Dialog.Yes)
        tryVerify(function () { return d.job !== null && d.job.done }, 20000)
        verify(d.job.result.ok, d.job.result.text)
        verify(data.ended(d))
        tryCompare(d.busy, "visible", false)
        d.close()
    }

    // Cancel in the progress dialog of a measurement lets the motor go at once and tells nothing more.
    function test_cancelledMeasurementReleasesTheMotor() {
        var slow = motor(1)
        slow.detect_time_scale = 1.0
        connectBus([slow])
        var d = make("qrc:/mobile/DetectFocEncoder.qml")
        d.open()
        d.detect()
        answer(d.confirm, Dialog.Yes)
        tryCompare(d.busy, "opened", true)
        tryVerify(function () { return testBus.requests().some(function (r) { return r.name === "COMM_MEASURE_ENCODER" }) }, 10000)
        dialogSpy.clear()
        click(findChild(d.busy.contentItem, "busyCancel"))
        verify(d.job.done)
        tryCompare(d.busy, "visible", false)
        tryVerify(function () {
            return testBus.requests().some(function (r) { return r.name === "COMM_SET_CURRENT" && r.canId === 1 && r.fields.current === 0 })
        }, 5000)
        compare(dialogSpy.count, 0)
        compare(d.detected, null)
        d.close()
    }

    // A bus scan and a read of the motor configuration, as other pages send them while a wizard works:
    // both belong to the device the user chose.
    Timer {
        id: otherRequests
        interval: 25
        repeat: true
        onTriggered: {
            ZelkIf.commands().pingCan()
            ZelkIf.commands().getMcconf()
        }
    }

    function test_wizardsAddressOnlyTheirOwnRequests_data() {
        return [
            { tag: "motor", url: "qrc:/mobile/SetupWizardFoc.qml" },
            { tag: "input", url: "qrc:/mobile/SetupWizardInput.qml" },
            { tag: "imu", url: "qrc:/mobile/SetupWizardIMU.qml" },
            { tag: "intro", url: "qrc:/mobile/SetupWizardIntro.qml" }
        ]
    }

    // Every wizard opened while other requests go out: the wizard reaches the controllers behind the
    // connected one, the other requests all reach the connected one.
    function test_wizardsAddressOnlyTheirOwnRequests(data) {
        connectBus([motor(1), motor(2), motor(3), bms(10)])
        // Replies 40 ms late: a wizard's exchange with a CAN device lasts long enough for others to send.
        testBus.setLinkFaults({ "delay_ms": 40 })
        var w = make(data.url)
        testBus.clearRequests()
        otherRequests.start()
        w.open()
        tryCompare(w, "opened", true, 15000)
        // The opening's scan has ended once its progress dialog is gone (the motor wizard then asks).
        tryVerify(function () { return !w.busy || !w.busy.visible }, 20000)
        // Reads went out meanwhile (the command set sends a bus scan only when the last one ended, so scans
        // may be fewer).
        tryVerify(function () {
            return testBus.requests().some(function (r) { return r.name === "COMM_GET_MCCONF" })
        }, 10000)
        otherRequests.stop()
        if (w.confirm && w.confirm.opened)
            w.confirm.reject()
        w.close()

        var seen = 0
        var requests = testBus.requests()
        for (var i = 0; i < requests.length; i++) {
            var r = requests[i]
            if (r.name !== "COMM_PING_CAN" && r.name !== "COMM_GET_MCCONF")
                continue
            seen++
            verify(r.canId === 1 && !r.forwarded, r.name + " reached " + r.canId + (r.forwarded ? " forwarded" : ""))
        }
        verify(seen > 0)
    }

    // The wizard and zelk-cli run one detection procedure: on the same bus with the same power loss they
    // report the same motors, word for word.
    function test_wizardAndCliReportTheSameDetection() {
        var devices = [motor(1), motor(2)]
        connectBus(devices)
        var w = make("qrc:/mobile/SetupWizardFoc.qml")
        w.open()
        answer(w.confirm, Dialog.Cancel) // no defaults
        click(wizardButton(w, "wizardNext"))
        click(wizardButton(w, "wizardNext"))
        answer(w.confirm, Dialog.Yes) // motor selection: the first preset, 20 W
        tryCompare(w.busy, "visible", false, 10000)
        click(wizardButton(w, "wizardNext"))
        answer(w.confirm, Dialog.Yes) // no battery current limits
        compare(w.page, 3)
        click(wizardButton(w, "wizardNext")) // Run Detection
        answer(w.detectDialog, Dialog.Ok)
        tryVerify(function () { return !w.busy.visible && w.lastReport.length > 0 }, 60000)
        compare(w.detection.result.ok, true)
        answer(w.reportDialog, Dialog.Ok)
        var wizardReport = w.lastReport
        w.close()
        ZelkIf.disconnectPort()

        verify(testBus.start(JSON.stringify({ "devices": devices })))
        var cli = testBus.runCli(["detect-foc", "--all-can", "--power-loss", "20"])
        compare(cli.code, 0, cli.err)
        compare(cli.out, wizardReport + "\n")
    }

    // "Next" on the mapping step with a range not learnt stops there with the mapping's message and leaves
    // the input off; going back from the setup step to learn the range again turns the input off.
    function test_inputWizardKeepsTheInputOffWithoutAMapping() {
        connectBus([motor(1), motor(2)])
        var w = make("qrc:/mobile/SetupWizardInput.qml")
        w.open()
        tryVerify(function () { return w.opened && w.devModel.count >= 2 && !w.busy.visible }, 15000)
        click(wizardButton(w, "wizardNext"))
        tryCompare(w, "page", 1, 10000)
        tryCompare(w.busy, "visible", false)
        compare(w.kind, "ppm")
        click(wizardButton(w, "wizardNext"))
        compare(w.page, 2)
        tryVerify(function () { return testBus.appDouble(1, "app_to_use") === 4 }, 5000)
        compare(testBus.appDouble(1, "app_ppm_conf.ctrl_type"), 0)

        var box = findChild(w.contentItem, "ppmMap")
        box.reset()
        dialogSpy.clear()
        click(wizardButton(w, "wizardNext"))
        compare(w.page, 2)
        compare(dialogSpy.count, 1)
        compare(dialogSpy.signalArguments[0][0], "Apply Mapping")
        wait(500)
        compare(testBus.appDouble(1, "app_ppm_conf.ctrl_type"), 0)

        // The throttle moved from end to end and left in the centre.
        box.reset()
        box.received(-1, 1.0)
        box.received(1, 2.0)
        box.received(0, 1.5)
        verify(box.valid)
        click(wizardButton(w, "wizardNext"))
        tryCompare(w, "page", 3, 10000)
        tryCompare(w.busy, "visible", false)
        compare(testBus.appDouble(1, "app_ppm_conf.ctrl_type"), 3)

        click(wizardButton(w, "wizardPrevious"))
        compare(w.page, 2)
        tryVerify(function () { return testBus.appDouble(1, "app_ppm_conf.ctrl_type") === 0 }, 5000)
        w.close()
        tryCompare(w, "opened", false)
    }
}
