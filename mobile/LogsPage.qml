import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12
import Qt.labs.settings 1.0 as Labs
import Qt.labs.platform 1.1 as Platform

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.logreview 1.0

// The recorded logs of the log folder, newest first: open one (or any file), share a copy, delete one.
// An opened log shows in the review page above the list.
Popup {
    id: logsPage
    objectName: "logsPage"

    property var review: null
    // Set once the main window listens to showGauges.
    property bool gaugesHooked: false
    property alias index: logIndex
    property alias list: list
    property alias reviewPage: reviewPage
    property alias deleteDialog: deleteDialog
    readonly property string defaultDir: localPath(Platform.StandardPaths.writableLocation(
                                                       Platform.StandardPaths.DocumentsLocation)) + "/logs"
    // Asked when the review's "Gauges" button is pressed: show the realtime pages.
    signal showGauges()

    function localPath(url) { return decodeURIComponent(String(url).replace(/^file:\/\//, "")) }

    // A message over the page (the window's footer is hidden beneath it), also sent to the footer.
    function notify(text, good) {
        toastText.text = text
        toast.color = (good ? Theme.lightAccent : Theme.red)
        toast.visible = true
        toastTimer.restart()
        ZelkIf.emitStatusMessage(text, good)
    }

    function refresh() {
        logIndex.directory = logSettings.value("path_rt_log", defaultDir)
        logIndex.refresh()
    }

    function openLog(path) {
        review.load(path)
        reviewPage.visible = true
    }

    function sizeText(bytes) {
        if (bytes >= 1048576)
            return (bytes / 1048576).toFixed(1) + " MB"
        return Math.max(1, Math.round(bytes / 1024)) + " kB"
    }

    function durationText(s) {
        if (isNaN(s))
            return "-"
        s = Math.round(s)
        var h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = s % 60
        return (h > 0 ? h + ":" + (m < 10 ? "0" : "") : "") + m + ":" + (sec < 10 ? "0" : "") + sec
    }

    function distanceText(m) { return isNaN(m) ? "-" : (m / 1000).toFixed(2) + " km" }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 800
    modal: true
    dim: false
    padding: 6
    closePolicy: Popup.CloseOnEscape
    Component.onDestruction: close()
    background: Rectangle { color: Theme.normalBackground }

    onOpened: refresh()

    Labs.Settings { id: logSettings }

    LogIndex { id: logIndex }

    Platform.FileDialog {
        id: fileDialog
        title: qsTr("Open a log file")
        nameFilters: [qsTr("Logs (*.csv)"), qsTr("All files (*)")]
        folder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.DocumentsLocation)
        onAccepted: logsPage.openLog(String(file))
    }

    Platform.FolderDialog {
        id: shareDialog
        property string path: ""
        title: qsTr("Save a copy of the log in")
        folder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.DocumentsLocation)
        onAccepted: {
            var dest = logIndex.exportTo(path, String(folder))
            if (dest)
                logsPage.notify(qsTr("Saved %1").arg(dest), true)
            else
                logsPage.notify(logIndex.lastError(), false)
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "logDeleteDialog"
        property string path: ""
        title: qsTr("Delete Log")
        text: qsTr("This is going to delete %1 for good. Are you sure?").arg(path.split("/").pop())
        onAccepted: {
            if (logIndex.remove(path))
                logsPage.notify(qsTr("Deleted %1").arg(path.split("/").pop()), true)
            else
                logsPage.notify(logIndex.lastError(), false)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4
        visible: !reviewPage.visible

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: qsTr("Logs")
                font.pixelSize: 20
                font.bold: true
                color: Theme.lightText
            }
            Button {
                objectName: "openFileButton"
                text: qsTr("Open File...")
                onClicked: fileDialog.open()
            }
            Button {
                text: qsTr("Close")
                onClicked: logsPage.close()
            }
        }
        Label {
            Layout.fillWidth: true
            text: logIndex.directory
            elide: Text.ElideMiddle
            font.pixelSize: 11
            color: Theme.disabledText
        }

        ListView {
            id: list
            objectName: "logList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: logIndex.entries
            ScrollBar.vertical: ScrollBar {}

            Label {
                anchors.centerIn: parent
                width: parent.width - 40
                visible: list.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("No logs in this folder yet. Switch on \"Enable RT Data Logging\" on the start page while connected to record one, or open a file.")
                color: Theme.lightText
            }

            delegate: Rectangle {
                width: ListView.view.width
                height: entryRow.implicitHeight + 12
                radius: 4
                color: Theme.darkBackground

                RowLayout {
                    id: entryRow
                    anchors.fill: parent
                    anchors.margins: 6
                    spacing: 4
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: modelData.startText
                            font.bold: true
                            elide: Text.ElideRight
                            color: Theme.lightText
                        }
                        Label {
                            Layout.fillWidth: true
                            text: durationText(modelData.durationS) + "   " + distanceText(modelData.distanceM)
                                  + "   " + sizeText(modelData.sizeBytes)
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            color: Theme.normalText
                        }
                    }
                    Button {
                        text: qsTr("Open")
                        onClicked: logsPage.openLog(modelData.path)
                    }
                    Button {
                        text: "\u22EE"
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Share or delete")
                        onClicked: entryMenu.open()
                        Menu {
                            id: entryMenu
                            MenuItem {
                                text: qsTr("Share / Save a Copy...")
                                onTriggered: {
                                    shareDialog.path = modelData.path
                                    shareDialog.open()
                                }
                            }
                            MenuItem {
                                text: qsTr("Delete...")
                                onTriggered: {
                                    deleteDialog.path = modelData.path
                                    deleteDialog.open()
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    LogReviewPage {
        id: reviewPage
        anchors.fill: parent
        visible: false
        review: logsPage.review
        index: logIndex
        onBack: {
            visible = false
            logsPage.refresh()
        }
        onShowGauges: logsPage.showGauges()
        onMessage: logsPage.notify(text, good)
    }

    Rectangle {
        id: toast
        objectName: "logsToast"
        visible: false
        z: 20
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 60
        width: Math.min(parent.width - 20, toastText.implicitWidth + 24)
        height: toastText.implicitHeight + 14
        radius: 6
        Label {
            id: toastText
            anchors.fill: parent
            anchors.margins: 7
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "white"
        }
        Timer {
            id: toastTimer
            interval: 3500
            onTriggered: toast.visible = false
        }
    }
}
