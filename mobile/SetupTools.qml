import QtQuick 2.12
import QtQuick.Controls 2.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.paramtracker 1.0

import "ParamLogic.js" as ParamLogic

// The setup wizards and the detection dialogs, opened by name from the start page, the motor
// configuration page and the screenshot run.
Item {
    id: tools

    property alias setupWizardFoc: setupWizardFoc
    property alias setupWizardInput: setupWizardInput
    property alias setupWizardImu: setupWizardImu
    property alias directionDialog: directionDialog
    property alias detectBldc: detectBldc
    property alias detectFocParam: detectFocParam
    property alias detectFocHall: detectFocHall
    property alias detectFocEncoder: detectFocEncoder

    // Edits of the motor and application configuration not written to the device yet.
    function unwrittenCount() {
        return ParamTrackers.of(ZelkIf.mcConfig()).changedNames.length
                + ParamTrackers.of(ZelkIf.appConfig()).changedNames.length
    }

    // Opens a tool; false for a name it does not know. The wizards and the direction setup read the
    // configurations of every controller they set up, which replaces edits not written yet: with such
    // edits the user is asked first.
    function open(name) {
        var key = String(name).toLowerCase()
        var t = { "motorwizard": setupWizardFoc, "inputwizard": setupWizardInput, "imuwizard": setupWizardImu,
                  "direction": directionDialog, "detectbldc": detectBldc, "detectfocparam": detectFocParam,
                  "detectfochall": detectFocHall, "detectfocencoder": detectFocEncoder, "ppmmap": ppmMapDialog,
                  "adcmap": adcMapDialog }[key]
        if (!t)
            return openStep(key)
        var n = unwrittenCount()
        if (n > 0 && ["motorwizard", "inputwizard", "imuwizard", "direction"].indexOf(key) >= 0)
            unwrittenConfirm.ask(qsTr("Changes Not Written"), ParamLogic.unwrittenLossText(n) + " " + qsTr("Continue?"),
                                 function () { t.open() })
        else
            t.open()
        return true
    }

    ConfirmDialog { id: unwrittenConfirm; objectName: "unwrittenConfirm" }
    property alias unwrittenConfirm: unwrittenConfirm

    // A later step of a wizard, for the screenshot run: the wizard opens as usual, and once its opening work
    // (the CAN scan, the motor wizard's question) is done, the step is shown. [wizard, page, input type].
    function openStep(name) {
        var s = { "motorwizardbattery": [setupWizardFoc, 2, -1], "motorwizardsetup": [setupWizardFoc, 3, -1],
                  "inputwizardtype": [setupWizardInput, 1, -1], "inputwizardadc": [setupWizardInput, 2, 2],
                  "inputwizardnrf": [setupWizardInput, 3, 1], "imuwizardgyro": [setupWizardImu, 1, -1],
                  "imuwizarddetector": [setupWizardImu, 8, -1] }[name]
        if (!s)
            return false
        stepTimer.step = s
        s[0].open()
        stepTimer.restart()
        return true
    }

    Timer {
        id: stepTimer
        property var step: null
        interval: 100
        repeat: true
        onTriggered: {
            var w = step[0]
            if (!w.opened || (w.busy && w.busy.visible) || (w === setupWizardFoc && !w.confirm.opened))
                return
            stop()
            if (w.confirm)
                w.confirm.close()
            if (step[2] >= 0)
                w.typeIndex = step[2]
            w.page = step[1]
        }
    }

    SetupWizardFoc { id: setupWizardFoc }
    SetupWizardInput { id: setupWizardInput }
    SetupWizardIMU { id: setupWizardImu }

    // The direction of every motor, outside the motor wizard.
    ZDialog {
        id: directionDialog
        objectName: "directionDialog"
        title: qsTr("Motor Direction")
        standardButtons: Dialog.Close
        maxWidth: 640
        sideMargin: 10
        height: parent ? Math.min(parent.height - 40, 600) : 500
        onOpened: dirTimer.restart()

        Timer {
            id: dirTimer
            interval: 100
            onTriggered: dirBusy.run(function () { dirSetup.refresh(Utility.scanCanZelkOnly(ZelkIf)) })
        }
        ScrollView {
            anchors.fill: parent
            clip: true
            contentWidth: availableWidth
            DirectionSetup {
                id: dirSetup
                width: parent.width
                busy: dirBusy
            }
        }
    }

    BusyDialog { id: dirBusy }

    DetectBldc { id: detectBldc }
    DetectFocParam { id: detectFocParam }
    DetectFocHall { id: detectFocHall }
    DetectFocEncoder { id: detectFocEncoder }

    // The mapping boxes on their own, from the application configuration's menu; each polls its input
    // only while shown.
    ZDialog {
        id: ppmMapDialog
        objectName: "ppmMapDialog"
        title: qsTr("PPM Mapping")
        standardButtons: Dialog.Close
        maxWidth: 480
        sideMargin: 10
        onOpened: ppmMapBox.reset()
        PpmMap { id: ppmMapBox; width: parent.width }
    }

    ZDialog {
        id: adcMapDialog
        objectName: "adcMapDialog"
        title: qsTr("ADC Mapping")
        standardButtons: Dialog.Close
        maxWidth: 480
        sideMargin: 10
        onOpened: adcMapBox.reset()
        AdcMap { id: adcMapBox; width: parent.width }
    }
}
