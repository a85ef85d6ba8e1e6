import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.rtplot 1.0

import "RtLogic.js" as RtLogic

// The realtime values page: current, duty, speed and power gauges and the battery, temperature and
// counter values, from every values reply. It also keeps the plot page's history.
Item {
    id: rtData

    property real currentRange: 60
    property real erpmRange: 50000
    property real powerRange: 5000
    property alias plotData: plotData
    property alias plotPage: plotPage
    property alias currentGauge: currentGauge
    property alias dutyGauge: dutyGauge
    property alias erpmGauge: erpmGauge
    property alias powerGauge: powerGauge
    property alias faultText: faultLabel.text
    readonly property bool wide: width > height * 1.2
    // A log review; while its replay is active its rows take the device's place on this page.
    property var replay: null
    readonly property bool replaying: replay !== null && replay.replayActive

    function mcParam(name, fallback) {
        var mc = ZelkIf.mcConfig()
        return mc.hasParam(name) ? mc.getParamDouble(name) : fallback
    }

    // Gauge ranges from the motor configuration; the rules keep them still while values wander a bit.
    function updateCurrentRange() {
        currentRange = RtLogic.currentRange(currentRange, mcParam("l_current_max", NaN))
    }

    function updateSpeedAndPowerRanges(vIn) {
        erpmRange = RtLogic.erpmRange(erpmRange, vIn, mcParam("foc_motor_flux_linkage", NaN))
        powerRange = RtLogic.powerRange(powerRange, vIn, mcParam("l_in_current_max", NaN),
                                        mcParam("l_current_max", NaN), mcParam("l_watt_max", NaN))
    }

    // One values reply: gauges, text and a plot row.
    function showValues(v) {
        updateSpeedAndPowerRanges(v.v_in)
        var power = v.current_in * v.v_in
        currentGauge.value = v.current_motor
        dutyGauge.value = v.duty_now * 100
        erpmGauge.value = v.rpm / 1000
        powerGauge.value = power
        vInLabel.text = RtLogic.fixed(v.v_in, 2) + " V"
        iInLabel.text = RtLogic.fixed(v.current_in, 2) + " A"
        tempMosLabel.text = RtLogic.fixed(v.temp_mos, 2) + " \u00B0C"
        tempMotorLabel.text = RtLogic.fixed(v.temp_motor, 2) + " \u00B0C"
        ahLabel.text = RtLogic.fixed(v.amp_hours * 1000, 1) + " mAh"
        ahChLabel.text = RtLogic.fixed(v.amp_hours_charged * 1000, 1) + " mAh"
        whLabel.text = RtLogic.fixed(v.watt_hours, 2) + " Wh"
        whChLabel.text = RtLogic.fixed(v.watt_hours_charged, 2) + " Wh"
        tachoLabel.text = String(v.tachometer_abs)
        faultLabel.text = v.fault_str
        // The history behind the plot page is the device's: replayed rows stay out of it.
        if (!replaying)
            plotData.appendNow([v.current_motor, v.current_in, v.duty_now * 100, v.rpm, v.v_in, power,
                            v.temp_mos, v.temp_motor])
    }

    Component.onCompleted: updateCurrentRange()

    Connections {
        target: ZelkIf.commands()
        enabled: !rtData.replaying
        function onValuesReceived(values, mask) { rtData.showValues(values) }
    }

    Connections {
        target: rtData.replay
        enabled: rtData.replaying
        function onValuesReceived(values, mask) { rtData.showValues(values) }
    }

    ReplayBanner {
        id: replayBanner
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        replay: rtData.replay
    }

    Connections {
        target: ZelkIf.mcConfig()
        function onUpdated() { rtData.updateCurrentRange() }
    }

    RtPlotData {
        id: plotData
        names: [qsTr("Motor current (A)"), qsTr("Input current (A)"), qsTr("Duty (%)"), qsTr("ERPM"),
            qsTr("Input voltage (V)"), qsTr("Power (W)"), qsTr("MOSFET temperature (\u00B0C)"),
            qsTr("Motor temperature (\u00B0C)")]
    }

    RtPlotPage {
        id: plotPage
        source: plotData
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.topMargin: replayBanner.height
        contentWidth: width
        // From the column's height: its implicit height moves with the gauges sized from this page.
        contentHeight: column.height + 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The page sits in a vertical swipe view: the flick only takes over when there is more to see.
        interactive: contentHeight > height
        // Under the full-window plot nothing of the page shows; drawing it anyway costs every frame.
        visible: !plotPage.opened

        ColumnLayout {
            id: column
            x: 10
            y: 10
            width: flick.width - 20
            spacing: 8

            GridLayout {
                id: gauges
                Layout.fillWidth: true
                columns: rtData.wide ? 4 : 2
                columnSpacing: 6
                rowSpacing: 6
                readonly property real gaugeSize: Math.min(width / columns - 6,
                                                           (rtData.height - 150) / (rtData.wide ? 1 : 2))

                CustomGauge {
                    id: currentGauge
                    objectName: "currentGauge"
                    Layout.fillWidth: true
                    Layout.preferredHeight: gauges.gaugeSize
                    minimumValue: -rtData.currentRange
                    maximumValue: rtData.currentRange
                    labelStep: RtLogic.currentLabelStep(rtData.currentRange)
                    unitText: "A"
                    typeText: qsTr("Current")
                    precision: 1
                }
                CustomGauge {
                    id: dutyGauge
                    objectName: "dutyGauge"
                    Layout.fillWidth: true
                    Layout.preferredHeight: gauges.gaugeSize
                    minimumValue: -100
                    maximumValue: 100
                    labelStep: 25
                    unitText: "%"
                    typeText: qsTr("Duty")
                    precision: 1
                    nibColor: Theme.tertiary1
                }
                CustomGauge {
                    id: erpmGauge
                    objectName: "erpmGauge"
                    Layout.fillWidth: true
                    Layout.preferredHeight: gauges.gaugeSize
                    minimumValue: -rtData.erpmRange / 1000
                    maximumValue: rtData.erpmRange / 1000
                    labelStep: RtLogic.niceStep(rtData.erpmRange / 1000, 8)
                    unitText: qsTr("x1000")
                    typeText: qsTr("ERPM")
                    precision: 1
                    nibColor: Theme.tertiary3
                }
                CustomGauge {
                    id: powerGauge
                    objectName: "powerGauge"
                    Layout.fillWidth: true
                    Layout.preferredHeight: gauges.gaugeSize
                    minimumValue: -rtData.powerRange
                    maximumValue: rtData.powerRange
                    labelStep: RtLogic.niceStep(rtData.powerRange, 8)
                    unitText: "W"
                    typeText: qsTr("Power")
                    precision: 0
                    nibColor: Theme.orange
                }
            }

            GridLayout {
                Layout.fillWidth: true
                columns: rtData.wide ? 8 : 4
                columnSpacing: 10
                rowSpacing: 2

                Label { text: qsTr("Battery"); color: Theme.normalText }
                Label { id: vInLabel; objectName: "vInText"; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Consumed"); color: Theme.normalText }
                Label { id: ahLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Current"); color: Theme.normalText }
                Label { id: iInLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Charged"); color: Theme.normalText }
                Label { id: ahChLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("MOSFET"); color: Theme.normalText }
                Label { id: tempMosLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Consumed"); color: Theme.normalText }
                Label { id: whLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Motor"); color: Theme.normalText }
                Label { id: tempMotorLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Charged"); color: Theme.normalText }
                Label { id: whChLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Tacho"); color: Theme.normalText }
                Label { id: tachoLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Fault"); color: Theme.normalText }
                Label {
                    id: faultLabel
                    objectName: "faultText"
                    Layout.fillWidth: true
                    Layout.columnSpan: rtData.wide ? 5 : 1
                    elide: Text.ElideRight
                    text: "\u2014"
                    color: text === "FAULT_CODE_NONE" || text === "\u2014" ? Theme.lightText
                                                                          : Theme.red
                }
            }

            Button {
                objectName: "plotButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Plot")
                onClicked: plotPage.open()
            }
        }
    }
}
