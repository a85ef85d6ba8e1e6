import QtQuick 2.12
import QtQuick.Controls 2.12

// A network port: no digit grouping, typed or stepped.
SpinBox {
    from: 1
    to: 65535
    editable: true
    textFromValue: function (value) { return String(value) }
    valueFromText: function (text) { return Number(text) }
    validator: IntValidator { bottom: 1; top: 65535 }
}
