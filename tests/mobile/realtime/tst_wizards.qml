import QtQuick 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0
import "../statuslines.js" as StatusLines

// The wizards and detection dialogs in the main window, against the demo device: two motor controllers
// and a BMS on one CAN bus.
TestCase {
    id: tc
    name: "Wizards"
    when: windowShown

    property var win: null

    SignalSpy {
        id: mcSpy
        target: ZelkIf.mcConfig()
        signalName: "updated"
    }

    SignalSpy {
        id: statusSpy
        target: ZelkIf
        signalName: "statusMessage"
    }

    function connectDemo() {
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryCompare(win, "fwReadCorrectly", true, 15000)
        // Values applied by an earlier test and never written: the window asks before reading; read.
        tryVerify(function () { return win.mcConfRx || win.unwrittenDialog.opened }, 15000)
        if (win.unwrittenDialog.opened)
            win.unwrittenDialog.accept()
        tryCompare(win, "mcConfRx", true, 15000)
        tryCompare(win, "appConfRx", true, 15000)
    }

    // Waits for the input wizard's scan to list the second controller next to this one; a failure says
    // what the wizard showed.
    function waitForScan(w) {
        var listed = function () { return w.opened && w.devModel.count >= 2 && !w.busy.visible }
        for (var i = 0; i < 300 && !listed(); i++)
            wait(50)
        verify(listed(), "opened " + w.opened + ", devices listed " + w.devModel.count + ", busy " + w.busy.visible
               + ", forwarding to CAN " + ZelkIf.commands().getSendCan())
    }

    // Reads the motor configuration of the connected controller (-1) or of a CAN device.
    function readMcconf(canId) {
        var c = ZelkIf.commands()
        c.setSendCan(canId >= 0, canId)
        mcSpy.clear()
        c.getMcconf()
        mcSpy.wait(5000)
        var mc = ZelkIf.mcConfig()
        var out = { "openloop": mc.getParamDouble("foc_openloop_rpm"), "sl": mc.getParamDouble("foc_sl_erpm"),
                    "r": mc.getParamDouble("foc_motor_r"), "flux": mc.getParamDouble("foc_motor_flux_linkage"),
                    "wheel": mc.getParamDouble("si_wheel_diameter") }
        c.setSendCan(false, -1)
        return out
    }

    function initTestCase() {
        ZelkIf.setAskQmlLoad(false)
        // A first start, whatever an earlier run left in the settings.
        ZelkIf.setIntroDone(false)
        var comp = Qt.createComponent("qrc:/mobile/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        win = comp.createObject(null, { "width": 400, "height": 800 })
        verify(win !== null)
        waitForRendering(win.contentItem)
        // The pages beneath the connection screen come after the first frame.
        tryVerify(function () { return win.lazyItemsReady })
    }

    function cleanupTestCase() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        win.destroy()
    }

    function cleanup() {
        win.messageDialog.close()
        // A test that failed half-way leaves its wizard open; the next one starts it afresh.
        var input = win.setupTools.setupWizardInput
        if (input.visible) {
            input.close()
            tryCompare(input, "visible", false)
        }
    }

    function test_a_introMustBeAccepted() {
        var intro = win.introWizard
        // A first start: the introduction covers the window.
        verify(!ZelkIf.isIntroDone())
        tryCompare(intro, "opened", true)
        intro.next()
        compare(intro.page, 1)
        // The usage terms need the check box.
        intro.next()
        compare(intro.page, 1)
        intro.acceptBox.checked = true
        intro.next()
        compare(intro.page, 2)
        verify(!intro.acceptBox.checked)
        intro.acceptBox.checked = true
        intro.next()
        intro.next()
        tryCompare(intro, "opened", false)
        verify(ZelkIf.isIntroDone())
        connectDemo()
    }

    function test_focDialogRefusesLinkageBeforeR() {
        var d = win.setupTools.detectFocParam
        d.open()
        d.res = 0
        d.ind = 0
        d.lambda = 0
        verify(!d.detectLambda())
        tryCompare(win.messageDialog, "opened", true)
        win.messageDialog.close()
        // Nothing is applied without all three measurements.
        var before = ZelkIf.mcConfig().getParamDouble("foc_motor_r")
        d.res = 0.05
        d.ind = 20e-6
        verify(!d.apply())
        compare(ZelkIf.mcConfig().getParamDouble("foc_motor_r"), before)
        d.lambda = 0.005
        win.messageDialog.close()
        tryCompare(win.messageDialog, "visible", false)
        verify(d.apply())
        // Applied to the page, not to the controller: the user is told to write.
        tryCompare(win.messageDialog, "opened", true)
        compare(win.messageDialog.title, "Detection Result Applied")
        verify(win.messageDialog.text.indexOf("press Write") >= 0)
        compare(ZelkIf.mcConfig().getParamDouble("foc_motor_r"), 0.05)
        fuzzyCompare(ZelkIf.mcConfig().getParamDouble("foc_observer_gain"), 40e6, 1)
        // The current follows l_current_max.
        ZelkIf.mcConfig().updateParamDouble("l_current_max", 45, null)
        compare(d.currentBox.realValue, 15)
        d.close()
    }

    function test_ppmMappingRefusedWhenTooShort() {
        var w = win.setupTools.setupWizardInput
        var box = w.contentItem ? findChild(w.contentItem, "ppmMap") : null
        verify(box !== null)
        var before = ZelkIf.appConfig().getParamDouble("app_ppm_conf.pulse_start")
        box.reset()
        box.received(0, 1.0)
        box.received(0, 1.3)
        box.received(0, 1.15)
        verify(!box.valid)
        verify(!box.applyMapping())
        tryCompare(win.messageDialog, "opened", true)
        compare(ZelkIf.appConfig().getParamDouble("app_ppm_conf.pulse_start"), before)
    }

    // However the input wizard is left, the addressing it found comes back.
    function test_canAddressingRestored_data() {
        return [
            { tag: "cancel on the first page", way: "cancel" },
            { tag: "closed after choosing a CAN device", way: "chosen" },
            { tag: "device gone mid-wizard", way: "disconnect" }
        ]
    }

    function test_canAddressingRestored(row) {
        if (!ZelkIf.isPortConnected())
            connectDemo()
        var c = ZelkIf.commands()
        c.setSendCan(false, -1)
        var w = win.setupTools.setupWizardInput
        w.open()
        tryCompare(w, "opened", true)
        // The scan lists the second controller next to this one.
        waitForScan(w)
        if (row.way === "cancel") {
            w.close()
        } else {
            w.devList.currentIndex = 1
            c.setSendCan(true, w.devModel.get(1).canId)
            verify(c.getSendCan())
            if (row.way === "disconnect")
                ZelkIf.disconnectPort()
            w.close()
        }
        tryCompare(w, "opened", false)
        verify(!c.getSendCan())
    }

    // The CAN list asks each device for its version through a temporary override of the addressing. A
    // wizard opened meanwhile starts from the addressing the user chose, scans, and gives that back.
    function test_inputWizardOpenedDuringOverride() {
        if (!ZelkIf.isPortConnected())
            connectDemo()
        var c = ZelkIf.commands()
        c.setSendCan(false, -1)
        ZelkIf.canTmpOverride(true, 2)
        var w = win.setupTools.setupWizardInput
        w.open()
        tryCompare(w, "opened", true)
        ZelkIf.canTmpOverrideEnd()
        waitForScan(w)
        compare(w.devModel.get(0).fwd, false)
        w.close()
        tryCompare(w, "opened", false)
        verify(!c.getSendCan())
    }

    // Each input gets the editors of its own settings; the NRF step pairs through the pairing box, and
    // only that box reports the result.
    function test_inputWizardSteps_data() {
        return [
            { tag: "PPM", type: 0, mapping: [], setup: "app_ppm_conf.ctrl_type" },
            { tag: "ADC", type: 2, mapping: ["app_adc_conf.voltage_inverted", "app_adc_conf.voltage2_inverted"],
              setup: "app_adc_conf.ctrl_type" },
            { tag: "NRF", type: 1, mapping: null, setup: "app_chuk_conf.ctrl_type" }
        ]
    }

    function test_inputWizardSteps(row) {
        if (!ZelkIf.isPortConnected())
            connectDemo()
        var w = win.setupTools.setupWizardInput
        w.open()
        waitForScan(w)
        w.devList.currentIndex = 0
        w.next()
        tryCompare(w, "page", 1, 10000)
        w.typeIndex = row.type
        // Each input is shown with its picture.
        var picture = findChild(w.contentItem, "inputImage_" + w.kind)
        verify(picture !== null)
        tryCompare(picture, "status", Image.Ready)
        verify(picture.implicitWidth > 0)
        w.next()
        if (row.mapping !== null) {
            compare(w.page, 2)
            compare(w.mappingList.getParamNames(), row.mapping)
            // The throttle moved from end to end and left in the centre.
            var box = findChild(w.contentItem, w.kind === "adc" ? "adcMap" : "ppmMap")
            box.reset()
            if (w.kind === "adc") {
                box.received(-1, 0.8, -1, 0.8)
                box.received(1, 3.0, 1, 3.0)
                box.received(0, 1.9, 0, 1.9)
            } else {
                box.received(-1, 1.0)
                box.received(1, 2.0)
                box.received(0, 1.5)
            }
            verify(box.valid)
            w.next()
            tryCompare(w, "page", 3, 10000)
            verify(!w.nrfBox.visible)
        } else {
            compare(w.page, 3)
            verify(w.nrfBox.visible)
            tryCompare(w.confirm, "opened", true)
            statusSpy.clear()
            w.confirm.accept()
            verify(w.nrfBox.pairOngoing)
            // The demo controller pairs at once.
            tryVerify(function () { return !w.nrfBox.pairOngoing }, 5000)
            compare(StatusLines.count(statusSpy, "Pairing Sucessful"), 1)
            tryCompare(win.messageDialog, "opened", true)
            win.messageDialog.close()
        }
        compare(w.setupList.allNames[0], "::sep::General")
        compare(w.setupList.getParamNames()[0], row.setup)
        compare(w.setupList.allNames[w.setupList.allNames.length - 3], "::sep::Multiple ZELKs over CAN-bus")
        w.close()
        tryCompare(w, "opened", false)
    }

    function test_motorWizardDetectsBothControllers() {
        if (!ZelkIf.isPortConnected())
            connectDemo()
        var w = win.setupTools.setupWizardFoc
        w.open()
        // Scan, then the offer to restore the defaults: declined.
        tryCompare(w.confirm, "opened", true, 15000)
        compare(w.canDevs, [2])
        w.confirm.reject()
        w.next()
        compare(w.page, 1)
        w.chooseMotor(7) // the hub motor: 300 and 2000 ERPM
        compare(w.openloopBox.realValue, 300)
        w.next()
        tryCompare(w.confirm, "opened", true)
        w.confirm.accept()
        compare(w.page, 2)
        // The demo battery reads about 48.7 V: 12 cells, shown by the page's editor.
        tryCompare(w.busy, "visible", false, 10000)
        compare(ZelkIf.mcConfig().getParamInt("si_battery_cells"), 12)
        compare(w.batteryList.getParamNames(), ["si_battery_type", "si_battery_cells", "si_battery_ah"])
        compare(w.batteryList.items[1].shownValue, 12)
        w.next()
        tryCompare(w.confirm, "opened", true)
        w.confirm.accept()
        compare(w.page, 3)
        // A wheel diameter typed into the Setup page's editor reaches the controller with the detection.
        var wheel = w.setupList.items[0]
        compare(wheel.paramName, "si_wheel_diameter")
        // Its input is made once it shows on screen.
        tryVerify(function () { return wheel.valueBox !== null }, 5000)
        wheel.valueBox.realValue = 0.61 * wheel.editorScale
        wheel.valueBox.realValueModified()
        verify(w.runDetection())
        tryCompare(w.detectDialog, "opened", true)
        w.detectDialog.accept()
        tryCompare(w, "page", 4, 60000)
        verify(w.lastReport.indexOf("Success!") === 0, w.lastReport)
        tryCompare(w.reportDialog, "opened", true)
        w.reportDialog.close()
        compare(w.directionSetup.model.count, 2)
        w.finish()
        tryCompare(w, "opened", false)

        var first = readMcconf(-1)
        var second = readMcconf(2)
        fuzzyCompare(first.wheel, 0.61, 1e-4)
        compare(first.openloop, 300)
        compare(first.sl, 2000)
        compare(second.openloop, first.openloop)
        compare(second.sl, first.sl)
        verify(second.flux > 0)
        compare(second.flux, first.flux)
        verify(!ZelkIf.commands().getSendCan())
    }
}
