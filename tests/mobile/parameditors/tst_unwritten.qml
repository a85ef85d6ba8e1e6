import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

import "qrc:/mobile"
import "qrc:/mobile/ParamLogic.js" as ParamLogic

// Edits not written to the device: the "Changed" markers go only with the device's acknowledgement, and
// nothing replaces them without a question. On a bus of the test's making, with its request log.
Item {
    id: root
    width: 1000
    height: 700

    Component { id: mcPageComp; ConfigPageMotor { anchors.fill: parent } }

    SignalSpy { id: dialogSpy; signalName: "messageDialog" }

    TestCase {
        id: tc
        name: "UnwrittenEdits"
        when: windowShown

        property var page: null

        function connectBus(refuseWrites) {
            var dev = { "type": "motor", "can_id": 1, "firmware": { "version": "6.06" } }
            if (refuseWrites)
                dev.faults = { "refuse_mcconf_writes": true }
            ZelkIf.setReconnectLastCan(false)
            verify(testBus.start(JSON.stringify({ "devices": [dev] })))
            verify(testBus.connectSession(ZelkIf))
            tryVerify(function () { return ZelkIf.isPortConnected() && ZelkIf.getFwSupportsConfiguration() }, 15000)
            dialogSpy.target = ZelkIf
            page = mcPageComp.createObject(root)
            // A first read, with nothing to lose yet.
            mouseClick(findChild(page, "readButton"))
            tryVerify(function () { return readsSent() === 1 }, 5000)
            tryVerify(function () { return ZelkIf.mcConfig().getParamDouble("l_current_max") === testBus.mcDouble(1, "l_current_max") }, 5000)
            page.tracker.snapshot()
        }

        function cleanup() {
            if (page) {
                if (page.lossConfirm)
                    page.lossConfirm.close()
                page.tracker.revertAll()
                page.destroy()
                page = null
            }
            if (ZelkIf.isPortConnected())
                ZelkIf.disconnectPort()
            dialogSpy.clear()
        }

        // The texts of the dialogs about a write.
        function writeDialogs() {
            var out = []
            for (var i = 0; i < dialogSpy.count; i++) {
                if (dialogSpy.signalArguments[i][0] === "Write Configuration")
                    out.push(dialogSpy.signalArguments[i][1])
            }
            return out
        }

        function readsSent() {
            return testBus.requests().filter(function (r) { return r.name === "COMM_GET_MCCONF" }).length
        }

        // Types a value into the editor of a parameter, as a user would.
        function edit(name, value) {
            var hits = ParamLogic.searchParams(ZelkIf.mcConfig(), name).filter(function (h) { return h.name === name })
            var ed = page.jumpTo(hits[0])
            waitForRendering(page)
            tryVerify(function () { return ed.inputMade })
            tryVerify(function () {
                var p = ed.mapToItem(page.editorFlick, 0, 0)
                return p.y >= 0 && p.y + ed.height <= page.editorFlick.height
            })
            var box = ed.valueBox
            box.contentItem.forceActiveFocus()
            box.contentItem.selectAll()
            var text = String(value)
            for (var i = 0; i < text.length; i++)
                keyClick(text[i])
            keyClick(Qt.Key_Return)
            compare(ZelkIf.mcConfig().getParamDouble(name), value)
            return ed
        }

        function test_markersGoOnlyWithTheAcknowledgement_data() {
            return [
                { tag: "acknowledged", refuse: false },
                { tag: "never acknowledged", refuse: true }
            ]
        }

        function test_markersGoOnlyWithTheAcknowledgement(row) {
            connectBus(row.refuse)
            var before = testBus.mcDouble(1, "l_watt_max")
            var target = before - 1000
            var ed = edit("l_watt_max", target)
            compare(page.changedCount, 1)
            testBus.clearRequests()
            mouseClick(findChild(page, "writeButton"))
            // Sent, not yet confirmed: still marked.
            compare(page.changedCount, 1)
            verify(ed.changedMark)
            // Sent, not yet confirmed: still marked.
            tryVerify(function () {
                return testBus.requests().some(function (r) { return r.name === "COMM_SET_MCCONF" })
            }, 5000)
            if (!row.refuse) {
                tryCompare(page, "changedCount", 0, 5000)
                compare(testBus.mcDouble(1, "l_watt_max"), target)
                compare(writeDialogs().length, 0)
            } else {
                tryVerify(function () { return writeDialogs().length === 1 }, page.writeAckTimeoutMs + 3000)
                verify(writeDialogs()[0].indexOf("did not confirm") >= 0)
                verify(writeDialogs()[0].indexOf("Check") >= 0)
                // The edit is still held and marked, and nothing was called a truncation.
                compare(ZelkIf.mcConfig().getParamDouble("l_watt_max"), target)
                compare(page.changedCount, 1)
                verify(ed.changedMark)
                for (var i = 0; i < dialogSpy.count; i++)
                    verify(dialogSpy.signalArguments[i][0] !== "Parameters truncated")
                compare(testBus.mcDouble(1, "l_watt_max"), before)
            }
        }

        // "Read" with three edits asks, naming how many; Cancel keeps them and reads nothing, Yes reads.
        function test_readAsksBeforeDroppingEdits() {
            connectBus(false)
            edit("l_current_max", testBus.mcDouble(1, "l_current_max") - 1)
            edit("l_current_min", testBus.mcDouble(1, "l_current_min") + 1)
            edit("l_watt_max", testBus.mcDouble(1, "l_watt_max") - 100)
            compare(page.changedCount, 3)
            testBus.clearRequests()
            mouseClick(findChild(page, "readButton"))
            tryCompare(page.lossConfirm, "opened", true)
            verify(page.lossConfirm.text.indexOf("3 changes not written to the ZELK will be lost.") === 0, page.lossConfirm.text)
            mouseClick(page.lossConfirm.standardButton(Dialog.Cancel))
            tryCompare(page.lossConfirm, "visible", false)
            wait(300)
            compare(readsSent(), 0)
            compare(page.changedCount, 3)

            mouseClick(findChild(page, "readButton"))
            tryCompare(page.lossConfirm, "opened", true)
            mouseClick(page.lossConfirm.standardButton(Dialog.Yes))
            tryVerify(function () { return readsSent() === 1 }, 5000)
            tryCompare(page, "changedCount", 0, 5000)
        }
    }
}
