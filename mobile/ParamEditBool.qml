import QtQuick 2.12
import QtQuick.Controls 2.12

// Editor of an on/off parameter: a switch.
ParamEditFrame {
    id: editor
    objectName: "paramEditBool"
    lazyInput: true
    paramType: 5

    readonly property var switchBox: inputLoader.item
    focusTarget: inputLoader.item
    previewText: usable ? param.valueText : ""

    function show(on) {
        if (switchBox)
            switchBox.checked = on
    }

    Loader {
        id: inputLoader
        anchors.centerIn: parent
        active: editor.inputMade
        onLoaded: item.checked = editor.usable && editor.param.value
        sourceComponent: Switch {
            objectName: "switch"
            // toggled: by the user only.
            onToggled: editor.writeValue(checked)
            Connections {
                target: editor.param
                function onValueChanged() { editor.followValue(editor.show) }
            }
        }
    }
}
