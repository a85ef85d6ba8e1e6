import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

// Pairs a wireless remote with the controller: the controller listens for a remote in pairing mode
// for the chosen time. The pairing dialog and the input wizard's NRF step show this box.
ColumnLayout {
    id: box
    objectName: "nrfPairBox"

    property real pairCnt: 0
    property bool pairOngoing: false
    property real pairTime: 10.0
    property alias timeBox: timeBox
    property alias startButton: startButton
    property alias countdownTimer: countdownTimer
    property alias noResponseTimer: noResponseTimer

    // After any result, or when no answer came.
    signal pairingDone()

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
        pairingDone()
    }

    Timer {
        id: countdownTimer
        interval: 100
        repeat: true
        onTriggered: {
            box.pairCnt = Math.max(0, box.pairCnt - 0.1)
            if (box.pairCnt < 0.05) {
                box.pairCnt = 0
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
            if (!box.pairOngoing)
                return
            box.pairOngoing = false
            ZelkIf.emitMessageDialog(qsTr("NRF Pairing"),
                                     qsTr("No response was received from the ZELK. This most likely means that its hardware cannot pair with a remote, or that something is not plugged in properly."),
                                     false, false)
            box.pairingDone()
        }
    }

    // Several boxes exist at once (start page, application page, input wizard): only the one that
    // started the pairing reports its result.
    Connections {
        target: ZelkIf.commands()
        enabled: box.pairOngoing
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
            box.finished()
        }
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        color: Theme.normalText
        text: qsTr("Press Start, then put the remote into pairing mode before the time runs out.")
    }
    RowLayout {
        Layout.fillWidth: true
        Label { text: qsTr("Time"); color: Theme.lightText }
        NumberBox { id: timeBox; Layout.fillWidth: true; from: 1.0; to: 30.0; stepSize: 0.5; decimals: 1; value: 10.0; suffix: "s" }
    }
    ProgressBar {
        objectName: "pairProgress"
        Layout.fillWidth: true
        from: 0
        to: 1
        value: box.pairTime > 0 ? box.pairCnt / box.pairTime : 0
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
            onClicked: box.start()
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
