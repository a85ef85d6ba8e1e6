import QtQuick 2.12
import QtQuick.Controls 2.12

// The indeterminate progress dialog shown while a blocking operation runs; its owner opens it, starts the
// operation from a zero-interval timer (so that the dialog is drawn first) and closes it afterwards.
ZDialog {
    id: busy
    property alias text: label.text
    property var job: null
    // The part done (0 to 1) where the operation reports it; below 0 the indicator just turns.
    property real progress: -1
    // Shown while the operation runs when set: a function that asks it to stop.
    property var cancel: null

    // The device job the dialog follows (see follow()).
    property var watched: null

    // Shows the dialog while a device job runs: its progress, its status and a Cancel button; closes when
    // the job ends.
    function follow(j) {
        watched = j
        progress = Qt.binding(function () { return busy.watched ? busy.watched.progress : -1 })
        text = Qt.binding(function () { return busy.watched ? busy.watched.status : "" })
        cancel = function () { j.cancel() }
        open()
    }

    Connections {
        target: busy.watched
        function onFinished() {
            busy.watched = null
            busy.cancel = null
            busy.close()
        }
    }

    // Shows the dialog, then runs job() once the dialog is on screen, then closes it.
    function run(fn) {
        job = fn
        progress = -1
        open()
        starter.restart()
    }

    Timer {
        id: starter
        interval: 0
        onTriggered: {
            var fn = busy.job
            busy.job = null
            try {
                if (fn)
                    fn()
            } finally {
                busy.cancel = null
                busy.close()
            }
        }
    }

    title: qsTr("Communicating...")
    closePolicy: Popup.NoAutoClose
    maxWidth: 360
    z: 30

    Column {
        width: busy.availableWidth
        spacing: 10
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: busy.visible
            visible: busy.progress < 0
        }
        ProgressBar {
            objectName: "busyProgress"
            width: parent.width
            visible: busy.progress >= 0
            value: Math.max(0, busy.progress)
        }
        Label {
            id: label
            width: parent.width
            visible: text.length > 0
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.lightText
        }
        Button {
            objectName: "busyCancel"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: busy.cancel !== null
            flat: true
            text: qsTr("Cancel")
            onClicked: if (busy.cancel) busy.cancel()
        }
    }
}
