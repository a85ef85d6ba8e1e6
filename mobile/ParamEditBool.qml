import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// Editor of an on/off parameter: a switch.
ParamEditFrame {
    id: editor
    objectName: "paramEditBool"

    property alias switchBox: sw

    Component.onCompleted: sw.checked = params.getParamBool(paramName)

    Switch {
        id: sw
        objectName: "switch"
        Layout.alignment: Qt.AlignHCenter
        // toggled: by the user only.
        onToggled: {
            editor.prepareWrite()
            editor.params.updateParamBool(editor.paramName, checked, editor)
        }
    }

    Connections {
        target: editor.params
        function onParamChangedBool(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                sw.checked = newParam
        }
    }
}
