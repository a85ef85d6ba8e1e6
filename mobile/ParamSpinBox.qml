import QtQuick 2.12
import QtQuick.Templates 2.12 as T

import Drommel.zelk.utility 1.0

import "ParamLogic.js" as ParamLogic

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
        color: ParamLogic.color(Utility, control.enabled ? "lightText" : "disabledText")
        selectionColor: ParamLogic.color(Utility, "lightAccent")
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
        color: ParamLogic.color(Utility, control.up.pressed ? "lightAccent" : (control.value < control.to ? "lightText" : "disabledText"))
    }

    down.indicator: Text {
        width: 40
        height: control.height
        text: "\u2212"
        font.pointSize: 18
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: ParamLogic.color(Utility, control.down.pressed ? "lightAccent" : (control.value > control.from ? "lightText" : "disabledText"))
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
            color: ParamLogic.color(Utility, control.activeFocus ? "lightAccent" : "disabledText")
        }
    }
}
