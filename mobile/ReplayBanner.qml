import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// Across the top of a realtime page while a log is replayed on it: says so, and plays, pauses, moves and
// ends the replay.
Rectangle {
    id: banner
    objectName: "replayBanner"
    property var replay: null
    readonly property bool active: replay !== null && replay.replayActive
    visible: active
    height: active ? row.implicitHeight + 6 : 0
    color: Theme.orange
    z: 10

    function fmt(s) {
        s = Math.max(0, Math.round(s))
        var m = Math.floor(s / 60), sec = s % 60
        return m + ":" + (sec < 10 ? "0" : "") + sec
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        spacing: 4
        Label {
            text: qsTr("REPLAY")
            font.bold: true
            color: "black"
        }
        ToolButton {
            objectName: "bannerPlayButton"
            text: banner.active && banner.replay.playing ? "\u275A\u275A" : "\u25B6"
            onClicked: banner.replay.playing = !banner.replay.playing
        }
        Slider {
            Layout.fillWidth: true
            from: 0
            to: banner.active ? Math.max(1, banner.replay.rowCount - 1) : 1
            value: banner.active ? banner.replay.position : 0
            onMoved: banner.replay.position = Math.round(value)
        }
        Label {
            text: banner.active ? fmt(banner.replay.positionTime) + " " + banner.replay.speed + "x" : ""
            color: "black"
        }
        ToolButton {
            objectName: "bannerEndButton"
            text: "\u2715"
            ToolTip.visible: hovered
            ToolTip.text: qsTr("End the replay: show the device's values again")
            onClicked: banner.replay.replayActive = false
        }
    }
}
