import QtQuick 2.12
import QtQuick.Templates 2.12 as T

// The editable spin box of the numeric editors: the behaviour of the standard one (keys, wheel,
// typing, Enter) with a plain look, because a page makes dozens of them at once.
T.SpinBox {
    id: control

    editable: true
    implicitWidth: 200
    implicitHeight: 40
    leftPadding: 44
    rightPadding: 44
    font.pointSize: 11

    contentItem: TextInput {
        text: control.displayText
        font: control.font
        color: (control.enabled ? Theme.lightText : Theme.disabledText)
        selectionColor: Theme.lightAccent
        selectByMouse: true
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: control.inputMethodHints
        clip: true
    }

    up.indicator: Text {
        x: control.width - width
        width: 40
        height: control.height
        text: "+"
        font.pointSize: 18
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: (control.up.pressed ? Theme.lightAccent : (control.value < control.to ? Theme.lightText : Theme.disabledText))
    }

    down.indicator: Text {
        width: 40
        height: control.height
        text: "\u2212"
        font.pointSize: 18
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: (control.down.pressed ? Theme.lightAccent : (control.value > control.from ? Theme.lightText : Theme.disabledText))
    }

    background: Rectangle {
        x: 40
        width: control.width - 80
        height: control.height
        color: "transparent"
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            width: parent.width
            height: control.activeFocus ? 2 : 1
            color: (control.activeFocus ? Theme.lightAccent : Theme.disabledText)
        }
    }
}
