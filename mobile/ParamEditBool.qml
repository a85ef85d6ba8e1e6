import QtQuick 2.12
import QtQuick.Controls 2.12

// Editor of an on/off parameter: a switch.
ParamEditFrame {
    id: editor
    objectName: "paramEditBool"
    lazyInput: true

    property bool shownChecked: false
    readonly property var switchBox: inputLoader.item
    focusTarget: inputLoader.item

    function show(on) {
        shownChecked = on
        if (switchBox)
            switchBox.checked = on
        else
            previewText = valueText(on)
    }

    Component.onCompleted: show(params.getParamBool(paramName))

    Loader {
        id: inputLoader
        anchors.centerIn: parent
        active: editor.inputMade
        onLoaded: item.checked = editor.shownChecked
        sourceComponent: Switch {
            objectName: "switch"
            // toggled: by the user only.
            onToggled: {
                editor.prepareWrite()
                editor.params.updateParamBool(editor.paramName, checked, editor)
            }
        }
    }

    Connections {
        target: editor.params
        function onParamChangedBool(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                editor.show(newParam)
        }
    }
}
