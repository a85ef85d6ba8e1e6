import QtQuick 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

import "qrc:/mobile/TerminalLogic.js" as TerminalLogic

TestCase {
    id: tc
    name: "Terminal"
    when: windowShown
    visible: true
    width: 400
    height: 600

    function makeTerminal() {
        var c = Qt.createComponent("qrc:/mobile/Terminal.qml")
        compare(c.status, Component.Ready, c.errorString())
        var t = createTemporaryObject(c, tc, { "width": 400, "height": 600 })
        verify(t !== null)
        return t
    }

    // The commands go to the device connected directly, not to one an earlier test talked to on the bus.
    function initTestCase() { ZelkIf.setReconnectLastCan(false) }

    function cleanup() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
    }

    function test_helpCommands_data() {
        return [
            { tag: "names and indented text",
              text: "Valid commands are:\nhelp\n  Show this help\nhw_status\n  Print the firmware\nuptime\n  How long",
              names: ["help", "hw_status", "uptime"] },
            { tag: "arguments", text: "foc_openloop [current] [erpm]\n  Run open loop\nrpm <erpm>\n  x",
              names: ["foc_openloop", "rpm"] },
            { tag: "prose is not a name", text: "Firmware: 6.06\nHardware: 60\nNo CAN devices found", names: [] },
            { tag: "repeats once", text: "ping\nping\n", names: ["ping"] },
            { tag: "empty", text: "", names: [] }
        ]
    }

    function test_helpCommands(row) {
        compare(TerminalLogic.parseHelpCommands(row.text), row.names)
    }

    function test_complete_data() {
        var cmds = ["can_devs", "faults", "help", "hw_status", "hw_type"]
        return [
            { tag: "unique", cmds: cmds, line: "fa", text: "faults ", candidates: [] },
            { tag: "common start", cmds: cmds, line: "h", text: "h", candidates: ["help", "hw_status", "hw_type"] },
            { tag: "extends to common start", cmds: cmds, line: "hw", text: "hw_", candidates: ["hw_status", "hw_type"] },
            { tag: "no match", cmds: cmds, line: "zz", text: "zz", candidates: [] },
            { tag: "arguments are not completed", cmds: cmds, line: "faults f", text: "faults f", candidates: [] },
            { tag: "nothing learned", cmds: [], line: "h", text: "h", candidates: [] }
        ]
    }

    function test_complete(row) {
        var r = TerminalLogic.complete(row.cmds, row.line)
        compare(r.text, row.text)
        compare(r.candidates, row.candidates)
    }

    function test_historySteps() {
        var h = []
        h = TerminalLogic.addToHistory(h, "a")
        h = TerminalLogic.addToHistory(h, "  ")
        h = TerminalLogic.addToHistory(h, "b")
        h = TerminalLogic.addToHistory(h, "b")
        compare(h, ["a", "b"])
        compare(TerminalLogic.stepHistory(h, 2, -1, "dr").text, "b")
        compare(TerminalLogic.stepHistory(h, 0, -1, "dr").text, "a")
        compare(TerminalLogic.stepHistory(h, 1, 1, "dr").text, "dr")
        for (var i = 0; i < TerminalLogic.kMaxHistory + 10; i++)
            h = TerminalLogic.addToHistory(h, "c" + i)
        compare(h.length, TerminalLogic.kMaxHistory)
        compare(h[h.length - 1], "c" + (TerminalLogic.kMaxHistory + 9))
    }

    function test_historyKeptAcrossStarts() {
        var t = makeTerminal()
        t.input.text = "hw_status"
        t.sendInput()
        t.input.text = "uptime"
        t.sendInput()
        compare(t.input.text, "")
        t.destroy()

        var t2 = makeTerminal()
        compare(t2.history.slice(-2), ["hw_status", "uptime"])
        t2.input.forceActiveFocus()
        t2.input.text = "typing"
        keyClick(Qt.Key_Up)
        compare(t2.input.text, "uptime")
        keyClick(Qt.Key_Up)
        compare(t2.input.text, "hw_status")
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(t2.input.text, "typing")
    }

    function test_printAppendsAndControlCharacters() {
        var t = makeTerminal()
        t.buffer.clear()
        ZelkIf.commands().printReceived("\u001b[32mok\u001b[0m\r\nnext\u0007")
        compare(t.output.text, "\nok\nnext")
        // A flood stays bounded and the page keeps working.
        var block = "0123456789".repeat(1000) + "\n"
        for (var i = 0; i < 100; i++)
            ZelkIf.commands().printReceived(block)
        verify(t.output.text.length <= t.buffer.maxChars)
        t.input.text = "x"
        t.sendInput()
        compare(t.input.text, "")
    }

    function test_helpReplyTeachesCompletion() {
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
        var t = makeTerminal()
        t.send("help")
        tryVerify(function () { return t.knownCommands.indexOf("hw_status") >= 0 }, 5000)
        verify(t.output.text.indexOf("Valid commands are:") >= 0)
        t.input.forceActiveFocus()
        t.input.text = "hw"
        keyClick(Qt.Key_Tab)
        compare(t.input.text, "hw_status ")
        t.sendInput()
        tryVerify(function () { return t.output.text.indexOf("Hardware: Z60") >= 0 }, 5000, t.output.text)
    }
}
