import QtQuick 2.12
import QtQuick.Controls 2.12

import "ParamLogic.js" as ParamLogic

// Editor of a real-number parameter: the value with the editor scale, or a percentage of the range.
// The range is worked out when the box is made.
ParamEditFrame {
    id: editor
    objectName: "paramEditDouble"
    lazyInput: true
    paramType: 1

    property real maxVal: 1.0
    property bool createReady: false
    property real editorScale: 1.0
    // Shown in place of a value that is not a number: 0, or the limit nearest to it.
    property real fallback: 0.0
    // Only the box of the active mode is made, and only once the input is.
    readonly property bool percentMode: usable && param.percent
    readonly property var valueBox: inputItem && !percentMode ? inputItem : null
    readonly property var percentBox: inputItem && percentMode ? inputItem : null
    focusTarget: inputItem ? inputItem.contentItem : null
    inputComponent: percentMode ? percentComp : valueComp
    onInputLoaded: setUp(item)
    // The value shown (unscaled).
    readonly property real shownValue: usable && ParamLogic.isFiniteNumber(param.value) ? param.value : 0
    previewText: usable && ParamLogic.isFiniteNumber(param.value) ? param.valueText : ""

    function write(v) { writeValue(v) }

    function show(v) {
        if (!createReady)
            return
        if (!ParamLogic.isFiniteNumber(v)) {
            console.warn("Parameter " + paramName + ": value " + v + " is not a number, shown as " + fallback)
            v = fallback
        }
        if (valueBox)
            valueBox.realValue = v * editorScale
        if (percentBox)
            percentBox.value = Math.round(100 * v / maxVal)
    }

    // Gives the new box its range and the value.
    function setUp(box) {
        // The set is gone while its list is taken down, or the parameter with new definitions.
        if (!usable)
            return
        var p = param
        var r = ParamLogic.numericRange(p.min, p.max, p.step, 0)
        var scale = p.scale
        if (!ParamLogic.isFiniteNumber(scale) || scale === 0) {
            r.problems.push("editor scale " + scale + " is not usable")
            scale = 1.0
        }
        var decimals = p.decimals
        if (!(decimals >= 0 && decimals <= 9)) {
            r.problems.push("decimals " + decimals + " out of 0..9")
            decimals = Math.max(0, Math.min(9, decimals || 0))
        }
        if (r.step === 0)
            r.step = Math.pow(10, -decimals)
        if (r.problems.length > 0)
            console.warn("Parameter " + paramName + ": " + r.problems.join(", "))
        editorScale = scale
        fallback = Math.max(r.min, Math.min(r.max, 0))
        maxVal = ParamLogic.percentBase(r.min, r.max)
        if (percentMode) {
            var pr = ParamLogic.percentRange(r.min, r.max, maxVal)
            box.from = pr.from
            box.to = pr.to
        } else {
            box.decimals = decimals
            box.realFrom = Math.min(r.min * scale, r.max * scale)
            box.realTo = Math.max(r.min * scale, r.max * scale)
            box.realStepSize = r.step
            box.suffix = p.suffix
        }
        createReady = true
        show(p.value)
    }

    Component {
        id: valueComp
        DoubleSpinBox {
            objectName: "valueBox"
            onRealValueModified: {
                if (editor.createReady && !editor.percentMode)
                    editor.write(realValue / editor.editorScale)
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
