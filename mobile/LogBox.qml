import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12
import Qt.labs.settings 1.0 as Labs
import Qt.labs.platform 1.1 as Platform

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

// Records the connected device's realtime data, with this device's position, to a file in a directory.
GroupBox {
    id: logBox

    readonly property string defaultDir: localPath(Platform.StandardPaths.writableLocation(
                                                       Platform.StandardPaths.DocumentsLocation)) + "/logs"
    property alias dirField: dirField
    property alias logSwitch: logSwitch
    property alias syncTimer: syncTimer

    title: qsTr("Realtime Data Logging")

    // The "Logs" button: the recorded logs of the folder.
    signal logsRequested()

    function localPath(url) { return decodeURIComponent(String(url).replace(/^file:\/\//, "")) }

    function setDir(dir) {
        dirField.text = dir
        logSettings.setValue("path_rt_log", dir)
    }

    function releaseLog() {
        Utility.stopGnssForegroundService()
        if (!ZelkIf.preferences.useWakeLock)
            ZelkIf.setWakeLock(false)
    }

    // The switch turned by the user.
    function setLogging(on) {
        if (on) {
            if (!ZelkIf.connected) {
                logSwitch.checked = false
                ZelkIf.emitMessageDialog(qsTr("Log Data"), qsTr("You must be connected to the ZELK in order to log data."), false, false)
                return
            }
            if (ZelkIf.rtlog.open(dirField.text)) {
                ZelkIf.emitStatusMessage(qsTr("Logging Started"), true)
                Utility.startGnssForegroundService()
                ZelkIf.setWakeLock(true)
                ZelkIf.emitMessageDialog(qsTr("Logging Started"),
                                         qsTr("Motor data together with the location of this device is now being logged to %1. The file can be transferred to a computer for analysis.").arg(ZelkIf.rtLogFilePath()),
                                         true, false)
            } else {
                logSwitch.checked = false
                ZelkIf.emitStatusMessage(qsTr("Logging Failed"), false)
            }
        } else {
            ZelkIf.rtlog.close()
            ZelkIf.emitStatusMessage(qsTr("Log Saved"), true)
            releaseLog()
        }
    }

    // The session closes the log by itself, e.g. when the device goes away.
    function sync() {
        if (logSwitch.checked && !ZelkIf.isRtLogOpen())
            releaseLog()
        logSwitch.checked = ZelkIf.isRtLogOpen()
    }

    Component.onCompleted: dirField.text = logSettings.value("path_rt_log", defaultDir)

    Labs.Settings { id: logSettings }

    Timer {
        id: syncTimer
        interval: 500
        repeat: true
        running: true
        onTriggered: logBox.sync()
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right

        TextField {
            id: dirField
            objectName: "logDirField"
            Layout.fillWidth: true
            selectByMouse: true
            placeholderText: qsTr("Log directory")
            onEditingFinished: logSettings.setValue("path_rt_log", text)
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                Layout.fillWidth: true
                text: qsTr("Help")
                flat: true
                onClicked: {
                    var info = ZelkIf.infoConfig()
                    ZelkIf.emitMessageDialog(info.getLongName("help_rt_logging"), info.getDescription("help_rt_logging"), true, true)
                }
            }
            Button {
                Layout.fillWidth: true
                text: qsTr("Reset")
                flat: true
                onClicked: logBox.setDir(logBox.defaultDir)
            }
            Button {
                Layout.fillWidth: true
                text: qsTr("Browse")
                flat: true
                onClicked: {
                    if (Utility.requestFilePermission())
                        folderLoader.active = true
                    else
                        ZelkIf.emitMessageDialog(qsTr("File Permissions"), qsTr("Unable to request file system permission."), false, false)
                }
            }
        }

        Switch {
            id: logSwitch
            objectName: "logSwitch"
            Layout.fillWidth: true
            text: qsTr("Enable RT Data Logging")
            onToggled: logBox.setLogging(checked)
        }

        Button {
            objectName: "logsButton"
            Layout.fillWidth: true
            text: qsTr("Logs: Review, Replay, Plot")
            onClicked: logBox.logsRequested()
        }

        // Hidden, so that the column leaves no room for it; the dialog it makes is a window of its own.
        Loader {
            id: folderLoader
            visible: false
            active: false
            sourceComponent: Platform.FolderDialog {
                title: qsTr("Log Directory")
                folder: "file://" + encodeURI(dirField.text)
                Component.onCompleted: open()
                onAccepted: {
                    logBox.setDir(logBox.localPath(folder))
                    folderLoader.active = false
                }
                onRejected: folderLoader.active = false
            }
        }
    }
}
