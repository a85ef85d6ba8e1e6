import QtQuick 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

import "qrc:/mobile/BmsLogic.js" as BmsLogic
import "qrc:/mobile/StatLogic.js" as StatLogic

TestCase {
    id: tc
    name: "BmsAndStats"
    when: windowShown
    visible: true
    width: 400
    height: 800

    function make(url) {
        var c = Qt.createComponent(url)
        compare(c.status, Component.Ready, c.errorString())
        var o = createTemporaryObject(c, tc, { "width": 400, "height": 800 })
        verify(o !== null)
        return o
    }

    function cleanup() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
    }

    function record(cells, temps, dataVersion) {
        var bal = []
        for (var i = 0; i < cells.length; i++)
            bal.push(i % 3 === 0)
        return { "v_tot": 48.5, "v_charge": 0, "i_in": 2, "i_in_ic": 2, "ah_cnt": 1.5, "wh_cnt": 70, "v_cells": cells,
                 "temps": temps, "is_balancing": bal, "humidity": 40, "temp_hum_sensor": 22, "pressure": 101325,
                 "soc": 0.876, "ah_cnt_chg_total": 3, "ah_cnt_dis_total": 4, "data_version": dataVersion,
                 "status": "CHARGING" }
    }

    function test_cellBar_data() {
        return [
            { tag: "below the scale keeps a sliver", v: 2.5, w: 1.2 },
            { tag: "bottom of the scale", v: 3.0, w: 1.2 },
            { tag: "middle", v: 3.6, w: 50 },
            { tag: "top", v: 4.2, w: 100 },
            { tag: "above the scale is cut", v: 5.0, w: 100 },
            { tag: "not a number", v: NaN, w: 1.2 }
        ]
    }

    function test_cellBar(row) {
        fuzzyCompare(BmsLogic.cellBarWidth(row.v, 100), row.w, 1e-9)
    }

    function test_temperature_data() {
        return [
            { tag: "absent sensor", t: -280.0, text: " N/A", w: 0 },
            { tag: "below absent", t: -300, text: " N/A", w: 0 },
            { tag: "not a number", t: NaN, text: " N/A", w: 0 },
            { tag: "cold is cut at zero", t: -20, text: "-20.00 °C", w: 0 },
            { tag: "room", t: 25, text: "25.00 °C", w: 50 },
            { tag: "hot is cut at full", t: 90, text: "90.00 °C", w: 100 }
        ]
    }

    function test_temperature(row) {
        compare(BmsLogic.tempText(row.t), row.text)
        fuzzyCompare(BmsLogic.tempBarWidth(row.t, 140), row.w * 1.4, 1e-9)
    }

    function test_temperatureLabels() {
        var v1 = [], v0 = []
        for (var i = 0; i < 7; i++) {
            v1.push(BmsLogic.tempLabel(i, 1))
            v0.push(BmsLogic.tempLabel(i, 0))
        }
        compare(v1, ["IC", "Cell Min", "Cell Max", "Mosfet", "Ambient", "T1", "T2"])
        compare(v0, ["T1", "T2", "T3", "T4", "T5", "T6", "T7"])
    }

    function test_pageStaysUsable_data() {
        var many = []
        for (var i = 0; i < 300; i++)
            many.push(3.5 + (i % 10) * 0.05)
        return [
            { tag: "no cells", cells: [], temps: [], first: "Min-Max-Diff : N/A" },
            { tag: "hundreds of cells", cells: many, temps: [20, NaN, -280],
              first: "Min-Max-Diff : 3.500 V, 3.950 V, 0.450 V" },
            { tag: "unreadable cell", cells: [3.9, NaN, 4.0], temps: [NaN],
              first: "Min-Max-Diff : 3.900 V, 4.000 V, 0.100 V" }
        ]
    }

    function test_pageStaysUsable(row) {
        var page = make("qrc:/mobile/BMS.qml")
        compare(page.rows.length, 0)
        verify(!page.mValSet)
        page.showValues(record(row.cells, row.temps, 1))
        verify(page.mValSet)
        compare(page.rows.length, 13)
        compare(page.rows[0], row.first)
        compare(page.rows[9], "SoC          : 87.6 %")
        compare(page.rows[12], "Status       : CHARGING")
        // Many cells make the canvas taller than the page instead of thinner than a line.
        verify(page.cellCanvas.height >= row.cells.length * page.minRowHeight)
        waitForRendering(page)
    }

    function test_pageFilledFromBmsOnTheBus() {
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
        var page = make("qrc:/mobile/BMS.qml")
        // The battery sits behind the controller on the CAN bus.
        ZelkIf.commands().setSendCan(true, 10)
        ZelkIf.commands().bmsGetValues()
        tryVerify(function () { return page.mValSet }, 5000)
        ZelkIf.commands().setSendCan(false, -1)
        compare(page.mVal.v_cells.length, 12)
        compare(page.mVal.data_version, 1)
        verify(page.rows[1].indexOf("V Tot") === 0)
        verify(page.mVal.v_tot > 30)
        compare(page.rows[9], "SoC          : " + (page.mVal.soc * 100).toFixed(1) + " %")
    }

    function test_statsTexts() {
        compare(StatLogic.hms(3725), "01:02:05")
        compare(StatLogic.hms(90000), "25:00:00")
        compare(StatLogic.hms(NaN), "00:00:00")
        var s = StatLogic.sinceStartRows({ "amp_hours": 1.23456, "amp_hours_charged": 0, "watt_hours": 2,
                                           "watt_hours_charged": 0, "tachometer": 12.345, "tachometer_abs": 13 })
        compare(s[0], ["Ah Drawn", "1234.6 mAh"])
        compare(s[4], ["Dist", "12.35 m"])
    }

    function test_tripUnits_data() {
        return [
            { tag: "metric", imperial: false, speed: "36.0 km/h", eff: "20.00 Wh/km" },
            { tag: "imperial", imperial: true, speed: "22.4 mph", eff: "32.19 Wh/mi" }
        ]
    }

    function test_tripUnits(row) {
        var rows = StatLogic.tripRows({ "speed_avg": 10, "speed_max": 10, "count_time": 61 }, 1000, 20, 0.5, 20,
                                      row.imperial)
        compare(rows[0], ["Time", "00:01:01"])
        compare(rows[2][1], row.eff)
        compare(rows[5][1], row.speed)
    }

    function test_statPageStartsWithZeroes() {
        var page = make("qrc:/mobile/StatPage.qml")
        compare(page.sinceStartRows[0], ["Ah Drawn", "0.0 mAh"])
        compare(page.tripRows.length, 15)
        compare(page.tripRows[0], ["Time", "00:00:00"])
    }
}
