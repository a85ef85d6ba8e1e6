import QtQuick 2.12
import QtTest 1.12
import Qt.labs.platform 1.1 as Platform

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import "../statuslines.js" as StatusLines

TestCase {
    id: tc
    name: "SettingsAndLogging"
    when: windowShown
    visible: true
    width: 400
    height: 800

    property int quits: 0

    SignalSpy {
        id: statusSpy
        target: ZelkIf
        signalName: "statusMessage"
    }

    SignalSpy {
        id: dialogSpy
        target: ZelkIf
        signalName: "messageDialog"
    }

    SignalSpy {
        id: valuesSpy
        target: ZelkIf.commands()
        signalName: "valuesReceived"
    }

    function make(url) {
        var c = Qt.createComponent(url)
        compare(c.status, Component.Ready, c.errorString())
        var o = createTemporaryObject(c, tc)
        verify(o !== null)
        return o
    }

    function makeBox() {
        var box = make("qrc:/mobile/LogBox.qml")
        box.width = 380
        tryVerify(function () { return box.logSwitch.width > 0 && box.logSwitch.height > 0 })
        waitForRendering(box)
        return box
    }


    function cleanup() {
        if (ZelkIf.isRtLogOpen())
            ZelkIf.closeRtLogFile()
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        statusSpy.clear()
        dialogSpy.clear()
    }

    function test_themeQuestion_data() {
        return [
            { tag: "unchanged asks nothing", toggle: false, asked: false },
            { tag: "changed asks once", toggle: true, asked: true }
        ]
    }

    function test_themeQuestion(row) {
        var dark = Utility.isDarkMode()
        var s = make("qrc:/mobile/Settings.qml")
        quits = 0
        s.quit = function () { tc.quits++ }
        s.open()
        tryCompare(s, "opened", true)
        compare(s.darkModeBox.checked, dark)
        if (row.toggle) {
            mouseClick(s.darkModeBox)
            compare(Utility.isDarkMode(), !dark)
        }
        s.close()
        tryCompare(s, "visible", false)
        compare(s.themeDialog.visible || s.themeDialog.opened, row.asked)
        if (row.asked) {
            s.themeDialog.accept()
            compare(quits, 1)
            // Opening and closing again with the new theme asks nothing more.
            s.open()
            tryCompare(s, "opened", true)
            s.close()
            tryCompare(s, "visible", false)
            verify(!s.themeDialog.visible)
            compare(quits, 1)
        }
        Utility.setDarkMode(dark)
    }

    function test_settingsWrittenOnClose() {
        var imperial = ZelkIf.useImperialUnits()
        var s = make("qrc:/mobile/Settings.qml")
        s.open()
        tryCompare(s, "opened", true)
        compare(s.imperialBox.checked, imperial)
        s.imperialBox.checked = !imperial
        compare(ZelkIf.useImperialUnits(), imperial)
        s.close()
        tryCompare(s, "visible", false)
        compare(ZelkIf.useImperialUnits(), !imperial)
        ZelkIf.setUseImperialUnits(imperial)
    }

    function test_loggingRefusedWhileDisconnected() {
        verify(!ZelkIf.isPortConnected())
        var box = makeBox()
        mouseClick(box.logSwitch)
        verify(!box.logSwitch.checked)
        verify(!ZelkIf.isRtLogOpen())
        compare(dialogSpy.count, 1)
        compare(dialogSpy.signalArguments[0][0], "Log Data")
        compare(dialogSpy.signalArguments[0][1], "You must be connected to the ZELK in order to log data.")
    }

    function test_logRecordedAndLoadedBack() {
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
        var box = makeBox()
        var dir = box.localPath(Platform.StandardPaths.writableLocation(Platform.StandardPaths.AppDataLocation))
                + "/rt logs"
        box.setDir(dir)
        mouseClick(box.logSwitch)
        verify(box.logSwitch.checked)
        verify(ZelkIf.isRtLogOpen())
        compare(StatusLines.count(statusSpy, "Logging Started"), 1)
        var path = ZelkIf.rtLogFilePath()
        verify(path.indexOf(dir + "/") === 0)
        // Every realtime record received while the log is open is one row.
        var rows = 0
        for (var i = 0; i < 5; i++) {
            valuesSpy.clear()
            ZelkIf.commands().getValues()
            valuesSpy.wait(3000)
            rows += valuesSpy.count
        }
        mouseClick(box.logSwitch)
        verify(!ZelkIf.isRtLogOpen())
        compare(StatusLines.count(statusSpy, "Log Saved"), 1)

        verify(ZelkIf.loadRtLogFile(path))
        compare(StatusLines.count(statusSpy, "Loaded " + rows + " log entries"), 1)
    }

    function test_switchFollowsSessionClosingTheLog() {
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
        var box = makeBox()
        box.setDir(box.localPath(Platform.StandardPaths.writableLocation(Platform.StandardPaths.AppDataLocation)) + "/rt2")
        mouseClick(box.logSwitch)
        verify(ZelkIf.isRtLogOpen())
        ZelkIf.closeRtLogFile()
        tryCompare(box.logSwitch, "checked", false, 2000)
    }
}
