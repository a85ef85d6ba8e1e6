import QtQuick 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

import "qrc:/mobile/WizardLogic.js" as WizardLogic

// The rules of the setup wizards that decide what is written to a controller.
TestCase {
    name: "WizardLogic"

    function test_batteryCells_data() {
        return [
            { tag: "48 V is 12 cells", v: 48, cells: 12 },
            { tag: "25 V", v: 25, cells: 6 },
            { tag: "39 V is outside the 12-cell band", v: 39, cells: 10 },
            { tag: "51 V is outside the 12-cell band", v: 51, cells: 13 },
            { tag: "39.1 V", v: 39.1, cells: 12 },
            { tag: "no reply", v: NaN, cells: 0 },
            { tag: "infinite", v: Infinity, cells: 0 },
            { tag: "negative", v: -3, cells: 0 }
        ]
    }

    function test_batteryCells(row) {
        compare(WizardLogic.batteryCells(row.v), row.cells)
    }

    function test_hfiSensorMode_data() {
        var eskate = WizardLogic.usages[1]
        var generic = WizardLogic.usages[0]
        var medium = WizardLogic.motors[2]
        var small = WizardLogic.motors[1]
        return [
            { tag: "E-Skate, HFI motor, sensorless", modes: 5, mode: 0, usage: eskate, motor: medium, expected: 4 },
            { tag: "Generic usage", modes: 5, mode: 0, usage: generic, motor: medium, expected: -1 },
            { tag: "motor without HFI", modes: 5, mode: 0, usage: eskate, motor: small, expected: -1 },
            { tag: "sensored motor", modes: 5, mode: 1, usage: eskate, motor: medium, expected: -1 },
            { tag: "firmware with four modes", modes: 4, mode: 0, usage: eskate, motor: medium, expected: -1 }
        ]
    }

    function test_hfiSensorMode(row) {
        compare(WizardLogic.hfiSensorMode(row.modes, row.mode, row.usage.hfiStart, row.motor.hfi), row.expected)
    }

    function test_ppmMapping_data() {
        return [
            { tag: "1.0 to 1.3 ms is refused", readings: [1.0, 1.3, 1.15], valid: false, center: 1.15 },
            { tag: "1.0 to 2.0 ms", readings: [1.5, 1.0, 2.0, 1.52], valid: true, center: 1.52 },
            { tag: "centre outside the middle half is the midpoint", readings: [1.0, 2.0, 1.2], valid: true, center: 1.5 },
            { tag: "no readings", readings: [], valid: false, center: 0 },
            { tag: "NaN readings are skipped", readings: [1.0, NaN, 2.0, 1.5], valid: true, center: 1.5 }
        ]
    }

    function test_ppmMapping(row) {
        var m = WizardLogic.newMapping()
        for (var i = 0; i < row.readings.length; i++)
            m = WizardLogic.trackMapping(m, row.readings[i])
        compare(WizardLogic.mappingValid(m), row.valid)
        fuzzyCompare(m.center, row.center, 1e-9)
    }

    function test_focRefusesLinkageBeforeR() {
        verify(WizardLogic.focLinkageBlocker(0).length > 0)
        verify(WizardLogic.focLinkageBlocker(NaN).length > 0)
        compare(WizardLogic.focLinkageBlocker(0.05), "")
        verify(WizardLogic.focApplyBlocker(0.05, 20e-6, 0).length > 0)
        compare(WizardLogic.focApplyBlocker(0.05, 20e-6, 0.005), "")
    }

    function test_focGains() {
        // R 50 mOhm, L 20 uH, lambda 5 mWb, T 1000 us.
        var g = WizardLogic.focGains(0.05, 20e-6, 0.005, 1000)
        fuzzyCompare(g.kp, 0.02, 1e-12)
        fuzzyCompare(g.ki, 50, 1e-9)
        fuzzyCompare(g.gain, 40, 1e-9)
        verify(WizardLogic.rlResultBad(0, 0))
        verify(!WizardLogic.rlResultBad(0.05, 0))
        verify(WizardLogic.linkageResultBad(1e-10))
    }

    function test_canAddressingRestored() {
        var c = ZelkIf.commands()
        c.setSendCan(false, -1)
        var saved = WizardLogic.rememberCan(ZelkIf)
        c.setSendCan(true, 7)
        verify(c.getSendCan())
        WizardLogic.restoreCan(c, saved)
        verify(!c.getSendCan())

        // A request to another device holds a temporary override; what the user chose is remembered.
        c.setSendCan(true, 3)
        ZelkIf.canTmpOverride(false, -1)
        saved = WizardLogic.rememberCan(ZelkIf)
        ZelkIf.canTmpOverrideEnd()
        compare(saved.sendCan, true)
        compare(saved.canId, 3)
        c.setSendCan(false, -1)
    }
}
