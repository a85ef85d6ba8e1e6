import QtQuick 2.12
import QtQuick.Controls 2.12

// The progress dialog shown while an operation runs: a job it follows (follow()), or a blocking function
// it starts from a zero-interval timer once the dialog is drawn and closes afterwards (run()).
ZDialog {
    id: busy
    property alias text: label.text
    property var job: null
    // The part done (0 to 1) where the operation reports it; below 0 the indicator just turns.
    property real progress: -1
    // Shown while the operation runs when set: a function that asks it to stop.
    property var cancel: null
    // What follow() calls when its job ends.
    property var followEnded: null

    // Shows the dialog, then runs job() once the dialog is on screen, then closes it.
    function run(fn) {
        job = fn
        progress = -1
        open()
        starter.restart()
    }

    // Shows the dialog while a job runs, with its progress and a cancel button, and closes it when the job
    // ends; then calls ended(result) when given. A null job (refused before it started) shows nothing.
    function follow(j, ended) {
        if (!j)
            return
        progress = j.progress > 0 ? j.progress : -1
        text = Qt.binding(function () { return followed.target ? followed.target.status : "" })
        cancel = function () { j.cancel() }
        followEnded = ended || null
        followed.target = j
        open()
        if (j.done)
            endFollow(j.result)
    }
    function endFollow(result) {
        var fn = followEnded
        followed.target = null
        followEnded = null
        cancel = null
        close()
        if (fn)
            fn(result)
    }

    Connections {
        id: followed
        target: null
        function onProgressChanged(p) { busy.progress = p }
        function onFinished(result) { busy.endFollow(result) }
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
