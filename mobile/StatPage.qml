import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

import "StatLogic.js" as StatLogic

// The statistics page: energy and distance since the controller started, and the trip since the last reset.
Item {
    id: statPage

    property var sinceStartRows: StatLogic.sinceStartRows({})
    property var tripRows: []
    property alias resetButton: resetButton

    function commands() { return ZelkIf.commands() }

    Component.onCompleted: {
        commands().emitEmptyStats()
        commands().emitEmptySetupValues()
    }

    Connections {
        target: ZelkIf.commands()
        function onValuesSetupReceived(values, mask) {
            statPage.sinceStartRows = StatLogic.sinceStartRows(values)
        }
        function onStatsRx(val, mask) {
            statPage.tripRows = StatLogic.tripRows(val, val.distance(), val.energy(), val.ah(), val.efficiency(),
                                                   ZelkIf.useImperialUnits())
        }
    }

    component ValueBox: GroupBox {
        property var rows: []
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        GridLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            columns: 2
            columnSpacing: 12
            rowSpacing: 2
            Repeater {
                model: rows.length * 2
                Label {
                    Layout.fillWidth: index % 2 === 1
                    horizontalAlignment: index % 2 === 1 ? Text.AlignRight : Text.AlignLeft
                    font.family: "DejaVu Sans Mono"
                    color: (index % 2 === 1 ? Theme.lightText : Theme.normalText)
                    text: rows[Math.floor(index / 2)][index % 2]
                }
            }
        }
    }

    Flickable {
        id: statFlick
        anchors.fill: parent
        contentWidth: width
        contentHeight: grid.implicitHeight + 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        GridLayout {
            id: grid
            x: 10
            y: 10
            width: statFlick.width - 20
            columns: statPage.width >= 700 ? 2 : 1
            columnSpacing: 10
            rowSpacing: 10

            ValueBox {
                objectName: "sinceStartBox"
                title: qsTr("Since Start")
                rows: statPage.sinceStartRows
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                ValueBox {
                    objectName: "tripBox"
                    title: qsTr("Trip")
                    rows: statPage.tripRows
                }
                Button {
                    id: resetButton
                    Layout.fillWidth: true
                    objectName: "statsResetButton"
                    text: qsTr("Reset")
                    onClicked: confirm.ask(qsTr("Reset Statistics"),
                                           qsTr("This sets the trip statistics of the ZELK to zero: time, distance, energy, averages and maxima counted so far are lost. Continue?"),
                                           function () { statPage.commands().resetStats(false) })
                }
            }
        }
    }

    ConfirmDialog { id: confirm; objectName: "statsConfirm" }
    property alias confirm: confirm
}
