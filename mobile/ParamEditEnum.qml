import QtQuick 2.12
import QtQuick.Controls 2.12

// Editor of an enumeration parameter: a combo box of the value names.
ParamEditFrame {
    id: editor
    objectName: "paramEditEnum"
    lazyInput: true
    paramType: 4

    // Asked for when the combo box is made.
    property var names: []
    readonly property var comboBox: inputItem
    focusTarget: inputItem
    previewText: usable ? param.valueText : ""

    onInputLoaded: {
        names = usable ? param.enumNames : []
        if (names.length === 0)
            console.warn("Parameter " + paramName + " has no enum names; it cannot be edited")
        item.currentIndex = usable ? param.value : -1
    }

    function show(index) {
        if (comboBox)
            comboBox.currentIndex = index
    }

    inputComponent: ComboBox {
        id: combo
        objectName: "comboBox"
        height: 35
        enabled: count > 0
        model: editor.names
        // Only a choice of the user writes; setting the index from the set does not.
        onActivated: editor.writeValue(index)
        background: Rectangle {
            implicitHeight: 35
            radius: 5
            color: (combo.hovered ? Theme.lightBackground : Theme.normalBackground)
            border.width: 1
            border.color: (combo.hovered ? Theme.lightText : Theme.midAccent)
        }
        Connections {
            target: editor.param
            function onValueChanged() { editor.followValue(editor.show) }
        }
    }
}
