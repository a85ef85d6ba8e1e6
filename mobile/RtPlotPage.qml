import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.rtplot 1.0

import "RtLogic.js" as RtLogic

// Realtime values over time: choose the series, pause to look closer, zoom and drag through the history,
// read the values under the cursor and export what is shown as CSV or PNG.
Popup {
    id: plotPage
    objectName: "plotPage"

    property var source: null
    property bool paused: false
    // Seconds shown across the plot.
    property real span: 30
    readonly property real minSpan: 1
    readonly property real maxSpan: 600
    property var shown: [0, 2, 5]
    property real cursorTime: NaN
    property alias plot: plot
    readonly property var seriesColors: [Theme.tertiary2, Theme.orange,
        Theme.tertiary1, Theme.magenta, Theme.green,
        Theme.red, Theme.cyan, Theme.pink]

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 800
    modal: true
    Overlay.modal: DimOverlay { }
    // It covers the whole window: a dimmed layer beneath would only cost a full-window blend per frame.
    dim: false
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    padding: 6
    closePolicy: Popup.CloseOnEscape

    background: Rectangle { color: Theme.normalBackground }

    // The view follows the newest row unless paused.
    function follow() {
        if (paused || !source)
            return
        var end = Math.max(source.lastTime, span)
        plot.viewEnd = end
        plot.viewStart = end - span
    }

    function setSpan(s) {
        s = RtLogic.clamp(s, minSpan, maxSpan)
        var centre = (plot.viewStart + plot.viewEnd) / 2
        span = s
        if (paused) {
            plot.viewStart = centre - s / 2
            plot.viewEnd = centre + s / 2
        } else {
            follow()
        }
    }

    function toggleSeries(i, on) {
        var list = shown.slice()
        var at = list.indexOf(i)
        if (on && at < 0)
            list.push(i)
        else if (!on && at >= 0)
            list.splice(at, 1)
        shown = list
    }

    function exportCsv() {
        var path = source.exportPath("csv")
        var ok = source.exportCsv(path, plot.viewStart, plot.viewEnd, shown)
        ZelkIf.emitStatusMessage(ok ? qsTr("Saved %1").arg(path) : qsTr("Could not save %1").arg(path), ok)
        return ok ? path : ""
    }

    function exportPng() {
        var path = source.exportPath("png")
        plotFrame.grabToImage(function (result) {
            var ok = result.saveToFile(path)
            ZelkIf.emitStatusMessage(ok ? qsTr("Saved %1").arg(path) : qsTr("Could not save %1").arg(path), ok)
        })
        return path
    }

    onOpened: follow()
    onPausedChanged: {
        cursorTime = NaN
        follow()
    }

    Connections {
        target: plotPage.source
        enabled: plotPage.visible
        function onDataChanged() { plotPage.follow() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        Flow {
            Layout.fillWidth: true
            spacing: 4

            Button {
                objectName: "pauseButton"
                text: plotPage.paused ? qsTr("Resume") : qsTr("Pause")
                onClicked: plotPage.paused = !plotPage.paused
            }
            Button { text: "\u2212"; onClicked: plotPage.setSpan(plotPage.span * 2); ToolTip.visible: hovered; ToolTip.text: qsTr("Zoom out") }
            Button { text: "+"; onClicked: plotPage.setSpan(plotPage.span / 2); ToolTip.visible: hovered; ToolTip.text: qsTr("Zoom in") }
            Button { text: qsTr("CSV"); onClicked: plotPage.exportCsv(); ToolTip.visible: hovered; ToolTip.text: qsTr("Save the visible range as CSV") }
            Button { text: qsTr("PNG"); onClicked: plotPage.exportPng(); ToolTip.visible: hovered; ToolTip.text: qsTr("Save the plot as an image") }
            Button { text: qsTr("Close"); onClicked: plotPage.close() }
        }

        Flow {
            Layout.fillWidth: true
            spacing: 2
            Repeater {
                model: plotPage.source ? plotPage.source.names : []
                CheckBox {
                    id: seriesBox
                    // With a text the style puts the indicator first; the label draws it in the series colour.
                    text: modelData
                    checked: plotPage.shown.indexOf(index) >= 0
                    onToggled: plotPage.toggleSeries(index, checked)
                    contentItem: Label {
                        leftPadding: seriesBox.indicator.width + seriesBox.spacing
                        text: modelData
                        color: plotPage.seriesColors[index % plotPage.seriesColors.length]
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        Rectangle {
            id: plotFrame
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.plotBackground

            // Value labels on the left, time labels below: a fixed set of labels that move with the view,
            // so that following the newest values creates no items.
            Item {
                id: yAxis
                width: 52
                anchors.top: parent.top
                anchors.bottom: plot.bottom
                readonly property real step: plot.gridStep(plot.yMax - plot.yMin, 6)
                readonly property real first: Math.ceil(plot.yMin / step) * step
                Repeater {
                    model: 16
                    Text {
                        readonly property real value: yAxis.first + index * yAxis.step
                        visible: value <= plot.yMax
                        x: yAxis.width - width - 4
                        y: { plot.height; plot.yMin; plot.yMax; return plot.y + plot.yAtValue(value) - height / 2 }
                        text: Number(value.toPrecision(6)).toString()
                        font.pixelSize: 11
                        color: Theme.normalText
                    }
                }
            }
            Item {
                id: xAxis
                anchors.left: plot.left
                anchors.right: plot.right
                anchors.top: plot.bottom
                anchors.bottom: parent.bottom
                readonly property real step: plot.gridStep(plot.viewEnd - plot.viewStart, 8)
                readonly property real first: Math.ceil(plot.viewStart / step) * step
                Repeater {
                    model: 20
                    Text {
                        readonly property real time: xAxis.first + index * xAxis.step
                        visible: time <= plot.viewEnd
                        x: { plot.width; plot.viewStart; plot.viewEnd; return plot.xAtTime(time) - width / 2 }
                        y: 2
                        text: Number(time.toFixed(1)).toString() + " s"
                        font.pixelSize: 11
                        color: Theme.normalText
                    }
                }
            }

            RtPlotItem {
                id: plot
                objectName: "plotItem"
                anchors.fill: parent
                anchors.leftMargin: yAxis.width
                anchors.rightMargin: 8
                anchors.topMargin: 8
                anchors.bottomMargin: 22
                clip: true
                source: plotPage.source
                visibleSeries: plotPage.shown
                colors: plotPage.seriesColors
                gridColor: Theme.dark ? "#30ffffff" : "#30000000"

                Rectangle {
                    visible: !isNaN(plotPage.cursorTime)
                    x: { plot.viewStart; plot.viewEnd; plot.width; return plot.xAtTime(plotPage.cursorTime) }
                    width: 1
                    height: plot.height
                    color: Theme.lightText
                }

                PinchArea {
                    anchors.fill: parent
                    property real startSpan: 30
                    onPinchStarted: startSpan = plotPage.span
                    onPinchUpdated: plotPage.setSpan(startSpan / Math.max(0.05, pinch.scale))

                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        property real pressX: 0
                        property real pressStart: 0
                        onPressed: {
                            pressX = mouse.x
                            pressStart = plot.viewStart
                            plotPage.cursorTime = plot.timeAtX(mouse.x)
                        }
                        onPositionChanged: {
                            // Dragging moves through the history while paused; otherwise it moves the cursor.
                            if (pressed && plotPage.paused) {
                                var dt = (pressX - mouse.x) / plot.width * plotPage.span
                                plot.viewStart = pressStart + dt
                                plot.viewEnd = pressStart + dt + plotPage.span
                            } else {
                                plotPage.cursorTime = plot.timeAtX(mouse.x)
                            }
                        }
                        onWheel: plotPage.setSpan(plotPage.span * (wheel.angleDelta.y > 0 ? 0.8 : 1.25))
                    }
                }
            }

            Rectangle {
                id: readout
                objectName: "cursorReadout"
                readonly property bool visibleWanted: !isNaN(plotPage.cursorTime)
                visible: visibleWanted && readoutText.text.length > 0
                anchors.top: plot.top
                anchors.right: plot.right
                anchors.margins: 6
                width: readoutText.implicitWidth + 12
                height: readoutText.implicitHeight + 8
                radius: 4
                color: Theme.darkBackground
                opacity: 0.9
                Text {
                    id: readoutText
                    anchors.centerIn: parent
                    font.pixelSize: 12
                    textFormat: Text.StyledText
                    color: Theme.lightText
                    text: {
                        if (!readout.visibleWanted || !plotPage.source || plotPage.source.count === 0)
                            return ""
                        var row = plotPage.source.rowNear(plotPage.cursorTime)
                        var lines = [row[0].toFixed(2) + " s"]
                        for (var i = 0; i < plotPage.shown.length; i++) {
                            var s = plotPage.shown[i]
                            lines.push("<font color=\"" + plotPage.seriesColors[s % plotPage.seriesColors.length] + "\">"
                                       + plotPage.source.names[s] + ": " + RtLogic.fixed(row[s + 1], 2) + "</font>")
                        }
                        return lines.join("<br>")
                    }
                }
            }
        }
    }
}
