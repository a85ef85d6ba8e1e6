import QtQuick 2.12
import QtQuick.Controls 2.12

// An editable whole-number spin box that shows its value followed by " %".
ParamSpinBox {
    id: box
    objectName: "percentBox"
    editable: true
    validator: RegExpValidator { regExp: /.*/ }
    textFromValue: function (value, locale) { return value + " %" }
    valueFromText: function (text, locale) {
        var v = parseInt(String(text).replace("%", "").trim())
        return isFinite(v) ? v : box.value
    }
}
