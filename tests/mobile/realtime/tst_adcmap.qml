import QtQuick 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

// The ADC mapping box: when a mapping counts as learnt, what "Apply and Write" stores (the brake channel
// only when it was moved too), and that it learns from the demo device only while shown.
TestCase {
    id: tc
    name: "AdcMap"
    when: windowShown
    visible: true
    width: 480
    height: 800

    property var box: null
    readonly property var names: ["app_adc_conf.voltage_start", "app_adc_conf.voltage_end",
        "app_adc_conf.voltage_center", "app_adc_conf.voltage2_start", "app_adc_conf.voltage2_end"]

    SignalSpy {
        id: dialogSpy
        target: ZelkIf
        signalName: "messageDialog"
    }

    SignalSpy {
        id: appSpy
        target: ZelkIf.appConfig()
        signalName: "updated"
    }

    function app() { return ZelkIf.appConfig() }

    function values() {
        var out = []
        for (var i = 0; i < names.length; i++)
            out.push(app().getParamDouble(names[i]))
        return out
    }

    function init() {
        var c = Qt.createComponent("qrc:/mobile/AdcMap.qml")
        compare(c.status, Component.Ready, c.errorString())
        // Hidden: it neither polls nor listens, so only the readings a test gives count.
        box = createTemporaryObject(c, tc, { "visible": false, "width": 400 })
        verify(box !== null)
        for (var i = 0; i < names.length; i++)
            app().updateParamDouble(names[i], 0.25 + 0.01 * i, null)
        dialogSpy.clear()
    }

    // Readings of the throttle (ADC1) and the brake (ADC2) in volts; NaN is a reply that is no number.
    function test_applyMapping_data() {
        return [
            { tag: "throttle learnt, brake still", adc1: [1.6, 0.9, 3.1, 1.9], adc2: [0.8, 0.8, 0.8, 0.8],
              written: [0.9, 3.1, 1.9, 0.28, 0.29] },
            { tag: "both learnt", adc1: [0.9, 3.1, 2.0], adc2: [0.5, 2.5, 1.0],
              written: [0.9, 3.1, 2.0, 0.5, 2.5] },
            { tag: "centre outside the middle half is the midpoint", adc1: [1.0, 3.0, 1.2], adc2: [1.0, 1.0, 1.0],
              written: [1.0, 3.0, 2.0, 0.28, 0.29] },
            { tag: "NaN reading skipped", adc1: [1.0, NaN, 3.0, 2.1], adc2: [1.0, NaN, 1.0, 1.0],
              written: [1.0, 3.0, 2.1, 0.28, 0.29] },
            { tag: "throttle moved 0.3 V only", adc1: [1.0, 1.3, 1.15], adc2: [0.5, 2.5, 1.0], written: null },
            { tag: "brake moved, throttle still", adc1: [1.0, 1.0, 1.0], adc2: [0.5, 2.5, 1.0], written: null },
            { tag: "nothing received", adc1: [], adc2: [], written: null }
        ]
    }

    function test_applyMapping(row) {
        var before = values()
        for (var i = 0; i < row.adc1.length; i++)
            box.received(row.adc1[i] / 3.3, row.adc1[i], row.adc2[i] / 3.3, row.adc2[i])
        compare(box.valid, row.written !== null)
        compare(box.applyMapping(), row.written !== null)
        var after = values()
        if (row.written === null) {
            compare(after, before)
            compare(dialogSpy.count, 1)
            compare(dialogSpy.signalArguments[0][0], "Apply Mapping")
            return
        }
        compare(dialogSpy.count, 0)
        for (i = 0; i < after.length; i++)
            fuzzyCompare(after[i], row.written[i], 1e-9, names[i])
    }

    function test_resetForgetsTheMapping() {
        box.received(0, 0.5, 0, 0.5)
        box.received(1, 3.0, 1, 3.0)
        verify(box.valid)
        box.reset()
        verify(!box.valid)
        box.received(0, 1.0, 0, 1.0)
        compare(box.mapping.min, 1.0)
        compare(box.mapping.max, 1.0)
    }

    // Shown and connected, it learns the demo device's sweeping throttle and writes what it learnt to the
    // controller; hidden, it stops asking.
    function test_learnsFromTheDevice() {
        ZelkIf.setReconnectLastCan(false)
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
        box.reset()
        box.visible = true
        verify(box.polling)
        tryVerify(function () { return box.valid }, 20000)
        var m = box.mapping
        verify(m.min >= 0 && m.max <= 3.31 && m.max - m.min > 0.4)
        box.visible = false
        verify(box.applyMapping())
        var start = m.min
        var end = m.max
        appSpy.clear()
        ZelkIf.commands().getAppConf()
        appSpy.wait(5000)
        fuzzyCompare(app().getParamDouble("app_adc_conf.voltage_start"), start, 1e-3)
        fuzzyCompare(app().getParamDouble("app_adc_conf.voltage_end"), end, 1e-3)
        verify(!box.polling)
        ZelkIf.disconnectPort()
    }
}
