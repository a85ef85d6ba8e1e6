import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

import "WizardLogic.js" as WizardLogic

// The motor setup wizard: usage, motor, battery and drive train, then detection of every motor on the
// CAN bus and their directions.
Dialog {
    id: wizard
    objectName: "setupWizardFoc"

    readonly property var tabs: [qsTr("Usage"), qsTr("Motor"), qsTr("Battery"), qsTr("Setup"), qsTr("Direction")]
    property int page: 0
    property int usageIndex: 0
    property int motorIndex: 0
    property var canDevs: []
    property var savedCan: null
    property real powerLoss: WizardLogic.motors[0].loss
    property real openloopErpm: WizardLogic.motors[0].openloop
    property real sensorlessErpm: WizardLogic.motors[0].sensorless
    property int poles: WizardLogic.motors[0].poles
    property string lastReport: ""
    property alias detectCanBox: detectCanBox
    property alias directionSetup: directionSetup
    property alias usageList: usageList
    property alias batteryList: batteryList
    property alias setupList: setupList
    property alias openloopBox: openloopBox

    // Held in properties: a popup declared inside another popup's content is torn down in the wrong order.
    property ConfirmDialog confirm: ConfirmDialog { parent: wizard.parent }
    property BusyDialog busy: BusyDialog { parent: wizard.parent }
    property Dialog detectDialog: Dialog {
        objectName: "detectFocDialog"
        title: qsTr("Detect FOC Parameters")
        parent: wizard.parent
        modal: true
        Overlay.modal: DimOverlay { }
        standardButtons: Dialog.Ok | Dialog.Cancel
        width: parent ? Math.min(parent.width - 40, 460) : 300
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        onAccepted: wizard.detect()
        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                textFormat: Text.StyledText
                color: Theme.lightText
                text: qsTr("This is going to spin up all motors. Make sure that nothing is in the way.")
            }
            CheckBox { id: detectCanBox; text: qsTr("Detect all motors over CAN Bus"); checked: true }
        }
    }

    property Dialog reportDialog: Dialog {
        objectName: "detectionResult"
        property alias text: reportText.text
        function show(t) {
            reportText.text = t
            open()
        }
        title: qsTr("Detection Result")
        parent: wizard.parent
        modal: true
        Overlay.modal: DimOverlay { }
        standardButtons: Dialog.Ok
        width: parent ? Math.min(parent.width - 20, 640) : 300
        height: parent ? Math.min(parent.height - 40, reportText.implicitHeight + 160) : 400
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        ScrollView {
            anchors.fill: parent
            clip: true
            Label {
                id: reportText
                font.family: "DejaVu Sans Mono"
                color: Theme.lightText
            }
        }
    }

    function mc() { return ZelkIf.mcConfig() }
    function message(title, text, good) { ZelkIf.emitMessageDialog(title, text, good === true, false) }

    function usage() { return WizardLogic.usages[usageIndex] }
    function motor() { return WizardLogic.motors[motorIndex] }

    function chooseUsage(i) {
        usageIndex = i
        var u = usage()
        mc().updateParamDouble("l_duty_start", u.dutyStart, null)
        mc().updateParamInt("m_fault_stop_time_ms", u.faultStopMs, null)
        if (mc().hasParam("bms.limit_mode"))
            mc().updateParamInt("bms.limit_mode", u.bmsLimitMode, null)
    }

    function chooseMotor(i) {
        motorIndex = i
        var m = motor()
        powerLoss = m.loss
        openloopErpm = m.openloop
        sensorlessErpm = m.sensorless
        poles = m.poles
        mc().updateParamInt("si_motor_poles", m.poles, null)
        // The override boxes show the preset; an edit there changes the values above.
        lossBox.realValue = m.loss
        openloopBox.realValue = m.openloop
        sensorlessBox.realValue = m.sensorless
        polesBox.realValue = m.poles
    }

    // Cells from the battery voltage the controller reads now.
    function readBattery() {
        var v = Utility.getMcValuesBlocking(ZelkIf).v_in
        var cells = WizardLogic.batteryCells(v)
        if (cells > 0)
            mc().updateParamInt("si_battery_cells", cells, null)
        return cells
    }

    // The editors are made on opening, from the definitions of the firmware connected then.
    function fillLists() {
        usageList.setEntries(["bms.limit_mode", "l_duty_start", "m_fault_stop_time_ms"], "mc")
        batteryList.setEntries(["si_battery_type", "si_battery_cells", "si_battery_ah"], "mc")
        setupList.setEntries(["si_wheel_diameter", "::sep::\u2193 " + qsTr("Only change if needed") + " \u2193",
                              "si_motor_poles", "m_motor_temp_sens_type", "m_ntc_motor_beta"], "mc")
    }

    function start() {
        savedCan = WizardLogic.rememberCan(ZelkIf)
        busy.title = qsTr("Processing...")
        busy.run(function () {
            var devs = Utility.scanCanZelkOnly(ZelkIf)
            var list = []
            for (var i = 0; i < devs.length; i++)
                list.push(devs[i])
            // Through a device that is no motor controller (e.g. a BMS) the wizard talks to the first one.
            // It stays in the list: the workflows skip the connected device and reach every controller by
            // its CAN id, the first one included.
            if (!Utility.isConnectedToHwZelk(ZelkIf) && list.length > 0)
                ZelkIf.commands().setSendCan(true, list[0])
            canDevs = list
            chooseUsage(usageIndex)
            confirm.ask(qsTr("Load Default Parameters"),
                        qsTr("Would you like to restore this ZELK, and all ZELKs on the CAN-bus (if any), to their default settings before proceeding?"),
                        function () {
                            busy.run(function () {
                                if (!Utility.restoreConfAll(ZelkIf, true, true, true))
                                    message(qsTr("Load Default Parameters"), qsTr("Not every ZELK confirmed its default settings; some may keep their old ones. Check the CAN bus connections and power, then open the wizard again to retry."), false)
                            })
                        })
        })
    }

    function next() {
        if (page === 1) {
            confirm.ask(qsTr("Motor Selection"),
                        qsTr("<font color=\"red\">Warning: </font>The motor selection determines the recommended maximum current of the motor. Choosing a motor much larger than the one you have may destroy it. Continue?"),
                        function () {
                            page = 2
                            busy.run(readBattery)
                        })
        } else if (page === 2 && !advancedBox.checked) {
            confirm.ask(qsTr("Battery Settings"),
                        qsTr("<font color=\"red\">Warning: </font>You have not specified battery current limits, which essentially only limits the current if the battery voltage drops too much. This is fine in most cases, but check the ratings of your battery to be safe. Continue?"),
                        function () { page = 3 })
        } else if (page < tabs.length - 1) {
            page++
        }
    }

    function previous() {
        if (page > 0 && page < 4)
            page--
    }

    function runDetection() {
        if (!ZelkIf.isPortConnected()) {
            message(qsTr("Detect Motors"), qsTr("Not connected to the ZELK. Please connect in order to run detection."), false)
            return false
        }
        detectDialog.open()
        return true
    }

    function detect() {
        busy.title = qsTr("Processing...")
        busy.text = qsTr("Detecting motors. This can take a while.")
        busy.run(function () {
            var c = ZelkIf.commands()
            mc().updateParamDouble("si_gear_ratio", WizardLogic.gearRatio(directDriveBox.checked, motorPulley.realValue,
                                                                          wheelPulley.realValue), null)
            c.setMcconf(false)
            if (!Utility.waitSignal(c, "2ackReceived(QString)", 4000)) {
                message(qsTr("Detect Motors"), qsTr("The ZELK did not confirm the configuration, so no detection was started. Check that it is connected and powered, then press Run Detection again."), false)
                return
            }
            if (!Utility.setBatteryCutCan(ZelkIf, canDevs, 6.0, 6.0)) {
                message(qsTr("Detect Motors"), qsTr("Not every ZELK confirmed the battery cut-off needed for the detection, so no detection was started. Check the CAN bus connections and power, then press Run Detection again."), false)
                return
            }
            Utility.setMcParamsFromCurrentConfigAllCan(ZelkIf, canDevs, ["m_motor_temp_sens_type", "m_ntc_motor_beta"])
            // 0 leaves the controller's own battery current limits in place.
            var regen = regenBox.realValue > 0 ? -regenBox.realValue : mc().getParamDouble("l_in_current_min")
            var maxIn = maxInBox.realValue > 0 ? maxInBox.realValue : mc().getParamDouble("l_in_current_max")
            var report = Utility.detectAllFoc(ZelkIf, detectCanBox.checked, powerLoss, regen, maxIn, openloopErpm,
                                              sensorlessErpm)
            lastReport = report
            if (report.indexOf("Success!") === 0) {
                Utility.setBatteryCutCanFromCurrentConfig(ZelkIf, canDevs, usage().cautiousCut)
                var params = ["l_duty_start"]
                if (mc().getParamBool("foc_temp_comp")) {
                    mc().updateParamDouble("foc_openloop_rpm", mc().getParamDouble("foc_openloop_rpm") / 2, null)
                    params.push("foc_openloop_rpm")
                }
                var modes = mc().getParamEnumNames("foc_sensor_mode").length
                var mode = WizardLogic.hfiSensorMode(modes, mc().getParamEnum("foc_sensor_mode"), usage().hfiStart,
                                                     motor().hfi)
                if (mode >= 0) {
                    mc().updateParamEnum("foc_sensor_mode", mode, null)
                    params.push("foc_sensor_mode")
                }
                Utility.setMcParamsFromCurrentConfigAllCan(ZelkIf, canDevs, params)
                page = 4
                directionSetup.refresh(canDevs)
            }
            reportDialog.show(report)
        })
    }

    function finish() {
        close()
    }

    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    closePolicy: Popup.NoAutoClose
    width: parent ? Math.min(parent.width - 10, 720) : 380
    height: parent ? parent.height - 20 : 700
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 8

    onOpened: {
        page = 0
        fillLists()
        openTimer.restart()
    }
    // However the wizard closes, the addressing it started with comes back.
    onAboutToHide: {
        openTimer.stop()
        WizardLogic.restoreCan(ZelkIf.commands(), savedCan)
        savedCan = null
    }

    Timer {
        id: openTimer
        interval: 100
        onTriggered: wizard.start()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        TabBar {
            Layout.fillWidth: true
            enabled: false
            currentIndex: wizard.page
            Repeater {
                model: wizard.tabs
                TabButton { text: modelData; width: implicitWidth }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: wizard.page

            // Usage
            ScrollView {
                clip: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    Repeater {
                        model: WizardLogic.usages
                        RadioButton {
                            text: modelData.name
                            checked: index === wizard.usageIndex
                            onClicked: wizard.chooseUsage(index)
                        }
                    }
                    CheckBox { id: usageOverride; text: qsTr("Override (Advanced)") }
                    ParamList { id: usageList; objectName: "usageList"; visible: usageOverride.checked; Layout.fillWidth: true }
                }
            }

            // Motor
            ScrollView {
                clip: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    Repeater {
                        model: WizardLogic.motors
                        RadioButton {
                            text: modelData.name
                            checked: index === wizard.motorIndex
                            onClicked: wizard.chooseMotor(index)
                        }
                    }
                    CheckBox { id: motorOverride; text: qsTr("Override (Advanced)") }
                    GridLayout {
                        visible: motorOverride.checked
                        Layout.fillWidth: true
                        columns: 1
                        DoubleSpinBox { id: lossBox; Layout.fillWidth: true; prefix: qsTr("Max Power Loss: "); suffix: " W"; decimals: 1; realFrom: 0; realTo: 5000; realValue: WizardLogic.motors[0].loss; onRealValueChanged: wizard.powerLoss = realValue }
                        DoubleSpinBox { id: openloopBox; Layout.fillWidth: true; prefix: qsTr("Openloop ERPM: "); decimals: 0; realFrom: 0; realTo: 50000; realStepSize: 100; realValue: WizardLogic.motors[0].openloop; onRealValueChanged: wizard.openloopErpm = realValue }
                        DoubleSpinBox { id: sensorlessBox; Layout.fillWidth: true; prefix: qsTr("Sensorless ERPM: "); decimals: 0; realFrom: 0; realTo: 50000; realStepSize: 100; realValue: WizardLogic.motors[0].sensorless; onRealValueChanged: wizard.sensorlessErpm = realValue }
                        DoubleSpinBox {
                            id: polesBox
                            Layout.fillWidth: true
                            prefix: qsTr("Motor Poles: ")
                            decimals: 0
                            realFrom: 2
                            realTo: 512
                            realStepSize: 2
                            realValue: WizardLogic.motors[0].poles
                            onRealValueChanged: {
                                var p = Math.max(2, Math.round(realValue / 2) * 2)
                                wizard.poles = p
                                ZelkIf.mcConfig().updateParamInt("si_motor_poles", p, null)
                            }
                        }
                    }
                }
            }

            // Battery
            ScrollView {
                clip: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    ParamList { id: batteryList; objectName: "batteryList"; Layout.fillWidth: true }
                    CheckBox { id: advancedBox; text: qsTr("Advanced (0 = defaults)") }
                    DoubleSpinBox { id: regenBox; Layout.fillWidth: true; visible: advancedBox.checked; prefix: qsTr("Battery Regen: "); suffix: " A"; decimals: 1; realStepSize: 5; realFrom: 0; realTo: 1000; realValue: 0 }
                    DoubleSpinBox { id: maxInBox; Layout.fillWidth: true; visible: advancedBox.checked; prefix: qsTr("Battery Max: "); suffix: " A"; decimals: 1; realStepSize: 5; realFrom: 0; realTo: 1000; realValue: 0 }
                }
            }

            // Setup
            ScrollView {
                clip: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    Label { text: qsTr("Gear Ratio"); font.bold: true; color: Theme.lightText }
                    CheckBox { id: directDriveBox; text: qsTr("Direct Drive"); checked: false }
                    DoubleSpinBox { id: motorPulley; Layout.fillWidth: true; enabled: !directDriveBox.checked; prefix: qsTr("Motor Pulley: "); decimals: 0; realFrom: 1; realTo: 999; realValue: 13 }
                    DoubleSpinBox { id: wheelPulley; Layout.fillWidth: true; enabled: !directDriveBox.checked; prefix: qsTr("Wheel Pulley: "); decimals: 0; realFrom: 1; realTo: 999; realValue: 36 }
                    ParamList { id: setupList; objectName: "setupList"; Layout.fillWidth: true }
                }
            }

            // Direction
            ScrollView {
                clip: true
                contentWidth: availableWidth
                DirectionSetup {
                    id: directionSetup
                    width: parent.width
                    busy: wizard.busy
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "wizardPrevious"
                Layout.fillWidth: true
                text: wizard.page === 0 ? qsTr("Cancel") : qsTr("Previous")
                enabled: wizard.page < 4
                onClicked: wizard.page === 0 ? wizard.close() : wizard.previous()
            }
            Button {
                objectName: "wizardNext"
                Layout.fillWidth: true
                text: wizard.page === 3 ? qsTr("Run Detection") : (wizard.page === 4 ? qsTr("Finish") : qsTr("Next"))
                onClicked: {
                    if (wizard.page === 3)
                        wizard.runDetection()
                    else if (wizard.page === 4)
                        wizard.finish()
                    else
                        wizard.next()
                }
            }
        }
    }

}
