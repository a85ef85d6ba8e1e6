import QtQuick 2.12
import QtQuick.Controls 2.12

// A menu entry whose dialog is not in this version: shown disabled, with the reason as a tooltip.
// The pointer area sits beside the entry, because a disabled item gets no hover.
Item {
    id: entry
    property alias text: item.text
    property string reason: ""
    readonly property bool entryEnabled: item.enabled

    implicitWidth: item.implicitWidth
    implicitHeight: item.implicitHeight

    MenuItem {
        id: item
        anchors.fill: parent
        enabled: false
    }
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        ToolTip.visible: containsMouse && entry.reason.length > 0
        ToolTip.text: entry.reason
        ToolTip.delay: 300
    }
}
