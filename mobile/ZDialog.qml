import QtQuick 2.12
import QtQuick.Controls 2.12

// The base of the application's dialogs: modal over the dimmed window, centred in it and never above
// `topGap` from its top, as wide as the window allows up to `maxWidth` (a phone held upright gets the
// window's width less `sideMargin` on each side). It takes the keyboard focus when it opens, so Escape
// closes it wherever its close policy allows.
Dialog {
    id: dialog

    property real maxWidth: 420
    property real sideMargin: 20
    property real topGap: 10

    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    focus: true
    width: parent ? Math.min(parent.width - 2 * sideMargin, maxWidth) : maxWidth
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(topGap, (parent.height - height) / 2) : 0
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
}
