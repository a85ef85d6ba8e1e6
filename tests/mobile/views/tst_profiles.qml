import QtQuick 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

import "qrc:/mobile/ProfileLogic.js" as ProfileLogic

TestCase {
    id: tc
    name: "Profiles"
    when: windowShown
    visible: true
    width: 400
    height: 800

    property bool imperialBefore: false

    function profile(name, maxMps, minMps, wattMax, wattMin) {
        var p = ZelkIf.createMcconfTemp()
        p.name = name
        p.current_max_scale = 0.8
        p.current_min_scale = 0.5
        p.erpm_or_speed_max = maxMps
        p.erpm_or_speed_min = minMps
        p.watt_max = wattMax
        p.watt_min = wattMin
        return p
    }

    function makePage() {
        var c = Qt.createComponent("qrc:/mobile/Profiles.qml")
        compare(c.status, Component.Ready, c.errorString())
        var page = createTemporaryObject(c, tc, { "width": 400, "height": 800 })
        verify(page !== null)
        return page
    }

    function initTestCase() { imperialBefore = ZelkIf.useImperialUnits() }

    function init() {
        ZelkIf.clearProfiles()
        ZelkIf.setUseImperialUnits(false)
    }

    function cleanupTestCase() {
        ZelkIf.clearProfiles()
        ZelkIf.setUseImperialUnits(imperialBefore)
    }

    function test_powerLines_data() {
        return [
            { tag: "no limit", max: 1500000, min: -1500000, lines: 4 },
            { tag: "only the output limited", max: 800, min: -1500000, lines: 6 },
            { tag: "only regeneration limited", max: 1500000, min: -300, lines: 6 },
            { tag: "at the threshold is no limit", max: 1400000, min: -1400000, lines: 4 }
        ]
    }

    function test_powerLines(row) {
        var text = ProfileLogic.summary(profile("p", 10, -5, row.max, row.min), false)
        var lines = text.split("\n")
        compare(lines.length, row.lines)
        compare(lines[0], "Speed Forward   : 36.0 km/h")
        compare(lines[1], "Speed Reverse   : 18.0 km/h")
        compare(lines[2], "Current Accel   : 80 %")
        if (row.lines > 4)
            compare(lines[4], "Max Power Out   : " + row.max.toFixed(1) + " W")
    }

    function test_unlimitedProfileOpensWithPowerOffAndStaysUnlimited() {
        ZelkIf.addProfile(profile("Eco", 5, -2, 1500000, -1500000))
        var page = makePage()
        compare(page.cards.count, 1)
        var ed = page.editor
        ed.openEdit(0)
        verify(!ed.powerBox.checked)
        compare(ed.outOfRange, [])
        ed.accept()
        var p = ZelkIf.getProfile(0)
        compare(p.watt_max, 1500000)
        compare(p.watt_min, -1500000)
        fuzzyCompare(p.erpm_or_speed_max, 5, 1e-6)
        ed.close()
    }

    function test_powerSwitchedOnStartsAtDefault() {
        ZelkIf.addProfile(profile("Eco", 5, -2, 1500000, -1500000))
        var page = makePage()
        var ed = page.editor
        ed.openEdit(0)
        tryCompare(ed, "opened", true)
        mouseClick(ed.powerBox)
        verify(ed.powerBox.checked)
        compare(ed.powerMaxBox.value, 5000)
        compare(ed.powerMinBox.value, -5000)
        ed.accept()
        compare(ZelkIf.getProfile(0).watt_max, 5000)
        compare(ZelkIf.getProfile(0).watt_min, -5000)
    }

    function test_imperialEntryShowsSameSpeedInMetric() {
        ZelkIf.setUseImperialUnits(true)
        var page = makePage()
        var ed = page.editor
        ed.openNew()
        ed.nameField.text = "Trail"
        ed.forwardBox.setValue(20)
        ed.reverseBox.setValue(5)
        ed.accept()
        compare(page.cards.count, 1)
        var p = ZelkIf.getProfile(0)
        // Stored in m/s whatever the units shown.
        fuzzyCompare(p.erpm_or_speed_max, 20 / ProfileLogic.kMphPerKmh / 3.6, 1e-6)
        compare(p.name, "Trail")
        verify(page.cards.itemAt(0).summary.indexOf("20.0 mph") > 0)
        ZelkIf.setUseImperialUnits(false)
        tryVerify(function () { return page.cards.itemAt(0).summary.indexOf("32.2 km/h") > 0 })
        verify(page.cards.itemAt(0).summary.indexOf("Speed Reverse   : 8.0 km/h") >= 0)
    }

    function test_outOfRangeIsMarkedAndCancelKeepsIt() {
        // 200 m/s is 720 km/h, beyond the box; 150 % beyond the current box.
        var p = profile("Wild", 200, -1, 1500000, -1500000)
        p.current_max_scale = 1.5
        ZelkIf.addProfile(p)
        var page = makePage()
        var ed = page.editor
        ed.openEdit(0)
        compare(ed.forwardBox.value, ProfileLogic.kSpeedBoxMax)
        verify(ed.forwardBox.marked)
        compare(ed.accelBox.value, 100)
        compare(ed.outOfRange.sort(), ["accel", "forward"])
        ed.reject()
        var kept = ZelkIf.getProfile(0)
        compare(kept.erpm_or_speed_max, 200)
        compare(kept.current_max_scale, 1.5)
        verify(page.cards.itemAt(0).summary.indexOf("720.0 km/h") > 0)
    }

    function test_cardsFollowTheList() {
        ZelkIf.addProfile(profile("A", 5, -5, 1500000, -1500000))
        ZelkIf.addProfile(profile("B", 6, -6, 1500000, -1500000))
        var page = makePage()
        compare(page.cards.count, 2)
        compare(page.cards.itemAt(0).name, "A")
        page.cards.itemAt(0).moveDown()
        compare(page.cards.itemAt(0).name, "B")
        page.cards.itemAt(1).remove()
        tryCompare(page.confirmDialog, "opened", true)
        compare(page.confirmDialog.title, "Remove profile")
        page.confirmDialog.accept()
        compare(page.cards.count, 1)
        compare(ZelkIf.getProfile(0).name, "B")
        page.removeAll()
        page.confirmDialog.reject()
        compare(page.cards.count, 1)
        page.removeAll()
        page.confirmDialog.accept()
        compare(page.cards.count, 0)
    }

    function test_inUseFollowsTheConfiguration() {
        var page = makePage()
        page.editor.openNew()
        page.editor.accept()
        compare(page.cards.count, 1)
        // Read from the configuration, the profile is what the configuration holds.
        verify(page.inUse[0])
        verify(page.cards.itemAt(0).inUse)
        compare(page.cards.itemAt(0).border.width, 3)
        var mc = ZelkIf.mcConfig()
        var before = mc.getParamDouble("l_current_max_scale")
        mc.updateParamDouble("l_current_max_scale", before * 0.5, null)
        verify(!page.cards.itemAt(0).inUse)
        compare(page.cards.itemAt(0).border.width, 2)
        mc.updateParamDouble("l_current_max_scale", before, null)
        verify(page.cards.itemAt(0).inUse)
    }
}
