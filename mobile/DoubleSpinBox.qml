import QtQuick 2.12
import QtQuick.Controls 2.12

import "ParamLogic.js" as ParamLogic

// A spin box for real numbers: an editable integer spin box that counts in units of 10^-decimals.
ParamSpinBox {
    id: box

    property int decimals: 2
    property real realValue: 0.0
    property real realFrom: 0.0
    property real realTo: 100.0
    property real realStepSize: 1.0
    property string prefix: ""
    property string suffix: ""
    readonly property real factor: Math.pow(10, Math.max(0, Math.min(decimals, 9)))

    // Only a change by the user (keys, buttons, typing): programmatic changes do not emit it.
    signal realValueModified()

    editable: true
    from: ParamLogic.clampInt(realFrom * factor)
    to: ParamLogic.clampInt(realTo * factor)
    stepSize: Math.max(1, ParamLogic.clampInt(realStepSize * factor))
    // Any text may be typed; what does not parse leaves the value as it was.
    validator: RegExpValidator { regExp: /.*/ }

    textFromValue: function (value, locale) {
        return box.prefix + (value / box.factor).toFixed(Math.max(0, Math.min(box.decimals, 9))) + box.suffix
    }

    valueFromText: function (text, locale) {
        var t = String(text).replace(",", ".")
        if (box.suffix.length > 0)
            t = t.replace(box.suffix, "")
        if (box.prefix.length > 0)
            t = t.replace(box.prefix, "")
        var v = parseFloat(t.trim())
        return isFinite(v) ? ParamLogic.clampInt(v * box.factor) : box.value
    }

    // While the bindings are being set up the range may still be the spin box's default, which would clamp
    // the value and write the clamped number back into realValue; until completion realValue leads.
    property bool completed: false

    function syncFromReal() {
        var v = ParamLogic.clampInt(realValue * factor)
        if (v !== value)
            value = v
    }
    // Set the range before the value: the box keeps its value inside the range.
    onRealValueChanged: syncFromReal()
    onFactorChanged: syncFromReal()
    Component.onCompleted: {
        completed = true
        syncFromReal()
    }

    onValueChanged: {
        if (completed && ParamLogic.clampInt(realValue * factor) !== value)
            realValue = value / factor
    }
    onValueModified: realValueModified()

    function refreshText() {
        // The shown text is made on value changes only.
        var v = value
        var other = v < to ? v + 1 : v - 1
        value = other
        value = v
    }
    onPrefixChanged: refreshText()
    onSuffixChanged: refreshText()
}
