import QtQuick 2.12
import QtQuick.Controls 2.12

import "ParamLogic.js" as ParamLogic

// Editor of a real-number parameter: the value with the editor scale, or a percentage of the range.
// The range is worked out when the box is made.
ParamEditFrame {
    id: editor
    objectName: "paramEditDouble"
    lazyInput: true

    property real maxVal: 1.0
    property bool createReady: false
    property real editorScale: 1.0
    // The lower limit as used by the editor (after fixing bad definitions), unscaled.
    property real lowest: 0.0
    // The value to show (unscaled), kept for when the box is made.
    property real shownValue: 0.0
    // Only the box of the active mode is made, and only once the input is.
    readonly property bool percentMode: params ? params.getParamEditAsPercentage(paramName) : false
    readonly property var valueBox: inputLoader.item && !percentMode ? inputLoader.item : null
    readonly property var percentBox: inputLoader.item && percentMode ? inputLoader.item : null
    focusTarget: inputLoader.item ? inputLoader.item.contentItem : null

    function write(v) {
        prepareWrite()
        params.updateParamDouble(paramName, v, editor)
    }

    function show(v) {
        shownValue = v
        if (!createReady) {
            previewText = ParamLogic.isFiniteNumber(v) ? valueText(v) : ""
            return
        }
        if (!ParamLogic.isFiniteNumber(v)) {
            console.warn("Parameter " + paramName + ": value " + v + " is not a number, shown as " + lowest)
            v = lowest
        }
        if (valueBox)
            valueBox.realValue = v * editorScale
        if (percentBox)
            percentBox.value = Math.round(100 * v / maxVal)
    }

    // Gives the new box its range and the value.
    function setUp(box) {
        // The set is gone while its list is taken down: nothing to show.
        if (!params)
            return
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
        if (percentMode) {
            var pr = ParamLogic.percentRange(r.min, r.max, maxVal)
            box.from = pr.from
            box.to = pr.to
        } else {
            box.decimals = decimals
            box.realFrom = Math.min(r.min * scale, r.max * scale)
            box.realTo = Math.max(r.min * scale, r.max * scale)
            box.realStepSize = r.step
            box.suffix = params.getParamSuffix(paramName)
        }
        createReady = true
        show(shownValue)
    }

    Component.onCompleted: show(params.getParamDouble(paramName))

    Loader {
        id: inputLoader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        active: editor.inputMade
        sourceComponent: editor.percentMode ? percentComp : valueComp
        onLoaded: editor.setUp(item)
    }

    Component {
        id: valueComp
        DoubleSpinBox {
            objectName: "valueBox"
            onRealValueModified: {
                if (editor.createReady && !editor.percentMode)
                    editor.write(realValue / editor.editorScale)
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
