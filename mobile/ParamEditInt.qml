import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import "ParamLogic.js" as ParamLogic

// Editor of an integer parameter: the value with the editor scale and suffix, or a percentage of the range.
ParamEditFrame {
    id: editor
    objectName: "paramEditInt"

    property real maxVal: 1.0
    property bool createReady: false
    property real editorScale: 1.0
    property string suffix: ""
    // Only the box of the active mode is made.
    readonly property bool percentMode: params ? params.getParamEditAsPercentage(paramName) : false
    readonly property var valueBox: valueLoader.item
    readonly property var percentBox: percentLoader.item

    function write(v) {
        prepareWrite()
        params.updateParamInt(paramName, Math.round(v), editor)
    }

    function show(v) {
        if (valueBox) {
            var shown = ParamLogic.clampInt(v * editorScale)
            // One step away first, so that the text with its suffix is made again even for the same value.
            valueBox.value = shown + 1
            valueBox.value = shown
        }
        if (percentBox)
            percentBox.value = Math.round(100 * v / maxVal)
    }

    Component.onCompleted: {
        var r = ParamLogic.numericRange(params.getParamMinInt(paramName), params.getParamMaxInt(paramName),
                                        params.getParamStepInt(paramName), 1)
        var scale = params.getParamEditorScale(paramName)
        if (!ParamLogic.isFiniteNumber(scale) || scale === 0) {
            r.problems.push("editor scale " + scale + " is not usable")
            scale = 1.0
        }
        if (r.problems.length > 0)
            console.warn("Parameter " + paramName + ": " + r.problems.join(", "))
        editorScale = scale
        maxVal = ParamLogic.percentBase(r.min, r.max)
        suffix = params.getParamSuffix(paramName)
        if (valueBox) {
            valueBox.from = ParamLogic.clampInt(Math.min(r.min * scale, r.max * scale))
            valueBox.to = ParamLogic.clampInt(Math.max(r.min * scale, r.max * scale))
            valueBox.stepSize = Math.max(1, ParamLogic.clampInt(r.step))
        }
        if (percentBox) {
            var pr = ParamLogic.percentRange(r.min, r.max, maxVal)
            percentBox.from = pr.from
            percentBox.to = pr.to
        }
        show(params.getParamInt(paramName))
        createReady = true
    }

    Loader {
        id: valueLoader
        Layout.fillWidth: true
        active: !editor.percentMode
        sourceComponent: ParamSpinBox {
            id: valueBox
            objectName: "valueBox"
            editable: true
            validator: RegExpValidator { regExp: /.*/ }
            textFromValue: function (value, locale) { return value + editor.suffix }
            valueFromText: function (text, locale) {
                var t = String(text)
                if (editor.suffix.length > 0)
                    t = t.replace(editor.suffix, "")
                var v = Math.round(parseFloat(t.trim()))
                return isFinite(v) ? v : valueBox.value
            }
            onValueModified: {
                if (editor.createReady && !editor.percentMode)
                    editor.write(value / editor.editorScale)
            }
        }
    }

    Loader {
        id: percentLoader
        Layout.fillWidth: true
        active: editor.percentMode
        sourceComponent: PercentSpinBox {
            onValueModified: {
                if (editor.createReady && editor.percentMode)
                    editor.write(value / 100.0 * editor.maxVal)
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
