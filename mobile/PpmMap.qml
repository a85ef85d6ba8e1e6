import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

import "WizardLogic.js" as WizardLogic

// Learns the pulse lengths of a PPM receiver: move the throttle to both ends and let it go to the centre.
ColumnLayout {
    id: box
    objectName: "ppmMap"

    property var mapping: WizardLogic.newMapping()
    property real value: 0
    readonly property bool valid: WizardLogic.mappingValid(mapping)
    property alias pollTimer: pollTimer

    function reset() {
        mapping = WizardLogic.newMapping()
        value = 0
    }

    function received(v, lastLen) {
        value = v
        mapping = WizardLogic.trackMapping(mapping, lastLen)
    }

    // Stores the learnt pulse lengths and writes them; false (and nothing written) when they are not valid.
    function applyMapping() {
        if (!valid) {
            ZelkIf.emitMessageDialog(qsTr("Apply Mapping"),
                                     qsTr("Mapped values are not valid. Move the throttle to min, then to max and then leave it in the center."),
                                     false, false)
            return false
        }
        var app = ZelkIf.appConfig()
        app.updateParamDouble("app_ppm_conf.pulse_start", mapping.min, null)
        app.updateParamDouble("app_ppm_conf.pulse_end", mapping.max, null)
        app.updateParamDouble("app_ppm_conf.pulse_center", mapping.center, null)
        ZelkIf.emitStatusMessage(qsTr("Start, End and Center Pulselengths Applied"), true)
        ZelkIf.commands().setAppConf()
        return true
    }

    function ms(v) { return mapping.reset ? "\u2014" : v.toFixed(4) + " ms" }

    Timer {
        id: pollTimer
        interval: 50
        repeat: true
        running: box.visible && ZelkIf.isPortConnected()
        onTriggered: ZelkIf.commands().getDecodedPpm()
    }

    Connections {
        target: ZelkIf.commands()
        enabled: box.visible
        function onDecodedPpmReceived(value, last_len) { box.received(value, last_len) }
    }

    Label {
        Layout.fillWidth: true
        font.family: "DejaVu Sans Mono"
        color: Theme.lightText
        text: "Value  : " + box.value.toFixed(2) + "\n"
              + "Now    : " + box.ms(box.mapping.now) + "\n"
              + "Min    : " + box.ms(box.mapping.min) + "\n"
              + "Max    : " + box.ms(box.mapping.max) + "\n"
              + "Center : " + box.ms(box.mapping.center)
    }
    ProgressBar {
        Layout.fillWidth: true
        from: -1
        to: 1
        value: isFinite(box.value) ? Math.max(-1, Math.min(1, box.value)) : 0
    }
    RowLayout {
        Layout.fillWidth: true
        Button {
            Layout.fillWidth: true
            text: qsTr("Help")
            onClicked: ZelkIf.emitMessageDialog(ZelkIf.infoConfig().getLongName("app_ppm_mapping_help"),
                                                ZelkIf.infoConfig().getDescription("app_ppm_mapping_help"), true, true)
        }
        Button { Layout.fillWidth: true; text: qsTr("Reset"); onClicked: box.reset() }
    }
    Button {
        Layout.fillWidth: true
        text: qsTr("Apply and Write")
        onClicked: box.applyMapping()
    }
}
