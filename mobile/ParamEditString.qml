import QtQuick 2.12
import QtQuick.Controls 2.12

// Editor of a text parameter.
ParamEditFrame {
    id: editor
    objectName: "paramEditString"

    property alias textInput: input
    // Text set from the set is not an edit.
    property bool following: true

    function show(text) {
        following = true
        input.text = text
        following = false
    }

    Component.onCompleted: {
        var maxLen = params.getParamMaxLen(paramName)
        if (maxLen > 0)
            input.maximumLength = maxLen
        show(params.getParamQString(paramName))
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: input.implicitHeight + 12
        radius: 10
        border.width: 3
        border.color: Theme.disabledText
        color: Theme.normalBackground

        TextInput {
            id: input
            objectName: "textInput"
            anchors.fill: parent
            anchors.margins: 6
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            selectByMouse: true
            activeFocusOnTab: true
            font.pointSize: 12
            color: Theme.lightText
            selectionColor: Theme.lightAccent
            onTextChanged: {
                if (editor.following)
                    return
                editor.prepareWrite()
                editor.params.updateParamString(editor.paramName, text, editor)
            }
        }
    }

    Connections {
        target: editor.params
        function onParamChangedQString(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                editor.show(newParam)
        }
    }
}
