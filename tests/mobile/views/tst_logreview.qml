import QtQuick 2.12
import QtTest 1.12
import Qt.labs.platform 1.1 as Platform
import Qt.labs.settings 1.0 as Labs

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.logreview 1.0

// The log views against the real session and the demo device: a log recorded from the device lists,
// opens, plots and replays on the realtime pages, and the replay sends the device nothing.
TestCase {
    id: tc
    name: "LogReview"
    when: windowShown
    visible: true
    width: 400
    height: 800

    readonly property string dir: localPath(Platform.StandardPaths.writableLocation(
                                                Platform.StandardPaths.AppDataLocation)) + "/review logs"

    function localPath(url) { return decodeURIComponent(String(url).replace(/^file:\/\//, "")) }

    Labs.Settings { id: settings }

    SignalSpy {
        id: valuesSpy
        target: ZelkIf.commands()
        signalName: "valuesReceived"
    }

    function make(url, props) {
        var c = Qt.createComponent(url)
        compare(c.status, Component.Ready, c.errorString())
        var o = createTemporaryObject(c, tc, props || {})
        verify(o !== null)
        return o
    }

    // Records a log from the spinning demo motor, as the logging box does; returns its path.
    function recordLog(rows) {
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
        ZelkIf.commands().setDutyCycle(0.3)
        verify(ZelkIf.openRtLogFile(dir))
        for (var i = 0; i < rows; i++) {
            wait(100)
            valuesSpy.clear()
            ZelkIf.commands().getValues()
            valuesSpy.wait(3000)
        }
        ZelkIf.closeRtLogFile()
        ZelkIf.commands().setCurrent(0)
        return ZelkIf.rtLogFilePath()
    }

    function cleanup() {
        if (ZelkIf.isRtLogOpen())
            ZelkIf.closeRtLogFile()
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
    }

    function test_sessionRowsReadable() {
        recordLog(3)
        var rows = ZelkIf.getRtLogData()
        compare(rows.length, 3)
        verify(rows[2].valTime >= rows[0].valTime)
        verify(rows[0].values.v_in > 10)
    }

    function test_replayDrivesPagesAndSendsNothing() {
        var path = recordLog(8)
        var review = createTemporaryQmlObject("import Drommel.zelk.logreview 1.0; LogReview {}", tc)
        var pages = make("qrc:/mobile/RtPages.qml", { "width": 400, "height": 800, "replay": review })
        review.load(path)
        tryVerify(function () { return review.loaded }, 10000)
        compare(review.rowCount, 8)
        var erpmColumn = review.columnIndex("erpm")
        verify(review.value(erpmColumn, 7) !== 0)

        // From here on the device must hear nothing: the page polls nothing itself, and the replay only
        // emits its own signals.
        var before = demoDevice.requestCount()
        review.replayActive = true
        verify(pages.dataPage.replaying)
        review.position = 7
        compare(pages.dataPage.erpmGauge.value, review.value(erpmColumn, 7) / 1000)
        review.position = 2
        compare(pages.dataPage.erpmGauge.value, review.value(erpmColumn, 2) / 1000)
        // Live values are not shown over the replay.
        ZelkIf.commands().emitEmptyValues()
        compare(pages.dataPage.erpmGauge.value, review.value(erpmColumn, 2) / 1000)

        review.speed = 16
        review.playing = true
        tryVerify(function () { return !review.playing }, 5000)
        compare(review.position, 7)
        wait(300)
        compare(demoDevice.requestNames(before), [])

        // Ended, the pages follow the device again.
        review.replayActive = false
        verify(!pages.dataPage.replaying)
        ZelkIf.commands().emitEmptyValues()
        compare(pages.dataPage.erpmGauge.value, 0)
    }

    function test_logsPageListsOpensPlotsAndDeletes() {
        var path = recordLog(6)
        settings.setValue("path_rt_log", dir)
        var review = createTemporaryQmlObject("import Drommel.zelk.logreview 1.0; LogReview {}", tc)
        var page = make("qrc:/mobile/LogsPage.qml", { "review": review })
        page.open()
        tryCompare(page, "opened", true)
        tryVerify(function () { return page.list.count >= 1 })
        var names = page.index.entries.map(function (e) { return e.path })
        verify(names.indexOf(path) >= 0, path)

        page.openLog(path)
        tryVerify(function () { return review.loaded && review.path === path }, 10000)
        verify(page.reviewPage.visible)
        compare(review.rowCount, 6)

        // A click on the plot moves the replay there.
        page.reviewPage.tabs.currentIndex = 1
        var plot = page.reviewPage.plot
        tryVerify(function () { return plot.width > 0 && plot.vertexCount > 0 })
        review.position = 0
        mouseClick(plot, plot.width - 2, plot.height / 2)
        compare(review.position, 5)

        // Delete asks first and removes only that file.
        page.reviewPage.back()
        page.deleteDialog.path = path
        page.deleteDialog.open()
        tryCompare(page.deleteDialog, "opened", true)
        page.deleteDialog.accept()
        tryVerify(function () { return page.index.entries.map(function (e) { return e.path }).indexOf(path) < 0 })
        page.close()
    }
}
