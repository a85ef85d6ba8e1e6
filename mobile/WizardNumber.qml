import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.utility 1.0

// A number field with a prefix and a unit for the wizards and detection dialogs, kept within [from, to];
// text that is not a number is refused.
RowLayout {
    id: box
    property real value: 0
    property real from: 0
    property real to: 100
    property real step: 1
    property int decimals: 2
    property string prefix: ""
    property string suffix: ""

    function commit() {
        var v = Number(field.text)
        if (field.text.length > 0 && isFinite(v))
            value = Math.max(from, Math.min(to, v))
        field.text = value.toFixed(decimals)
    }

    Layout.fillWidth: true
    onValueChanged: if (!field.activeFocus) field.text = value.toFixed(decimals)
    Component.onCompleted: field.text = value.toFixed(decimals)

    Label { text: box.prefix; color: Utility.getAppHexColor("lightText") }
    TextField {
        id: field
        Layout.fillWidth: true
        selectByMouse: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        onEditingFinished: box.commit()
    }
    Label { text: box.suffix; color: Utility.getAppHexColor("normalText"); visible: text.length > 0 }
}
