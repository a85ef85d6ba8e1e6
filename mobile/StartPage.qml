import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

import "Logic.js" as Logic

// The start page: configuration and tool buttons, the TCP bridge and the TCP hub boxes.
Item {
    id: startPage

    readonly property bool wide: width >= 800
    property alias multiSettings: multiSettings
    property alias bleModuleDialog: bleModuleDialog
    property alias pairingDialog: pairingDialog
    property alias bridgeBox: bridgeBox
    property alias hubBox: hubBox
    property alias logBox: logBox
    property alias controlsDialog: controlsDialog
    property alias nrfPairDialog: nrfPairDialog
    property alias busy: startBusy
    // The firmware page, the package store and the backups view, made when first opened.
    property alias fwPageHolder: fwPageHolder
    property alias packagesHolder: packagesHolder
    property alias backupsHolder: backupsHolder
    // Backups need the connected device's configurations read, custom ones included.
    property bool configsReady: false

    function refreshConfigsReady() {
        configsReady = ZelkIf.connected && ZelkIf.customConfigRxDone()
    }
    Component.onCompleted: refreshConfigsReady()
    Connections {
        target: ZelkIf
        function onPortConnectedChanged() { startPage.refreshConfigsReady() }
        function onFwRxChanged(rx, limited) { startPage.refreshConfigsReady() }
        function onCustomConfigLoadDone() { startPage.refreshConfigsReady() }
    }
    // The window's count of edits not written yet (0 outside the main window).
    function unwrittenNote() {
        var w = ApplicationWindow.window
        var n = w && w.unwrittenCount !== undefined ? w.unwrittenCount() : 0
        if (n === 1)
            return " " + qsTr("The change in the configuration pages that is not written yet is replaced by the device's values.")
        return n > 1 ? " " + qsTr("The %1 changes in the configuration pages that are not written yet are replaced by the device's values.").arg(n) : ""
    }

    function backupConfigs() {
        startConfirm.ask(qsTr("Backup Configs"),
                         qsTr("This stores the motor, app and custom configuration of the connected ZELK and of every motor controller on its CAN bus on this device, replacing the backups you stored of them before (those stay in the backup history).")
                         + unwrittenNote() + " " + qsTr("Continue?"),
                         function () {
                             startBusy.text = qsTr("Backing up the configurations")
                             startBusy.run(function () { ZelkIf.backups.backup(true, "") })
                         })
    }

    function restoreConfigs() {
        startConfirm.ask(qsTr("Restore Configs"),
                         qsTr("This writes your stored backups back to the connected ZELK and to every motor controller on its CAN bus that has one; their current configurations are replaced. A device without a backup is left alone.")
                         + unwrittenNote() + " " + qsTr("Continue?"),
                         function () {
                             startBusy.text = qsTr("Restoring the configurations")
                             startBusy.run(function () { ZelkIf.backups.restore(true) })
                         })
    }

    function openFirmwarePage() { fwPageHolder.ensure().open(); return fwPageHolder.item }
    function openPackages() { packagesHolder.ensure().open(); return packagesHolder.item }
    function openBackups() { backupsHolder.ensure().open(); return backupsHolder.item }

    // A tool that lives in the main window: "motorWizard", "inputWizard", "imuWizard" or "direction".
    signal openTool(string name)
    // The recorded logs.
    signal openLogs()

    function message(title, text, isGood) { ZelkIf.emitMessageDialog(title, text, isGood === true, false) }

    // The wizards and most tools need a device.
    function requireConnection() {
        if (ZelkIf.connected)
            return true
        message(qsTr("Connection Required"), qsTr("You are not connected to the ZELK. Please connect in order to run this wizard."), false)
        return false
    }

    function openBleModuleDialog() { bleModuleDialog.open() }
    function openPairingDialog() { pairingDialog.open() }
    function scrollToEnd() { flick.contentY = Math.max(0, flick.contentHeight - flick.height) }
    function scrollTo(item) {
        var p = item.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(p.y - 10, flick.contentHeight - flick.height))
    }

    // A device in limited mode lists the commands it still understands.
    function supportsBleNameAndPin() {
        if (!ZelkIf.connected)
            return false
        if (!ZelkIf.isLimitedMode())
            return true
        var cmds = ZelkIf.commands().getLimitedCompatibilityCommands()
        var list = []
        for (var i = 0; i < cmds.length; i++)
            list.push(cmds[i])
        return list.indexOf(87) >= 0 && list.indexOf(88) >= 0
    }

    function setupBluetooth() {
        if (supportsBleNameAndPin())
            bleModuleDialog.open()
        else
            pairingDialog.open()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: grid.height + 30
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        GridLayout {
            id: grid
            x: 10
            y: 10
            width: flick.width - 20
            columns: startPage.wide ? 2 : 1
            columnSpacing: 10
            rowSpacing: 10

          ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 1
            spacing: 10

            GroupBox {
                title: qsTr("Configuration")
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop

                GridLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 3
                    ToolTile {
                        objectName: "startConnectButton"
                        text: ZelkIf.connected ? qsTr("Disconnect") : qsTr("Connect")
                        onClicked: {
                            if (ZelkIf.connected)
                                ZelkIf.disconnectPort()
                            else
                                appWindow.connectScreen.opened = true
                        }
                    }
                    ToolTile {
                        text: qsTr("Quick\nPairing")
                        onClicked: {
                            if (startPage.requireConnection())
                                nrfPairDialog.open()
                        }
                    }
                    ToolTile {
                        text: qsTr("Setup\nMotor")
                        onClicked: {
                            if (startPage.requireConnection())
                                startPage.openTool("motorWizard")
                        }
                    }
                    ToolTile {
                        text: qsTr("Setup\nInput")
                        onClicked: {
                            if (startPage.requireConnection())
                                startPage.openTool("inputWizard")
                        }
                    }
                    ToolTile {
                        text: qsTr("Setup\nIMU")
                        onClicked: {
                            if (startPage.requireConnection())
                                startPage.openTool("imuWizard")
                        }
                    }
                }
            }

            GroupBox {
                title: qsTr("Tools and Operations")
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop

                GridLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 3
                    ToolTile {
                        text: qsTr("Controls")
                        onClicked: {
                            if (startPage.requireConnection())
                                controlsDialog.open()
                        }
                    }
                    ToolTile {
                        text: qsTr("Motor\nDirection")
                        onClicked: {
                            if (startPage.requireConnection())
                                startPage.openTool("direction")
                        }
                    }
                    ToolTile {
                        objectName: "backupButton"
                        text: qsTr("Backup\nConfigs")
                        usable: startPage.configsReady
                        disabledText: qsTr("Connect to a ZELK and wait until its configurations are read.")
                        onClicked: startPage.backupConfigs()
                    }
                    ToolTile {
                        objectName: "restoreButton"
                        text: qsTr("Restore\nConfigs")
                        usable: startPage.configsReady
                        disabledText: qsTr("Connect to a ZELK and wait until its configurations are read.")
                        onClicked: startPage.restoreConfigs()
                    }
                    ToolTile {
                        objectName: "backupsButton"
                        text: qsTr("Config\nBackups")
                        onClicked: startPage.openBackups()
                    }
                    ToolTile {
                        objectName: "bleSetupButton"
                        text: qsTr("Setup\nBluetooth\nModule")
                        onClicked: startPage.setupBluetooth()
                    }
                    ToolTile {
                        text: qsTr("Multi\nSettings")
                        objectName: "multiSettingsButton"
                        onClicked: multiSettings.openDialog()
                    }
                    ToolTile {
                        objectName: "firmwareButton"
                        text: qsTr("Update\nFirmware")
                        onClicked: startPage.openFirmwarePage()
                    }
                    ToolTile {
                        objectName: "packageButton"
                        text: qsTr("Package\nStore")
                        onClicked: startPage.openPackages()
                    }
                }
            }

          }

          ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 1
            spacing: 10

            LogBox {
                id: logBox
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                onLogsRequested: startPage.openLogs()
            }

            GroupBox {
                id: bridgeBox
                title: qsTr("Wireless Bridge to Computer (TCP)")
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                property bool running: false
                property string addresses: ""
                property string client: ""

                Timer {
                    interval: 500
                    repeat: true
                    running: startPage.visible
                    onTriggered: {
                        bridgeBox.running = ZelkIf.tcpServerIsRunning()
                        if (bridgeBox.running) {
                            var list = Utility.getNetworkAddresses()
                            var lines = []
                            for (var i = 0; i < list.length; i++)
                                lines.push(String(list[i]))
                            bridgeBox.addresses = lines.join("\n")
                            bridgeBox.client = ZelkIf.tcpServerIsClientConnected() ? ZelkIf.tcpServerClientIp() : ""
                        }
                    }
                }

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    RowLayout {
                        Layout.fillWidth: true
                        Label { text: qsTr("Port"); color: Theme.lightText }
                        PortSpinBox {
                            id: bridgePort
                            objectName: "bridgePort"
                            Layout.fillWidth: true
                            from: 1
                            to: 65535
                            value: 65102
                            editable: true
                            enabled: !bridgeBox.running
                        }
                    }
                    Button {
                        objectName: "bridgeButton"
                        Layout.fillWidth: true
                        text: bridgeBox.running ? qsTr("Stop Bridge") : qsTr("Activate Bridge")
                        onClicked: {
                            if (ZelkIf.tcpServerIsRunning()) {
                                ZelkIf.tcpServerStop()
                            } else if (!ZelkIf.tcpServerStart(bridgePort.value)) {
                                startPage.message(qsTr("TCP Bridge"), qsTr("Could not listen on port %1: another program may use it. Choose another port and activate the bridge again.").arg(bridgePort.value), false)
                            }
                            bridgeBox.running = ZelkIf.tcpServerIsRunning()
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: bridgeBox.running
                        wrapMode: Text.Wrap
                        color: Theme.lightText
                        text: qsTr("IP(s)") + "\n" + bridgeBox.addresses
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: bridgeBox.running
                        color: Theme.lightText
                        text: qsTr("Connected Client") + "\n" + (bridgeBox.client.length > 0 ? bridgeBox.client : qsTr("none"))
                    }
                }
            }

            GroupBox {
                id: hubBox
                title: qsTr("TCP Hub (Internet Bridge)")
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                property bool serverConnected: false

                Timer {
                    interval: 500
                    repeat: true
                    running: startPage.visible
                    onTriggered: hubBox.serverConnected = ZelkIf.tcpServerIsClientConnected()
                }

                GridLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    columns: 2
                    Label { text: qsTr("Server"); color: Theme.lightText }
                    TextField { id: hubServer; objectName: "hubBoxServer"; Layout.fillWidth: true; selectByMouse: true; text: ZelkIf.getLastTcpHubServer() }
                    Label { text: qsTr("TCP Port"); color: Theme.lightText }
                    PortSpinBox { id: hubPort; Layout.fillWidth: true; value: ZelkIf.getLastTcpHubPort() }
                    Label { text: qsTr("ZELK ID"); color: Theme.lightText }
                    TextField { id: hubId; Layout.fillWidth: true; selectByMouse: true; text: ZelkIf.getLastTcpHubZelkID() }
                    Label { text: qsTr("Password"); color: Theme.lightText }
                    TextField { id: hubPass; Layout.fillWidth: true; selectByMouse: true; echoMode: TextInput.Password; text: ZelkIf.getLastTcpHubZelkPass() }

                    RowLayout {
                        Layout.columnSpan: 2
                        Layout.fillWidth: true
                        Button {
                            Layout.fillWidth: true
                            text: hubBox.serverConnected ? qsTr("Disconnect Server") : qsTr("Connect as Server")
                            onClicked: {
                                if (ZelkIf.tcpServerIsClientConnected()) {
                                    ZelkIf.tcpServerStop()
                                    return
                                }
                                var check = Logic.checkHubFields(hubServer.text, hubPort.value, hubId.text, hubPass.text)
                                if (!check.ok)
                                    startPage.message(qsTr("TCP Hub"), check.message, false)
                                else if (!ZelkIf.tcpServerConnectToHub(hubServer.text.trim(), hubPort.value, hubId.text.trim(), hubPass.text))
                                    startPage.message(qsTr("TCP Hub"), qsTr("Could not connect to the hub. Check the server name, port and network connection, then try again."), false)
                            }
                        }
                        Button {
                            Layout.fillWidth: true
                            text: qsTr("Connect as Client")
                            onClicked: {
                                var check = Logic.checkHubFields(hubServer.text, hubPort.value, hubId.text, hubPass.text)
                                if (!check.ok)
                                    startPage.message(qsTr("TCP Hub"), check.message, false)
                                else
                                    ZelkIf.connectTcpHub(hubServer.text.trim(), hubPort.value, hubId.text.trim(), hubPass.text)
                            }
                        }
                    }
                    Button {
                        Layout.columnSpan: 2
                        Layout.fillWidth: true
                        flat: true
                        text: qsTr("Reset Defaults")
                        onClicked: {
                            hubServer.text = "hub." + Qt.application.domain
                            hubPort.value = 65101
                            hubId.text = Utility.strCrc32(ZelkIf.getConnectedUuid())
                        }
                    }
                }
            }
          }
        }
    }

    MultiSettings {
        id: multiSettings
        objectName: "multiSettings"
    }

    ZDialog {
        id: bleModuleDialog
        objectName: "bleModuleDialog"
        title: qsTr("BLE Module Setup")
        maxWidth: 420
        standardButtons: Dialog.Cancel

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            Label { text: qsTr("Update Name"); color: Theme.lightText }
            TextField { id: bleName; objectName: "bleName"; Layout.fillWidth: true; maximumLength: 25; selectByMouse: true; placeholderText: qsTr("Name") }
            Label { text: qsTr("Update Pin\nUse 6 digits"); color: Theme.lightText }
            TextField {
                id: blePin
                objectName: "blePin"
                Layout.fillWidth: true
                maximumLength: 6
                inputMethodHints: Qt.ImhDigitsOnly
                validator: IntValidator { bottom: 0; top: 999999 }
                selectByMouse: true
                placeholderText: qsTr("Empty: no PIN")
            }
            Button {
                objectName: "bleApplyButton"
                Layout.fillWidth: true
                text: qsTr("Apply && Reset NRF")
                highlighted: true
                onClicked: {
                    if (!ZelkIf.connected) {
                        startPage.message(qsTr("BLE Setup"), qsTr("Not Connected"), false)
                        return
                    }
                    var name = bleName.text.trim().length < 2 ? "ZELK BLE UART" : bleName.text.trim()
                    var pin = blePin.text
                    while (pin.length > 0 && pin.length < 6)
                        pin = "0" + pin
                    ZelkIf.commands().setBleName(name)
                    ZelkIf.commands().setBlePin(pin)
                    bleModuleDialog.close()
                    // The two commands have no reply of their own; the answer to the next request, sent
                    // behind them, shows that the ZELK received them.
                    if (Utility.getFwVersionBlocking(ZelkIf).major < 0) {
                        startPage.message(qsTr("BLE Setup"),
                                          qsTr("The ZELK did not answer after the new name and PIN were sent, so it is not known whether it took them. If you are connected through this Bluetooth module, it restarts with its new settings: connect again and check its name. Otherwise check the connection and apply again."),
                                          false)
                        return
                    }
                    startPage.message(qsTr("BLE Setup"), qsTr("New Name: ") + name + "\n"
                                      + (pin.length > 0 ? qsTr("A new pin code was set.") : qsTr("Pin code disabled.")), true)
                }
            }
        }
    }

    ZDialog {
        id: pairingDialog
        objectName: "pairingDialog"
        title: qsTr("Pairing")
        maxWidth: 480
        height: Math.min(parent.height - 40, 480)
        standardButtons: Dialog.Close
        property var uuids: []

        function reload() {
            uuids = ZelkIf.pairing.uuids
        }
        onAboutToShow: reload()

        Connections {
            target: ZelkIf
            function onPairingListUpdated() { pairingDialog.reload() }
        }

        ColumnLayout {
            anchors.fill: parent
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.normalText
                text: qsTr("Paired devices only accept connections from phones that know them.")
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: pairingDialog.uuids
                delegate: RowLayout {
                    width: ListView.view.width
                    Label { Layout.fillWidth: true; text: modelData; elide: Text.ElideMiddle; color: Theme.lightText }
                    Button {
                        objectName: "deletePairedButton"
                        text: qsTr("Delete")
                        flat: true
                        onClicked: {
                            var uuid = modelData
                            startConfirm.ask(qsTr("Delete Paired Device"),
                                             qsTr("This removes %1 from the paired devices. The ZELK then refuses connections from this phone until it is paired again. Continue?").arg(uuid),
                                             function () {
                                                 ZelkIf.pairing.remove(uuid)
                                                 ZelkIf.storeSettings()
                                             })
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "pairButton"
                    Layout.fillWidth: true
                    text: qsTr("Pair ZELK")
                    highlighted: true
                    onClicked: {
                        if (!ZelkIf.connected) {
                            startPage.message(qsTr("Pair ZELK"), qsTr("You are not connected to the ZELK."), false)
                            return
                        }
                        if (ZelkIf.isLimitedMode()) {
                            startPage.message(qsTr("Pair ZELK"), qsTr("The firmware must be updated to pair this ZELK."), false)
                            return
                        }
                        var uuid = ZelkIf.getConnectedUuid()
                        if (ZelkIf.pairing.contains(uuid)) {
                            // The session's own message: already in the list.
                            ZelkIf.pairing.add(uuid)
                            return
                        }
                        // Paired on this phone only once the ZELK confirms that it now asks for pairing.
                        ZelkIf.appConfig().updateParamBool("pairing_done", true, null)
                        ZelkIf.commands().setAppConf()
                        if (!Utility.waitSignal(ZelkIf.commands(), "2ackReceived(QString)", 2000)) {
                            startPage.message(qsTr("Pair ZELK"),
                                              qsTr("The ZELK did not confirm the pairing, so nothing was paired. Check the connection and press \"Pair ZELK\" again."),
                                              false)
                            return
                        }
                        if (ZelkIf.pairing.add(uuid)) {
                            ZelkIf.storeSettings()
                            startPage.message(qsTr("Pairing Successful!"), qsTr("Pairing is done. UUID: ") + uuid, true)
                        }
                    }
                }
                Button {
                    text: "..."
                    onClicked: pairMenu.open()
                    Menu {
                        id: pairMenu
                        MenuItem {
                            text: qsTr("Add current without pairing")
                            onTriggered: {
                                if (ZelkIf.connected && ZelkIf.pairing.add(ZelkIf.getConnectedUuid()))
                                    ZelkIf.storeSettings()
                            }
                        }
                        MenuItem {
                            text: qsTr("Add from UUID")
                            onTriggered: uuidDialog.open()
                        }
                        MenuItem {
                            text: qsTr("Unpair connected")
                            onTriggered: {
                                if (!ZelkIf.connected) {
                                    startPage.message(qsTr("Unpair ZELK"), qsTr("You are not connected to the ZELK."), false)
                                    return
                                }
                                if (ZelkIf.isLimitedMode()) {
                                    startPage.message(qsTr("Unpair ZELK"), qsTr("The firmware must be updated to unpair this ZELK."), false)
                                    return
                                }
                                ZelkIf.appConfig().updateParamBool("pairing_done", false, null)
                                ZelkIf.commands().setAppConf()
                            }
                        }
                    }
                }
            }
        }
    }

    ZDialog {
        id: uuidDialog
        title: qsTr("Add UUID")
        maxWidth: 420
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAboutToShow: uuidField.text = ""
        TextField { id: uuidField; anchors.left: parent.left; anchors.right: parent.right; selectByMouse: true; placeholderText: qsTr("UUID") }
        onAccepted: {
            if (uuidField.text.length > 0 && ZelkIf.pairing.add(uuidField.text))
                ZelkIf.storeSettings()
        }
    }

    ConfirmDialog { id: startConfirm; objectName: "startConfirm" }
    BusyDialog { id: startBusy; objectName: "startBusy"; title: qsTr("Processing...") }

    LazyPopup {
        id: fwPageHolder
        source: "FwUpdatePage.qml"
    }
    LazyPopup {
        id: packagesHolder
        source: "PackagesPage.qml"
    }
    LazyPopup {
        id: backupsHolder
        source: "BackupsPage.qml"
    }
    property alias confirm: startConfirm

    Controls {
        id: controlsDialog
        objectName: "controlsDialog"
    }

    NrfPair {
        id: nrfPairDialog
        objectName: "nrfPairDialog"
        hideAfterPair: true
    }
}
