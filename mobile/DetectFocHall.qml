import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.job 1.0
import "ParamLogic.js" as ParamLogic

// Detects the hall sensor table for field-oriented control.
ZDialog {
    id: dialog
    objectName: "detectFocHall"

    property var table: []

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
        confirm.ask(qsTr("Detect FOC Hall Sensors"),
                    qsTr("This is going to turn the motor slowly. Make sure that nothing is in the way. Continue?"),
                    function () {
                        var title = qsTr("Bad FOC Hall Detection Result Received")
                        measure(Utility.newMeasureHall(ZelkIf, currentBox.realValue), title, function (r) {
                            if (r.length < 1 || r[0] !== 0) {
                                message(title, qsTr("Result code: ") + (r.length > 0 ? r[0] : "?"), false)
                                return
                            }
                            var t = []
                            for (var i = 1; i < r.length; i++)
                                t.push(r[i])
                            table = t
                        }, function () { message(title, qsTr("No reply from the ZELK."), false) })
                    })
    }

    function apply() {
        if (table.length !== 8) {
            message(qsTr("Apply Error"), qsTr("Hall table is empty."), false)
            return false
        }
        for (var i = 0; i < 7; i++)
            ZelkIf.mcConfig().updateParamInt("foc_hall_table__" + i, table[i], null)
        ZelkIf.emitStatusMessage(qsTr("Hall Sensor Parameters Applied"), true)
        ZelkIf.emitMessageDialog(qsTr("Detection Result Applied"), ParamLogic.appliedNotWrittenText(), true, false)
        close()
        return true
    }

    title: qsTr("Detect FOC Hall Sensors")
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
            wrapMode: Text.WordWrap
            text: dialog.table.length > 0 ? qsTr("Hall table: ") + dialog.table.join(", ") : qsTr("No result yet.")
            color: Theme.lightText
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                Layout.fillWidth: true
                text: qsTr("Help")
                onClicked: ZelkIf.emitMessageDialog(ZelkIf.infoConfig().getLongName("help_foc_hall_detect"),
                                                    ZelkIf.infoConfig().getDescription("help_foc_hall_detect"), true, true)
            }
            Button { Layout.fillWidth: true; text: qsTr("Apply && Close"); onClicked: dialog.apply() }
        }
    }
}
