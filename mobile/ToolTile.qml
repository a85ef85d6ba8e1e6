import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A start-page button. While it cannot be used it is disabled and says why (`disabledText`) on hover
// or tap; a disabled control gets neither, hence the area on top.
Item {
    id: tile
    property alias text: button.text
    property string disabledText: ""
    property bool usable: true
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
        enabled: tile.usable && tile.enabled
        focusPolicy: Qt.StrongFocus
        font.pointSize: 10
        onClicked: tile.clicked()
    }

    MouseArea {
        anchors.fill: parent
        visible: !button.enabled && tile.disabledText.length > 0
        hoverEnabled: true
        onClicked: tip.visible = true
        ToolTip {
            id: tip
            visible: parent.containsMouse
            text: tile.disabledText
            delay: parent.containsMouse ? 400 : 0
            timeout: 4000
        }
    }
}
