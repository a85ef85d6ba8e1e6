import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

// The motor direction of the connected controller and of every controller on the CAN bus: an "Inverted"
// switch each, and FWD and REV buttons that turn the motor briefly to check.
ColumnLayout {
    id: dirSetup
    objectName: "directionSetup"

    property alias model: devModel
    // The owner's progress dialog (a popup cannot live inside the owner's popup).
    property var busy: null

    // Fills the list: the connected controller (unless talking through it to another one) and the CAN
    // devices, each with its direction as it reads now.
    function refresh(canDevs) {
        devModel.clear()
        var fwd = ZelkIf.canAddressing().sendCan
        if (!fwd && Utility.isConnectedToHwZelk(ZelkIf)) {
            var id = ZelkIf.appConfig().hasParam("controller_id") ? ZelkIf.appConfig().getParamInt("controller_id") : 0
            devModel.append({ "name": qsTr("This ZELK"), "canId": -1, "shownId": id,
                              "inverted": Utility.getInvertDirection(ZelkIf, -1) })
        }
        for (var i = 0; i < canDevs.length; i++) {
            devModel.append({ "name": qsTr("ZELK on CAN-bus"), "canId": canDevs[i], "shownId": canDevs[i],
                              "inverted": Utility.getInvertDirection(ZelkIf, canDevs[i]) })
        }
    }

    function test(canId, duty) {
        busy.run(function () {
            var res = Utility.testDirection(ZelkIf, canId, duty, 2000)
            if (res !== "Ok")
                ZelkIf.emitMessageDialog(qsTr("Test Direction"), res, false, false)
        })
    }

    function setInverted(row, inverted) {
        var canId = devModel.get(row).canId
        busy.run(function () {
            if (Utility.setInvertDirection(ZelkIf, canId, inverted))
                devModel.setProperty(row, "inverted", inverted)
            else
                ZelkIf.emitMessageDialog(qsTr("Motor Direction"), qsTr("The ZELK did not confirm the new direction, so it may still turn the old way. Check that it is connected and powered, then switch again."), false, false)
        })
    }

    ListModel { id: devModel }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: qsTr("Select which ZELKs have inverted motor direction. Press the FWD or REV button to try.")
        color: Theme.lightText
    }

    Repeater {
        model: devModel
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: row.implicitHeight + 12
            radius: 6
            color: Theme.darkBackground
            RowLayout {
                id: row
                anchors.fill: parent
                anchors.margins: 6
                Label {
                    Layout.fillWidth: true
                    text: model.name + "\nID: " + model.shownId
                    // Two lines of their own: eliding does not apply to them, so a long name wraps instead
                    // of running under the switch on a narrow screen.
                    wrapMode: Text.Wrap
                    color: Theme.lightText
                }
                Switch {
                    text: qsTr("Inverted")
                    checked: model.inverted
                    onToggled: dirSetup.setInverted(index, checked)
                }
                Button { text: qsTr("FWD"); onClicked: dirSetup.test(model.canId, 0.1) }
                Button { text: qsTr("REV"); onClicked: dirSetup.test(model.canId, -0.1) }
            }
        }
    }
}
