import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.job 1.0
import "ParamLogic.js" as ParamLogic

// Detects the encoder offset, ratio and direction for field-oriented control.
ZDialog {
    id: dialog
    objectName: "detectFocEncoder"

    property var detected: null
    property bool notEnabled: false

    // Held in properties: a popup declared inside another popup's content is torn down in the wrong order.
    property ConfirmDialog confirm: ConfirmDialog { parent: dialog.parent }
    property BusyDialog busy: BusyDialog { parent: dialog.parent }

    function message(title, text, good) { ZelkIf.emitMessageDialog(title, text, good === true, false) }

    // The running measurement (a MotorMeasureJob), followed by the busy dialog.
    property var job: null

    // Starts a measurement; onOk gets its values, onNoReply runs when it ended without them (not when
    // cancelled).
    function measure(j, title, onOk, onNoReply) {
        job = j
        j.finished.connect(function (result) {
            if (result.ok)
                onOk(j.values)
            else if (result.code === JobResult.Busy)
                message(title, result.text, false)
            else if (result.code !== JobResult.Cancelled)
                onNoReply()
        })
        busy.follow(j)
        j.start()
    }

    function detect() {
        if (!ZelkIf.connected) {
            message(qsTr("Connection Error"), qsTr("The ZELK is not connected. Please connect it to run detection."), false)
            return
        }
        confirm.ask(qsTr("Detect Encoder"),
                    qsTr("This is going to turn the motor slowly. Make sure that nothing is in the way. Continue?"),
                    function () {
                        measure(Utility.newMeasureEncoder(ZelkIf, currentBox.realValue), qsTr("Detect Encoder"), function (v) {
                            var r = { "offset": v[0], "ratio": v[1], "inverted": v[2] }
                            notEnabled = r.offset > 1000
                            if (notEnabled) {
                                detected = null
                                message(qsTr("Error"), qsTr("Encoder support is not enabled. Enable it in the general settings."), false)
                                return
                            }
                            detected = { "offset": r.offset, "ratio": r.ratio, "inverted": r.inverted }
                        }, function () { message(qsTr("Detect Encoder"), qsTr("No reply from the ZELK."), false) })
                    })
    }

    function apply() {
        if (!detected) {
            message(qsTr("Apply Error"), qsTr("Encoder not detected. Make sure to run the detection first."), false)
            return false
        }
        var mc = ZelkIf.mcConfig()
        mc.updateParamDouble("foc_encoder_offset", detected.offset, null)
        mc.updateParamDouble("foc_encoder_ratio", detected.ratio, null)
        mc.updateParamBool("foc_encoder_inverted", detected.inverted, null)
        ZelkIf.emitStatusMessage(qsTr("Encoder Parameters Applied"), true)
        ZelkIf.emitMessageDialog(qsTr("Detection Result Applied"), ParamLogic.appliedNotWrittenText(), true, false)
        close()
        return true
    }

    title: qsTr("Detect Encoder")
    maxWidth: 520
    sideMargin: 10
    closePolicy: Popup.CloseOnEscape

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        DoubleSpinBox { id: currentBox; Layout.fillWidth: true; prefix: "I: "; suffix: " A"; decimals: 2; realFrom: 0; realTo: 200; realValue: 10 }
        Button { Layout.fillWidth: true; text: qsTr("Detect"); onClicked: dialog.detect() }
        Label {
            Layout.fillWidth: true
            font.family: "DejaVu Sans Mono"
            text: dialog.detected ? qsTr("Offset: ") + dialog.detected.offset.toFixed(1) + "\n" + qsTr("Ratio: ")
                                  + dialog.detected.ratio.toFixed(1) + "\n" + qsTr("Inverted: ")
                                  + (dialog.detected.inverted ? qsTr("Yes") : qsTr("No"))
                                : (dialog.notEnabled ? qsTr("Encoder not enabled in firmware") : qsTr("No result yet."))
            color: Theme.lightText
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                Layout.fillWidth: true
                text: qsTr("Help")
                onClicked: ZelkIf.emitMessageDialog(ZelkIf.infoConfig().getLongName("help_foc_encoder_detect"),
                                                    ZelkIf.infoConfig().getDescription("help_foc_encoder_detect"), true, true)
            }
            Button { Layout.fillWidth: true; text: qsTr("Apply && Close"); onClicked: dialog.apply() }
        }
    }
}
