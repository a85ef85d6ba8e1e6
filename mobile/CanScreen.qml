import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

import "CanLogic.js" as CanLogic

// The devices on the CAN bus behind the connected device; the selected one is the one the tool talks to.
Item {
    id: canScreen

    property alias model: canModel
    property alias list: canList
    property alias scanButton: scanButton
    property alias syncTimer: syncTimer
    // Between a scan's start and its reply.
    property bool scanning: false

    function commands() { return ZelkIf.commands() }

    function startScan() {
        scanning = true
        canModel.clear()
        ZelkIf.canTmpOverride(false, -1)
        commands().pingCan()
        ZelkIf.canTmpOverrideEnd()
    }

    function ids() {
        var out = []
        for (var i = 0; i < canModel.count; i++)
            out.push(canModel.get(i).ID)
        return out
    }

    function appendDevice(canId) {
        var p = Utility.getFwVersionBlockingCan(ZelkIf, canId)
        canModel.append(CanLogic.deviceRow(p.major, p.hwTypeStr(), p.hw, p.fwName, canId))
    }

    // The reply to a scan: the local device first, then every device that answered.
    function onScanReply(devs, isTimeout) {
        scanning = false
        canModel.clear()
        if (!ZelkIf.isPortConnected()) {
            ZelkIf.emitStatusMessage(qsTr("Device not connected"), false)
            return
        }
        appendDevice(-1)
        for (var i = 0; i < devs.length; i++) {
            // Each query waits for its reply; the device may go away meanwhile.
            if (!ZelkIf.isPortConnected()) {
                canModel.clear()
                ZelkIf.emitStatusMessage(qsTr("Device not connected"), false)
                return
            }
            appendDevice(devs[i])
        }
        canList.currentIndex = 0
        if (isTimeout)
            ZelkIf.emitStatusMessage(qsTr("CAN Scan Timed Out"), false)
        else
            ZelkIf.emitStatusMessage(qsTr("CAN Scan Finished"), true)
    }

    function select(index) {
        if (index < 0 || index >= canModel.count)
            return
        canList.currentIndex = index
        if (index === 0)
            commands().setSendCan(false, 0)
        else
            commands().setSendCan(true, Number(canModel.get(index).ID))
    }

    function sync() {
        if (!ZelkIf.isPortConnected()) {
            commands().setSendCan(false, -1)
            canList.currentIndex = 0
            canModel.clear()
            scanning = false
            return
        }
        canList.currentIndex = CanLogic.selectedRow(ids(), commands().getSendCan(), commands().getCanSendId())
        if (ZelkIf.scanCanOnConnect() && scanButton.enabled && canModel.count === 0 && ZelkIf.fwRx()
                && ZelkIf.customConfigRxDone())
            startScan()
    }

    Timer {
        id: syncTimer
        interval: 1000
        repeat: true
        running: true
        onTriggered: canScreen.sync()
    }

    Connections {
        target: ZelkIf.commands()
        function onPingCanRx(devs, isTimeout) {
            if (canScreen.scanning)
                canScreen.onScanReply(devs, isTimeout)
        }
    }

    Connections {
        target: ZelkIf.bleDevice()
        ignoreUnknownSignals: true
        // A scan fails at every start where there is no Bluetooth adapter; the connection screen shows
        // its scanning state, a dialog would only stand in the way.
        function onBleError(info) {
            if (String(info).indexOf("BLE Scan error") !== 0)
                ZelkIf.emitMessageDialog(qsTr("BLE Error"), info, false, false)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Label {
            Layout.fillWidth: true
            text: qsTr("CAN Devices")
            font.pointSize: 14
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            color: Theme.lightText
        }

        ListView {
            id: canList
            objectName: "canList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: ListModel { id: canModel }
            ScrollBar.vertical: ScrollBar { }

            delegate: ItemDelegate {
                width: canList.width
                height: 64
                highlighted: ListView.isCurrentItem
                onClicked: canScreen.select(index)

                background: Rectangle {
                    radius: 6
                    color: (parent.highlighted ? Theme.darkAccent : Theme.lightBackground)
                }

                contentItem: RowLayout {
                    spacing: 10
                    Image {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        source: deviceIconPath
                        sourceSize: Qt.size(40, 40)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: name
                            elide: Text.ElideRight
                            font.bold: true
                            color: Theme.lightText
                        }
                        Label {
                            Layout.fillWidth: true
                            text: ID === "LOCAL" ? qsTr("Connected directly") : qsTr("CAN ID %1").arg(ID)
                            color: Theme.normalText
                        }
                    }
                    Image {
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        visible: logoIconPath.length > 0
                        source: logoIconPath
                        sourceSize: Qt.size(28, 28)
                    }
                }
            }
        }

        Label {
            Layout.fillWidth: true
            visible: canModel.count === 0
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.normalText
            text: ZelkIf.connected ? qsTr("No devices listed. Scan to find the devices on the CAN bus.")
                                           : qsTr("Connect to a device to list the devices on its CAN bus.")
        }

        Button {
            id: scanButton
            objectName: "canScanButton"
            Layout.fillWidth: true
            text: canScreen.scanning ? qsTr("Scanning...") : qsTr("Scan")
            enabled: ZelkIf.connected && !canScreen.scanning
            highlighted: true
            onClicked: canScreen.startScan()
        }
    }
}
