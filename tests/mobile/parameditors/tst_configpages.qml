import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Window 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.paramtracker 1.0

import "qrc:/mobile"
import "qrc:/mobile/ParamLogic.js" as ParamLogic

// The configuration pages against the real session connected to the simulator on loopback.
Item {
    id: root
    width: 1000
    height: 700

    Component { id: mcPageComp; ConfigPageMotor { anchors.fill: parent } }
    Component { id: appPageComp; ConfigPageApp { anchors.fill: parent } }
    MultiSettings { id: multi }

    SignalSpy { id: mcUpdated; signalName: "updated" }
    SignalSpy { id: statusSpy; signalName: "statusMessage" }
    SignalSpy { id: dialogSpy; signalName: "messageDialog" }

    TestCase {
        id: tc
        name: "ConfigPages"
        when: windowShown

        property var page: null
        property var mc: null

        function initTestCase() {
            verify(sim.start())
            ZelkIf.connectTcp("127.0.0.1", sim.port())
            tryVerify(function () { return ZelkIf.isPortConnected() && ZelkIf.getFwSupportsConfiguration() }, 15000)
            mc = ZelkIf.mcConfig()
            mcUpdated.target = mc
            statusSpy.target = ZelkIf
            dialogSpy.target = ZelkIf
            page = mcPageComp.createObject(root)
            readFromDevice()
        }

        function cleanupTestCase() {
            page.destroy()
            ZelkIf.disconnectPort()
        }

        function cleanup() {
            page.searchField.text = ""
            page.view = "editors"
            page.tracker.revertAll()
        }

        function readFromDevice() {
            mcUpdated.clear()
            mouseClick(findChild(page, "readButton"))
            mcUpdated.wait(5000)
        }

        function typeInto(box, text) {
            box.contentItem.forceActiveFocus()
            box.contentItem.selectAll()
            for (var i = 0; i < text.length; i++)
                keyClick(text[i])
            keyClick(Qt.Key_Return)
        }

        function editorFor(name) {
            var hits = ParamLogic.searchParams(mc, name).filter(function (h) { return h.name === name })
            verify(hits.length > 0, name)
            var ed = page.jumpTo(hits[0])
            verify(ed !== null, name)
            // Scrolled into view once the layout has placed it, so that clicks land on it.
            waitForRendering(page)
            tryVerify(function () {
                var p = ed.mapToItem(page.editorFlick, 0, 0)
                return p.y >= 0 && p.y + ed.height <= page.editorFlick.height
            })
            // On screen, the editor makes its input.
            tryVerify(function () { return ed.inputMade })
            return ed
        }

        function test_groupsFromDefinitions() {
            compare(page.groupNames.length, mc.getParamGroups().length)
            verify(page.items.length > 0)
            // Separators of the groupings become captions, not editors.
            for (var i = 0; i < page.items.length; i++)
                compare(page.items[i].objectName === "paramEditSeparator", page.itemNames[i].indexOf("::sep::") === 0)
        }

        function test_searchFindsAndJumps_data() {
            return [
                { tag: "long name", text: "motor current max", name: "l_current_max" },
                { tag: "name", text: "l_in_current_min", name: "l_in_current_min" },
                { tag: "description", text: mc.getDescription("foc_motor_r").split(" ").slice(0, 3).join(" "), name: "foc_motor_r" },
            ]
        }

        function test_searchFindsAndJumps(data) {
            page.searchField.text = data.text
            compare(page.view, "search")
            var hits = page.searchResults.model
            var found = null
            for (var i = 0; i < hits.length; i++) {
                if (hits[i].name === data.name)
                    found = hits[i]
            }
            verify(found !== null, JSON.stringify(hits))
            page.searchField.text = ""
            var ed = page.jumpTo(found)
            verify(ed !== null)
            compare(ed.paramName, data.name)
            compare(page.subgroup.toLowerCase(), found.subgroup.toLowerCase())
            verify(ed.highlighted)
        }

        function test_editWriteAndTheSimulatorHoldsIt() {
            var ed = editorFor("l_current_max")
            var before = sim.mcDouble("l_current_max")
            var target = before === 55.5 ? 56.5 : 55.5
            typeInto(ed.valueBox, String(target))
            compare(mc.getParamDouble("l_current_max"), target)
            // Marked as not written, and nothing went to the device yet.
            verify(ed.changedMark)
            verify(page.tracker.changedNames.indexOf("l_current_max") >= 0)
            compare(sim.mcDouble("l_current_max"), before)
            mcUpdated.clear()
            mouseClick(findChild(page, "writeButton"))
            tryVerify(function () { return sim.mcDouble("l_current_max") === target }, 5000)
            // The marker goes with the device's acknowledgement, which follows the write.
            tryVerify(function () { return !ed.changedMark }, 5000)
            compare(page.changedCount, 0)
        }

        function test_changeOnDeviceShowsAfterRead() {
            var ed = editorFor("l_current_min")
            var v = sim.mcDouble("l_current_min") === -33 ? -34 : -33
            sim.setMcDouble("l_current_min", v)
            verify(ed.valueBox.realValue !== v)
            readFromDevice()
            compare(ed.valueBox.realValue, v)
            verify(!ed.changedMark)
        }

        function test_changedViewListsAndReverts() {
            var a = editorFor("l_watt_max")
            var deviceA = mc.getParamDouble("l_watt_max")
            typeInto(a.valueBox, String(deviceA - 100))
            var b = editorFor("l_max_erpm")
            var deviceB = mc.getParamDouble("l_max_erpm")
            typeInto(b.valueBox, String(deviceB - 100))
            compare(page.changedCount, 2)
            mouseClick(findChild(page, "changedButton"))
            compare(page.view, "changed")
            compare(page.changedList.count, 2)
            page.tracker.revert("l_watt_max")
            compare(mc.getParamDouble("l_watt_max"), deviceA)
            compare(page.changedCount, 1)
            mouseClick(findChild(page, "revertAllButton"))
            compare(mc.getParamDouble("l_max_erpm"), deviceB)
            compare(page.changedCount, 0)
        }

        function test_defaultMarker() {
            verify(page.tracker.hasDefaults)
            var ed = editorFor("l_current_max")
            var def = page.tracker.defaultValue("l_current_max")
            mc.updateParamDouble("l_current_max", def)
            verify(!ed.notDefaultMark)
            mc.updateParamDouble("l_current_max", def + 1)
            verify(ed.notDefaultMark)
        }

        function test_currentReadsBackOneParameter() {
            var ed = editorFor("l_current_max")
            var dev = sim.mcDouble("l_current_max")
            mc.updateParamDouble("l_current_max", dev + 3)
            mc.updateParamDouble("l_watt_max", mc.getParamDouble("l_watt_max") + 3)
            mcUpdated.clear()
            mouseClick(findChild(ed, "currentButton"))
            mcUpdated.wait(5000)
            compare(mc.getUpdateOnly(), "")
            compare(ed.valueBox.realValue, dev)
            // The other edit stays, and stays marked.
            compare(page.tracker.changedNames.join(), "l_watt_max")
        }

        function test_keyboardTabMovesToTheNextEditor() {
            page.jumpTo({ "name": "l_current_max", "group": "General", "subgroup": "Current" })
            var first = page.editorOf(page.itemNames[0]) || page.items[0]
            var second = null
            for (var i = 1; i < page.items.length && !second; i++) {
                if (page.items[i].objectName === "paramEditDouble")
                    second = page.items[i]
            }
            first.makeInput(false)
            first.valueBox.contentItem.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            var f = root.Window.window.activeFocusItem
            var inside = false
            for (var p = f; p; p = p.parent)
                inside = inside || p === second
            verify(inside)
        }

        function test_truncatedParametersDialog() {
            dialogSpy.clear()
            ZelkIf.commands().mcConfigCheckResult(["l_current_max", "l_watt_max"])
            compare(dialogSpy.count, 1)
            compare(dialogSpy.signalArguments[0][0], "Parameters truncated")
            compare(dialogSpy.signalArguments[0][1],
                    "The following parameters were truncated because they were beyond the hardware limits:\n"
                    + mc.getLongName("l_current_max") + "\n" + mc.getLongName("l_watt_max") + "\n")
            dialogSpy.clear()
            ZelkIf.commands().mcConfigCheckResult([])
            compare(dialogSpy.count, 0)
        }

        function test_saveAndLoadXml_data() {
            return [
                { tag: "motor keeps the name", comp: mcPageComp, file: "settings", written: "settings",
                  saved: "Mcconf Saved", loaded: "Mcconf Loaded" },
                { tag: "app adds .xml", comp: appPageComp, file: "settings", written: "settings.xml",
                  saved: "Appconf Saved", loaded: "Appconf Loaded" },
                { tag: "app keeps .XML", comp: appPageComp, file: "b.XML", written: "b.XML",
                  saved: "Appconf Saved", loaded: "Appconf Loaded" },
            ]
        }

        function test_saveAndLoadXml(data) {
            var p = data.comp === mcPageComp ? page : data.comp.createObject(root)
            var path = testDefs.tempPath(data.tag.replace(/[^a-z]/gi, "") + "-" + data.file)
            var written = testDefs.tempPath(data.tag.replace(/[^a-z]/gi, "") + "-" + data.written)
            statusSpy.clear()
            verify(p.saveXmlTo("file://" + path))
            verify(testDefs.fileExists(written))
            compare(statusSpy.signalArguments[0][0], data.saved)
            statusSpy.clear()
            verify(p.loadXmlFrom("file://" + written))
            // The session announces the loaded values too; the page's message comes last.
            compare(statusSpy.signalArguments[statusSpy.count - 1][0], data.loaded)
            statusSpy.clear()
            verify(!p.loadXmlFrom(testDefs.tempPath("missing.xml")))
            compare(statusSpy.signalArguments[0][1], false)
            if (p !== page)
                p.destroy()
        }

        function test_menuEntries_data() {
            return [
                { tag: "motor", comp: mcPageComp, entries: [
                    ["Read Default Settings", true], ["Detect BLDC Parameters...", true], ["Detect FOC Parameters...", true],
                    ["Detect FOC Hall Sensors...", true], ["Detect FOC Encoder...", true], ["Measure FOC Offsets", true],
                    ["Setup Motor Directions...", true], ["Save XML", true], ["Load XML", true]] },
                { tag: "app", comp: appPageComp, entries: [
                    ["Read Default Settings", true], ["PPM Mapping...", true], ["ADC Mapping...", true],
                    ["Pair NRF...", true], ["Save XML", true], ["Load XML", true]] },
            ]
        }

        function test_menuEntries(data) {
            var p = data.comp.createObject(root)
            var got = []
            for (var i = 0; i < p.menu.count; i++) {
                var it = p.menu.itemAt(i)
                var enabled = it.entryEnabled !== undefined ? it.entryEnabled : it.enabled
                got.push([it.text, enabled])
                // What is not there yet says why.
                if (!enabled)
                    verify(it.reason.length > 0)
            }
            compare(got, data.entries)
            p.destroy()
        }

        function test_multiSettingsWritesTabToEveryController() {
            multi.openDialog()
            tryCompare(multi.progress, "visible", false, 10000)
            verify(multi.dialog.opened)
            verify(multi.devices.length > 0)
            compare(multi.generalList.getParamNames(),
                    ["foc_sensor_mode", "l_duty_start", "m_motor_temp_sens_type", "m_ntc_motor_beta"])
            compare(multi.limitsList.allNames.filter(function (n) { return n.indexOf("::sep::") === 0 }),
                    ["::sep::Current", "::sep::ERPM", "::sep::Voltage", "::sep::Temperature", "::sep::Wattage"])
            var id = multi.devices[0]
            var v = sim.mcDoubleOn(id, "l_duty_start") === 0.9 ? 0.8 : 0.9
            mc.updateParamDouble("l_duty_start", v)
            mouseClick(findChild(multi.dialog.contentItem, "writeToAll0"))
            // Asked first, with what goes where.
            tryCompare(multi.confirm, "opened", true)
            var count = multi.devices.length + 1
            verify(multi.confirm.text.indexOf("4 parameters of \"General\" to " + count + " ZELKs") >= 0, multi.confirm.text)
            dialogSpy.clear()
            mouseClick(multi.confirm.standardButton(Dialog.Yes))
            tryVerify(function () { return !multi.progress.visible && multi.dialog.enabled }, 20000)
            verify(multi.lastWriteOk)
            fuzzyCompare(sim.mcDoubleOn(id, "l_duty_start"), v, 1e-4)
            // Afterwards, which devices took it.
            compare(dialogSpy.count, 1)
            compare(dialogSpy.signalArguments[0][0], "Multi Settings")
            verify(dialogSpy.signalArguments[0][1].indexOf("ZELK on CAN " + id + ": written") >= 0, dialogSpy.signalArguments[0][1])
            multi.dialog.close()
            page.tracker.snapshot()
        }

        function test_multiSettingsKpKi() {
            mc.updateParamDouble("foc_motor_l", 0.0001)
            mc.updateParamDouble("foc_motor_r", 0.05)
            multi.tsBox.realValue = 100
            multi.calculateKpKi()
            fuzzyCompare(mc.getParamDouble("foc_current_kp"), 1.0, 1e-9)
            fuzzyCompare(mc.getParamDouble("foc_current_ki"), 500.0, 1e-6)
        }
    }
}
