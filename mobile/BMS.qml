import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

import "BmsLogic.js" as BmsLogic

// The battery page: cell voltages and temperatures as bars, and the pack's values as text.
Item {
    id: bms

    // The last reply, as a plain object (BmsLogic.normalize).
    property var mVal: null
    property bool mValSet: false
    property var rows: []
    readonly property bool landscape: width > height
    // Rows never get thinner than this; many cells make the canvas scroll instead.
    readonly property real minRowHeight: 16
    // ... and no thicker than this when there are only a few.
    readonly property real maxRowHeight: 36
    property alias cellCanvas: cellCanvas
    property alias tempCanvas: tempCanvas
    property alias bmsMenu: bmsMenu
    property alias swipe: bmsSwipe

    function commands() { return ZelkIf.commands() }

    function showValues(val) {
        mVal = BmsLogic.normalize(val)
        mValSet = true
        rows = BmsLogic.textRows(mVal)
        cellCanvas.requestPaint()
        tempCanvas.requestPaint()
    }

    Connections {
        target: ZelkIf.commands()
        function onBmsValuesRx(val) { bms.showValues(val) }
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 6
        columns: bms.landscape ? 2 : 1
        columnSpacing: 6
        rowSpacing: 6

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: bms.landscape ? bms.width * 0.6 : -1

            PageIndicator {
                id: indicator
                width: parent.height
                height: 16
                x: 8 - width / 2
                y: parent.height / 2 - height / 2
                rotation: 90
                count: bmsSwipe.count
                currentIndex: bmsSwipe.currentIndex
            }

            SwipeView {
                id: bmsSwipe
                anchors.fill: parent
                anchors.leftMargin: 16
                orientation: Qt.Vertical
                clip: true

                Flickable {
                    id: cellFlick
                    clip: true
                    contentWidth: width
                    contentHeight: cellCanvas.height
                    boundsBehavior: Flickable.StopAtBounds
                    // Only a long list scrolls; otherwise the swipe gets the vertical drags.
                    interactive: contentHeight > height
                    ScrollBar.vertical: ScrollBar { }

                    Canvas {
                        id: cellCanvas
                        objectName: "cellCanvas"
                        width: cellFlick.width
                        readonly property int count: bms.mValSet ? bms.mVal.v_cells.length : 0
                        readonly property real axisHeight: 30
                        height: Math.max(cellFlick.height, count * bms.minRowHeight + axisHeight)
                        onWidthChanged: requestPaint()
                        onHeightChanged: requestPaint()

                        onPaint: {
                            var ctx = getContext("2d")
                            ctx.reset()
                            ctx.clearRect(0, 0, width, height)
                            var textColor = Theme.lightText
                            var left = 50
                            var right = 80
                            var scaleW = Math.max(10, width - left - right)
                            var top = 4
                            var rowsH = height - axisHeight - top
                            // Few cells: the scale sits right under the bars.
                            if (count > 0)
                                rowsH = Math.min(rowsH, count * bms.maxRowHeight)
                            ctx.font = "12px sans-serif"
                            ctx.fillStyle = textColor
                            ctx.strokeStyle = Theme.lightestBackground
                            // Scale: 3.0 to 4.2 V in 6 steps, labels under the bars.
                            ctx.textAlign = "center"
                            for (var s = 0; s <= BmsLogic.kCellSteps; s++) {
                                var x = left + scaleW * s / BmsLogic.kCellSteps
                                ctx.beginPath()
                                ctx.moveTo(x, top)
                                ctx.lineTo(x, top + rowsH)
                                ctx.stroke()
                                var volts = BmsLogic.kCellMinV + (BmsLogic.kCellMaxV - BmsLogic.kCellMinV) * s / BmsLogic.kCellSteps
                                ctx.fillText(volts.toFixed(1), x, top + rowsH + 18)
                            }
                            ctx.textAlign = "left"
                            ctx.fillText("V", 8, top + rowsH + 18)
                            if (count === 0)
                                return
                            var rowH = rowsH / count
                            var barH = rowH * 0.6
                            ctx.textBaseline = "middle"
                            for (var i = 0; i < count; i++) {
                                var v = bms.mVal.v_cells[i]
                                var y = top + rowH * i + rowH * 0.2
                                ctx.fillStyle = (bms.mVal.is_balancing[i] ? Theme.orange : Theme.green)
                                ctx.fillRect(left, y, BmsLogic.cellBarWidth(v, scaleW), barH)
                                ctx.fillStyle = textColor
                                ctx.textAlign = "left"
                                ctx.fillText("C" + (i + 1), 6, y + barH / 2)
                                ctx.textAlign = "right"
                                ctx.fillText(BmsLogic.cellText(v), width - 4, y + barH / 2)
                            }
                        }
                    }
                }

                Flickable {
                    id: tempFlick
                    clip: true
                    contentWidth: width
                    contentHeight: tempCanvas.height
                    boundsBehavior: Flickable.StopAtBounds
                    interactive: contentHeight > height
                    ScrollBar.vertical: ScrollBar { }

                    Canvas {
                        id: tempCanvas
                        objectName: "tempCanvas"
                        width: tempFlick.width
                        readonly property int count: bms.mValSet ? bms.mVal.temps.length : 0
                        height: Math.max(tempFlick.height, count * bms.minRowHeight + 8)
                        onWidthChanged: requestPaint()
                        onHeightChanged: requestPaint()

                        onPaint: {
                            var ctx = getContext("2d")
                            ctx.reset()
                            ctx.clearRect(0, 0, width, height)
                            if (count === 0)
                                return
                            var textColor = Theme.lightText
                            var left = 80
                            var right = 90
                            var scaleW = Math.max(10, width - left - right)
                            var rowH = Math.min(bms.maxRowHeight, (height - 8) / count)
                            var barH = rowH * 0.7
                            ctx.font = "12px sans-serif"
                            ctx.textBaseline = "middle"
                            for (var i = 0; i < count; i++) {
                                var t = bms.mVal.temps[i]
                                var y = 4 + rowH * i + rowH * 0.15
                                ctx.fillStyle = Theme.blue
                                ctx.fillRect(left, y, BmsLogic.tempBarWidth(t, scaleW), barH)
                                ctx.fillStyle = textColor
                                ctx.textAlign = "left"
                                ctx.fillText(BmsLogic.tempLabel(i, bms.mVal.data_version), 6, y + barH / 2)
                                ctx.textAlign = "right"
                                ctx.fillText(BmsLogic.tempText(t), width - 4, y + barH / 2)
                            }
                        }
                    }
                }

                Item { }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: bms.landscape
            Layout.preferredWidth: bms.landscape ? bms.width * 0.4 : -1
            Layout.preferredHeight: textCol.implicitHeight + 12
            color: Theme.darkBackground
            radius: 4

            ColumnLayout {
                id: textCol
                anchors.fill: parent
                anchors.margins: 6
                spacing: 0

                Label {
                    objectName: "bmsText"
                    Layout.fillWidth: true
                    font.family: "DejaVu Sans Mono"
                    font.pointSize: 9
                    elide: Text.ElideRight
                    color: Theme.lightText
                    text: bms.mValSet ? bms.rows.join("\n") : qsTr("No Data")
                }

                Item { Layout.fillHeight: true }

                Button {
                    Layout.alignment: Qt.AlignRight
                    text: "..."
                    onClicked: bmsMenu.open()

                    Menu {
                        id: bmsMenu
                        objectName: "bmsMenu"
                        y: -height
                        MenuItem { text: qsTr("Balance On"); onTriggered: bms.commands().bmsForceBalance(true) }
                        MenuItem { text: qsTr("Balance Off"); onTriggered: bms.commands().bmsForceBalance(false) }
                        MenuItem {
                            text: qsTr("Reset Ah Counter")
                            onTriggered: confirm.ask(qsTr("Reset Ah Counter"),
                                                     qsTr("This sets the BMS's ampere-hour counter to zero; the charge counted so far is lost. Continue?"),
                                                     function () { bms.commands().bmsResetCounters(true, false) })
                        }
                        MenuItem {
                            text: qsTr("Reset Wh Counter")
                            onTriggered: confirm.ask(qsTr("Reset Wh Counter"),
                                                     qsTr("This sets the BMS's watt-hour counter to zero; the energy counted so far is lost. Continue?"),
                                                     function () { bms.commands().bmsResetCounters(false, true) })
                        }
                        MenuItem { text: qsTr("Allow Charging"); onTriggered: bms.commands().bmsSetChargeAllowed(true) }
                        MenuItem {
                            text: qsTr("Disable Charging")
                            onTriggered: confirm.ask(qsTr("Disable Charging"),
                                                     qsTr("The BMS stops charging the battery, also when a charger is connected, until \"Allow Charging\" is chosen. Continue?"),
                                                     function () { bms.commands().bmsSetChargeAllowed(false) })
                        }
                        MenuItem { text: qsTr("Zero Current Offset"); onTriggered: bms.commands().bmsZeroCurrentOffset() }
                    }
                }
            }
        }
    }

    ConfirmDialog { id: confirm; objectName: "bmsConfirm" }
    property alias confirm: confirm
}
