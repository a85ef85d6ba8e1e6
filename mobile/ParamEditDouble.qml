import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import "ParamLogic.js" as ParamLogic

// Editor of a real-number parameter: the value with the editor scale, or a percentage of the range.
ParamEditFrame {
    id: editor
    objectName: "paramEditDouble"

    property real maxVal: 1.0
    property bool createReady: false
    property real editorScale: 1.0
    // The lower limit as used by the editor (after fixing bad definitions), unscaled.
    property real lowest: 0.0
    // Only the box of the active mode is made.
    readonly property bool percentMode: params ? params.getParamEditAsPercentage(paramName) : false
    readonly property var valueBox: valueLoader.item
    readonly property var percentBox: percentLoader.item

    function write(v) {
        prepareWrite()
        params.updateParamDouble(paramName, v, editor)
    }

    function show(v) {
        if (!ParamLogic.isFiniteNumber(v)) {
            console.warn("Parameter " + paramName + ": value " + v + " is not a number, shown as " + lowest)
            v = lowest
        }
        if (valueBox)
            valueBox.realValue = v * editorScale
        if (percentBox)
            percentBox.value = Math.round(100 * v / maxVal)
    }

    Component.onCompleted: {
        var r = ParamLogic.numericRange(params.getParamMinDouble(paramName), params.getParamMaxDouble(paramName),
                                        params.getParamStepDouble(paramName), 0)
        var scale = params.getParamEditorScale(paramName)
        if (!ParamLogic.isFiniteNumber(scale) || scale === 0) {
            r.problems.push("editor scale " + scale + " is not usable")
            scale = 1.0
        }
        var decimals = params.getParamDecimalsDouble(paramName)
        if (!(decimals >= 0 && decimals <= 9)) {
            r.problems.push("decimals " + decimals + " out of 0..9")
            decimals = Math.max(0, Math.min(9, decimals || 0))
        }
        if (r.step === 0)
            r.step = Math.pow(10, -decimals)
        if (r.problems.length > 0)
            console.warn("Parameter " + paramName + ": " + r.problems.join(", "))
        editorScale = scale
        lowest = r.min
        maxVal = ParamLogic.percentBase(r.min, r.max)
        if (valueBox) {
            valueBox.decimals = decimals
            valueBox.realFrom = Math.min(r.min * scale, r.max * scale)
            valueBox.realTo = Math.max(r.min * scale, r.max * scale)
            valueBox.realStepSize = r.step
            valueBox.suffix = params.getParamSuffix(paramName)
        }
        if (percentBox) {
            var pr = ParamLogic.percentRange(r.min, r.max, maxVal)
            percentBox.from = pr.from
            percentBox.to = pr.to
        }
        show(params.getParamDouble(paramName))
        createReady = true
    }

    Loader {
        id: valueLoader
        Layout.fillWidth: true
        active: !editor.percentMode
        sourceComponent: DoubleSpinBox {
            objectName: "valueBox"
            onRealValueModified: {
                if (editor.createReady && !editor.percentMode)
                    editor.write(realValue / editor.editorScale)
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
        function onParamChangedDouble(src, name, newParam) {
            if (name === editor.paramName && src !== editor)
                editor.show(newParam)
        }
    }
}
