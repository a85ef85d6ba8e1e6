import QtQuick 2.12
import QtQuick.Controls 2.12

// A question with Yes and Cancel; ask() runs the given function on Yes only.
Dialog {
    id: confirm
    property alias text: label.text
    property var onYes: null
    property var onNo: null

    function ask(title, text, yes, no) {
        confirm.title = title
        label.text = text
        onYes = yes
        onNo = no || null
        open()
    }

    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    standardButtons: Dialog.Yes | Dialog.Cancel
    closePolicy: Popup.CloseOnEscape
    width: parent ? Math.min(parent.width - 40, 460) : 300
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    z: 25

    onAccepted: if (onYes) onYes()
    onRejected: if (onNo) onNo()

    Label {
        id: label
        width: confirm.availableWidth
        // A long address in a question breaks where it must.
        wrapMode: Text.Wrap
        textFormat: Text.StyledText
        color: Theme.lightText
    }
}
