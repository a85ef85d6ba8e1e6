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
    readonly property var comboBox: inputLoader.item
    focusTarget: inputLoader.item
    previewText: usable ? param.valueText : ""

    function show(index) {
        if (comboBox)
            comboBox.currentIndex = index
    }

    Loader {
        id: inputLoader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        active: editor.inputMade
        onLoaded: {
            editor.names = editor.usable ? editor.param.enumNames : []
            if (editor.names.length === 0)
                console.warn("Parameter " + editor.paramName + " has no enum names; it cannot be edited")
            item.currentIndex = editor.usable ? editor.param.value : -1
        }
        sourceComponent: ComboBox {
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
}
