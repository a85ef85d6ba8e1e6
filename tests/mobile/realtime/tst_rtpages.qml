import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

import "qrc:/mobile/RtLogic.js" as RtLogic

// The realtime pages in the main window, fed by the demo device and by hand with values no device should
// send.
TestCase {
    id: tc
    name: "RtPages"
    when: windowShown

    property var win: null

    function connectDemo() {
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryCompare(win, "fwReadCorrectly", true, 15000)
        tryCompare(win, "mcConfRx", true, 15000)
    }

    function initTestCase() {
        ZelkIf.setAskQmlLoad(false)
        var comp = Qt.createComponent("qrc:/mobile/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        win = comp.createObject(null, { "width": 400, "height": 800 })
        verify(win !== null)
        waitForRendering(win.contentItem)
        // The pages beneath the connection screen come after the first frame.
        tryVerify(function () { return win.lazyItemsReady })
        connectDemo()
    }

    function cleanupTestCase() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        win.destroy()
    }

    function needleAngle(gauge) {
        return gauge.angleOf(gauge.shownValue)
    }

    function test_valuesMoveWithTheDevice() {
        win.showView("rt0")
        var page = win.rtDataPage
        tryVerify(function () { return page.plotData.count > 3 }, 10000)
        var first = page.faultText
        verify(first.length > 0 && first !== "\u2014")
        // The current range follows the device's motor configuration.
        var max = ZelkIf.mcConfig().getParamDouble("l_current_max")
        compare(page.currentRange, RtLogic.roundUpTo(max, 5))
        var v0 = page.plotData.rowNear(page.plotData.lastTime)
        tryVerify(function () {
            var v = page.plotData.rowNear(page.plotData.lastTime)
            return v[4] !== v0[4] || v[1] !== v0[1]
        }, 10000)
    }

    function test_badValuesStaySane_data() {
        return [
            { tag: "NaN", v: NaN },
            { tag: "infinity", v: Infinity },
            { tag: "minus infinity", v: -Infinity },
            { tag: "absurd", v: 1e300 }
        ]
    }

    function test_badValuesStaySane(row) {
        var page = win.rtDataPage
        var ranges = [page.currentRange, page.erpmRange, page.powerRange]
        var bad = { "v_in": row.v, "current_motor": row.v, "current_in": row.v, "duty_now": row.v, "rpm": row.v,
                    "temp_mos": row.v, "temp_motor": row.v, "amp_hours": row.v, "amp_hours_charged": row.v,
                    "watt_hours": row.v, "watt_hours_charged": row.v, "tachometer_abs": 0, "fault_str": "FAULT_CODE_NONE" }
        page.showValues(bad)
        var gauges = [page.currentGauge, page.dutyGauge, page.erpmGauge, page.powerGauge]
        for (var i = 0; i < gauges.length; i++) {
            var a = needleAngle(gauges[i])
            verify(isFinite(a), gauges[i].objectName)
            verify(a >= gauges[i].minAngle && a <= gauges[i].maxAngle, gauges[i].objectName + " " + a)
            verify(gauges[i].labelCount <= 101)
        }
        // Ranges only follow numbers a device can mean.
        verify(page.currentRange <= RtLogic.kMaxCurrentRange)
        verify(page.erpmRange <= RtLogic.kMaxErpmRange && page.erpmRange > 0)
        verify(page.powerRange <= RtLogic.kMaxPowerRange && page.powerRange > 0)
        if (isNaN(row.v))
            compare([page.currentRange, page.erpmRange, page.powerRange], ranges)
    }

    function test_gaugeWithBrokenRange_data() {
        return [
            { tag: "reversed", min: 10, max: -10, value: 5 },
            { tag: "NaN range", min: NaN, max: 100, value: 5 },
            { tag: "huge range, tiny step", min: -1e9, max: 1e9, value: 5 }
        ]
    }

    function test_gaugeWithBrokenRange(row) {
        var g = win.rtDataPage.dutyGauge
        var saved = [g.minimumValue, g.maximumValue, g.labelStep]
        g.labelStep = 0.001
        g.minimumValue = row.min
        g.maximumValue = row.max
        g.value = row.value
        verify(isFinite(needleAngle(g)))
        verify(g.labelCount >= 1 && g.labelCount <= 101, String(g.labelCount))
        g.minimumValue = saved[0]
        g.maximumValue = saved[1]
        g.labelStep = saved[2]
    }

    function test_setupPageShowsRangeAndTime() {
        win.showView("rt1")
        var page = win.rtSetupPage
        tryVerify(function () { return page.speedGauge.typeText.length > 0 && page.rangeText.length > 0 }, 5000)
        tryVerify(function () { return win.lastRtPlan.requests.length === 2 }, 5000)
        var bad = { "v_in": NaN, "current_in": Infinity, "duty_now": NaN, "speed": Infinity, "battery_level": NaN,
                    "temp_mos": NaN, "temp_motor": NaN, "watt_hours": 10, "watt_hours_charged": 0,
                    "tachometer_abs": 0, "battery_wh": 500, "uptime_ms": NaN, "odometer": 0, "num_zelks": NaN,
                    "fault_str": "FAULT_CODE_NONE" }
        page.showValues(bad)
        verify(isFinite(page.efficiency))
        // No distance travelled: no consumption, unlimited range.
        compare(page.rangeText, "\u221E km")
        verify(isFinite(needleAngle(page.speedGauge)))
    }

    // Units and negative speed switched in the settings dialog while the setup page is shown: the speed
    // gauge follows when the dialog closes, as the statistics do, without a restart.
    function test_setupPageFollowsTheSettings() {
        ZelkIf.setUseImperialUnits(false)
        ZelkIf.setSpeedGaugeUseNegativeValues(false)
        win.showView("rt1")
        var page = win.rtSetupPage
        tryCompare(page.speedGauge, "unitText", "km/h", 5000)
        tryCompare(page.speedGauge, "minimumValue", 0, 5000)
        win.showView("settings")
        var s = win.settingsDialog
        tryCompare(s, "opened", true)
        mouseClick(findChild(s.contentItem, "imperialBox"))
        mouseClick(findChild(s.contentItem, "negSpeedBox"))
        mouseClick(s.standardButton(Dialog.Close))
        tryCompare(s, "visible", false)
        win.showView("rt1")
        tryCompare(page.speedGauge, "unitText", "mph", 3000)
        tryVerify(function () { return page.speedGauge.minimumValue < 0 }, 3000)
        ZelkIf.setUseImperialUnits(false)
        ZelkIf.setSpeedGaugeUseNegativeValues(true)
    }
}
