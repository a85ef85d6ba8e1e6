import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import "ParamLogic.js" as ParamLogic

// Editor of up to eight flag bits: one check box per named bit, in two columns.
ParamEditFrame {
    id: editor
    objectName: "paramEditBitfield"

    property var layoutInfo: ParamLogic.bitfieldLayout([])
    property alias boxes: boxRepeater
    // Boxes set from the set are not an edit.
    property bool following: true

    implicitHeight: layoutInfo.height

    function show(bits) {
        following = true
        for (var i = 0; i < 8; i++) {
            var box = boxRepeater.itemAt(i)
            if (box)
                box.checked = (bits & (1 << i)) !== 0
        }
        following = false
    }

    function bitsFromBoxes() {
        var bits = 0
        for (var i = 0; i < 8; i++) {
            var box = boxRepeater.itemAt(i)
            if (box && box.checked)
                bits += 1 << i
        }
        return bits
    }

    Component.onCompleted: {
        layoutInfo = ParamLogic.bitfieldLayout(params.getParamEnumNames(paramName))
        show(params.getParamInt(paramName))
    }

    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        columns: 2
        rowSpacing: 0
        columnSpacing: 4

        Repeater {
            id: boxRepeater
            model: 8
            CheckBox {
                objectName: "bit" + index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 40
                visible: editor.layoutInfo.visible[index]
                text: editor.layoutInfo.labels[index]
                onToggled: {
                    if (editor.following)
                        return
                    editor.prepareWrite()
                    editor.params.updateParamInt(editor.paramName, editor.bitsFromBoxes(), editor)
                }
            }
        }
    }

    Connections {
        target: editor.params
        function onParamChangedInt(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                editor.show(newParam)
        }
    }
}
