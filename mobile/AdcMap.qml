import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

import "WizardLogic.js" as WizardLogic

// Learns the voltages of the two ADC inputs (throttle and brake): move each to both ends and let go.
ColumnLayout {
    id: box
    objectName: "adcMap"

    property var mapping: WizardLogic.newMapping()
    property var mapping2: WizardLogic.newMapping()
    property real value: 0
    property real value2: 0
    readonly property bool valid: WizardLogic.mappingValid(mapping)
    readonly property bool polling: pollTimer.running

    function reset() {
        mapping = WizardLogic.newMapping()
        mapping2 = WizardLogic.newMapping()
        value = 0
        value2 = 0
    }

    function received(v, voltage, v2, voltage2) {
        value = v
        value2 = v2
        mapping = WizardLogic.trackMapping(mapping, voltage)
        mapping2 = WizardLogic.trackMapping(mapping2, voltage2)
    }

    // The second input is written only when it was moved too.
    function applyMapping() {
        if (!valid) {
            ZelkIf.emitMessageDialog(qsTr("Apply Mapping"),
                                     qsTr("Mapped values are not valid. Move the throttle to min, then to max and then leave it in the center."),
                                     false, false)
            return false
        }
        var app = ZelkIf.appConfig()
        app.updateParamDouble("app_adc_conf.voltage_start", mapping.min, null)
        app.updateParamDouble("app_adc_conf.voltage_end", mapping.max, null)
        app.updateParamDouble("app_adc_conf.voltage_center", mapping.center, null)
        if (WizardLogic.mappingValid(mapping2)) {
            app.updateParamDouble("app_adc_conf.voltage2_start", mapping2.min, null)
            app.updateParamDouble("app_adc_conf.voltage2_end", mapping2.max, null)
        }
        ZelkIf.emitStatusMessage(qsTr("Start, End and Center Voltages Applied"), true)
        ZelkIf.commands().setAppConf()
        return true
    }

    function volts(m, v) { return m.reset ? "\u2014" : v.toFixed(2) + " V" }

    Timer {
        id: pollTimer
        interval: 50
        repeat: true
        running: box.visible && ZelkIf.isPortConnected()
        onTriggered: ZelkIf.commands().getDecodedAdc()
    }

    Connections {
        target: ZelkIf.commands()
        enabled: box.visible
        function onDecodedAdcReceived(value, voltage, value2, voltage2) { box.received(value, voltage, value2, voltage2) }
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        Label {
            Layout.fillWidth: true
            font.family: "DejaVu Sans Mono"
            color: Theme.lightText
            text: "ADC1\n" + "Value  : " + box.value.toFixed(2) + "\n"
                  + "Now    : " + box.volts(box.mapping, box.mapping.now) + "\n"
                  + "Min    : " + box.volts(box.mapping, box.mapping.min) + "\n"
                  + "Max    : " + box.volts(box.mapping, box.mapping.max) + "\n"
                  + "Center : " + box.volts(box.mapping, box.mapping.center)
        }
        Label {
            Layout.fillWidth: true
            font.family: "DejaVu Sans Mono"
            color: Theme.lightText
            text: "ADC2\n" + "Value  : " + box.value2.toFixed(2) + "\n"
                  + "Now    : " + box.volts(box.mapping2, box.mapping2.now) + "\n"
                  + "Min    : " + box.volts(box.mapping2, box.mapping2.min) + "\n"
                  + "Max    : " + box.volts(box.mapping2, box.mapping2.max)
        }
        ProgressBar { Layout.fillWidth: true; from: -1; to: 1; value: isFinite(box.value) ? Math.max(-1, Math.min(1, box.value)) : 0 }
        ProgressBar { Layout.fillWidth: true; from: -1; to: 1; value: isFinite(box.value2) ? Math.max(-1, Math.min(1, box.value2)) : 0 }
    }
    RowLayout {
        Layout.fillWidth: true
        Button {
            Layout.fillWidth: true
            text: qsTr("Help")
            onClicked: ZelkIf.emitMessageDialog(ZelkIf.infoConfig().getLongName("app_adc_mapping_help"),
                                                ZelkIf.infoConfig().getDescription("app_adc_mapping_help"), true, true)
        }
        Button { Layout.fillWidth: true; text: qsTr("Reset"); onClicked: box.reset() }
    }
    Button {
        Layout.fillWidth: true
        text: qsTr("Apply and Write")
        onClicked: box.applyMapping()
    }
}
