import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import "ParamLogic.js" as ParamLogic

// Detects the hall sensor table for field-oriented control.
Dialog {
    id: dialog
    objectName: "detectFocHall"

    property var table: []

    // Held in properties: a popup declared inside another popup's content is torn down in the wrong order.
    property ConfirmDialog confirm: ConfirmDialog { parent: dialog.parent }
    property BusyDialog busy: BusyDialog { parent: dialog.parent }

    function message(title, text, good) { ZelkIf.emitMessageDialog(title, text, good === true, false) }

    function detect() {
        if (!ZelkIf.isPortConnected()) {
            message(qsTr("Connection Error"), qsTr("The ZELK is not connected. Please connect it to run detection."), false)
            return
        }
        confirm.ask(qsTr("Detect FOC Hall Sensors"),
                    qsTr("This is going to turn the motor slowly. Make sure that nothing is in the way. Continue?"),
                    function () {
                        busy.run(function () {
                            var r = Utility.measureHallFocBlocking(ZelkIf, currentBox.realValue)
                            if (r.length < 1 || r[0] !== 0) {
                                message(qsTr("Bad FOC Hall Detection Result Received"),
                                        r.length > 0 && r[0] === -10 ? qsTr("No reply from the ZELK.")
                                                                      : qsTr("Result code: ") + (r.length > 0 ? r[0] : "?"), false)
                                return
                            }
                            var t = []
                            for (var i = 1; i < r.length; i++)
                                t.push(r[i])
                            table = t
                        })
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
