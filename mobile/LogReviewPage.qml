import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.rtplot 1.0
import Drommel.zelk.logreview 1.0

import "RtLogic.js" as RtLogic

// One recorded log: its summary, a plot of any of its columns, its track, a comparison with another log,
// and the replay bar that moves through it (and, switched on, drives the realtime pages).
Item {
    id: page
    objectName: "logReviewPage"

    property var review: null
    property var index: null
    property alias tabs: tabs
    property alias plot: plot
    property alias track: track
    property alias replayBar: replayBar
    property alias compareReview: compareReview
    property var shown: [0, 1]
    property var plotColumns: []
    property real cursorX: NaN
    readonly property var seriesColors: ["#4fc3f7", "#ff9800", "#8bc34a", "#e040fb", "#00e676", "#f44336", "#00bcd4", "#ff80ab"]
    readonly property bool overDistance: xAxisBox.currentIndex === 1
    signal back()
    signal showGauges()
    // A result to tell the user (exports).
    signal message(string text, bool good)

    function fmtTime(s) {
        s = Math.max(0, Math.round(s))
        var h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = s % 60
        return (h > 0 ? h + ":" + (m < 10 ? "0" : "") : "") + m + ":" + (sec < 10 ? "0" : "") + sec
    }

    // The columns plotted by default: currents, speed and power where the log has them.
    function defaultColumns() {
        var want = ["current_in", "current_motor", "speed_kmh", "power_w", "input_voltage"]
        var cols = []
        for (var i = 0; i < want.length && cols.length < 3; i++) {
            var c = review.columnIndex(want[i])
            if (c >= 0 && hasColumn(c))
                cols.push(c)
        }
        return cols
    }

    function hasColumn(c) {
        var list = review.plottableColumns
        for (var i = 0; i < list.length; i++)
            if (list[i].index === c)
                return true
        return false
    }

    function setColumns(cols) {
        plotColumns = cols
        var s = []
        for (var i = 0; i < cols.length; i++)
            s.push(i)
        shown = s
        review.plot.columns = cols
        fitAll()
    }

    function toggleColumn(c, on) {
        var cols = plotColumns.slice()
        var at = cols.indexOf(c)
        if (on && at < 0)
            cols.push(c)
        else if (!on && at >= 0)
            cols.splice(at, 1)
        setColumns(cols)
    }

    function fitAll() {
        var src = review.plot
        plot.viewStart = src.firstTime
        plot.viewEnd = Math.max(src.lastTime, src.firstTime + 1)
    }

    function zoom(f, centre) {
        var s = plot.viewEnd - plot.viewStart
        if (centre === undefined)
            centre = (plot.viewStart + plot.viewEnd) / 2
        var ns = RtLogic.clamp(s * f, 0.5, Math.max(1, review.plot.lastTime - review.plot.firstTime) * 1.2)
        var a = (centre - plot.viewStart) / s
        plot.viewStart = centre - a * ns
        plot.viewEnd = plot.viewStart + ns
    }

    // The x of the replay position on the plot's axis.
    readonly property real positionX: {
        if (!review)
            return 0
        review.position; overDistance
        return review.loaded ? review.plot.xOfRow(review.position) : 0
    }

    // While playing, the plot moves along so that the replay position stays in view.
    onPositionXChanged: {
        if (!review || !review.playing)
            return
        var span = plot.viewEnd - plot.viewStart
        if (positionX > plot.viewEnd || positionX < plot.viewStart) {
            plot.viewStart = positionX - span * 0.1
            plot.viewEnd = plot.viewStart + span
        }
    }

    Connections {
        target: page.review
        function onLoadedChanged() {
            if (page.review.loaded) {
                page.setColumns(page.defaultColumns())
                trackColorBox.currentIndex = Math.max(0, trackColorBox.model.indexOf("speed_kmh"))
            }
        }
    }

    LogReview { id: compareReview }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Button {
                text: "\u2190"
                onClicked: page.back()
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Back to the list")
            }
            Label {
                Layout.fillWidth: true
                text: review && review.fileName ? review.fileName : qsTr("Log")
                font.bold: true
                elide: Text.ElideMiddle
                color: Theme.lightText
            }
        }

        // Loading: progress and a way out.
        RowLayout {
            Layout.fillWidth: true
            visible: review && review.loading
            ProgressBar {
                objectName: "loadProgress"
                Layout.fillWidth: true
                value: review ? review.progress : 0
            }
            Button {
                text: qsTr("Cancel")
                onClicked: review.cancel()
            }
        }
        Label {
            objectName: "loadError"
            Layout.fillWidth: true
            visible: text.length > 0 && review && !review.loading
            text: review ? review.error : ""
            wrapMode: Text.WordWrap
            color: Theme.red
        }
        Label {
            objectName: "issueText"
            Layout.fillWidth: true
            visible: text.length > 0
            text: review && review.issueText ? qsTr("Note: %1").arg(review.issueText) : ""
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.orange
        }

        TabBar {
            id: tabs
            Layout.fillWidth: true
            enabled: review && review.loaded
            TabButton { text: qsTr("Summary") }
            TabButton { text: qsTr("Plot") }
            TabButton { text: qsTr("Track") }
            TabButton { text: qsTr("Compare") }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex
            visible: review && review.loaded

            // Summary.
            Flickable {
                clip: true
                contentHeight: summaryColumn.height + 10
                ScrollBar.vertical: ScrollBar {}
                ColumnLayout {
                    id: summaryColumn
                    width: parent.width
                    GridLayout {
                        objectName: "summaryGrid"
                        Layout.fillWidth: true
                        Layout.margins: 4
                        // Name and value in pairs: one pair a line on a phone, two on a wide window.
                        columns: page.width > 700 ? 4 : 2
                        columnSpacing: 12
                        rowSpacing: 2
                        Repeater {
                            model: review ? review.summaryLines.length * 2 : 0
                            delegate: Label {
                                readonly property var line: review.summaryLines[Math.floor(index / 2)]
                                readonly property bool isValue: index % 2 === 1
                                Layout.fillWidth: isValue
                                text: line ? line[isValue ? 1 : 0] : ""
                                font.bold: isValue
                                horizontalAlignment: isValue ? Text.AlignRight : Text.AlignLeft
                                color: (isValue ? Theme.lightText : Theme.normalText)
                            }
                        }
                    }
                    Label {
                        visible: review && review.summary.faults.length > 0
                        text: qsTr("Faults seen")
                        font.bold: true
                        color: Theme.lightText
                    }
                    Repeater {
                        model: review ? review.summary.faults : []
                        delegate: RowLayout {
                            Label {
                                Layout.fillWidth: true
                                text: modelData.name + "  " + page.fmtTime(modelData.timeS)
                                color: Theme.red
                            }
                            Button {
                                text: qsTr("Go to")
                                onClicked: {
                                    review.position = modelData.row
                                    tabs.currentIndex = 1
                                    var span = plot.viewEnd - plot.viewStart
                                    var x = review.plot.xOfRow(modelData.row)
                                    plot.viewStart = x - span / 2
                                    plot.viewEnd = x + span / 2
                                }
                            }
                        }
                    }
                }
            }

            // Plot.
            ColumnLayout {
                spacing: 2
                Flow {
                    Layout.fillWidth: true
                    spacing: 4
                    ComboBox {
                        id: xAxisBox
                        model: [qsTr("Over time"), qsTr("Over distance")]
                        onCurrentIndexChanged: {
                            review.plot.overDistance = currentIndex === 1
                            page.fitAll()
                        }
                    }
                    Button { text: qsTr("Columns..."); onClicked: columnMenu.open() }
                    Button { text: "\u2212"; onClicked: page.zoom(2); ToolTip.visible: hovered; ToolTip.text: qsTr("Zoom out") }
                    Button { text: "+"; onClicked: page.zoom(0.5); ToolTip.visible: hovered; ToolTip.text: qsTr("Zoom in") }
                    Button { text: qsTr("All"); onClicked: page.fitAll() }
                    Button {
                        text: qsTr("CSV")
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Save the visible range as CSV")
                        onClicked: {
                            var path = review.plot.exportPath("csv")
                            var ok = review.plot.exportCsv(path, plot.viewStart, plot.viewEnd, page.shown)
                            page.message(ok ? qsTr("Saved %1").arg(path) : qsTr("Could not save %1").arg(path), ok)
                        }
                    }
                    Button {
                        text: qsTr("PNG")
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Save the visible range as a picture")
                        onClicked: {
                            var path = review.plot.exportPath("png")
                            var ok = review.plot.exportPng(path, plot.viewStart, plot.viewEnd, page.shown, Theme.dark)
                            page.message(ok ? qsTr("Saved %1").arg(path) : qsTr("Could not save %1").arg(path), ok)
                        }
                    }
                    Popup {
                        id: columnMenu
                        width: Math.min(page.width - 20, 360)
                        height: Math.min(page.height - 40, 480)
                        modal: true
                        ListView {
                            anchors.fill: parent
                            clip: true
                            model: review ? review.plottableColumns : []
                            ScrollBar.vertical: ScrollBar {}
                            delegate: CheckBox {
                                text: modelData.name
                                checked: page.plotColumns.indexOf(modelData.index) >= 0
                                onToggled: page.toggleColumn(modelData.index, checked)
                            }
                        }
                    }
                }

                Rectangle {
                    id: plotFrame
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    color: Theme.plotBackground

                    // One value axis per series in its colour, on the left, side by side.
                    Row {
                        id: axes
                        anchors.left: parent.left
                        anchors.top: plot.top
                        anchors.bottom: plot.bottom
                        Repeater {
                            model: Math.min(page.shown.length, page.width > 700 ? 4 : 2)
                            Item {
                                id: axis
                                readonly property int series: page.shown[index]
                                readonly property var range: { plot.viewStart; plot.viewEnd; plot.height; page.plotColumns; return plot.seriesRange(series) }
                                readonly property real step: plot.gridStep(range.max - range.min, 6)
                                width: 46
                                height: parent.height
                                Repeater {
                                    model: 12
                                    Text {
                                        readonly property real value: Math.ceil(axis.range.min / axis.step) * axis.step + index * axis.step
                                        visible: value <= axis.range.max
                                        x: axis.width - width - 3
                                        y: { axis.range; return plot.seriesYAtValue(axis.series, value) - height / 2 }
                                        text: Number(value.toPrecision(4)).toString()
                                        font.pixelSize: 10
                                        color: page.seriesColors[axis.series % page.seriesColors.length]
                                    }
                                }
                            }
                        }
                    }

                    Item {
                        id: xAxis
                        anchors.left: plot.left
                        anchors.right: plot.right
                        anchors.top: plot.bottom
                        anchors.bottom: parent.bottom
                        readonly property real step: plot.gridStep(plot.viewEnd - plot.viewStart, 6)
                        readonly property real first: Math.ceil(plot.viewStart / step) * step
                        Repeater {
                            model: 16
                            Text {
                                readonly property real value: xAxis.first + index * xAxis.step
                                visible: value <= plot.viewEnd
                                x: { plot.width; plot.viewStart; plot.viewEnd; return plot.xAtTime(value) - width / 2 }
                                y: 2
                                text: Number(value.toPrecision(5)).toString() + (page.overDistance ? " km" : " s")
                                font.pixelSize: 11
                                color: Theme.normalText
                            }
                        }
                    }

                    RtPlotItem {
                        id: plot
                        objectName: "logPlotItem"
                        anchors.fill: parent
                        anchors.leftMargin: axes.width + 2
                        anchors.rightMargin: 8
                        anchors.topMargin: 8
                        anchors.bottomMargin: 22
                        clip: true
                        source: review ? review.plot : null
                        separateAxes: true
                        visibleSeries: page.shown
                        colors: page.seriesColors
                        gridColor: Theme.dark ? "#30ffffff" : "#30000000"

                        // The replay position, and the cursor while it is held.
                        Rectangle {
                            x: { plot.viewStart; plot.viewEnd; plot.width; return plot.xAtTime(page.positionX) }
                            width: 2
                            height: plot.height
                            color: Theme.lightText
                        }

                        PinchArea {
                            anchors.fill: parent
                            property real startSpan: 1
                            property real startCentre: 0
                            onPinchStarted: {
                                startSpan = plot.viewEnd - plot.viewStart
                                startCentre = plot.timeAtX(pinch.center.x)
                            }
                            onPinchUpdated: {
                                var ns = startSpan / Math.max(0.05, pinch.scale)
                                page.zoom(ns / (plot.viewEnd - plot.viewStart), startCentre)
                            }

                            MouseArea {
                                id: plotMouse
                                objectName: "logPlotMouse"
                                anchors.fill: parent
                                hoverEnabled: true
                                property real pressX: 0
                                property real pressStart: 0
                                property bool dragged: false
                                onPressed: {
                                    pressX = mouse.x
                                    pressStart = plot.viewStart
                                    dragged = false
                                }
                                onPositionChanged: {
                                    if (pressed && Math.abs(mouse.x - pressX) > 6) {
                                        dragged = true
                                        var span = plot.viewEnd - plot.viewStart
                                        var dx = (pressX - mouse.x) / plot.width * span
                                        plot.viewStart = pressStart + dx
                                        plot.viewEnd = pressStart + dx + span
                                    }
                                    page.cursorX = plot.timeAtX(mouse.x)
                                }
                                onExited: page.cursorX = NaN
                                // A click moves the replay there.
                                onReleased: if (!dragged) review.position = review.plot.rowIndexNear(plot.timeAtX(mouse.x))
                                onWheel: page.zoom(wheel.angleDelta.y > 0 ? 0.8 : 1.25, plot.timeAtX(wheel.x))
                            }
                        }
                    }

                    Rectangle {
                        id: readout
                        objectName: "logCursorReadout"
                        anchors.top: plot.top
                        anchors.right: plot.right
                        anchors.margins: 6
                        width: readoutText.implicitWidth + 12
                        height: readoutText.implicitHeight + 8
                        radius: 4
                        color: Theme.darkBackground
                        opacity: 0.9
                        visible: readoutText.text.length > 0
                        Text {
                            id: readoutText
                            anchors.centerIn: parent
                            font.pixelSize: 12
                            textFormat: Text.StyledText
                            color: Theme.lightText
                            text: {
                                if (!review || !review.loaded)
                                    return ""
                                var x = isNaN(page.cursorX) ? page.positionX : page.cursorX
                                var row = review.plot.rowNear(x)
                                if (row.length === 0)
                                    return ""
                                var lines = [Number(row[0].toFixed(3)) + (page.overDistance ? " km" : " s")]
                                var names = review.plot.names
                                for (var i = 0; i < page.shown.length; i++) {
                                    var s = page.shown[i]
                                    lines.push("<font color=\"" + page.seriesColors[s % page.seriesColors.length] + "\">"
                                               + names[s] + ": " + RtLogic.fixed(row[s + 1], 2) + "</font>")
                                }
                                return lines.join("<br>")
                            }
                        }
                    }
                }
            }

            // Track.
            ColumnLayout {
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: qsTr("Colour by"); color: Theme.lightText }
                    ComboBox {
                        id: trackColorBox
                        Layout.fillWidth: true
                        model: ["speed_kmh", "current_in", "current_motor", "power_w", "temp_mos_max", "temp_motor", "input_voltage"]
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    color: Theme.plotBackground
                    LogTrackItem {
                        id: track
                        objectName: "logTrack"
                        anchors.fill: parent
                        review: page.review
                        colorColumn: review && review.loaded ? review.columnIndex(trackColorBox.currentText) : -1
                        textColor: Theme.lightText
                        visible: review && review.hasTrack
                    }
                    Label {
                        anchors.centerIn: parent
                        width: parent.width - 40
                        visible: review && review.loaded && !review.hasTrack
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: qsTr("This log has no positions. Positions are recorded when this device's location service is on while logging.")
                        color: Theme.lightText
                    }
                    // Colour scale.
                    Row {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 8
                        spacing: 4
                        visible: track.visible && track.pointCount > 0
                        Text { text: Number(track.colorMin.toPrecision(4)).toString(); color: Theme.lightText; font.pixelSize: 11 }
                        Rectangle {
                            width: 90
                            height: 10
                            anchors.verticalCenter: parent.verticalCenter
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0.0; color: track.rampColor(0) }
                                GradientStop { position: 0.25; color: track.rampColor(0.25) }
                                GradientStop { position: 0.5; color: track.rampColor(0.5) }
                                GradientStop { position: 0.75; color: track.rampColor(0.75) }
                                GradientStop { position: 1.0; color: track.rampColor(1) }
                            }
                        }
                        Text { text: Number(track.colorMax.toPrecision(4)).toString(); color: Theme.lightText; font.pixelSize: 11 }
                    }
                }
            }

            // Compare.
            ColumnLayout {
                RowLayout {
                    Layout.fillWidth: true
                    ComboBox {
                        id: compareBox
                        objectName: "compareBox"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 200
                        model: page.index ? page.index.entries : []
                        textRole: "name"
                        displayText: compareReview.loaded ? compareReview.fileName : qsTr("Choose a log to compare")
                        onActivated: compareReview.load(model[index].path)
                    }
                    ComboBox {
                        id: compareColumnBox
                        Layout.preferredWidth: 140
                        model: ["speed_kmh", "current_in", "power_w", "input_voltage", "temp_mos_max", "temp_motor"]
                    }
                }
                ProgressBar {
                    Layout.fillWidth: true
                    visible: compareReview.loading
                    value: compareReview.progress
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: compareReview.error
                    wrapMode: Text.WordWrap
                    color: Theme.red
                }
                GridLayout {
                    objectName: "compareGrid"
                    Layout.fillWidth: true
                    columns: 3
                    columnSpacing: 10
                    rowSpacing: 0
                    Label { text: ""; Layout.fillWidth: true }
                    Label {
                        Layout.preferredWidth: page.width * 0.3
                        text: review ? review.fileName.replace(".csv", "") : ""
                        elide: Text.ElideLeft
                        font.bold: true
                        font.pixelSize: 12
                        color: page.seriesColors[0]
                    }
                    Label {
                        Layout.preferredWidth: page.width * 0.3
                        text: compareReview.fileName.replace(".csv", "")
                        elide: Text.ElideLeft
                        font.bold: true
                        font.pixelSize: 12
                        color: page.seriesColors[1]
                    }
                    Repeater {
                        model: review && compareReview.loaded ? review.summaryLines.length * 3 : 0
                        Label {
                            readonly property int row: Math.floor(index / 3)
                            readonly property int col: index % 3
                            Layout.preferredWidth: col === 0 ? -1 : page.width * 0.3
                            Layout.fillWidth: col === 0
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.lightText
                            text: col === 0 ? review.summaryLines[row][0]
                                            : (col === 1 ? review.summaryLines[row][1]
                                                         : (compareReview.summaryLines[row] || ["", ""])[1])
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 120
                    color: Theme.plotBackground
                    visible: compareReview.loaded
                    // Both logs' column over time, each on its own scale.
                    RtPlotItem {
                        id: comparePlotA
                        anchors.fill: parent
                        anchors.margins: 8
                        source: compareSourceA
                        visibleSeries: [0]
                        colors: [page.seriesColors[0]]
                        gridColor: Theme.dark ? "#30ffffff" : "#30000000"
                        viewStart: 0
                        viewEnd: Math.max(1, Math.max(review ? review.duration : 0, compareReview.duration))
                    }
                    RtPlotItem {
                        anchors.fill: parent
                        anchors.margins: 8
                        source: compareSourceB
                        visibleSeries: [0]
                        colors: [page.seriesColors[1]]
                        gridColor: "transparent"
                        viewStart: 0
                        viewEnd: comparePlotA.viewEnd
                    }
                    Text {
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        anchors.margins: 4
                        text: compareColumnBox.currentText + " / " + page.fmtTime(comparePlotA.viewEnd)
                        font.pixelSize: 11
                        color: Theme.normalText
                    }
                }
                Item { Layout.fillHeight: true; visible: !compareReview.loaded }
            }
        }

        // Replay.
        RowLayout {
            id: replayBar
            objectName: "replayBar"
            Layout.fillWidth: true
            enabled: review && review.loaded
            property alias slider: slider
            property alias playButton: playButton
            property alias speedBox: speedBox
            Button {
                id: playButton
                objectName: "playButton"
                text: review && review.playing ? "\u275A\u275A" : "\u25B6"
                onClicked: review.playing = !review.playing
                ToolTip.visible: hovered
                ToolTip.text: review && review.playing ? qsTr("Pause") : qsTr("Play")
            }
            ComboBox {
                id: speedBox
                objectName: "speedBox"
                implicitWidth: 80
                model: ["1x", "2x", "4x", "8x", "16x"]
                onActivated: review.speed = parseInt(model[index])
            }
            Slider {
                id: slider
                objectName: "replaySlider"
                Layout.fillWidth: true
                from: 0
                to: review ? Math.max(1, review.rowCount - 1) : 1
                stepSize: 1
                value: review ? review.position : 0
                onMoved: review.position = Math.round(value)
            }
            Label {
                text: review ? page.fmtTime(review.positionTime) + " / " + page.fmtTime(review.duration) : ""
                color: Theme.lightText
                font.pixelSize: 12
            }
            Button {
                objectName: "gaugesButton"
                text: qsTr("Gauges")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Replay on the realtime pages")
                onClicked: {
                    review.replayActive = true
                    page.showGauges()
                }
            }
        }
    }

    // The compared column of each log.
    LogPlotSource {
        id: compareSourceA
        review: page.review
        columnNames: [compareColumnBox.currentText]
    }
    LogPlotSource {
        id: compareSourceB
        review: compareReview
        columnNames: [compareColumnBox.currentText]
    }
}
