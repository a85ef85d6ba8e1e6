import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

// Pairs a wireless remote with the controller: the controller listens for a remote in pairing mode
// for the chosen time.
Dialog {
    id: nrfPair

    property real pairCnt: 0
    property bool pairOngoing: false
    property real pairTime: 10.0
    property bool hideAfterPair: false
    property alias timeBox: timeBox
    property alias startButton: startButton
    property alias countdownTimer: countdownTimer
    property alias noResponseTimer: noResponseTimer

    title: qsTr("Pair Remote")
    modal: true
    focus: true
    parent: Overlay.overlay
    width: Math.min(parent.width - 20, 420)
    x: (parent.width - width) / 2
    y: Math.max(10, (parent.height - height) / 2)
    standardButtons: Dialog.Close
    closePolicy: Popup.CloseOnEscape

    function start() {
        pairTime = timeBox.value
        ZelkIf.commands().pairNrf(Math.round(pairTime * 1000))
        pairCnt = pairTime
        pairOngoing = true
        noResponseTimer.stop()
        countdownTimer.restart()
    }

    function finished() {
        pairOngoing = false
        if (hideAfterPair)
            close()
    }

    Timer {
        id: countdownTimer
        interval: 100
        repeat: true
        onTriggered: {
            nrfPair.pairCnt = Math.max(0, nrfPair.pairCnt - 0.1)
            if (nrfPair.pairCnt < 0.05) {
                nrfPair.pairCnt = 0
                stop()
                noResponseTimer.restart()
            }
        }
    }

    // The controller answers when its time is up; no answer at all points at the hardware.
    Timer {
        id: noResponseTimer
        interval: 2000
        onTriggered: {
            if (!nrfPair.pairOngoing)
                return
            nrfPair.pairOngoing = false
            ZelkIf.emitMessageDialog(qsTr("NRF Pairing"),
                                     qsTr("No response was received from the ZELK. This most likely means that its hardware cannot pair with a remote, or that something is not plugged in properly."),
                                     false, false)
            if (nrfPair.hideAfterPair)
                nrfPair.close()
        }
    }

    Connections {
        target: ZelkIf.commands()
        function onNrfPairingRes(res) {
            if (res === 1) {
                ZelkIf.emitStatusMessage(qsTr("Pairing Sucessful"), true)
                ZelkIf.emitMessageDialog(qsTr("NRF Pairing"), qsTr("Pairing was successful."), true, false)
            } else if (res === 2) {
                ZelkIf.emitStatusMessage(qsTr("Pairing NRF Timed Out"), false)
                ZelkIf.emitMessageDialog(qsTr("NRF Pairing"),
                                         qsTr("No remote was found. Make sure to put the remote into <b>pairing mode</b> before the time runs out."),
                                         false, true)
            } else {
                return
            }
            nrfPair.finished()
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right

        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: Utility.getAppHexColor("normalText")
            text: qsTr("Press Start, then put the remote into pairing mode before the time runs out.")
        }
        RowLayout {
            Layout.fillWidth: true
            Label { text: qsTr("Time"); color: Utility.getAppHexColor("lightText") }
            NumberBox { id: timeBox; Layout.fillWidth: true; from: 1.0; to: 30.0; stepSize: 0.5; decimals: 1; value: 10.0; suffix: "s" }
        }
        ProgressBar {
            objectName: "pairProgress"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: nrfPair.pairTime > 0 ? nrfPair.pairCnt / nrfPair.pairTime : 0
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                id: startButton
                objectName: "pairStartButton"
                Layout.fillWidth: true
                text: qsTr("Start")
                highlighted: true
                enabled: !countdownTimer.running
                onClicked: nrfPair.start()
            }
            Button {
                text: qsTr("Help")
                flat: true
                onClicked: {
                    var info = ZelkIf.infoConfig()
                    ZelkIf.emitMessageDialog(info.getLongName("help_nrf_pair"), info.getDescription("help_nrf_pair"), true, true)
                }
            }
        }
    }
}
