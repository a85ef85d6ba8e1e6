import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

import "WizardLogic.js" as WizardLogic
import "ParamLogic.js" as ParamLogic

// Measures the motor's resistance, inductance and flux linkage one step at a time and derives the
// current controller gains and the observer gain from them.
Dialog {
    id: dialog
    objectName: "detectFocParam"

    property real res: 0
    property real ind: 0
    property real lambda: 0
    property alias currentBox: currentBox
    property alias dutyBox: dutyBox
    property alias erpmBox: erpmBox
    property alias tcBox: tcBox
    readonly property var gains: WizardLogic.focGains(res, ind, lambda, tcBox.realValue)

    function mc() { return ZelkIf.mcConfig() }
    // Held in properties: a popup declared inside another popup's content is torn down in the wrong order.
    property ConfirmDialog confirm: ConfirmDialog { parent: dialog.parent }
    property BusyDialog busy: BusyDialog { parent: dialog.parent }

    function message(title, text, good) { ZelkIf.emitMessageDialog(title, text, good === true, false) }

    function connectedOrTell() {
        if (ZelkIf.isPortConnected())
            return true
        message(qsTr("Connection Error"), qsTr("The ZELK is not connected. Please connect it to run detection."), false)
        return false
    }

    function defaultCurrent() {
        var max = mc().hasParam("l_current_max") ? mc().getParamDouble("l_current_max") : 30
        return Math.round(max / 3 * 100) / 100
    }

    function detectRl() {
        if (!connectedOrTell())
            return
        confirm.ask(qsTr("Measure R & L"),
                    qsTr("When measuring R & L the motor is going to make some noises, but not rotate. These noises may or may not be loud, depending on the motor. Continue?"),
                    runRl)
    }

    function runRl() {
        busy.run(function () {
            var rl = Utility.measureRLBlocking(ZelkIf)
            if (rl.length < 2) {
                message(qsTr("Measure R & L"), qsTr("No reply from the ZELK."), false)
                return
            }
            if (WizardLogic.rlResultBad(rl[0], rl[1])) {
                message(qsTr("Bad Detection Result Received"),
                        qsTr("The R and L measurement gave no usable result. Check the motor connection and try again."), false)
                return
            }
            res = rl[0]
            ind = rl[1] / 1e6
        })
    }

    function detectLambda() {
        var blocker = WizardLogic.focLinkageBlocker(res)
        if (blocker.length > 0) {
            message(qsTr("Measure Flux Linkage"), qsTr("R is 0. Please measure it first."), false)
            return false
        }
        if (!connectedOrTell())
            return false
        confirm.ask(qsTr("Warning"),
                    qsTr("<font color=\"red\">Warning: </font>This is going to spin up the motor. Make sure that nothing is in the way. Continue?"),
                    runLambda)
        return true
    }

    function runLambda() {
        busy.run(function () {
            var l = Utility.measureLinkageOpenloopBlocking(ZelkIf, currentBox.realValue, erpmBox.realValue, dutyBox.realValue,
                                                           res, ind)
            if (WizardLogic.linkageResultBad(l)) {
                message(qsTr("Bad Detection Result Received"),
                        qsTr("The flux linkage measurement gave no usable result. Try again with a higher current or duty cycle."), false)
                return
            }
            lambda = l
        })
    }

    function apply() {
        var blocker = WizardLogic.focApplyBlocker(res, ind, lambda)
        if (blocker.length > 0) {
            message(qsTr("Apply Error"), res > 0 && ind > 0 ? qsTr("\u03BB must be measured before applying.")
                                                          : qsTr("R and L must be measured before applying."), false)
            return false
        }
        var c = mc()
        c.updateParamDouble("foc_motor_r", res, null)
        c.updateParamDouble("foc_motor_l", ind, null)
        c.updateParamDouble("foc_motor_flux_linkage", lambda, null)
        c.updateParamDouble("foc_current_kp", gains.kp, null)
        c.updateParamDouble("foc_current_ki", gains.ki, null)
        c.updateParamDouble("foc_observer_gain", gains.gain * 1e6, null)
        ZelkIf.emitStatusMessage(qsTr("FOC Detection Result Applied"), true)
        ZelkIf.emitMessageDialog(qsTr("Detection Result Applied"), ParamLogic.appliedNotWrittenText(), true, false)
        close()
        return true
    }

    title: qsTr("FOC Parameters")
    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    width: parent ? Math.min(parent.width - 20, 520) : 380
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(10, (parent.height - height) / 2) : 0
    closePolicy: Popup.CloseOnEscape

    onAboutToShow: currentBox.realValue = defaultCurrent()

    Connections {
        target: ZelkIf.mcConfig()
        function onParamChangedDouble(src, name, v) {
            if (name === "l_current_max")
                currentBox.realValue = dialog.defaultCurrent()
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 4

        // Two boxes side by side only where each keeps room for its whole text ("2000 ERPM/s").
        GridLayout {
            objectName: "detectBoxes"
            Layout.fillWidth: true
            readonly property real boxNeeds: erpmBox.leftPadding + erpmBox.rightPadding + erpmBox.contentItem.contentWidth + 8
            columns: dialog.availableWidth >= 2 * boxNeeds + columnSpacing ? 2 : 1
            DoubleSpinBox { id: currentBox; Layout.fillWidth: true; objectName: "currentBox"; prefix: "I: "; suffix: " A"; decimals: 2; realFrom: 0; realTo: 500; realValue: 10 }
            DoubleSpinBox { id: dutyBox; Layout.fillWidth: true; prefix: "D: "; decimals: 2; realFrom: 0; realTo: 1; realStepSize: 0.01; realValue: 0.3 }
            DoubleSpinBox { id: erpmBox; objectName: "erpmBox"; Layout.fillWidth: true; prefix: "\u03C9: "; suffix: " ERPM/s"; decimals: 0; realFrom: 0; realTo: 1000000; realStepSize: 100; realValue: 2000 }
            DoubleSpinBox { id: tcBox; Layout.fillWidth: true; prefix: "T: "; suffix: " \u00B5S"; decimals: 0; realFrom: 1; realTo: 1000000; realStepSize: 100; realValue: 1000 }
        }

        RowLayout {
            Layout.fillWidth: true
            Button { Layout.fillWidth: true; objectName: "detectRl"; text: qsTr("Detect R&&L"); onClicked: dialog.detectRl() }
            Button { Layout.fillWidth: true; objectName: "detectLambda"; text: qsTr("DETECT \u03BB"); onClicked: dialog.detectLambda() }
        }

        Label {
            objectName: "resultText"
            Layout.fillWidth: true
            font.family: "DejaVu Sans Mono"
            color: Theme.lightText
            text: "R: " + (dialog.res * 1e3).toFixed(2) + " m\u03A9\n"
                  + "L: " + (dialog.ind * 1e6).toFixed(2) + " \u00B5H\n"
                  + "\u03BB: " + (dialog.lambda * 1e3).toFixed(3) + " mWb\n"
                  + "KP: " + (isFinite(dialog.gains.kp) ? dialog.gains.kp.toFixed(4) : "0") + "\n"
                  + "KI: " + (isFinite(dialog.gains.ki) ? dialog.gains.ki.toFixed(2) : "0") + "\n"
                  + "Obs Gain: " + (isFinite(dialog.gains.gain) ? dialog.gains.gain.toFixed(2) : "0")
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                Layout.fillWidth: true
                text: qsTr("Help")
                onClicked: ZelkIf.emitMessageDialog(ZelkIf.infoConfig().getLongName("help_foc_detect"),
                                                    ZelkIf.infoConfig().getDescription("help_foc_detect"), true, true)
            }
            Button { Layout.fillWidth: true; text: qsTr("Apply && Close"); onClicked: dialog.apply() }
        }
    }
}
