import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import "ParamLogic.js" as ParamLogic

// Detects the BEMF coupling, the integrator limit and the hall sensor table of a motor run without
// field orientation.
Dialog {
    id: dialog
    objectName: "detectBldc"

    property var detected: null
    property string resultText: ""

    // Held in a property: a popup declared inside another popup's content is torn down in the wrong order.
    property ConfirmDialog confirm: ConfirmDialog { parent: dialog.parent }

    function message(title, text, good) { ZelkIf.emitMessageDialog(title, text, good === true, false) }

    function detect() {
        if (!ZelkIf.isPortConnected()) {
            message(qsTr("Connection Error"), qsTr("The ZELK is not connected. Please connect it to run detection."), false)
            return
        }
        confirm.ask(qsTr("Detect BLDC Parameters"),
                    qsTr("This is going to turn the motor slowly. Make sure that nothing is in the way. Continue?"),
                    function () { ZelkIf.commands().detectMotorParam(currentBox.realValue, erpmBox.realValue, dutyBox.realValue) })
    }

    function hallText(r) {
        switch (r.hall_res) {
        case 0: return qsTr("Detected hall sensor table:") + "\n" + r.hall_table.join(", ")
        case -1: return qsTr("Hall sensor detection failed:") + "\n" + r.hall_table.join(", ")
        case -2: return qsTr("WS2811 enabled. Hall sensors cannot be used.")
        case -3: return qsTr("Encoder enabled. Hall sensors cannot be used.")
        default: return qsTr("Unknown hall error: ") + r.hall_res
        }
    }

    function received(r) {
        if (r.cycle_int_limit < 0.01 && r.bemf_coupling_k < 0.01) {
            message(qsTr("Bad Detection Result Received"),
                    qsTr("The detection did not give a usable result. Try again with other settings."), false)
            return
        }
        detected = { "cycle_int_limit": r.cycle_int_limit, "bemf_coupling_k": r.bemf_coupling_k,
                   "hall_table": r.hall_table.slice ? r.hall_table.slice() : Array.prototype.slice.call(r.hall_table),
                   "hall_res": r.hall_res }
        resultText = qsTr("Integrator limit: ") + r.cycle_int_limit.toFixed(2) + "\n"
                   + qsTr("BEMF Coupling: ") + r.bemf_coupling_k.toFixed(2) + "\n" + hallText(detected)
    }

    function apply() {
        if (!detected) {
            message(qsTr("Apply Detection Result"), qsTr("Detection result not received. Make sure to run the detection first."), false)
            return false
        }
        var mc = ZelkIf.mcConfig()
        mc.updateParamDouble("sl_bemf_coupling_k", detected.bemf_coupling_k, null)
        mc.updateParamDouble("sl_cycle_int_limit", detected.cycle_int_limit, null)
        if (detected.hall_res === 0) {
            // Seven entries: the eighth belongs to no sensor state.
            for (var i = 0; i < 7 && i < detected.hall_table.length; i++)
                mc.updateParamInt("hall_table__" + i, detected.hall_table[i], null)
        }
        ZelkIf.emitMessageDialog(qsTr("Detection Result Applied"), ParamLogic.appliedNotWrittenText(), true, false)
        close()
        return true
    }

    title: qsTr("Detect BLDC Parameters")
    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    width: parent ? Math.min(parent.width - 20, 520) : 380
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(10, (parent.height - height) / 2) : 0
    closePolicy: Popup.CloseOnEscape

    Connections {
        target: ZelkIf.commands()
        enabled: dialog.visible
        function onBldcDetectReceived(param) { dialog.received(param) }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        DoubleSpinBox { id: currentBox; Layout.fillWidth: true; prefix: "I: "; suffix: " A"; decimals: 2; realFrom: 0; realTo: 200; realValue: 5 }
        DoubleSpinBox { id: dutyBox; Layout.fillWidth: true; prefix: "D: "; decimals: 2; realFrom: 0; realTo: 1; realStepSize: 0.01; realValue: 0.05 }
        DoubleSpinBox { id: erpmBox; Layout.fillWidth: true; prefix: "\u03C9: "; suffix: " ERPM"; decimals: 0; realFrom: 0; realTo: 100000; realValue: 450 }
        Button { Layout.fillWidth: true; text: qsTr("Detect"); onClicked: dialog.detect() }
        Label {
            Layout.fillWidth: true
            font.family: "DejaVu Sans Mono"
            wrapMode: Text.WordWrap
            text: dialog.resultText.length > 0 ? dialog.resultText : qsTr("No result yet.")
            color: Theme.lightText
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                Layout.fillWidth: true
                text: qsTr("Help")
                onClicked: ZelkIf.emitMessageDialog(ZelkIf.infoConfig().getLongName("help_bldc_detect"),
                                                    ZelkIf.infoConfig().getDescription("help_bldc_detect"), true, true)
            }
            Button { Layout.fillWidth: true; text: qsTr("Apply && Close"); onClicked: dialog.apply() }
        }
    }
}
