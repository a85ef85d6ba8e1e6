import QtQuick 2.12

// What lies behind a modal popup: dimmed in both themes. The dark controls style would lighten the page
// instead, which reads as a flash rather than as a step back.
Rectangle {
    objectName: "dimOverlay"
    color: Qt.rgba(0, 0, 0, 0.6)
    Behavior on opacity { NumberAnimation { duration: 150 } }
}
