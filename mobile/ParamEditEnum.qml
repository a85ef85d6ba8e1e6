import QtQuick 2.12
import QtQuick.Controls 2.12

// Editor of an enumeration parameter: a combo box of the value names.
ParamEditFrame {
    id: editor
    objectName: "paramEditEnum"
    lazyInput: true

    // Asked for when the combo box is made.
    property var names: []
    property int shownIndex: -1
    readonly property var comboBox: inputLoader.item
    focusTarget: inputLoader.item

    function show(index) {
        shownIndex = index
        if (comboBox)
            comboBox.currentIndex = index
        else
            previewText = valueText(index)
    }

    Component.onCompleted: show(params.getParamEnum(paramName))

    Loader {
        id: inputLoader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        active: editor.inputMade
        onLoaded: {
            editor.names = editor.params.getParamEnumNames(editor.paramName)
            if (editor.names.length === 0)
                console.warn("Parameter " + editor.paramName + " has no enum names; it cannot be edited")
            item.currentIndex = editor.shownIndex
        }
        sourceComponent: ComboBox {
            id: combo
            objectName: "comboBox"
            height: 35
            enabled: count > 0
            model: editor.names
            // Only a choice of the user writes; setting the index from the set does not.
            onActivated: {
                editor.prepareWrite()
                editor.params.updateParamEnum(editor.paramName, index, editor)
            }
            background: Rectangle {
                implicitHeight: 35
                radius: 5
                color: (combo.hovered ? Theme.lightBackground : Theme.normalBackground)
                border.width: 1
                border.color: (combo.hovered ? Theme.lightText : Theme.midAccent)
            }
        }
    }

    Connections {
        target: editor.params
        function onParamChangedEnum(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                editor.show(newParam)
        }
    }
}
