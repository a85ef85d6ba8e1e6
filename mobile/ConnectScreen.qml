import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.announcementlistener 1.0
import Drommel.zelk.hubpinger 1.0

import "Logic.js" as Logic

// The connection screen: BLE devices, bridges announced on the local network, TCP hub devices and the
// built-in demo device. It slides over the main window while no device is connected.
Rectangle {
    id: screen

    property bool opened: true
    // True while the screen is fully in place: the window need not draw what lies beneath.
    readonly property bool coversWindow: opened && y === 0
    property bool scanning: false
    property int scanDots: 0
    property bool pingHubs: false
    property var bridges: []
    // Last BLE scan result: identifier -> advertised name.
    property var bleDevs: ({})
    property alias entryModel: entryModel
    readonly property var connectingDialog: dialogHolder.item ? dialogHolder.item.connectingDialog : null
    property alias dialogHolder: dialogHolder
    property alias bridgeServer: bridgeServer

    readonly property var ble: ZelkIf.bleDevice()

    color: Theme.darkBackground
    y: opened ? 0 : height + 10
    visible: y < height
    Behavior on y { NumberAnimation { duration: 500; easing.type: Easing.OutCubic } }

    // Clicks and wheel turns must not reach the pages below.
    MouseArea { anchors.fill: parent; onWheel: wheel.accepted = true }

    function sessionHas(name) { return typeof ZelkIf[name] === "function" }

    function message(title, text, isGood) {
        ZelkIf.emitMessageDialog(title, text, isGood === true, false)
    }

    function openHubDialog() { dialogs().hubDialog.open() }
    function openTcpDialog() { dialogs().tcpDialog.open() }

    // The scan that starts with the window is quiet about a missing adapter: a desktop without Bluetooth
    // is normal, so only a scan the user asked for reports its failure in a dialog.
    property bool quietScan: false

    function startBleScan(quiet) {
        if (!ble)
            return
        quietScan = quiet === true
        if (!Utility.hasLocationPermission()) {
            dialogs().locationDialog.open()
            return
        }
        doBleScan()
    }

    function doBleScan() {
        bleDevs = ({})
        bridges = []
        scanning = true
        ble.startScan()
        refreshList()
    }

    // Called for every announcement datagram (the listener passes on a few per second).
    function handleAnnouncement(text, nowMs, sender) {
        var a = Logic.parseAnnouncement(text)
        if (!a)
            return false
        var list = bridges
        if (Logic.noteBridge(list, a, nowMs, sender)) {
            bridges = list
            refreshList()
        }
        return true
    }

    function expireBridges(nowMs) {
        var list = bridges
        if (Logic.expireBridges(list, nowMs)) {
            bridges = list
            refreshList()
        }
    }

    function hubStateText(result) {
        if (result === HubPinger.Online)
            return qsTr("online")
        if (result === HubPinger.NotRegistered)
            return qsTr("not registered at the hub now")
        if (result === HubPinger.Unreachable)
            return qsTr("hub not reachable")
        return qsTr("asking the hub...")
    }

    // Asks every stored hub once, in the background; the rows show the answers as they come.
    function pingTcpHubs() {
        pingHubs = true
        var hubs = ZelkIf.getTcpHubDevs()
        for (var i = 0; i < hubs.length; i++)
            hubPinger.ping(hubs[i].uuid(), hubs[i].server, hubs[i].port, hubs[i].id)
        refreshList()
    }

    HubPinger {
        id: hubPinger
        onResultsChanged: screen.refreshList()
    }
    property alias hubPinger: hubPinger

    function refreshList() {
        var entries = []
        for (var addr in bleDevs) {
            var setName = sessionHas("getBleName") ? ZelkIf.getBleName(addr) : ""
            var preferred = sessionHas("getBlePreferred") ? ZelkIf.getBlePreferred(addr) : false
            var shown = setName.length > 0 ? setName : bleDevs[addr]
            entries.push({ "name": shown + "\n" + Logic.bleIdText(addr, Qt.platform.os), "setName": setName,
                           "preferred": preferred, "bleAddr": addr, "tcpPort": 0, "hubUuid": "",
                           "connectionType": Logic.kConnBle })
        }
        for (var i = 0; i < bridges.length; i++) {
            var b = bridges[i]
            entries.push({ "name": Logic.bridgeEntryText(b, qsTr("(sent by %1)")), "setName": "", "preferred": false,
                           "bleAddr": b.ip, "tcpPort": b.port, "hubUuid": "", "connectionType": Logic.kConnTcpBridge })
        }
        if (Utility.hasSerialport()) {
            var ports = ZelkIf.listSerialPorts()
            for (var p = 0; p < ports.length; p++) {
                if (!ports[p].isZelk)
                    continue
                entries.push({ "name": ports[p].name + "\n" + ports[p].systemPath, "setName": "", "preferred": false,
                               "bleAddr": ports[p].systemPath, "tcpPort": 0, "hubUuid": "",
                               "connectionType": Logic.kConnSerial })
            }
        }
        // After "Ping TCP hub": every stored hub device with what its hub answered (or that it is asked).
        if (pingHubs) {
            var hubs = ZelkIf.getTcpHubDevs()
            var results = hubPinger.results
            for (var j = 0; j < hubs.length; j++) {
                var key = hubs[j].uuid()
                entries.push({ "name": hubs[j].id + " (TCP Hub)\n" + hubs[j].server + ":" + hubs[j].port + " \u2013 "
                                       + hubStateText(results[key]),
                               "setName": "", "preferred": false, "bleAddr": "", "tcpPort": 0,
                               "hubUuid": key, "connectionType": Logic.kConnTcpHub })
            }
        }
        entries = Logic.sortEntries(entries)
        entries.push({ "name": qsTr("Demo device") + "\n" + qsTr("Simulated controller, no hardware needed"),
                       "setName": "", "preferred": false, "bleAddr": "", "tcpPort": 0, "hubUuid": "",
                       "connectionType": Logic.kConnDemo })
        var current = []
        for (var k = 0; k < entryModel.count; k++)
            current.push(entryModel.get(k))
        if (Logic.sameEntries(current, entries))
            return
        entryModel.clear()
        for (var m = 0; m < entries.length; m++)
            entryModel.append(entries[m])
    }

    function connectEntry(type, addr, port, uuid) {
        if (type === Logic.kConnBle) {
            dialogs().connectingDialog.open()
            bleConnectTimer.addr = addr
            bleConnectTimer.start()
        } else if (type === Logic.kConnSerial) {
            if (addr === "")
                ZelkIf.autoconnect()
            else
                ZelkIf.connectSerial(addr, 115200)
        } else if (type === Logic.kConnTcpBridge) {
            ZelkIf.connectTcp(addr, port)
        } else if (type === Logic.kConnTcpHub) {
            ZelkIf.connectTcpHubUuid(uuid)
        } else if (type === Logic.kConnDemo) {
            connectDemo()
        }
    }

    function connectDemo() {
        if (typeof demoDevice === "undefined" || !demoDevice) {
            message(qsTr("Demo device"), qsTr("The demo device is not available in this build."), false)
            return false
        }
        if (!demoDevice.startAndConnect(ZelkIf)) {
            message(qsTr("Demo device"), demoDevice.errorString(), false)
            return false
        }
        return true
    }

    Component.onCompleted: {
        if (!bridgeServer.listen(Logic.kAnnouncePort))
            console.warn("Bridge announcements cannot be received:", bridgeServer.errorString())
        refreshList()
    }

    onOpenedChanged: {
        if (!opened)
            dialogs().connectingDialog.close()
    }

    ListModel { id: entryModel }

    AnnouncementListener {
        id: bridgeServer
        onAnnouncement: screen.handleAnnouncement(text, Date.now(), sender)
    }

    Timer {
        interval: 500
        repeat: true
        running: true
        onTriggered: {
            screen.expireBridges(Date.now())
            if (Utility.hasSerialport())
                screen.refreshList()
        }
    }

    Timer {
        id: scanTextTimer
        interval: 500
        repeat: true
        running: screen.scanning
        onTriggered: screen.scanDots = (screen.scanDots + 1) % 4
    }

    Timer {
        id: bleConnectTimer
        property string addr: ""
        interval: 0
        onTriggered: ZelkIf.connectBle(addr)
    }

    Connections {
        target: screen.ble
        ignoreUnknownSignals: true
        function onScanDone(devs, done) {
            screen.bleDevs = devs
            if (done) {
                screen.scanning = false
                // A failing scan reports its error right after this; later errors are the user's business.
                if (screen.quietScan)
                    Qt.callLater(function () { screen.quietScan = false })
            }
            screen.refreshList()
        }
        function onBleError(info) {
            dialogs().connectingDialog.close()
            if (screen.quietScan) {
                // The session's log has the reason; "Scan BLE" shows it to a user who asks.
                screen.quietScan = false
                return
            }
            screen.message(qsTr("BLE Error"), info, false)
        }
    }

    Connections {
        target: ZelkIf
        function onPortConnectedChanged() { dialogs().connectingDialog.close() }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        // Dragging the logo down by more than a quarter of its height closes the screen.
        Item {
            id: logoBox
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(screen.height * 0.22, 160)

            Image {
                id: logo
                anchors.horizontalCenter: parent.horizontalCenter
                height: parent.height - 30
                width: height
                y: 0
                source: "qrc:/mobile/logo.svg"
                sourceSize: Qt.size(256, 256)
                fillMode: Image.PreserveAspectFit

                MouseArea {
                    anchors.fill: parent
                    drag.target: logo
                    drag.axis: Drag.YAxis
                    drag.minimumY: 0
                    drag.maximumY: logoBox.height
                    onReleased: {
                        if (logo.y > logo.height / 4)
                            screen.opened = false
                        logo.y = 0
                    }
                }
            }
            Label {
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Connect to a device")
                font.pointSize: 14
                color: Theme.lightText
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 700
            Layout.alignment: Qt.AlignHCenter
            spacing: 8

            Button {
                id: scanButton
                objectName: "scanButton"
                Layout.fillWidth: true
                text: screen.scanning ? qsTr("Scanning") + " " + "-".repeat(screen.scanDots + 1) : qsTr("Scan...")
                onClicked: scanMenu.open()

                Menu {
                    id: scanMenu
                    y: scanButton.height
                    MenuItem {
                        text: qsTr("Scan BLE")
                        enabled: !screen.scanning
                        onTriggered: screen.startBleScan()
                    }
                    MenuItem {
                        text: qsTr("Ping TCP hub")
                        onTriggered: screen.pingTcpHubs()
                    }
                    MenuItem {
                        text: qsTr("Connect TCP Hub...")
                        onTriggered: dialogs().hubDialog.open()
                    }
                    MenuItem {
                        text: qsTr("Connect TCP/UDP...")
                        onTriggered: dialogs().tcpDialog.open()
                    }
                    MenuItem {
                        text: qsTr("Clear TCP hub devs")
                        onTriggered: dialogs().clearHubDialog.open()
                    }
                }
            }

            Button {
                objectName: "hideButton"
                Layout.fillWidth: true
                text: qsTr("Hide")
                onClicked: screen.opened = false
            }
        }

        ListView {
            id: list
            objectName: "entryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 700
            Layout.alignment: Qt.AlignHCenter
            clip: true
            spacing: 6
            model: entryModel
            ScrollBar.vertical: ScrollBar { }

            delegate: Rectangle {
                width: list.width
                height: entryColumn.implicitHeight + 16
                radius: 6
                color: Theme.normalBackground
                border.color: model.connectionType === Logic.kConnDemo ? Theme.lightAccent
                                                                       : Theme.midAccent

                ColumnLayout {
                    id: entryColumn
                    x: 8
                    y: 8
                    width: parent.width - 16

                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "entryName"
                            Layout.fillWidth: true
                            // Names come from the network and from devices: shown as they are, never as markup.
                            textFormat: Text.PlainText
                            text: model.name
                            wrapMode: Text.Wrap
                            color: Theme.lightText
                        }
                        Button {
                            objectName: "connectEntryButton"
                            text: qsTr("Connect")
                            highlighted: true
                            onClicked: screen.connectEntry(model.connectionType, model.bleAddr, model.tcpPort, model.hubUuid)
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        visible: model.connectionType === Logic.kConnBle || model.connectionType === Logic.kConnTcpHub
                        Switch {
                            visible: model.connectionType === Logic.kConnBle
                            text: qsTr("Preferred")
                            checked: model.preferred
                            onToggled: {
                                if (screen.sessionHas("storeBlePreferred")) {
                                    ZelkIf.storeBlePreferred(model.bleAddr, checked)
                                    screen.refreshList()
                                }
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Button {
                            visible: model.connectionType === Logic.kConnBle
                            flat: true
                            text: qsTr("Set Name")
                            onClicked: {
                                dialogs().bleNameDialog.addr = model.bleAddr
                                dialogs().bleNameField.text = model.setName
                                dialogs().bleNameDialog.open()
                            }
                        }
                        Button {
                            visible: model.connectionType === Logic.kConnTcpHub
                            flat: true
                            text: qsTr("Update Password")
                            onClicked: {
                                dialogs().hubPassDialog.uuid = model.hubUuid
                                dialogs().hubPassField.text = ""
                                dialogs().hubPassDialog.open()
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- Dialogs ----
    // Created after the window's first frame (the window asks for it) or when first used.
    function dialogs() { return dialogHolder.ensure() }

    LazyItem {
        id: dialogHolder
        sourceComponent: Item {
            property alias connectingDialog: connectingDialog
            property alias locationDialog: locationDialog
            property alias hubDialog: hubDialog
            property alias tcpDialog: tcpDialog
            property alias clearHubDialog: clearHubDialog
            property alias bleNameDialog: bleNameDialog
            property alias hubPassDialog: hubPassDialog
            property alias bleNameField: bleNameField
            property alias hubPassField: hubPassField

            Dialog {
                id: connectingDialog
                objectName: "connectingDialog"
                title: qsTr("Connecting...")
                modal: true
                Overlay.modal: DimOverlay { }
                closePolicy: Popup.NoAutoClose
                parent: Overlay.overlay
                x: (parent.width - width) / 2
                y: (parent.height - height) / 2
                width: Math.min(parent.width - 40, 360)
                ProgressBar { width: parent.width; indeterminate: true }
                onOpened: connectTimeout.restart()
                onClosed: connectTimeout.stop()

                Timer {
                    id: connectTimeout
                    interval: 15000
                    onTriggered: {
                        connectingDialog.close()
                        screen.message(qsTr("Connect"), qsTr("Connection timed out"), false)
                    }
                }
            }

            Dialog {
                id: locationDialog
                title: qsTr("Location Permission")
                modal: true
                Overlay.modal: DimOverlay { }
                parent: Overlay.overlay
                x: (parent.width - width) / 2
                y: (parent.height - height) / 2
                width: Math.min(parent.width - 40, 480)
                standardButtons: Dialog.Ok | Dialog.No
                Label {
                    width: locationDialog.availableWidth
                    wrapMode: Text.WordWrap
                    color: Theme.lightText
                    text: qsTr("BLE scanning requires the location permission on this system. It is only used to find nearby devices, and your location is never stored or sent anywhere.")
                }
                onAccepted: {
                    screen.doBleScan()
                    if (!Utility.isBleScanEnabled())
                        screen.message(qsTr("BLE Scan"), qsTr("BLE scanning does not seem possible. Make sure that Bluetooth and location services are on."), false)
                }
                onRejected: screen.message(qsTr("Location Permission"), qsTr("Without the location permission, BLE devices cannot be found."), false)
            }

            Dialog {
                id: hubDialog
                objectName: "hubDialog"
                title: qsTr("Connect TCP Hub")
                modal: true
                Overlay.modal: DimOverlay { }
                focus: true
                parent: Overlay.overlay
                x: (parent.width - width) / 2
                y: Math.max(10, (parent.height - height) / 2)
                width: Math.min(parent.width - 40, 420)
                standardButtons: Dialog.Ok | Dialog.Cancel
                onAboutToShow: {
                    hubServer.text = ZelkIf.getLastTcpHubServer()
                    hubPort.value = ZelkIf.getLastTcpHubPort()
                    hubId.text = ZelkIf.getLastTcpHubZelkID()
                    hubPass.text = ZelkIf.getLastTcpHubZelkPass()
                    hubServer.forceActiveFocus()
                }
                GridLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 2
                    Label { text: qsTr("Server"); color: Theme.lightText }
                    TextField { id: hubServer; objectName: "hubServer"; Layout.fillWidth: true; selectByMouse: true }
                    Label { text: qsTr("Port"); color: Theme.lightText }
                    PortSpinBox { id: hubPort; objectName: "hubPort"; Layout.fillWidth: true; value: 65101 }
                    Label { text: qsTr("ZELK ID"); color: Theme.lightText }
                    TextField { id: hubId; objectName: "hubId"; Layout.fillWidth: true; selectByMouse: true }
                    Label { text: qsTr("Password"); color: Theme.lightText }
                    TextField { id: hubPass; objectName: "hubPass"; Layout.fillWidth: true; echoMode: TextInput.Password; selectByMouse: true }
                }
                onAccepted: {
                    var check = Logic.checkHubFields(hubServer.text, hubPort.value, hubId.text, hubPass.text)
                    if (!check.ok) {
                        screen.message(qsTr("Connect TCP Hub"), check.message, false)
                        return
                    }
                    ZelkIf.connectTcpHub(hubServer.text.trim(), hubPort.value, hubId.text.trim(), hubPass.text)
                }
            }

            Dialog {
                id: tcpDialog
                objectName: "tcpDialog"
                title: qsTr("Connect over the Network")
                modal: true
                Overlay.modal: DimOverlay { }
                focus: true
                parent: Overlay.overlay
                x: (parent.width - width) / 2
                y: Math.max(10, (parent.height - height) / 2)
                width: Math.min(parent.width - 40, 420)
                standardButtons: Dialog.Ok | Dialog.Cancel
                onAboutToShow: {
                    var host = tcpProto.currentIndex === 0 ? ZelkIf.getLastTcpServer() : ZelkIf.getLastUdpServer()
                    var port = tcpProto.currentIndex === 0 ? ZelkIf.getLastTcpPort() : ZelkIf.getLastUdpPort()
                    // The demo device's short-lived port is no address to offer.
                    if (typeof demoDevice !== "undefined" && demoDevice && host === "127.0.0.1" && port === demoDevice.port()) {
                        host = ""
                        port = 65102
                    }
                    tcpHost.text = host
                    tcpPort.value = port > 0 ? port : 65102
                    tcpHost.forceActiveFocus()
                }
                GridLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 2
                    Label { text: qsTr("Protocol"); color: Theme.lightText }
                    ComboBox { id: tcpProto; Layout.fillWidth: true; model: ["TCP", "UDP"] }
                    Label { text: qsTr("Host"); color: Theme.lightText }
                    TextField { id: tcpHost; objectName: "tcpHost"; Layout.fillWidth: true; selectByMouse: true }
                    Label { text: qsTr("Port"); color: Theme.lightText }
                    PortSpinBox { id: tcpPort; Layout.fillWidth: true; value: 65102 }
                }
                onAccepted: {
                    var host = tcpHost.text.trim()
                    if (host.length === 0 || /\s/.test(host)) {
                        screen.message(qsTr("Connect"), qsTr("Enter a host name or address."), false)
                        return
                    }
                    if (tcpProto.currentIndex === 0)
                        ZelkIf.connectTcp(host, tcpPort.value)
                    else
                        ZelkIf.connectUdp(host, tcpPort.value)
                }
            }

            Dialog {
                id: clearHubDialog
                title: qsTr("Clear TCP hub devices")
                modal: true
                Overlay.modal: DimOverlay { }
                parent: Overlay.overlay
                x: (parent.width - width) / 2
                y: (parent.height - height) / 2
                width: Math.min(parent.width - 40, 420)
                standardButtons: Dialog.Ok | Dialog.Cancel
                Label {
                    width: clearHubDialog.availableWidth
                    wrapMode: Text.WordWrap
                    color: Theme.lightText
                    text: qsTr("This is going to clear all previous TCP hub connections. Continue?")
                }
                onAccepted: {
                    if (screen.sessionHas("clearTcpHubDevs")) {
                        ZelkIf.clearTcpHubDevs()
                        screen.refreshList()
                    } else {
                        screen.message(qsTr("TCP Hub"), qsTr("Clearing stored hub devices is not available in this build yet."), false)
                    }
                }
            }

            Dialog {
                id: bleNameDialog
                property string addr: ""
                title: qsTr("Set BLE Device Name")
                modal: true
                Overlay.modal: DimOverlay { }
                focus: true
                parent: Overlay.overlay
                x: (parent.width - width) / 2
                y: Math.max(10, (parent.height - height) / 2)
                width: Math.min(parent.width - 40, 420)
                standardButtons: Dialog.Ok | Dialog.Cancel
                TextField { id: bleNameField; anchors.left: parent.left; anchors.right: parent.right; selectByMouse: true; placeholderText: qsTr("Name") }
                onAccepted: {
                    if (screen.sessionHas("storeBleName")) {
                        ZelkIf.storeBleName(addr, bleNameField.text)
                        ZelkIf.storeSettings()
                        screen.refreshList()
                    }
                }
            }

            Dialog {
                id: hubPassDialog
                property string uuid: ""
                title: qsTr("Set TCP Hub Password")
                modal: true
                Overlay.modal: DimOverlay { }
                focus: true
                parent: Overlay.overlay
                x: (parent.width - width) / 2
                y: Math.max(10, (parent.height - height) / 2)
                width: Math.min(parent.width - 40, 420)
                standardButtons: Dialog.Ok | Dialog.Cancel
                TextField { id: hubPassField; anchors.left: parent.left; anchors.right: parent.right; echoMode: TextInput.Password; selectByMouse: true }
                onAccepted: {
                    if (hubPassField.text.length === 0 || hubPassField.text.indexOf(":") >= 0) {
                        screen.message(qsTr("TCP Hub"), qsTr("The password must not be empty or contain ':'."), false)
                        return
                    }
                    ZelkIf.updateTcpHubPassword(uuid, hubPassField.text)
                }
            }
        }
    }
}
