import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The remote pairing box as a dialog of its own.
ZDialog {
    id: nrfPair

    property bool hideAfterPair: false
    property alias box: pairBox
    property alias pairCnt: pairBox.pairCnt
    property alias pairOngoing: pairBox.pairOngoing
    property alias pairTime: pairBox.pairTime
    property alias timeBox: pairBox.timeBox
    property alias startButton: pairBox.startButton
    property alias countdownTimer: pairBox.countdownTimer
    property alias noResponseTimer: pairBox.noResponseTimer

    title: qsTr("Pair Remote")
    maxWidth: 420
    sideMargin: 10
    standardButtons: Dialog.Close
    closePolicy: Popup.CloseOnEscape

    function start() { pairBox.start() }

    NrfPairBox {
        id: pairBox
        anchors.left: parent.left
        anchors.right: parent.right
        onPairingDone: if (nrfPair.hideAfterPair) nrfPair.close()
    }
}
