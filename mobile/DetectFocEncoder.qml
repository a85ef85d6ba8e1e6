import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import "ParamLogic.js" as ParamLogic

// Detects the encoder offset, ratio and direction for field-oriented control.
Dialog {
    id: dialog
    objectName: "detectFocEncoder"

    property var detected: null
    property bool notEnabled: false

    // Held in properties: a popup declared inside another popup's content is torn down in the wrong order.
    property ConfirmDialog confirm: ConfirmDialog { parent: dialog.parent }
    property BusyDialog busy: BusyDialog { parent: dialog.parent }

    function message(title, text, good) { ZelkIf.emitMessageDialog(title, text, good === true, false) }

    function detect() {
        if (!ZelkIf.isPortConnected()) {
            message(qsTr("Connection Error"), qsTr("The ZELK is not connected. Please connect it to run detection."), false)
            return
        }
        confirm.ask(qsTr("Detect Encoder"),
                    qsTr("This is going to turn the motor slowly. Make sure that nothing is in the way. Continue?"),
                    function () {
                        busy.run(function () {
                            var r = Utility.measureEncoderBlocking(ZelkIf, currentBox.realValue)
                            if (!r.detect_rx) {
                                message(qsTr("Detect Encoder"), qsTr("No reply from the ZELK."), false)
                                return
                            }
                            notEnabled = r.offset > 1000
                            if (notEnabled) {
                                detected = null
                                message(qsTr("Error"), qsTr("Encoder support is not enabled. Enable it in the general settings."), false)
                                return
                            }
                            detected = { "offset": r.offset, "ratio": r.ratio, "inverted": r.inverted }
                        })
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
    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    width: parent ? Math.min(parent.width - 20, 520) : 380
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(10, (parent.height - height) / 2) : 0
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
