import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.utility 1.0

import "ParamLogic.js" as ParamLogic

// Editor of an enumeration parameter: a combo box of the value names.
ParamEditFrame {
    id: editor
    objectName: "paramEditEnum"

    property alias comboBox: combo

    Component.onCompleted: {
        var names = params.getParamEnumNames(paramName)
        if (names.length === 0)
            console.warn("Parameter " + paramName + " has no enum names; it cannot be edited")
        combo.model = names
        combo.currentIndex = params.getParamEnum(paramName)
    }

    ComboBox {
        id: combo
        objectName: "comboBox"
        Layout.fillWidth: true
        Layout.preferredHeight: 35
        enabled: count > 0
        // Only a choice of the user writes; setting the index from the set does not.
        onActivated: {
            editor.prepareWrite()
            editor.params.updateParamEnum(editor.paramName, index, editor)
        }
        background: Rectangle {
            implicitHeight: 35
            radius: 5
            color: ParamLogic.color(Utility, combo.hovered ? "lightBackground" : "normalBackground")
            border.width: 1
            border.color: ParamLogic.color(Utility, combo.hovered ? "lightText" : "midAccent")
        }
    }

    Connections {
        target: editor.params
        function onParamChangedEnum(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                combo.currentIndex = newParam
        }
    }
}
