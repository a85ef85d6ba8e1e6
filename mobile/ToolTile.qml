import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.utility 1.0

// A start-page button. While its feature is missing it stays disabled and says why on hover or tap
// (a disabled control gets neither, hence the area on top).
Item {
    id: tile
    property alias text: button.text
    property string unavailableText: ""
    property bool available: unavailableText.length === 0
    property alias button: button
    signal clicked()

    Layout.fillWidth: true
    Layout.preferredHeight: 84
    implicitWidth: 100
    implicitHeight: 84
    activeFocusOnTab: false

    Button {
        id: button
        anchors.fill: parent
        enabled: tile.available && tile.enabled
        focusPolicy: Qt.StrongFocus
        font.pointSize: 10
        onClicked: tile.clicked()
        ToolTip.visible: hovered && tile.unavailableText.length > 0
        ToolTip.text: tile.unavailableText
        ToolTip.delay: 400
    }

    MouseArea {
        anchors.fill: parent
        visible: !tile.available
        hoverEnabled: true
        onClicked: tip.visible = true
        ToolTip {
            id: tip
            visible: parent.containsMouse
            text: tile.unavailableText
            delay: parent.containsMouse ? 400 : 0
            timeout: 4000
        }
    }
}
