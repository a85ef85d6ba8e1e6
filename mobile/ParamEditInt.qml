import QtQuick 2.12
import QtQuick.Controls 2.12

import "ParamLogic.js" as ParamLogic

// Editor of an integer parameter: the value with the editor scale and suffix, or a percentage of the range.
// The range is worked out when the box is made.
ParamEditFrame {
    id: editor
    objectName: "paramEditInt"
    lazyInput: true
    paramType: 2

    property real maxVal: 1.0
    property bool createReady: false
    property real editorScale: 1.0
    property string suffix: ""
    // Only the box of the active mode is made, and only once the input is.
    readonly property bool percentMode: usable && param.percent
    readonly property var valueBox: inputItem && !percentMode ? inputItem : null
    readonly property var percentBox: inputItem && percentMode ? inputItem : null
    focusTarget: inputItem ? inputItem.contentItem : null
    inputComponent: percentMode ? percentComp : valueComp
    onInputLoaded: setUp(item)
    // The value shown (unscaled).
    readonly property real shownValue: usable && ParamLogic.isFiniteNumber(param.value) ? param.value : 0
    previewText: usable ? param.valueText : ""

    function write(v) { writeValue(Math.round(v)) }

    function show(v) {
        if (!createReady)
            return
        if (valueBox) {
            var shown = ParamLogic.clampInt(v * editorScale)
            // One step away first, so that the text with its suffix is made again even for the same value.
            valueBox.value = shown + 1
            valueBox.value = shown
        }
        if (percentBox)
            percentBox.value = Math.round(100 * v / maxVal)
    }

    // Gives the new box its range and the value.
    function setUp(box) {
        // The set is gone while its list is taken down, or the parameter with new definitions.
        if (!usable)
            return
        var p = param
        var r = ParamLogic.numericRange(p.min, p.max, p.step, 1)
        var scale = p.scale
        if (!ParamLogic.isFiniteNumber(scale) || scale === 0) {
            r.problems.push("editor scale " + scale + " is not usable")
            scale = 1.0
        }
        if (r.problems.length > 0)
            console.warn("Parameter " + paramName + ": " + r.problems.join(", "))
        editorScale = scale
        maxVal = ParamLogic.percentBase(r.min, r.max)
        suffix = p.suffix
        if (percentMode) {
            var pr = ParamLogic.percentRange(r.min, r.max, maxVal)
            box.from = pr.from
            box.to = pr.to
        } else {
            box.from = ParamLogic.clampInt(Math.min(r.min * scale, r.max * scale))
            box.to = ParamLogic.clampInt(Math.max(r.min * scale, r.max * scale))
            box.stepSize = Math.max(1, ParamLogic.clampInt(r.step))
        }
        createReady = true
        show(p.value)
    }

    Component {
        id: valueComp
        ParamSpinBox {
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
            Connections {
                target: editor.param
                function onValueChanged() { editor.followValue(editor.show) }
            }
        }
    }

    Component {
        id: percentComp
        PercentSpinBox {
            onValueModified: {
                if (editor.createReady && editor.percentMode)
                    editor.write(value / 100.0 * editor.maxVal)
            }
            Connections {
                target: editor.param
                function onValueChanged() { editor.followValue(editor.show) }
            }
        }
    }
}
