import QtQuick 2.12
import QtTest 1.12

import "qrc:/mobile/RtLogic.js" as RtLogic

// The gauge ranges and the values the realtime pages derive, including what a device may send by mistake.
TestCase {
    name: "RtLogic"

    function test_currentRange_data() {
        return [
            { tag: "first maximum", range: 0, max: 62, expected: 65 },
            { tag: "within 70 % keeps", range: 60, max: 45, expected: 60 },
            { tag: "below 70 % shrinks", range: 60, max: 41, expected: 45 },
            { tag: "above grows", range: 60, max: 60.5, expected: 65 },
            { tag: "NaN keeps", range: 60, max: NaN, expected: 60 },
            { tag: "infinity keeps", range: 60, max: Infinity, expected: 60 },
            { tag: "negative keeps", range: 60, max: -80, expected: 60 },
            { tag: "zero keeps", range: 60, max: 0, expected: 60 },
            { tag: "absurd is capped", range: 60, max: 1e12, expected: RtLogic.kMaxCurrentRange }
        ]
    }

    function test_currentRange(row) {
        compare(RtLogic.currentRange(row.range, row.max), row.expected)
    }

    function test_currentLabelStep_data() {
        return [
            { tag: "60 A", range: 60, step: 15 },
            { tag: "100 A", range: 100, step: 25 },
            { tag: "5 A", range: 5, step: 5 }
        ]
    }

    function test_currentLabelStep(row) {
        compare(RtLogic.currentLabelStep(row.range), row.step)
    }

    // 48 V over a flux linkage of 0.01 Wb: 48 * 60 / (sqrt(3) * 2 pi * 0.01) = 26463 ERPM.
    function test_erpmRange_data() {
        return [
            { tag: "first", range: 0, vIn: 48, flux: 0.01, expected: 30000 },
            { tag: "within 60 % keeps", range: 40000, vIn: 48, flux: 0.01, expected: 40000 },
            { tag: "below 60 % shrinks", range: 50000, vIn: 48, flux: 0.01, expected: 30000 },
            { tag: "above grows", range: 25000, vIn: 48, flux: 0.01, expected: 30000 },
            { tag: "no flux linkage keeps", range: 50000, vIn: 48, flux: 0, expected: 50000 },
            { tag: "NaN voltage keeps", range: 50000, vIn: NaN, flux: 0.01, expected: 50000 },
            { tag: "infinite voltage keeps", range: 50000, vIn: Infinity, flux: 0.01, expected: 50000 },
            { tag: "absurd is capped", range: 50000, vIn: 1e9, flux: 0.01, expected: RtLogic.kMaxErpmRange }
        ]
    }

    function test_erpmRange(row) {
        compare(RtLogic.erpmRange(row.range, row.vIn, row.flux), row.expected)
    }

    function test_powerRange_data() {
        return [
            // min(48 * min(30, 60), 5000) = 1440 -> 2000
            { tag: "battery current limits", range: 0, vIn: 48, inMax: 30, max: 60, watt: 5000, expected: 2000 },
            // min(48 * 60, 2000) = 2000
            { tag: "watt limit", range: 0, vIn: 48, inMax: 99, max: 60, watt: 2000, expected: 2000 },
            { tag: "within 60 % keeps", range: 2000, vIn: 48, inMax: 30, max: 60, watt: 5000, expected: 2000 },
            { tag: "below 60 % shrinks", range: 5000, vIn: 48, inMax: 30, max: 60, watt: 5000, expected: 2000 },
            { tag: "NaN keeps", range: 5000, vIn: NaN, inMax: 30, max: 60, watt: 5000, expected: 5000 }
        ]
    }

    function test_powerRange(row) {
        compare(RtLogic.powerRange(row.range, row.vIn, row.inMax, row.max, row.watt), row.expected)
    }

    function test_text_data() {
        return [
            { tag: "range infinite at 999", v: 999, text: "\u221E" },
            { tag: "range below 999", v: 998.94, text: "998.9" },
            { tag: "infinity", v: Infinity, text: "\u221E" },
            { tag: "NaN", v: NaN, text: "\u2014" }
        ]
    }

    function test_text(row) {
        compare(RtLogic.infOr(row.v, 1), row.text)
    }

    function test_efficiencyFilteredAndLimited() {
        compare(RtLogic.filterEfficiency(0, 100), 5)
        compare(RtLogic.filterEfficiency(60, 1000), 60)
        compare(RtLogic.filterEfficiency(-60, -1000), -60)
        compare(RtLogic.filterEfficiency(12, NaN), 12)
        // No distance yet: no consumption rather than a division by zero.
        compare(RtLogic.consumption(5, 1, 0, false), 0)
        compare(RtLogic.consumption(5, 1, 2000, false), 2)
    }

    function test_hhmmss() {
        compare(RtLogic.hhmmss(3723000), "01:02:03")
        compare(RtLogic.hhmmss(NaN), "00:00:00")
    }
}
