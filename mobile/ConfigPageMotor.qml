import QtQuick 2.12
import QtQuick.Controls 2.12

import Drommel.zelk.zelkinterface 1.0

import "ParamLogic.js" as ParamLogic

// The motor configuration page.
ConfigPage {
    id: page
    objectName: "configPageMotor"

    conf: ZelkIf.mcConfig()
    kind: "mc"
    xmlRoot: "MCConfiguration"
    xmlMessages: ({ "saved": qsTr("Mcconf Saved"), "saveFailed": qsTr("Mcconf Save Failed"),
                    "loaded": qsTr("Mcconf Loaded"), "loadFailed": qsTr("Mcconf Load Failed") })


    writeAckText: "Motor config write OK"
    onWriteRequested: ZelkIf.commands().setMcconf(true)
    onReadRequested: ZelkIf.commands().getMcconf()

    function measureOffsets() {
        if (!ZelkIf.connected) {
            ZelkIf.emitMessageDialog(qsTr("Measure FOC Offsets"), qsTr("Not Connected"), false, false)
            return
        }
        offsetsDialog.open()
    }

    menuItems: [
        MenuItem {
            text: qsTr("Read Default Settings")
            onTriggered: page.confirmLoss(qsTr("Read Default Settings"), function () {
                if (page.tracker)
                    page.tracker.expectDefaults()
                ZelkIf.commands().getMcconfDefault()
            })
        },
        MenuItem { text: qsTr("Detect BLDC Parameters..."); onTriggered: page.openTool("detectbldc") },
        MenuItem { text: qsTr("Detect FOC Parameters..."); onTriggered: page.openTool("detectfocparam") },
        MenuItem { text: qsTr("Detect FOC Hall Sensors..."); onTriggered: page.openTool("detectfochall") },
        MenuItem { text: qsTr("Detect FOC Encoder..."); onTriggered: page.openTool("detectfocencoder") },
        MenuItem { text: qsTr("Measure FOC Offsets"); onTriggered: page.measureOffsets() },
        MenuItem { text: qsTr("Setup Motor Directions..."); onTriggered: page.openTool("direction") },
        MenuItem { text: qsTr("Save XML"); onTriggered: page.openFileDialog(true) },
        MenuItem { text: qsTr("Load XML"); onTriggered: page.openFileDialog(false) }
    ]

    Connections {
        target: ZelkIf.commands()
        function onMcConfigCheckResult(paramsNotSet) {
            // The device answers in order: a read-back before the write's acknowledgement means the write
            // was not taken, and what differs is not a truncation.
            if (page.writeAckTimer.running) {
                page.writeNotTaken()
                return
            }
            if (paramsNotSet.length > 0)
                ZelkIf.emitMessageDialog(qsTr("Parameters truncated"),
                                         ParamLogic.truncatedText(page.conf, paramsNotSet,
                                                                  qsTr("The following parameters were truncated because they were beyond the hardware limits:")),
                                         false, false)
        }
    }

    Timer {
        id: offsetsReadTimer
        interval: 5000
        onTriggered: ZelkIf.commands().getMcconf()
    }

    ZDialog {
        id: offsetsDialog
        objectName: "offsetsDialog"
        title: qsTr("Measure Offsets")
        maxWidth: 420
        standardButtons: Dialog.Ok | Dialog.Cancel
        Label {
            width: offsetsDialog.availableWidth
            wrapMode: Text.WordWrap
            text: qsTr("This is going to measure and store all offsets. Make sure that the motor is not moving or disconnected. Motor rotation during the measurement will cause an invalid result. Do you want to continue?")
        }
        onAccepted: {
            ZelkIf.commands().sendTerminalCmd("foc_dc_cal")
            offsetsReadTimer.restart()
        }
    }
}
