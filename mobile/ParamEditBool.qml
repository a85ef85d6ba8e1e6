import QtQuick 2.12
import QtQuick.Controls 2.12

// Editor of an on/off parameter: a switch.
ParamEditFrame {
    id: editor
    objectName: "paramEditBool"
    lazyInput: true
    paramType: 5

    readonly property var switchBox: inputItem
    focusTarget: inputItem
    previewText: usable ? param.valueText : ""
    inputFills: false
    onInputLoaded: item.checked = usable && param.value

    function show(on) {
        if (switchBox)
            switchBox.checked = on
    }

    inputComponent: Switch {
        objectName: "switch"
        // toggled: by the user only.
        onToggled: editor.writeValue(checked)
        Connections {
            target: editor.param
            function onValueChanged() { editor.followValue(editor.show) }
        }
    }
}
