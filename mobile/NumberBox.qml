import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

// A number with minus and plus buttons. A value given from outside its range is limited to the range and
// the box is marked until the user changes it.
RowLayout {
    id: box

    property real value: 0
    property real from: 0
    property real to: 100
    property real stepSize: 1
    property int decimals: 0
    property string suffix: ""
    property bool marked: false
    property alias field: field
    signal edited()

    spacing: 2

    function clamp(v) { return Math.max(from, Math.min(to, v)) }

    // Shows v, limited to the range; a value outside it (or not a number) marks the box.
    function setValue(v) {
        var n = Number(v)
        if (!isFinite(n)) {
            marked = true
            value = clamp(0)
        } else {
            marked = n < from || n > to
            value = clamp(n)
        }
        field.text = value.toFixed(decimals)
    }

    function userSet(v) {
        value = clamp(v)
        marked = false
        field.text = value.toFixed(decimals)
        edited()
    }

    Component.onCompleted: field.text = value.toFixed(decimals)
    onDecimalsChanged: field.text = value.toFixed(decimals)

    Button {
        text: "\u2212"
        flat: true
        autoRepeat: true
        Layout.preferredWidth: 40
        onClicked: box.userSet(box.value - box.stepSize)
    }
    TextField {
        id: field
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        selectByMouse: true
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        color: (box.marked ? Theme.orange : Theme.lightText)
        onEditingFinished: {
            var n = parseFloat(text)
            box.userSet(isNaN(n) ? box.value : n)
        }
    }
    Label {
        visible: box.suffix.length > 0
        text: box.suffix
        color: Theme.normalText
    }
    Button {
        text: "+"
        flat: true
        autoRepeat: true
        Layout.preferredWidth: 40
        onClicked: box.userSet(box.value + box.stepSize)
    }
}
