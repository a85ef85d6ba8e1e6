import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.paramtracker 1.0

import "ParamLogic.js" as ParamLogic

// Writes a few motor settings to every controller on the CAN bus at once, tab by tab.
Item {
    id: multi

    property var devices: []
    property alias dialog: dialog
    property alias progress: progress
    property alias tabBar: tabBar
    // The tab whose "Write ... to All" is pending on the timer.
    property var pendingList: null
    property bool lastWriteOk: false
    // What became of each device in the last write: [{canId (-1: connected), result}].
    property var lastWriteDevices: []
    // The connected device is a motor controller (else the dialog talks through it to the first one).
    property bool connectedIsMotor: true
    property alias confirm: confirm

    // The parameters of each tab; a separator entry starts with "::sep::".
    readonly property var tabParams: [
        ["foc_sensor_mode", "l_duty_start", "m_motor_temp_sens_type", "m_ntc_motor_beta"],
        ["::sep::Current", "l_current_max", "l_current_min", "l_in_current_max", "l_in_current_min", "l_abs_current_max",
         "::sep::ERPM", "l_min_erpm", "l_max_erpm",
         "::sep::Voltage", "l_battery_cut_start", "l_battery_cut_end",
         "::sep::Temperature", "l_temp_fet_start", "l_temp_fet_end", "l_temp_motor_start", "l_temp_motor_end", "l_temp_accel_dec",
         "::sep::Wattage", "l_watt_max", "l_watt_min"],
        ["foc_f_zv", "foc_openloop_rpm", "foc_motor_r", "foc_motor_l", "foc_motor_flux_linkage", "foc_current_kp", "foc_current_ki"],
        ["bms.t_limit_start", "bms.t_limit_end", "bms.soc_limit_start", "bms.soc_limit_end"]
    ]
    readonly property var tabNames: [qsTr("General"), qsTr("Limits"), qsTr("FOC"), qsTr("BMS")]

    function fillLists() {
        var tabs = [generalList, limitsList, focList, bmsList]
        for (var t = 0; t < tabs.length; t++) {
            var list = tabs[t]
            list.clear()
            var names = tabParams[t]
            for (var i = 0; i < names.length; i++) {
                if (names[i].indexOf("::sep::") === 0)
                    list.addSeparator(names[i].substring(7))
                else
                    list.addEditorMc(names[i])
            }
        }
    }

    function openDialog() {
        if (!ZelkIf.isPortConnected()) {
            ZelkIf.emitMessageDialog(qsTr("Multi Setup"), qsTr("You are not connected. Please connect first."), false, false)
            return
        }
        if (generalList.items.length === 0)
            fillLists()
        dialog.open()
        progress.text = qsTr("Scanning CAN-bus...")
        progress.open()
        scanTimer.start()
    }

    function scanNow() {
        devices = Utility.scanCanZelkOnly(ZelkIf)
        connectedIsMotor = Utility.isConnectedToHwZelk(ZelkIf)
        if (!connectedIsMotor && devices.length > 0)
            ZelkIf.commands().setSendCan(true, devices[0])
        progress.close()
    }

    function deviceName(canId) { return canId < 0 ? qsTr("Connected ZELK") : qsTr("ZELK on CAN %1").arg(canId) }

    // Asks first, naming what is written where and what is lost: the write replaces these parameters on
    // every controller, and it reads each controller's configuration, which drops other edits not written.
    function writeToAll(list, tabName) {
        var names = list.getParamNames()
        var targets = []
        if (connectedIsMotor)
            targets.push(deviceName(-1))
        for (var i = 0; i < devices.length; i++)
            targets.push(deviceName(devices[i]))
        var text = qsTr("This writes the %1 parameters of \"%2\" to %3 ZELKs (%4), replacing their values there.")
                .arg(names.length).arg(tabName).arg(targets.length).arg(targets.join(", "))
        var changed = ParamTrackers.of(ZelkIf.mcConfig()).changedNames.filter(function (n) { return names.indexOf(n) < 0 })
        if (changed.length > 0)
            text += " " + ParamLogic.unwrittenLossText(changed.length)
        confirm.ask(qsTr("Write %1 to All").arg(tabName), text + " " + qsTr("Continue?"), function () {
            pendingList = list
            progress.text = qsTr("Writing Parameters...")
            progress.open()
            dialog.enabled = false
            writeTimer.start()
        })
    }

    function writeNow() {
        var report = Utility.setMcParamsFromCurrentConfigAllCanReport(ZelkIf, devices, pendingList.getParamNames())
        lastWriteOk = report.ok
        lastWriteDevices = report.devices
        pendingList = null
        dialog.enabled = true
        progress.close()
        var lines = []
        for (var i = 0; i < report.devices.length; i++) {
            var d = report.devices[i]
            var what = { "written": qsTr("written"), "failed": qsTr("did not take it (no confirmation)"),
                         "notReached": qsTr("not reached, stopped after the failure"),
                         "skipped": qsTr("not a motor controller, skipped") }[d.result] || d.result
            if (!(d.canId < 0 && d.result === "skipped"))
                lines.push(deviceName(d.canId) + ": " + what)
        }
        ZelkIf.emitMessageDialog(qsTr("Multi Settings"),
                                 (report.ok ? qsTr("Every ZELK took the parameters.")
                                            : qsTr("Not every ZELK took the parameters. Check the connections of those that did not, then write again."))
                                 + "\n\n" + lines.join("\n"), report.ok, false)
    }

    function calculateKpKi() {
        var conf = ZelkIf.mcConfig()
        var ts = tsBox.realValue * 1e-6
        if (!(ts > 0))
            return
        conf.updateParamDouble("foc_current_kp", conf.getParamDouble("foc_motor_l") / ts)
        conf.updateParamDouble("foc_current_ki", conf.getParamDouble("foc_motor_r") / ts)
    }

    // Zero-interval timers: the progress dialog is drawn before the blocking call starts.
    Timer { id: scanTimer; interval: 0; onTriggered: multi.scanNow() }
    Timer { id: writeTimer; interval: 0; onTriggered: multi.writeNow() }

    Dialog {
        id: dialog
        objectName: "multiSettingsDialog"
        title: qsTr("Multi Settings")
        modal: true
        Overlay.modal: DimOverlay { }
        parent: Overlay.overlay
        x: (parent.width - width) / 2
        y: Math.max(10, (parent.height - height) / 2)
        width: Math.min(parent.width - 20, 900)
        height: parent.height - 40
        closePolicy: Popup.CloseOnEscape

        ColumnLayout {
            anchors.fill: parent
            spacing: 4

            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.normalText
                text: multi.devices.length > 0
                      ? qsTr("Controllers on the CAN bus: %1").arg(multi.devices.join(", "))
                      : qsTr("No other controllers found on the CAN bus.")
            }

            TabBar {
                id: tabBar
                Layout.fillWidth: true
                Repeater {
                    model: multi.tabNames
                    TabButton { text: modelData }
                }
            }

            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: tabBar.currentIndex

                MultiSettingsTab { id: generalTab; index: 0 }
                MultiSettingsTab { id: limitsTab; index: 1 }
                MultiSettingsTab {
                    id: focTab
                    index: 2
                    RowLayout {
                        Layout.fillWidth: true
                        DoubleSpinBox {
                            id: tsBox
                            objectName: "tsBox"
                            Layout.fillWidth: true
                            decimals: 1
                            realFrom: 0
                            realTo: 1000000
                            realStepSize: 100
                            realValue: 1000
                            prefix: qsTr("Ts: ")
                            suffix: qsTr(" \u00b5S")
                        }
                        Button {
                            objectName: "calcKpKiButton"
                            text: qsTr("Calculate Kp&&Ki")
                            onClicked: multi.calculateKpKi()
                        }
                    }
                }
                MultiSettingsTab { id: bmsTab; index: 3 }
            }
        }
    }

    readonly property var generalList: generalTab.list
    readonly property var limitsList: limitsTab.list
    readonly property var focList: focTab.list
    readonly property var bmsList: bmsTab.list
    property alias tsBox: tsBox

    // One tab: its list, room for helpers, and the write and close buttons.
    component MultiSettingsTab: ColumnLayout {
        id: tab
        property int index: 0
        property alias list: scroll.list
        default property alias extra: extraArea.data
        spacing: 4
        ParamListScroll {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        ColumnLayout {
            id: extraArea
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "writeToAll" + tab.index
                Layout.fillWidth: true
                text: qsTr("Write %1 to All").arg(multi.tabNames[tab.index])
                onClicked: multi.writeToAll(scroll.list, multi.tabNames[tab.index])
            }
            Button {
                text: qsTr("Close")
                onClicked: dialog.close()
            }
        }
    }

    ConfirmDialog { id: confirm; objectName: "multiConfirm" }

    Popup {
        id: progress
        objectName: "multiProgress"
        property alias text: progressLabel.text
        modal: true
        Overlay.modal: DimOverlay { }
        parent: Overlay.overlay
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        closePolicy: Popup.NoAutoClose
        ColumnLayout {
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: progress.visible }
            Label { id: progressLabel; color: Theme.lightText }
        }
    }
}
