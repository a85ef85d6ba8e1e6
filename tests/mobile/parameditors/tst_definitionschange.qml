import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

import "qrc:/mobile"
import "qrc:/mobile/ParamLogic.js" as ParamLogic

// New definitions that drop a parameter while its editor is open (a reconnect to other firmware): a
// line in the log, an editor without input that says why, and nothing written. On a bus of the test's
// making, with its request log.
Item {
    id: root
    width: 1000
    height: 700

    Component { id: mcPageComp; ConfigPageMotor { anchors.fill: parent } }

    SignalSpy { id: doubleSpy; signalName: "paramChangedDouble" }

    TestCase {
        id: tc
        name: "DefinitionsChange"
        when: windowShown

        property var page: null

        function cleanup() {
            if (page) {
                page.destroy()
                page = null
            }
            // The definitions of the firmware the bus reports, as the connection left them.
            verify(testDefs.loadFileInto(ZelkIf.mcConfig(), "://res/config/6.06/parameters_mcconf.xml"))
            if (ZelkIf.isPortConnected())
                ZelkIf.disconnectPort()
        }

        function writesSent() {
            return testBus.requests().filter(function (r) { return r.name === "COMM_SET_MCCONF" }).length
        }

        function openEditor(name) {
            var hits = ParamLogic.searchParams(ZelkIf.mcConfig(), name).filter(function (h) { return h.name === name })
            var ed = page.jumpTo(hits[0])
            waitForRendering(page)
            tryVerify(function () { return ed.inputMade })
            tryVerify(function () {
                var p = ed.mapToItem(page.editorFlick, 0, 0)
                return p.y >= 0 && p.y + ed.height <= page.editorFlick.height
            })
            return ed
        }

        function typeInto(box, text) {
            box.contentItem.forceActiveFocus()
            box.contentItem.selectAll()
            for (var i = 0; i < text.length; i++)
                keyClick(text[i])
            keyClick(Qt.Key_Return)
        }

        function test_parameterRemovedWhileEditorOpen() {
            var dev = { "type": "motor", "can_id": 1, "firmware": { "version": "6.06" } }
            ZelkIf.setReconnectLastCan(false)
            verify(testBus.start(JSON.stringify({ "devices": [dev] })))
            verify(testBus.connectSession(ZelkIf))
            tryVerify(function () { return ZelkIf.isPortConnected() && ZelkIf.getFwSupportsConfiguration() }, 15000)
            page = mcPageComp.createObject(root)
            var mc = ZelkIf.mcConfig()
            var ed = openEditor("l_watt_max")
            verify(ed.usable)
            verify(ed.valueBox.enabled)

            ignoreWarning("Parameter l_watt_max is gone with the new definitions; its editor takes no more input")
            verify(testDefs.loadInto(mc, "<l_current_max><type>1</type><minDouble>0</minDouble><maxDouble>500</maxDouble>"
                                         + "<suffix>A</suffix><valDouble>60</valDouble><vTx>9</vTx></l_current_max>"))
            verify(!mc.hasParam("l_watt_max"))
            verify(!ed.usable)
            verify(!ed.valueBox.enabled)
            var note = findChild(ed, "previewLabel")
            verify(note.visible)
            compare(note.text, "No longer in this configuration")
            verify(findChild(ed, "currentButton") === null || !findChild(ed, "currentButton").visible)

            // Typing and the editor's own write change nothing and send nothing.
            testBus.clearRequests()
            doubleSpy.target = mc
            doubleSpy.clear()
            typeInto(ed.valueBox, "123")
            ed.write(77)
            ignoreWarning("Parameter l_watt_max is not in the definitions any more; the edit is dropped")
            verify(!ed.param.write(77, ed))
            wait(200)
            compare(doubleSpy.count, 0)
            compare(writesSent(), 0)
        }
    }
}
