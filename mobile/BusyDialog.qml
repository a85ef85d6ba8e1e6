import QtQuick 2.12
import QtQuick.Controls 2.12

import Drommel.zelk.utility 1.0

// The indeterminate progress dialog shown while a blocking operation runs; its owner opens it, starts the
// operation from a zero-interval timer (so that the dialog is drawn first) and closes it afterwards.
Dialog {
    id: busy
    property alias text: label.text
    property var job: null

    // Shows the dialog, then runs job() once the dialog is on screen, then closes it.
    function run(fn) {
        job = fn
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
                busy.close()
            }
        }
    }

    title: qsTr("Communicating...")
    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    closePolicy: Popup.NoAutoClose
    width: Math.min(parent ? parent.width - 40 : 300, 360)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    z: 30

    Column {
        width: busy.availableWidth
        spacing: 10
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: busy.visible
        }
        Label {
            id: label
            width: parent.width
            visible: text.length > 0
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Utility.getAppHexColor("lightText")
        }
    }
}
