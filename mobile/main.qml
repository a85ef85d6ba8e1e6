import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12
import QtQuick.Window 2.12

import Drommel.zelk.deviceui 1.0
import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.logreview 1.0
import Drommel.zelk.paramtracker 1.0

import "Logic.js" as Logic
import "ParamLogic.js" as ParamLogic

// The main window: page strip and tab bar, drawers, status footer, the connection screen in front while
// no device is connected, and the timers that poll the device for what the visible page shows.
ApplicationWindow {
    id: appWindow
    objectName: "appWindow"
    // The controls follow the theme's mode as the pages' colours do.
    Material.theme: Theme.dark ? Material.Dark : Material.Light

    readonly property string versionText: Utility.versionText()
    property bool connected: ZelkIf.connected
    property bool fwReadCorrectly: false
    property int notchLeft: 0
    property int notchRight: 0
    property int notchTop: 0
    property int notchBot: 0
    property var hwUiObj: 0
    property var appUiObj: 0
    // Pages inserted at run time (null while absent).
    property var hwUiPage: null
    property var appUiPage: null
    property var mcCfgPage: null
    property var appCfgPage: null
    property var customCfgPage: null
    property string pendingView: ""
    property int deviceUiCount: (hwUiPage ? 1 : 0) + (appUiPage ? 1 : 0)
    readonly property int rtDataIndex: Logic.rtDataIndex(deviceUiCount)
    property bool fullScreenUi: false
    property bool mcConfRx: false
    property bool appConfRx: false
    property int bleReconnectTries: 0
    // What the last realtime tick asked for, for the tests and the log.
    property var lastRtPlan: ({ "interval": 50, "requests": [] })
    readonly property bool wideLayout: width >= 800

    property alias swipeView: swipeView
    property alias tabBar: tabBar
    property alias connectScreen: connScreen
    property alias messageDialog: msgDialog
    property alias loadQmlDialog: loadQmlDialog
    property alias unwrittenDialog: unwrittenDialog
    property alias bleReconnectTimer: bleReconnectTimer
    property alias rtTimer: rtTimer
    // The pages beneath the connection screen and the setup tools are created after the first frame
    // (see LazyItem); each is null until then.
    readonly property var rtSwipe: rtPage.item
    readonly property var rtDataPage: rtSwipe ? rtSwipe.dataPage : null
    readonly property var rtSetupPage: rtSwipe ? rtSwipe.setupPage : null
    readonly property var rtImuPage: rtSwipe ? rtSwipe.imuPage : null
    readonly property var introWizard: introHolder.item
    readonly property var setupTools: setupToolsHolder.item
    readonly property var bmsPage: bmsHolder.item
    readonly property var startPage: startHolder.item
    property alias leftDrawer: leftDrawer
    property alias rightDrawer: rightDrawer
    property alias footerText: footerText
    readonly property var terminalPage: terminalHolder.item
    readonly property var canScreen: canHolder.item
    readonly property var statPage: rtSwipe ? rtSwipe.statsPage : null
    readonly property var profilesPage: profilesHolder.item
    readonly property var lazyItems: [connScreen.dialogHolder, startHolder, rtPage, bmsHolder, profilesHolder,
                                      terminalHolder, canHolder, setupToolsHolder, settingsHolder, introHolder]
    // True once every item created after the first frame is there.
    readonly property bool lazyItemsReady: {
        for (var i = 0; i < lazyItems.length; i++) {
            if (lazyItems[i].item === null)
                return false
        }
        return true
    }
    readonly property var settingsDialog: settingsHolder.item

    visible: true
    width: 1280
    height: 800
    minimumWidth: 320
    minimumHeight: 480
    title: Qt.application.name
    color: Theme.normalBackground

    Material.accent: Theme.lightAccent

    function commands() { return ZelkIf.commands() }

    // Session features whose back end may not be in this build yet are called only when present.
    function sessionHas(name) { return typeof ZelkIf[name] === "function" }

    function showMessage(title, msg, isGood, richText) {
        msgDialog.show(title, msg, isGood, richText === true)
    }

    // ---- Pages inserted at run time ----

    // A page is found by itself or by the holder that created it.
    function pageIndex(page) {
        if (!page)
            return -1
        for (var i = 0; i < swipeView.count; i++) {
            var held = swipeView.itemAt(i)
            if (held === page || (held.ensure !== undefined && held.item === page))
                return i
        }
        return -1
    }

    // Creates at once whatever the background creation has not finished yet.
    function createLazyItems() {
        for (var i = 0; i < lazyItems.length; i++)
            lazyItems[i].ensure()
    }

    // Opens a wizard or a detection dialog by name; false for a name no tool knows.
    function openTool(name) { return setupToolsHolder.ensure().open(name) }

    function insertPage(index, page, tabText) {
        swipeView.insertItem(index, page)
        tabBar.insertItem(index, tabButtonComp.createObject(tabBar, { "text": tabText }))
        tabSettleTimer.restart()
    }

    // Inserting or removing tabs can leave the strip scrolled part-way over the current tab; once the
    // strip has settled, the current tab is brought back whole.
    function showCurrentTab() {
        var strip = tabBar.contentItem
        var item = tabBar.itemAt(tabBar.currentIndex)
        if (!strip || !item || strip.contentX === undefined)
            return
        if (item.x < strip.contentX)
            strip.contentX = item.x
        else if (item.x + item.width > strip.contentX + strip.width)
            strip.contentX = item.x + item.width - strip.width
    }

    function removePage(page) {
        var i = pageIndex(page)
        if (i < 0)
            return
        swipeView.takeItem(i)
        var tab = tabBar.takeItem(i)
        if (tab)
            tab.destroy()
        page.destroy()
        tabSettleTimer.restart()
    }

    function updateCfgPages(show) {
        if (show && !mcCfgPage) {
            // Inserted at the same position in reverse, so that the motor page comes first.
            appCfgPage = appCfgComp.createObject(null)
            insertPage(4, appCfgPage, qsTr("App Cfg"))
            mcCfgPage = mcCfgComp.createObject(null)
            insertPage(4, mcCfgPage, qsTr("Motor Cfg"))
        } else if (!show && mcCfgPage) {
            removePage(mcCfgPage)
            removePage(appCfgPage)
            mcCfgPage = null
            appCfgPage = null
        }
    }

    function updateCustomCfgPage() {
        var conf = connected ? ZelkIf.customConfig(0) : null
        if (conf && !customCfgPage) {
            var name = conf.getLongName("hw_name")
            if (!name)
                name = qsTr("Custom Cfg")
            customCfgPage = customCfgComp.createObject(null, { "confInd": 0 })
            customCfgPage.reloadConfig()
            insertPage(4, customCfgPage, name)
            if (pendingView === "customcfg") {
                pendingView = ""
                swipeView.setCurrentIndex(pageIndex(customCfgPage))
            }
        } else if (!conf && customCfgPage) {
            removePage(customCfgPage)
            customCfgPage = null
        }
    }

    function destroyDeviceUi() {
        if (hwUiPage) {
            removePage(hwUiPage)
            hwUiPage = null
        }
        if (appUiPage) {
            removePage(appUiPage)
            appUiPage = null
        }
        hwUiObj = 0
        appUiObj = 0
    }

    // Creates one device interface page at position 1; null when the device's document does not build.
    // The device's QML runs confined in a view of its own (DeviceUiView); the page only shows it.
    function addDeviceUi(qml, defaultTitle, fullScreen) {
        var page = placeholderComp.createObject(null, { "title": defaultTitle })
        page.tabBarItem = tabBar
        page.swipeViewItem = swipeView
        var view = deviceViewComp.createObject(page, { "session": ZelkIf, "tabBar": tabBar, "swipeView": swipeView })
        if (!view.load(qml, defaultTitle)) {
            var why = view.errorString
            page.destroy()
            showMessage(qsTr("Custom User Interface"),
                        qsTr("The user interface supplied by the device could not be loaded:") + "\n" + why, false)
            return null
        }
        if (fullScreen) {
            fullScreenUi = true
            swipeView.interactive = false
        }
        var tabText = view.tabTitle.length > 0 ? view.tabTitle : defaultTitle
        page.title = ""
        insertPage(1, page, tabText)
        if (fullScreen) {
            swipeView.setCurrentIndex(0)
            swipeView.setCurrentIndex(1)
        }
        return { "page": page, "obj": view }
    }

    function updateHwAppUi() {
        destroyDeviceUi()
        swipeView.interactive = true
        fullScreenUi = false
        if (!connected)
            return
        var params = ZelkIf.getLastFwRxParams()
        if (ZelkIf.qmlHwLoaded()) {
            var hw = addDeviceUi(ZelkIf.qmlHw(), "HwUi", params.qmlHwFullscreen)
            if (hw) {
                hwUiPage = hw.page
                hwUiObj = hw.obj
                if (pendingView === "hwui") {
                    pendingView = ""
                    swipeView.setCurrentIndex(pageIndex(hwUiPage))
                }
            }
        }
        if (ZelkIf.qmlAppLoaded()) {
            var app = addDeviceUi(ZelkIf.qmlApp(), "AppUi", params.qmlAppFullscreen)
            if (app) {
                appUiPage = app.page
                appUiObj = app.obj
            }
        }
    }

    function onQmlLoaded() {
        if (sessionHas("askQmlLoad") && ZelkIf.askQmlLoad())
            loadQmlDialog.open()
        else
            updateHwAppUi()
    }

    // ---- Polling ----

    function rtLogOpen() { return sessionHas("isRtLogOpen") && ZelkIf.isRtLogOpen() }

    function rtTick() {
        // A replay feeds the realtime pages from a log: nothing is asked of the device meanwhile.
        if (!connected || logReview.replayActive)
            return
        // Before the realtime pages exist their strip would show its first page.
        var plan = Logic.rtPollPlan(rtLogOpen(), swipeView.currentIndex === rtDataIndex, rtSwipe ? rtSwipe.currentIndex : 0,
                                    swipeView.currentItem === bmsHolder)
        lastRtPlan = plan
        rtTimer.interval = plan.interval
        var c = commands()
        for (var i = 0; i < plan.requests.length; i++) {
            var r = plan.requests[i]
            if (r.length > 1)
                c[r[0]](r[1])
            else
                c[r[0]]()
        }
    }

    // The footer's name of the connection, and of the device on the CAN bus when the app talks to that
    // one instead of the connected device.
    function footerName() {
        var name = ZelkIf.getConnectedPortName()
        var c = commands()
        if (ZelkIf.isPortConnected() && c.getSendCan())
            name += " \u2192 " + qsTr("CAN device %1").arg(c.getCanSendId())
        return name
    }

    // The screen stays on when the user asked for it ("Keep Screen On"), and while connected when the
    // wake-lock option is on; neither setting turns the other off.
    property bool screenKeptOn: false
    function applyScreenOn() {
        if (!sessionHas("keepScreenOn"))
            return
        var wakeLock = sessionHas("useWakeLock") && ZelkIf.useWakeLock() && ZelkIf.isPortConnected()
        screenKeptOn = ZelkIf.keepScreenOn() || wakeLock
        Utility.keepScreenOn(screenKeptOn)
    }

    // Edits of the motor and application configuration not written to the device yet.
    function unwrittenCount() {
        return ParamTrackers.of(ZelkIf.mcConfig()).changedNames.length
                + ParamTrackers.of(ZelkIf.appConfig()).changedNames.length
    }

    // Reads both configurations of the device now addressed (after a connection or a change of the CAN
    // device). Edits not written yet would be replaced: the user is asked first; keeping them leaves the
    // configurations as they are, with the edits still marked.
    function readConfigurations() {
        var read = function () {
            confHeld = false
            confTimer.restart()
            commands().getMcconf()
            commands().getAppConf()
        }
        var n = unwrittenCount()
        if (n === 0) {
            read()
            return
        }
        confHeld = true
        unwrittenDialog.ask(qsTr("Read Configuration"),
                            ParamLogic.unwrittenLossText(n) + " "
                            + qsTr("Read the configuration from the ZELK anyway? Cancel keeps your changes; write them to keep them on the ZELK."),
                            read,
                            function () {
                                confHeld = false
                                mcConfRx = true
                                appConfRx = true
                            })
    }
    // Set while the question above is open: the polling does not read meanwhile.
    property bool confHeld: false

    function confTick() {
        if (!connected || !fwReadCorrectly || confHeld || ZelkIf.getLastFwRxParams().hwTypeStr() !== "ZELK")
            return
        // A configuration that failed to decode will not get better by asking again.
        var failed = ZelkIf.deserializeFailedSinceConnected()
        if (!mcConfRx && !failed)
            commands().getMcconf()
        if (!appConfRx && !failed)
            commands().getAppConf()
    }

    function readSafeArea() {
        var m = Utility.getSafeAreaMargins(appWindow)
        notchLeft = m["left"] || 0
        notchRight = m["right"] || 0
        notchTop = m["top"] || 0
        notchBot = (m["bottom"] || 0) / (Qt.platform.os === "ios" ? 2 : 1)
    }

    // The recorded logs; with a view name the newest log opens on that tab of its review.
    function openLogs(view) {
        var p = logsHolder.ensure()
        if (!p.gaugesHooked) {
            p.gaugesHooked = true
            p.showGauges.connect(function () {
                logReview.replayActive = true
                p.close()
                connScreen.opened = false
                swipeView.setCurrentIndex(rtDataIndex)
                if (rtSwipe)
                    rtSwipe.setCurrentIndex(0)
            })
        }
        p.open()
        p.refresh()
        var tabs = { "logreview": 0, "logplot": 1, "logtrack": 2, "logcompare": 3 }
        if (tabs[view] !== undefined && p.index.entries.length > 0) {
            p.openLog(p.index.entries[0].path)
            p.reviewPage.tabs.currentIndex = tabs[view]
            if (view === "logcompare" && p.index.entries.length > 1)
                p.reviewPage.compareReview.load(p.index.entries[1].path)
        }
        return p
    }

    // Opens a named page or dialog; the screenshot run and the tests use it.
    function showView(name) {
        createLazyItems()
        connScreen.opened = false
        var pages = { "start": 0, "rt": rtDataIndex, "bms": pageIndex(bmsPage), "profiles": pageIndex(profilesPage),
                      "terminal": pageIndex(terminalPage), "mccfg": pageIndex(mcCfgPage), "appcfg": pageIndex(appCfgPage),
                      "hwui": pageIndex(hwUiPage), "customcfg": pageIndex(customCfgPage) }
        if (name === "connect") {
            connScreen.opened = true
        } else if (name === "rtplot") {
            swipeView.setCurrentIndex(rtDataIndex)
            rtSwipe.setCurrentIndex(0)
            rtDataPage.plotPage.open()
        } else if (name === "rtreplay") {
            openLogs("logreview")
            logsHolder.item.showGauges()
        } else if (name.indexOf("rt") === 0 && name.length > 2) {
            swipeView.setCurrentIndex(rtDataIndex)
            rtSwipe.setCurrentIndex(Number(name.substring(2)))
        } else if (pages[name] !== undefined && pages[name] >= 0) {
            swipeView.setCurrentIndex(pages[name])
        } else if ((name === "customcfg" && !customCfgPage) || (name === "hwui" && !hwUiPage)) {
            // The device's own configuration and page arrive after the handshake.
            pendingView = name
        } else if (name === "mccfgfoc" && mcCfgPage) {
            // A subgroup with captions and several editor kinds.
            swipeView.setCurrentIndex(pageIndex(mcCfgPage))
            mcCfgPage.jumpTo({ "group": "FOC", "subgroup": "Encoder", "name": "" })
        } else if (name === "mccfgmenu" && mcCfgPage) {
            swipeView.setCurrentIndex(pageIndex(mcCfgPage))
            mcCfgPage.menu.open()
        } else if (name === "mccfgsearch" && mcCfgPage) {
            swipeView.setCurrentIndex(pageIndex(mcCfgPage))
            mcCfgPage.searchField.text = "current"
        } else if (name === "multisettings") {
            swipeView.setCurrentIndex(0)
            startPage.multiSettings.openDialog()
        } else if (name === "intro") {
            introHolder.ensure().open()
        } else if (openTool(name)) {
            // A wizard or a detection dialog.
        } else if (name === "leftdrawer") {
            leftDrawer.open()
        } else if (name === "rightdrawer") {
            rightDrawer.open()
        } else if (name === "about") {
            showMessage(qsTr("About"), Utility.aboutText(), true, true)
        } else if (name === "startbottom") {
            swipeView.setCurrentIndex(0)
            startPage.scrollToEnd()
        } else if (name === "hubdialog") {
            connScreen.opened = true
            connScreen.openHubDialog()
        } else if (name === "tcpdialog") {
            connScreen.opened = true
            connScreen.openTcpDialog()
        } else if (name === "blemodule") {
            startPage.openBleModuleDialog()
        } else if (name === "pairing") {
            startPage.openPairingDialog()
        } else if (name === "controls") {
            startPage.controlsDialog.open()
        } else if (name === "nrfpair") {
            startPage.nrfPairDialog.open()
        } else if (name === "settings") {
            settingsHolder.ensure().open()
        } else if (name === "profileedit") {
            swipeView.setCurrentIndex(pageIndex(profilesPage))
            profilesPage.editor.openNew()
        } else if (name === "logs" || name.indexOf("log") === 0 && name !== "logbox") {
            openLogs(name)
        } else if (name.indexOf("firmware") === 0) {
            // The firmware page: its tabs, and an upload in progress.
            swipeView.setCurrentIndex(0)
            var fw = startPage.openFirmwarePage()
            var fwTabs = { "firmware": 0, "firmwarecustom": 1, "firmwarebootloader": 2, "firmwarearchive": 3, "firmwareupload": 0 }
            if (fwTabs[name] === undefined)
                return false
            fw.tabs.currentIndex = fwTabs[name]
            if (name === "firmwarecustom")
                fw.customPath.text = "/home/rider/Downloads/zelk_default_6.06.bin"
            if (name === "firmwareupload" && fw.fwList.count > 0) {
                var plan = fw.fwList.map[fw.fwList.currentText]
                fw.helper.uploadFirmwareSingleShotTimer(plan, ZelkIf, false, false, false, "")
            }
        } else if (name === "packages" || name === "packagedialog") {
            swipeView.setCurrentIndex(0)
            var pkgs = startPage.openPackages()
            if (name === "packagedialog" && pkgs.entries.length > 0) {
                var e = pkgs.entries[0]
                pkgs.showPackage(e.pkg, e.compat, e.reason)
            }
        } else if (name === "backups" || name === "backupsdiff") {
            swipeView.setCurrentIndex(0)
            if (name === "backupsdiff" && ZelkIf.isPortConnected()) {
                // A backup, then two values changed on the device since.
                ZelkIf.confStoreBackup(false, qsTr("Before the summer ride"))
                msgDialog.close()
                ZelkIf.mcConfig().updateParamDouble("l_current_max", 25.0, null)
                ZelkIf.mcConfig().updateParamDouble("l_in_current_max", 15.0, null)
                ZelkIf.commands().setMcconf(false)
                Utility.waitSignal(ZelkIf.commands(), "2ackReceived(QString)", 2000)
            }
            var bk = startPage.openBackups()
            if (name === "backupsdiff" && bk.entries.length > 0)
                bk.compare(bk.entries[0])
        } else if (name === "logbox") {
            swipeView.setCurrentIndex(0)
            startPage.scrollTo(startPage.logBox)
        } else {
            return false
        }
        return true
    }

    Component.onCompleted: {
        if (sessionHas("isIntroDone") && !ZelkIf.isIntroDone())
            introHolder.ensure().open()
        readSafeArea()
        applyScreenOn()
        if (sessionHas("getAllowScreenRotation"))
            Utility.allowScreenRotation(ZelkIf.getAllowScreenRotation())
        Utility.stopGnssForegroundService()
        connScreen.opened = !connected
        // The scan starts with the first frame out (lazyStartTimer).
    }

    Screen.onOrientationChanged: safeAreaTimer.restart()

    // Emitted on this thread just before a frame is synchronised, unlike frameSwapped: the timer it
    // starts runs once the first frame has gone to the renderer.
    onAfterAnimating: {
        if (!lazyStartTimer.done)
            lazyStartTimer.start()
    }

    // One item a turn, so that input and frames get through between them.
    Timer {
        id: lazyStartTimer
        property bool done: false
        property int next: 0
        interval: 0
        onTriggered: {
            if (!done && !appWindow.connected)
                connScreen.startBleScan(true)
            done = true
            if (next < appWindow.lazyItems.length)
                appWindow.lazyItems[next++].ensure()
            if (next < appWindow.lazyItems.length)
                restart()
        }
    }

    Timer {
        id: tabSettleTimer
        interval: 300
        onTriggered: appWindow.showCurrentTab()
    }

    Timer {
        id: safeAreaTimer
        interval: 100
        onTriggered: appWindow.readSafeArea()
    }

    Connections {
        target: ZelkIf

        function onPortConnectedChanged() {
            footerText.text = appWindow.footerName()
            if (!ZelkIf.isPortConnected()) {
                appWindow.mcConfRx = false
                appWindow.appConfRx = false
                appWindow.fwReadCorrectly = false
                appWindow.updateCfgPages(false)
                appWindow.updateCustomCfgPage()
                appWindow.updateHwAppUi()
            }
            appWindow.applyScreenOn()
            if (!bleReconnectTimer.running)
                connScreen.opened = !ZelkIf.isPortConnected()
        }

        function onUnintentionalBleDisconnect() {
            appWindow.bleReconnectTries = 5
            bleReconnectTimer.restart()
        }

        function onFwRxChanged(rx, limited) {
            if (rx) {
                appWindow.updateCfgPages(ZelkIf.getFwSupportsConfiguration())
                appWindow.mcConfRx = false
                appWindow.appConfRx = false
                appWindow.readConfigurations()
                appWindow.fwReadCorrectly = true
                bleReconnectTimer.stop()
            } else {
                customCfgTimer.restart()
            }
            appWindow.updateHwAppUi()
        }

        function onCustomConfigLoadDone() { customCfgTimer.restart() }
        function onQmlLoadDone() { appWindow.onQmlLoaded() }
        function onStatusMessage(msg, isGood) { footer.showStatus(msg, isGood) }
        function onMessageDialog(title, msg, isGood, richText) { appWindow.showMessage(title, msg, isGood, richText) }
    }

    Connections {
        target: ZelkIf.mcConfig()
        function onUpdated() { appWindow.mcConfRx = true }
    }

    Connections {
        target: ZelkIf.appConfig()
        function onUpdated() { appWindow.appConfRx = true }
    }

    Timer {
        id: bleReconnectTimer
        interval: 1000
        repeat: true
        onTriggered: {
            if (appWindow.bleReconnectTries <= 0 || appWindow.fwReadCorrectly) {
                stop()
                if (!ZelkIf.isPortConnected())
                    connScreen.opened = true
                return
            }
            var addr = ZelkIf.getLastBleAddr()
            if (addr !== "")
                ZelkIf.connectBle(addr)
            // Counted also without an address, so that the tries always end.
            appWindow.bleReconnectTries--
        }
    }

    Timer {
        id: customCfgTimer
        interval: 500
        onTriggered: appWindow.updateCustomCfgPage()
    }

    Timer {
        id: confTimer
        interval: 1000
        repeat: true
        running: true
        onTriggered: appWindow.confTick()
    }

    Timer {
        id: rtTimer
        interval: 50
        repeat: true
        running: true
        onTriggered: appWindow.rtTick()
    }

    Component {
        id: tabButtonComp
        TabButton {
            width: implicitWidth
        }
    }

    Component {
        id: placeholderComp
        PlaceholderPage { }
    }

    Component {
        id: deviceViewComp
        DeviceUiView {
            id: deviceView
            anchors.fill: parent
            onConfirmationRequested: devicePageConfirm.ask(title, text,
                                                           function () { deviceView.answerConfirmation(true) },
                                                           function () { deviceView.answerConfirmation(false) })
            onRefused: footer.showStatus(qsTr("The device's page was refused: %1").arg(why), false)
        }
    }

    ConfirmDialog {
        id: devicePageConfirm
        objectName: "devicePageConfirm"
    }

    Component { id: mcCfgComp; ConfigPageMotor { } }
    Component { id: appCfgComp; ConfigPageApp { } }
    Component { id: customCfgComp; ConfigPageCustom { } }

    ColumnLayout {
        anchors.fill: parent
        // Hidden under the connection screen, so that neither the first frame nor later ones draw it.
        visible: !connScreen.coversWindow
        anchors.leftMargin: appWindow.notchLeft
        anchors.rightMargin: appWindow.notchRight
        anchors.topMargin: appWindow.notchTop
        anchors.bottomMargin: appWindow.notchBot
        spacing: 0

        TabBar {
            id: tabBar
            objectName: "tabBar"
            Layout.fillWidth: true
            visible: !appWindow.fullScreenUi
            currentIndex: swipeView.currentIndex
            onCurrentIndexChanged: tabSettleTimer.restart()
            // The style keeps the current tab inside a range, which leaves the strip part-way scrolled
            // when tabs are inserted; the window keeps the current tab in view itself.
            Component.onCompleted: {
                if (contentItem && contentItem.highlightRangeMode !== undefined)
                    contentItem.highlightRangeMode = ListView.NoHighlightRange
            }
            Material.background: Theme.darkBackground
            Material.accent: Theme.lightAccent

            TabButton { text: qsTr("Start"); width: implicitWidth }
            TabButton { text: qsTr("RT Data"); width: implicitWidth }
            TabButton { text: qsTr("BMS"); width: implicitWidth }
            TabButton { text: qsTr("Profiles"); width: implicitWidth }
            TabButton { text: qsTr("Terminal"); width: implicitWidth }
        }

        SwipeView {
            id: swipeView
            objectName: "swipeView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex
            clip: true

            // A page shown before its holder has finished is created at once.
            onCurrentItemChanged: {
                if (currentItem && currentItem.ensure !== undefined)
                    currentItem.ensure()
            }

            // Loaded by name, so that not even the page's document is compiled before the first frame.
            LazyItem {
                id: startHolder
                source: "StartPage.qml"
                onLoaded: {
                    item.openTool.connect(appWindow.openTool)
                    item.openLogs.connect(function () { appWindow.openLogs("") })
                }
            }

            LazyItem {
                id: rtPage
                source: "RtPages.qml"
                PageIndicator {
                    z: 1
                    visible: appWindow.rtSwipe !== null
                    anchors.horizontalCenter: parent.right
                    anchors.horizontalCenterOffset: -12
                    anchors.verticalCenter: parent.verticalCenter
                    rotation: 90
                    count: appWindow.rtSwipe ? appWindow.rtSwipe.count : 0
                    currentIndex: appWindow.rtSwipe ? appWindow.rtSwipe.currentIndex : 0
                }
            }

            LazyItem {
                id: bmsHolder
                source: "BMS.qml"
            }

            LazyItem {
                id: profilesHolder
                source: "Profiles.qml"
            }

            LazyItem {
                id: terminalHolder
                source: "Terminal.qml"
            }
        }

        Rectangle {
            id: footer
            objectName: "footer"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            color: Theme.lightBackground

            function showStatus(msg, isGood) {
                footerText.text = msg
                color = (isGood ? Theme.lightAccent : Theme.red)
                statusTimer.restart()
            }

            Behavior on color { ColorAnimation { duration: 200 } }

            Timer {
                id: statusTimer
                interval: 1600
                onTriggered: {
                    footerText.text = appWindow.footerName()
                    footer.color = Theme.lightBackground
                }
            }

            Timer {
                interval: 1000
                repeat: true
                running: !statusTimer.running
                onTriggered: footerText.text = appWindow.footerName()
            }

            RowLayout {
                anchors.fill: parent
                spacing: 0

                ToolButton {
                    objectName: "settingsButton"
                    text: "\u2630"
                    font.pointSize: 16
                    onClicked: leftDrawer.open()
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Menu")
                }

                Label {
                    id: footerText
                    objectName: "footerText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: ZelkIf.portName
                    color: Theme.lightText
                }

                ToolButton {
                    objectName: "canButton"
                    text: qsTr("CAN")
                    onClicked: rightDrawer.open()
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Devices on the CAN bus")
                }
            }
        }
    }

    Drawer {
        id: leftDrawer
        objectName: "leftDrawer"
        edge: Qt.LeftEdge
        width: Math.min(appWindow.width * 0.7, 320)
        height: appWindow.height
        interactive: !connScreen.opened
        Material.background: Theme.normalBackground

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 4

            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 96
                Layout.preferredHeight: 96
                Layout.topMargin: 10
                source: "qrc:/mobile/logo.svg"
                sourceSize: Qt.size(96, 96)
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 10
                text: Qt.application.name + " " + appWindow.versionText
                color: Theme.lightText
            }

            Button {
                objectName: "drawerConnectButton"
                Layout.fillWidth: true
                flat: true
                text: ZelkIf.connected ? qsTr("Disconnect") : qsTr("Connect")
                onClicked: {
                    leftDrawer.close()
                    if (ZelkIf.isPortConnected())
                        ZelkIf.disconnectPort()
                    else
                        connScreen.opened = true
                }
            }
            Button {
                Layout.fillWidth: true
                flat: true
                text: qsTr("Settings")
                onClicked: {
                    leftDrawer.close()
                    settingsHolder.ensure().open()
                }
            }
            Button {
                objectName: "drawerLogsButton"
                Layout.fillWidth: true
                flat: true
                text: qsTr("Logs")
                onClicked: {
                    leftDrawer.close()
                    appWindow.openLogs("")
                }
            }
            Button {
                Layout.fillWidth: true
                flat: true
                text: qsTr("About")
                onClicked: {
                    leftDrawer.close()
                    appWindow.showMessage(qsTr("About"), Utility.aboutText(), true, true)
                }
            }
            Button {
                Layout.fillWidth: true
                flat: true
                text: qsTr("Changelog")
                onClicked: {
                    leftDrawer.close()
                    appWindow.showMessage(qsTr("ZELK Tool Changelog"), Utility.zelkToolChangeLog(), true, false)
                }
            }
            Button {
                Layout.fillWidth: true
                flat: true
                text: qsTr("License")
                onClicked: {
                    leftDrawer.close()
                    var name = Qt.platform.os === "ios" ? "ios_license_text" : "gpl_text"
                    var info = ZelkIf.infoConfig()
                    appWindow.showMessage(info.getLongName(name), info.getDescription(name), true, true)
                }
            }
            Button {
                Layout.fillWidth: true
                flat: true
                text: qsTr("Privacy Policy")
                onClicked: {
                    leftDrawer.close()
                    var url = ZelkIf.privacyPolicyUrl()
                    if (!url || !Qt.openUrlExternally(url))
                        appWindow.showMessage(qsTr("Privacy Policy"),
                                              qsTr("The privacy policy is at %1. No web browser could be opened for it; open the address in one yourself.").arg(url),
                                              false)
                }
            }
            Item { Layout.fillHeight: true }
        }
    }

    Drawer {
        id: rightDrawer
        objectName: "rightDrawer"
        edge: Qt.RightEdge
        width: Math.min(appWindow.width * 0.7, 320)
        height: appWindow.height
        interactive: !connScreen.opened
        Material.background: Theme.normalBackground

        onAboutToShow: {
            var can = canHolder.ensure()
            if (can.model.count === 0 && can.scanButton.enabled)
                can.startScan()
        }

        LazyItem {
            id: canHolder
            anchors.fill: parent
            source: "CanScreen.qml"
        }
    }

    LazyPopup {
        id: settingsHolder
        source: "Settings.qml"
        properties: ({ "objectName": "settingsDialog" })
    }

    Connections {
        target: settingsHolder.item
        function onClosed() { appWindow.applyScreenOn() }
    }

    ConnectScreen {
        id: connScreen
        objectName: "connectScreen"
        x: 0
        width: appWindow.width
        height: appWindow.height
        z: 10
        onOpenedChanged: {
            if (opened) {
                leftDrawer.close()
                rightDrawer.close()
            }
        }
    }

    // The log under review; its replay drives the realtime pages while active.
    LogReview {
        id: logReview
        objectName: "logReview"
    }

    Binding {
        target: appWindow.rtSwipe
        property: "replay"
        value: logReview
        when: appWindow.rtSwipe !== null
    }

    LazyPopup {
        id: logsHolder
        source: "LogsPage.qml"
        properties: ({ "objectName": "logsPage", "review": logReview })
    }

    LazyPopup {
        id: introHolder
        source: "SetupWizardIntro.qml"
    }

    LazyItem {
        id: setupToolsHolder
        source: "SetupTools.qml"
    }

    Dialog {
        id: msgDialog
        objectName: "messageDialog"
        property bool richText: false
        property string format: "auto"
        property alias text: msgLabel.text

        function show(title, msg, isGood, richText) {
            msgDialog.title = title
            format = Logic.messageFormat(msg, richText)
            msgLabel.text = format === "rich"
                    ? "<style>a:link { color: lightblue; }</style>" + msg
                    : msg
            msgFlick.contentY = 0
            open()
        }

        modal: true
        Overlay.modal: DimOverlay { }
        focus: true
        standardButtons: Dialog.Ok
        width: Math.min(appWindow.width - 20, 640)
        height: Math.min(appWindow.height - 40, msgLabel.implicitHeight + 160)
        x: (appWindow.width - width) / 2
        y: (appWindow.height - height) / 2
        parent: Overlay.overlay
        z: 20
        closePolicy: Popup.CloseOnEscape

        Flickable {
            id: msgFlick
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: msgLabel.implicitHeight
            ScrollBar.vertical: ScrollBar { }

            Label {
                id: msgLabel
                objectName: "messageText"
                width: msgFlick.width - 10
                wrapMode: Text.Wrap
                textFormat: msgDialog.format === "markdown" ? Text.MarkdownText
                          : (msgDialog.format === "rich" ? Text.RichText : Text.AutoText)
                color: Theme.lightText
                onLinkActivated: Qt.openUrlExternally(link)
            }
        }
    }

    ConfirmDialog {
        id: unwrittenDialog
        objectName: "unwrittenDialog"
    }

    Dialog {
        id: loadQmlDialog
        objectName: "loadQmlDialog"
        title: qsTr("Load Custom User Interface")
        modal: true
        Overlay.modal: DimOverlay { }
        focus: true
        standardButtons: Dialog.Yes | Dialog.Cancel
        width: Math.min(appWindow.width - 20, 520)
        x: (appWindow.width - width) / 2
        y: (appWindow.height - height) / 2
        parent: Overlay.overlay
        z: 20
        closePolicy: Popup.CloseOnEscape

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.lightText
                text: qsTr("The hardware you are connecting to contains code that will alter the user interface of ZELK Tool. This code has not been verified, and could potentially be harmful. Do you want to load it?")
            }
            CheckBox {
                id: loadNoAskBox
                objectName: "loadWithoutAsking"
                text: qsTr("Load without asking")
            }
        }

        onAccepted: {
            if (appWindow.sessionHas("setAskQmlLoad"))
                ZelkIf.setAskQmlLoad(!loadNoAskBox.checked)
            appWindow.updateHwAppUi()
        }
        onRejected: ZelkIf.disconnectPort()
    }
}
