import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12
import Qt.labs.platform 1.1 as Platform
import Qt.labs.settings 1.0 as Labs

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.terminalbuffer 1.0

import "TerminalLogic.js" as TerminalLogic

// The terminal page: device output above, a command line below with history (up/down arrows, kept
// across starts) and completion of the device's commands (Tab) as learned from its "help" output.
Item {
    id: terminal

    property alias buffer: buffer
    property alias input: inputField
    property alias output: outputArea
    property alias menu: termMenu
    property var history: []
    property int historyPos: 0
    property string draft: ""
    // Command names the device listed in its help; completion offers these.
    property var knownCommands: []
    property var candidates: []
    // Set while the reply to a "help" is expected: its output is read for command names.
    property bool readingHelp: false

    function commands() { return ZelkIf.commands() }

    function send(cmd) {
        var c = String(cmd)
        if (c.trim().length === 0)
            return
        if (c.trim().split(/\s+/)[0] === "help") {
            readingHelp = true
            helpTimer.restart()
        }
        commands().sendTerminalCmd(c)
        history = TerminalLogic.addToHistory(history, c)
        historySettings.setValue("history", JSON.stringify(history))
        historyPos = history.length
        draft = ""
    }

    function sendInput() {
        send(inputField.text)
        inputField.text = ""
        candidates = []
    }

    function stepHistory(step) {
        if (historyPos >= history.length)
            draft = inputField.text
        var r = TerminalLogic.stepHistory(history, historyPos, step, draft)
        historyPos = r.pos
        inputField.text = r.text
        inputField.cursorPosition = inputField.text.length
    }

    function completeInput() {
        var r = TerminalLogic.complete(knownCommands, inputField.text)
        inputField.text = r.text
        inputField.cursorPosition = inputField.text.length
        candidates = r.candidates
    }

    function saveOutput(fileUrl) {
        if (buffer.saveToFile(String(fileUrl)))
            ZelkIf.emitStatusMessage(qsTr("Terminal output saved"), true)
        else
            ZelkIf.emitMessageDialog(qsTr("Save Output"), qsTr("Could not write the file. Choose a folder you can write to, or check that the disk is not full, then save again."), false, false)
    }

    Component.onCompleted: {
        try {
            var h = JSON.parse(historySettings.value("history", "[]"))
            history = Array.isArray(h) ? h.filter(function (e) { return typeof e === "string" }) : []
        } catch (e) {
            history = []
        }
        historyPos = history.length
    }

    TerminalBuffer { id: buffer }

    // Written at once: another terminal page made later in this run reads it back.
    Labs.Settings {
        id: historySettings
        category: "terminal"
    }

    Timer {
        id: helpTimer
        interval: 3000
        onTriggered: terminal.readingHelp = false
    }

    Connections {
        target: ZelkIf.commands()
        function onPrintReceived(str) {
            buffer.append("\n" + str)
            if (terminal.readingHelp)
                terminal.knownCommands = TerminalLogic.mergeCommands(terminal.knownCommands,
                                                                     TerminalLogic.parseHelpCommands(str))
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.darkBackground
            radius: 4

            Flickable {
                id: outputFlick
                anchors.fill: parent
                anchors.margins: 2
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Follows the output unless the user scrolled up to read.
                property bool follow: true
                onMovementEnded: follow = contentY >= contentHeight - height - 20
                onContentHeightChanged: {
                    if (follow)
                        contentY = Math.max(0, contentHeight - height)
                }
                ScrollBar.vertical: ScrollBar { }

                TextArea.flickable: TextArea {
                    id: outputArea
                    objectName: "terminalOutput"
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.family: "DejaVu Sans Mono"
                    font.pointSize: 10
                    color: Theme.lightText
                    text: buffer.text
                    background: null
                }
            }
        }

        Label {
            objectName: "terminalCandidates"
            Layout.fillWidth: true
            visible: terminal.candidates.length > 0
            wrapMode: Text.Wrap
            font.family: "DejaVu Sans Mono"
            color: Theme.normalText
            text: terminal.candidates.join("  ")
        }

        RowLayout {
            Layout.fillWidth: true

            TextField {
                id: inputField
                objectName: "terminalInput"
                Layout.fillWidth: true
                selectByMouse: true
                placeholderText: qsTr("Command")
                font.family: "DejaVu Sans Mono"
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onAccepted: terminal.sendInput()
                Keys.onUpPressed: terminal.stepHistory(-1)
                Keys.onDownPressed: terminal.stepHistory(1)
                Keys.onPressed: {
                    if (event.key === Qt.Key_Tab) {
                        terminal.completeInput()
                        event.accepted = true
                    }
                }
            }
            Button {
                text: qsTr("Send")
                onClicked: terminal.sendInput()
            }
            Button {
                text: qsTr("Clear")
                onClicked: buffer.clear()
            }
            Button {
                text: "..."
                onClicked: termMenu.open()

                Menu {
                    id: termMenu
                    objectName: "terminalMenu"
                    y: -height
                    MenuItem { text: qsTr("Print Faults"); onTriggered: terminal.send("faults") }
                    MenuItem { text: qsTr("Print Threads"); onTriggered: terminal.send("threads") }
                    MenuItem { text: qsTr("Show Help"); onTriggered: terminal.send("help") }
                    MenuSeparator { }
                    MenuItem { text: qsTr("Save Output..."); onTriggered: saveLoader.active = true }
                    MenuSeparator { }
                    MenuItem {
                        objectName: "rebootItem"
                        text: qsTr("Reboot")
                        onTriggered: confirm.ask(qsTr("Reboot"),
                                                 qsTr("This restarts the ZELK: a running motor stops and the connection drops until it is back. Continue?"),
                                                 function () { terminal.commands().reboot() })
                    }
                    MenuItem {
                        objectName: "shutdownItem"
                        text: qsTr("Shutdown")
                        onTriggered: confirm.ask(qsTr("Shutdown"),
                                                 qsTr("This switches the ZELK off: a running motor stops, the connection drops and the ZELK stays off until it is switched on again. Continue?"),
                                                 function () { terminal.commands().shutdown() })
                    }
                    MenuItem { text: qsTr("Restart LispBM"); onTriggered: terminal.commands().lispSetRunning(1) }
                }
            }
        }
    }

    ConfirmDialog { id: confirm; objectName: "terminalConfirm" }
    property alias confirm: confirm

    // Made when asked for: the platform's file dialog is not needed before.
    Loader {
        id: saveLoader
        active: false
        sourceComponent: Platform.FileDialog {
            title: qsTr("Save Terminal Output")
            fileMode: Platform.FileDialog.SaveFile
            defaultSuffix: "txt"
            folder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.DocumentsLocation)
            nameFilters: [qsTr("Text files (*.txt)"), qsTr("All files (*)")]
            Component.onCompleted: open()
            onAccepted: {
                terminal.saveOutput(file)
                saveLoader.active = false
            }
            onRejected: saveLoader.active = false
        }
    }
}
