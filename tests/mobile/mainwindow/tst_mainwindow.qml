import QtQuick 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

import "qrc:/mobile/Logic.js" as Logic

TestCase {
    id: tc
    name: "MainWindow"
    when: windowShown

    property var win: null
    property bool heldBackAtStart: false

    function tabTexts() {
        var t = []
        for (var i = 0; i < win.tabBar.count; i++)
            t.push(win.tabBar.itemAt(i).text)
        return t
    }

    function connectDemo() {
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryCompare(win, "fwReadCorrectly", true, 15000)
        // The device interface arrives with the handshake; by default the user is asked first.
        tryVerify(function () { return win.hwUiPage !== null || win.loadQmlDialog.opened }, 15000)
        if (ZelkIf.askQmlLoad()) {
            tryCompare(win.loadQmlDialog, "opened", true)
            compare(win.deviceUiCount, 0)
            win.loadQmlDialog.accept()
        }
        tryVerify(function () { return win.hwUiPage !== null }, 15000)
    }

    function disconnect() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        tryCompare(win, "connected", false)
    }

    function initTestCase() {
        var comp = Qt.createComponent("qrc:/mobile/main.qml")
        compare(comp.status, Component.Ready, comp.errorString())
        win = comp.createObject(null, { "width": 400, "height": 800 })
        verify(win !== null)
        heldBackAtStart = win.startPage === null && win.rtSwipe === null && win.bmsPage === null
                && win.setupTools === null && win.canScreen === null
        waitForRendering(win.contentItem)
    }

    function cleanupTestCase() {
        disconnect()
        win.destroy()
    }

    // Nothing beneath the connection screen is built for the first frame; all of it follows, in place.
    function test_pagesBeneathConnectionScreenFollowFirstFrame() {
        verify(heldBackAtStart)
        tryVerify(function () { return win.lazyItemsReady })
        compare(win.pageIndex(win.startPage), 0)
        compare(win.swipeView.itemAt(win.rtDataIndex), win.rtSwipe.parent)
        compare(win.pageIndex(win.bmsPage), win.rtDataIndex + 1)
        compare(win.pageIndex(win.terminalPage), win.swipeView.count - 1)
        verify(win.rtDataPage !== null && win.statPage !== null)
        verify(win.openTool("ppmmap"))
        tryCompare(findChild(win.setupTools, "ppmMapDialog"), "opened", true)
        findChild(win.setupTools, "ppmMapDialog").close()
        verify(!win.openTool("nosuchtool"))
    }

    // A failed test leaves no connection behind for the next one.
    function cleanup() {
        win.messageDialog.close()
        win.loadQmlDialog.close()
        win.bleReconnectTimer.stop()
        win.bleReconnectTimer.interval = 1000
        disconnect()
    }

    function test_startsWithConnectionScreenAndFixedPages() {
        verify(!ZelkIf.isPortConnected())
        verify(win.connectScreen.opened)
        compare(tabTexts(), ["Start", "RT Data", "BMS", "Profiles", "Terminal"])
        compare(win.rtDataIndex, 1)
        // The demo device is always offered.
        var m = win.connectScreen.entryModel
        compare(m.get(m.count - 1).connectionType, Logic.kConnDemo)
    }

    function test_pagesInsertedOnConnect() {
        connectDemo()
        verify(!win.connectScreen.opened)
        // The demo's custom configuration page goes in at position 4 when its definitions arrive, before or
        // after the device interface came in at position 1.
        tryVerify(function () { return tabTexts().indexOf("Demo Lights") >= 0 }, 15000)
        var tabs = tabTexts()
        var custom = tabs.indexOf("Demo Lights")
        verify(custom === 4 || custom === 5, tabs)
        tabs.splice(custom, 1)
        compare(tabs, ["Start", "HwUi", "RT Data", "BMS", "Profiles", "Motor Cfg", "App Cfg", "Terminal"])
        compare(win.rtDataIndex, 2)
        compare(win.swipeView.itemAt(win.rtDataIndex), win.rtSwipe.parent)
        // The configurations are asked for until they arrive.
        tryCompare(win, "mcConfRx", true, 10000)
        tryCompare(win, "appConfRx", true, 10000)

        disconnect()
        compare(tabTexts(), ["Start", "RT Data", "BMS", "Profiles", "Terminal"])
        verify(!win.fwReadCorrectly)
        verify(!win.mcConfRx)
        verify(win.connectScreen.opened)
    }

    function menuEntry(page, text) {
        for (var i = 0; i < page.menu.count; i++) {
            if (page.menu.itemAt(i).text === text)
                return page.menu.itemAt(i)
        }
        return null
    }

    // The configuration pages' menus open the window's setup dialogs and the pairing box.
    function test_configMenusOpenTheirDialogs() {
        connectDemo()
        tryVerify(function () { return win.mcCfgPage !== null && win.appCfgPage !== null }, 10000)
        var cases = [[win.mcCfgPage, "Detect FOC Parameters...", win.setupTools.detectFocParam],
                     [win.mcCfgPage, "Detect BLDC Parameters...", win.setupTools.detectBldc],
                     [win.appCfgPage, "PPM Mapping...", findChild(win.setupTools, "ppmMapDialog")],
                     [win.appCfgPage, "Pair NRF...", findChild(win.appCfgPage, "appNrfPair")]]
        for (var i = 0; i < cases.length; i++) {
            var entry = menuEntry(cases[i][0], cases[i][1])
            verify(entry !== null, cases[i][1])
            verify(cases[i][2] !== null, cases[i][1])
            entry.triggered()
            tryCompare(cases[i][2], "opened", true, 5000, cases[i][1])
            cases[i][2].close()
            tryCompare(cases[i][2], "visible", false)
        }
    }

    function test_rtIndexFollowsDeviceTabs() {
        connectDemo()
        var extra = win.addDeviceUi("import QtQuick 2.12; Item { property string tabTitle: \"Lights\" }", "AppUi", false)
        verify(extra !== null)
        win.appUiPage = extra.page
        compare(win.deviceUiCount, 2)
        compare(win.rtDataIndex, 3)
        compare(tabTexts()[1], "Lights")
        compare(win.swipeView.itemAt(3), win.rtSwipe.parent)

        win.swipeView.setCurrentIndex(win.rtDataIndex)
        win.rtSwipe.setCurrentIndex(0)
        win.rtTick()
        compare(win.lastRtPlan.requests, [["getValues"]])
        // The page that moved to index 1 is a device page: nothing is polled for it.
        win.swipeView.setCurrentIndex(1)
        win.rtTick()
        compare(win.lastRtPlan.requests.length, 0)
        win.swipeView.setCurrentIndex(win.pageIndex(win.bmsPage))
        win.rtTick()
        compare(win.lastRtPlan.requests, [["bmsGetValues"]])
        compare(win.lastRtPlan.interval, 100)

        win.updateHwAppUi()
        compare(win.deviceUiCount, 1)
        compare(win.rtDataIndex, 2)
        disconnect()
    }

    function test_pollPlan_data() {
        return [
            { tag: "values", log: false, rt: true, sub: 0, bms: false, interval: 50, requests: [["getValues"]] },
            { tag: "setup", log: false, rt: true, sub: 1, bms: false, interval: 50,
              requests: [["getValuesSetup"], ["getImuData", 0x2]] },
            { tag: "imu", log: false, rt: true, sub: 2, bms: false, interval: 20, requests: [["getImuData", 0x1FF]] },
            { tag: "statistics", log: false, rt: true, sub: 3, bms: false, interval: 100,
              requests: [["getValuesSetupSelective", 0x7E00], ["getStats", 0xFFFFFFFF]] },
            { tag: "bms", log: false, rt: false, sub: 0, bms: true, interval: 100, requests: [["bmsGetValues"]] },
            { tag: "other page", log: false, rt: false, sub: 2, bms: false, interval: 50, requests: [] },
            { tag: "log open", log: true, rt: false, sub: 0, bms: false, interval: 50,
              requests: [["getValues"], ["getValuesSetup"], ["getImuData", 0xFFFF]] },
            { tag: "log open on bms", log: true, rt: false, sub: 0, bms: true, interval: 50,
              requests: [["getValues"], ["getValuesSetup"], ["getImuData", 0xFFFF], ["bmsGetValues"]] }
        ]
    }

    function test_pollPlan(row) {
        var plan = Logic.rtPollPlan(row.log, row.rt, row.sub, row.bms)
        compare(plan.interval, row.interval)
        compare(plan.requests, row.requests)
    }

    function test_bleReconnectKeepsScreenHiddenUntilTriesEnd() {
        verify(!ZelkIf.isPortConnected())
        win.connectScreen.opened = false
        win.bleReconnectTimer.interval = 100
        ZelkIf.unintentionalBleDisconnect()
        verify(win.bleReconnectTimer.running)
        compare(win.bleReconnectTries, 5)
        tryCompare(win, "bleReconnectTries", 2)
        verify(!win.connectScreen.opened)
        tryCompare(win.bleReconnectTimer, "running", false)
        compare(win.bleReconnectTries, 0)
        verify(win.connectScreen.opened)
        win.bleReconnectTimer.interval = 1000
    }

    function test_bleReconnectStopsWhenFirmwareRead() {
        connectDemo()
        win.bleReconnectTimer.interval = 100
        ZelkIf.unintentionalBleDisconnect()
        tryCompare(win.bleReconnectTimer, "running", false)
        // Stopped at the first tick without a try, and the screen stays away: the device is there.
        compare(win.bleReconnectTries, 5)
        verify(!win.connectScreen.opened)
        win.bleReconnectTimer.interval = 1000
        disconnect()
    }

    function test_announcement_data() {
        return [
            { tag: "valid", text: "Garage Bridge::192.168.1.20::65102", ok: true },
            { tag: "two parts", text: "Garage Bridge::192.168.1.20", ok: false },
            { tag: "four parts", text: "A::192.168.1.20::65102::x", ok: false },
            { tag: "empty name", text: "::192.168.1.20::65102", ok: false },
            { tag: "empty ip", text: "A::::65102", ok: false },
            { tag: "port text", text: "A::192.168.1.20::http", ok: false },
            { tag: "port zero", text: "A::192.168.1.20::0", ok: false },
            { tag: "port too big", text: "A::192.168.1.20::70000", ok: false },
            { tag: "huge", text: "A".repeat(60000) + "::192.168.1.20::65102", ok: false },
            { tag: "empty", text: "", ok: false }
        ]
    }

    function test_announcement(row) {
        var a = Logic.parseAnnouncement(row.text)
        compare(a !== null, row.ok)
    }

    function test_bridgeAppearsAndExpires() {
        var screen = win.connectScreen
        var m = screen.entryModel
        var before = m.count
        // Through the socket's signal, as a datagram arrives.
        screen.bridgeServer.announcement("Bench::127.0.0.5::65102", "127.0.0.5")
        compare(m.count, before + 1)
        var found = -1
        for (var i = 0; i < m.count; i++) {
            if (m.get(i).connectionType === Logic.kConnTcpBridge)
                found = i
        }
        verify(found >= 0)
        compare(m.get(found).name, "Bench (TCP)\n127.0.0.5:65102")
        compare(m.get(found).tcpPort, 65102)

        // A repeat renews the time instead of adding an entry.
        var t0 = screen.bridges[0].time
        screen.handleAnnouncement("Bench::127.0.0.5::65102", t0 + 3000, "127.0.0.5")
        compare(m.count, before + 1)
        screen.expireBridges(t0 + 8000)
        compare(m.count, before + 1)
        screen.expireBridges(t0 + 8001)
        compare(m.count, before)

        // Malformed datagrams change nothing.
        screen.bridgeServer.announcement("Bench::127.0.0.5", "127.0.0.5")
        screen.bridgeServer.announcement("a::b::c::d", "127.0.0.5")
        compare(m.count, before)
    }

    function findLabel(item, pick, depth) {
        if (!item || (depth || 0) > 30)
            return null
        if (item.objectName === "entryName" && pick(item))
            return item
        var kids = item.children
        for (var i = 0; kids && i < kids.length; i++) {
            var r = findLabel(kids[i], pick, (depth || 0) + 1)
            if (r)
                return r
        }
        return item.contentItem ? findLabel(item.contentItem, pick, (depth || 0) + 1) : null
    }

    // Announcements come from anyone on the network: the list shows where one came from, shows names as
    // text and takes only so many.
    function test_strangersAnnouncements() {
        var screen = win.connectScreen
        var m = screen.entryModel
        var before = m.count
        var now = Date.now()
        screen.handleAnnouncement("<img src=\"http://127.0.0.1:9/x.png\">::127.0.0.6::65102", now, "127.0.0.66")
        var found = null
        for (var i = 0; i < m.count; i++) {
            if (m.get(i).connectionType === Logic.kConnTcpBridge)
                found = m.get(i)
        }
        verify(found !== null)
        compare(found.name, "<img src=\"http://127.0.0.1:9/x.png\"> (TCP)\n127.0.0.6:65102 (sent by 127.0.0.66)")
        var list = findChild(screen, "entryList")
        verify(list !== null)
        var shown = null
        tryVerify(function () {
            for (var k = 0; k < list.count && !shown; k++) {
                var d = list.itemAtIndex(k)
                shown = d ? findLabel(d, function (l) { return String(l.text).indexOf("<img") === 0 }) : null
            }
            return shown !== null
        })
        compare(shown.textFormat, Text.PlainText)
        for (var n = 0; n < 40; n++)
            screen.handleAnnouncement("Flood" + n + "::127.1.0." + n + "::65102", now, "127.1.0." + n)
        compare(screen.bridges.length, Logic.kMaxBridges)
        compare(m.count, before + Logic.kMaxBridges)
        screen.expireBridges(now + Logic.kBridgeMaxAgeMs + 1)
        compare(m.count, before)
    }

    function test_bridgeDroppedByTimerAfterFiveSeconds() {
        var screen = win.connectScreen
        screen.handleAnnouncement("Old::127.0.0.9::65102", Date.now() - 4700)
        compare(screen.bridges.length, 1)
        tryCompare(screen.bridges, "length", 0, 2000)
    }

    function test_hubFields_data() {
        return [
            { tag: "ok", server: "hub.example", port: 65101, id: "1234", pass: "secret", ok: true },
            { tag: "colon in id", server: "hub.example", port: 65101, id: "12:34", pass: "secret", ok: false },
            { tag: "colon in pass", server: "hub.example", port: 65101, id: "1234", pass: "se:cret", ok: false },
            { tag: "colon in server", server: "hub.example:1", port: 65101, id: "1234", pass: "secret", ok: false },
            { tag: "empty server", server: " ", port: 65101, id: "1234", pass: "secret", ok: false },
            { tag: "empty id", server: "hub.example", port: 65101, id: "", pass: "secret", ok: false },
            { tag: "empty pass", server: "hub.example", port: 65101, id: "1234", pass: "", ok: false },
            { tag: "port zero", server: "hub.example", port: 0, id: "1234", pass: "secret", ok: false }
        ]
    }

    function test_hubFields(row) {
        compare(Logic.checkHubFields(row.server, row.port, row.id, row.pass).ok, row.ok)
    }

    function test_fullScreenDeviceUi() {
        connectDemo()
        verify(win.tabBar.visible)
        var full = win.addDeviceUi("import QtQuick 2.12; Rectangle { color: \"red\" }", "AppUi", true)
        verify(full !== null)
        win.appUiPage = full.page
        verify(!win.tabBar.visible)
        verify(!win.swipeView.interactive)
        compare(win.swipeView.currentIndex, 1)
        // Rebuilt from the device, whose own interface is not full screen.
        win.updateHwAppUi()
        verify(win.tabBar.visible)
        verify(win.swipeView.interactive)
        disconnect()
    }

    function test_brokenDeviceUi_data() {
        return [
            { tag: "does not compile", qml: "import QtQuick 2.12; Item { width: }", created: false },
            { tag: "unknown type", qml: "import QtQuick 2.12; NoSuchItem { }", created: false },
            { tag: "throws at creation", qml: "import QtQuick 2.12; Item { Component.onCompleted: { throw new Error(\"boom\") } }", created: true }
        ]
    }

    function test_brokenDeviceUi(row) {
        var pages = win.swipeView.count
        var r = win.addDeviceUi(row.qml, "AppUi", false)
        compare(r !== null, row.created)
        if (r) {
            win.removePage(r.page)
        } else {
            verify(win.messageDialog.visible)
            verify(win.messageDialog.text.indexOf("could not be loaded") >= 0)
        }
        compare(win.swipeView.count, pages)
        compare(win.tabBar.count, pages)
    }

    function test_decliningCustomUiDisconnects() {
        connectDemo()
        win.loadQmlDialog.open()
        tryCompare(win.loadQmlDialog, "opened", true)
        win.loadQmlDialog.reject()
        tryCompare(win, "connected", false)
        tryCompare(win.connectScreen, "opened", true)
        compare(win.deviceUiCount, 0)
    }

    function test_acceptingCustomUiBuildsIt() {
        connectDemo()
        win.updateHwAppUi()
        win.destroyDeviceUi()
        compare(win.deviceUiCount, 0)
        win.loadQmlDialog.open()
        tryCompare(win.loadQmlDialog, "opened", true)
        win.loadQmlDialog.accept()
        compare(win.deviceUiCount, 1)
        verify(ZelkIf.isPortConnected())
        disconnect()
    }

    function test_messageFormat_data() {
        return [
            { tag: "markdown", msg: "  # Title\ntext", rich: false, format: "markdown" },
            { tag: "rich wins", msg: "# Title", rich: true, format: "rich" },
            { tag: "plain", msg: "Hello", rich: false, format: "auto" }
        ]
    }

    function test_messageFormat(row) {
        win.showMessage("T", row.msg, true, row.rich)
        compare(win.messageDialog.format, row.format)
        verify(win.messageDialog.opened || win.messageDialog.visible)
        win.messageDialog.close()
    }

    function test_statusMessageInFooter() {
        ZelkIf.emitStatusMessage("Saved", true)
        compare(win.footerText.text, "Saved")
        tryVerify(function () { return win.footerText.text !== "Saved" }, 3000)
        compare(win.footerText.text, ZelkIf.getConnectedPortName())
    }

    function test_drawersLockedWhileConnectionScreenOpen() {
        win.connectScreen.opened = true
        verify(!win.leftDrawer.interactive)
        verify(!win.rightDrawer.interactive)
        win.connectScreen.opened = false
        verify(win.leftDrawer.interactive)
        win.leftDrawer.open()
        tryCompare(win.leftDrawer, "opened", true)
        // Opening the connection screen closes the drawers.
        win.connectScreen.opened = true
        tryCompare(win.leftDrawer, "visible", false)
    }
}
