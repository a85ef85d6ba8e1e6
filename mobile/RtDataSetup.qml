import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

import "RtLogic.js" as RtLogic

// The realtime values in the units of the vehicle: speed, efficiency, range and trip, summed over every
// controller on the bus.
Item {
    id: rtSetup

    property real speedRange: 60
    property real efficiency: 0
    property string lastFault: ""
    property bool imperial: ZelkIf.useImperialUnits()
    property bool negativeSpeed: ZelkIf.speedGaugeUseNegativeValues()
    property alias speedGauge: speedGauge
    property alias efficiencyGauge: efficiencyGauge
    property alias rangeText: rangeLabel.text
    property alias settingsDialog: settingsDialog
    readonly property bool wide: width > height * 1.2
    // A log review; while its replay is active its rows take the device's place on this page.
    property var replay: null
    readonly property bool replaying: replay !== null && replay.replayActive
    readonly property string distUnit: imperial ? qsTr("mi") : qsTr("km")

    function mcParam(name, fallback) {
        var mc = ZelkIf.mcConfig()
        return mc.hasParam(name) ? mc.getParamDouble(name) : fallback
    }

    // The unit and sign settings as they are now: they change in the settings dialog while this page
    // lives (it then sends empty values, which come here).
    function readSettings() {
        imperial = ZelkIf.useImperialUnits()
        negativeSpeed = ZelkIf.speedGaugeUseNegativeValues()
    }

    function showValues(v) {
        readSettings()
        var n = Math.max(1, RtLogic.finiteOr(v.num_zelks, 1))
        var currentMax = mcParam("l_current_max", 60) * n
        currentGauge.maximumValue = RtLogic.roundUpTo(RtLogic.clamp(RtLogic.finiteOr(currentMax, 60), 5, 50000), 5)
        var pMax = RtLogic.maxPower(v.v_in, mcParam("l_in_current_max", NaN), mcParam("l_current_max", NaN),
                                    mcParam("l_watt_max", NaN)) * n
        powerGauge.maximumValue = RtLogic.reRange(powerGauge.maximumValue, pMax, 1000, RtLogic.kMaxPowerRange)
        speedRange = RtLogic.speedRange(speedRange, v.v_in, mcParam("foc_motor_flux_linkage", NaN),
                                        mcParam("si_motor_poles", 14), mcParam("si_gear_ratio", 1),
                                        mcParam("si_wheel_diameter", 0.083), imperial, n)

        currentGauge.value = v.current_in
        dutyGauge.value = v.duty_now * 100
        powerGauge.value = v.current_in * v.v_in
        speedGauge.value = RtLogic.speedFromMs(v.speed, imperial)
        batteryGauge.value = v.battery_level * 100
        tempMosGauge.value = v.temp_mos
        tempMotorGauge.value = v.temp_motor

        var cons = RtLogic.consumption(v.watt_hours, v.watt_hours_charged, v.tachometer_abs, imperial)
        efficiency = RtLogic.filterEfficiency(efficiency, cons)
        efficiencyGauge.value = efficiency
        rangeLabel.text = RtLogic.infOr(RtLogic.rangeLeft(v.battery_wh, efficiency), 1) + " " + distUnit
        timeLabel.text = RtLogic.hhmmss(v.uptime_ms)
        var f = imperial ? 0.621371192 : 1
        odoLabel.text = RtLogic.fixed(v.odometer / 1000 * f, 1) + " " + distUnit
        tripLabel.text = RtLogic.fixed(v.tachometer_abs / 1000 * f, 1) + " " + distUnit
        vInLabel.text = RtLogic.fixed(v.v_in, 1) + " V"
        if (v.fault_str !== lastFault) {
            lastFault = v.fault_str
            if (v.fault_str !== "FAULT_CODE_NONE")
                ZelkIf.emitStatusMessage(v.fault_str, false)
        }
    }

    function updateTempRanges() {
        tempMosGauge.maximumValue = RtLogic.tempRange(mcParam("l_temp_fet_end", 100))
        tempMosGauge.warnValue = RtLogic.tempRange(mcParam("l_temp_fet_start", 85))
        tempMotorGauge.maximumValue = RtLogic.tempRange(mcParam("l_temp_motor_end", 100))
        tempMotorGauge.warnValue = RtLogic.tempRange(mcParam("l_temp_motor_start", 85))
    }

    Component.onCompleted: updateTempRanges()

    Connections {
        target: rtSetup.replay
        enabled: rtSetup.replaying
        function onValuesSetupReceived(values, mask) { rtSetup.showValues(values) }
        function onValuesImuReceived(values, mask) {
            inclineLabel.text = RtLogic.inclinePercent(values.pitch).toFixed(1) + " %"
        }
    }

    ReplayBanner {
        id: replayBanner
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        replay: rtSetup.replay
    }

    Connections {
        target: ZelkIf
        function onUseImperialUnitsChanged(useImperial) { rtSetup.imperial = useImperial }
    }

    Connections {
        target: ZelkIf.commands()
        enabled: !rtSetup.replaying
        function onValuesSetupReceived(values, mask) { rtSetup.showValues(values) }
        function onValuesImuReceived(values, mask) {
            inclineLabel.text = RtLogic.inclinePercent(values.pitch).toFixed(1) + " %"
        }
    }

    Connections {
        target: ZelkIf.mcConfig()
        function onUpdated() { rtSetup.updateTempRanges() }
    }

    // The text below, the gauges in what is left: sized from the space, not from their own content.
    Item {
        id: gaugeArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: textGrid.top
        anchors.margins: 6
        anchors.topMargin: 6 + replayBanner.height

        GridLayout {
            id: grid
            anchors.centerIn: parent
            width: parent.width
            columns: rtSetup.wide ? 4 : 3
            columnSpacing: 4
            rowSpacing: 4
            readonly property real gaugeSize: Math.max(60, Math.min(gaugeArea.width / columns - 4,
                                                                      gaugeArea.height / Math.ceil(8 / columns) - 4))

            CustomGauge {
                id: speedGauge
                objectName: "speedGauge"
                Layout.fillWidth: true
                Layout.preferredHeight: grid.gaugeSize
                minimumValue: rtSetup.negativeSpeed ? -rtSetup.speedRange : 0
                maximumValue: rtSetup.speedRange
                labelStep: RtLogic.niceStep(rtSetup.speedRange / (rtSetup.negativeSpeed ? 1 : 2), 8)
                unitText: rtSetup.imperial ? "mph" : "km/h"
                typeText: qsTr("Speed")
                precision: 1
            }
            CustomGauge {
                id: efficiencyGauge
                objectName: "efficiencyGauge"
                Layout.fillWidth: true
                Layout.preferredHeight: grid.gaugeSize
                minimumValue: -60
                maximumValue: 60
                labelStep: 20
                unitText: "Wh/" + rtSetup.distUnit
                typeText: qsTr("Efficiency")
                precision: 1
                nibColor: Theme.green
            }
            CustomGauge {
                id: batteryGauge
                Layout.fillWidth: true
                Layout.preferredHeight: grid.gaugeSize
                minimumValue: 0
                maximumValue: 100
                labelStep: 20
                unitText: "%"
                typeText: qsTr("Battery")
                nibColor: Theme.green
            }
            CustomGauge {
                id: currentGauge
                Layout.fillWidth: true
                Layout.preferredHeight: grid.gaugeSize
                minimumValue: -maximumValue
                maximumValue: 60
                labelStep: RtLogic.niceStep(maximumValue, 6)
                unitText: "A"
                typeText: qsTr("Battery current")
                precision: 1
            }
            CustomGauge {
                id: powerGauge
                Layout.fillWidth: true
                Layout.preferredHeight: grid.gaugeSize
                minimumValue: -maximumValue
                maximumValue: 5000
                labelStep: RtLogic.niceStep(maximumValue, 6)
                unitText: "W"
                typeText: qsTr("Power")
                nibColor: Theme.orange
            }
            CustomGauge {
                id: dutyGauge
                Layout.fillWidth: true
                Layout.preferredHeight: grid.gaugeSize
                minimumValue: -100
                maximumValue: 100
                labelStep: 50
                unitText: "%"
                typeText: qsTr("Duty")
                nibColor: Theme.tertiary1
            }
            CustomGauge {
                id: tempMosGauge
                Layout.fillWidth: true
                Layout.preferredHeight: grid.gaugeSize
                minimumValue: 0
                maximumValue: 100
                labelStep: RtLogic.niceStep(maximumValue / 2, 6)
                unitText: "\u00B0C"
                typeText: qsTr("MOSFET")
                precision: 1
                nibColor: Theme.red
            }
            CustomGauge {
                id: tempMotorGauge
                Layout.fillWidth: true
                Layout.preferredHeight: grid.gaugeSize
                minimumValue: 0
                maximumValue: 100
                labelStep: RtLogic.niceStep(maximumValue / 2, 6)
                unitText: "\u00B0C"
                typeText: qsTr("Motor")
                precision: 1
                nibColor: Theme.red
            }
        }
    }

    GridLayout {
        id: textGrid
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        columns: rtSetup.wide ? 8 : 4
        columnSpacing: 8
        rowSpacing: 0
        Label { text: qsTr("Time"); color: Theme.normalText }
        Label { id: timeLabel; Layout.fillWidth: true; text: "00:00:00"; color: Theme.lightText }
        Label { text: qsTr("Range"); color: Theme.normalText }
        Label { id: rangeLabel; objectName: "rangeText"; Layout.fillWidth: true; text: "\u221E"; color: Theme.lightText }
        Label { text: qsTr("Trip"); color: Theme.normalText }
        Label { id: tripLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
        Label { text: qsTr("Odometer"); color: Theme.normalText }
        Label { id: odoLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
        Label { text: qsTr("Battery"); color: Theme.normalText }
        Label { id: vInLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
        Label { text: qsTr("Incline"); color: Theme.normalText }
        Label { id: inclineLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
        Button {
            Layout.columnSpan: rtSetup.wide ? 4 : 4
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: qsTr("Settings")
            onClicked: settingsDialog.open()
        }
    }

    Dialog {
        id: settingsDialog
        objectName: "rtSetupSettings"
        title: qsTr("Realtime Settings")
        parent: Overlay.overlay
        modal: true
        Overlay.modal: DimOverlay { }
        standardButtons: Dialog.Ok | Dialog.Cancel
        width: Math.min(parent ? parent.width - 20 : 380, 420)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0

        onAboutToShow: {
            negBox.checked = ZelkIf.speedGaugeUseNegativeValues()
            odoField.text = ""
        }
        onAccepted: {
            ZelkIf.setSpeedGaugeUseNegativeValues(negBox.checked)
            rtSetup.negativeSpeed = negBox.checked
            var odo = Number(odoField.text)
            if (odoField.text.length > 0 && RtLogic.isNum(odo) && odo >= 0) {
                var meters = Math.round(odo * 1000 / (rtSetup.imperial ? 0.621371192 : 1))
                ZelkIf.commands().setOdometer(Math.min(meters, 4294967295))
            }
        }

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            CheckBox { id: negBox; text: qsTr("Show negative speeds") }
            Label { text: qsTr("Set odometer (%1), empty keeps it").arg(rtSetup.distUnit); color: Theme.lightText }
            TextField {
                id: odoField
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                validator: DoubleValidator { bottom: 0; decimals: 1 }
            }
        }
    }
}
