import QtQuick 2.12
import QtQuick.Controls 2.12

// Editor of a text parameter.
ParamEditFrame {
    id: editor
    objectName: "paramEditString"
    paramType: 3

    property alias textInput: input
    // Text set from the set is not an edit.
    property bool following: true

    function show(text) {
        following = true
        input.text = text
        following = false
    }

    Component.onCompleted: {
        if (!usable)
            return
        if (param.maxLen > 0)
            input.maximumLength = param.maxLen
        show(param.value)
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
                if (!editor.following)
                    editor.writeValue(text)
            }
        }
    }

    Connections {
        target: editor.param
        function onValueChanged() { editor.followValue(editor.show) }
    }
}
