import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.utility 1.0

// One parameter of a configuration as a labelled control, for the wizards: a number field, a choice, or a
// switch, by the parameter's type. Changes go into the configuration held in the application; the
// wizard decides when to write them.
ColumnLayout {
    id: param

    property var config: null
    property string name: ""
    // Text of a separator row instead of a parameter.
    property string separator: ""
    readonly property bool known: config !== null && name.length > 0 && config.hasParam(name)
    readonly property string kind: !known ? "" : config.isParamDouble(name) ? "double"
                                           : config.isParamInt(name) ? "int"
                                           : config.isParamEnum(name) ? "enum"
                                           : config.isParamBool(name) ? "bool" : ""
    readonly property real scale: known && (kind === "double" || kind === "int")
                                  ? (config.getParamEditorScale(name) || 1) : 1

    function value() {
        if (kind === "double")
            return config.getParamDouble(name)
        if (kind === "int")
            return config.getParamInt(name)
        if (kind === "enum")
            return config.getParamEnum(name)
        if (kind === "bool")
            return config.getParamBool(name)
        return undefined
    }

    // Reads the held value into the control again (after the wizard changed it).
    function reload() {
        if (kind === "double" || kind === "int") {
            var d = kind === "double" ? config.getParamDecimalsDouble(name) : 0
            field.text = (value() * scale).toFixed(d)
        } else if (kind === "enum") {
            combo.currentIndex = value()
        } else if (kind === "bool") {
            sw.checked = value()
        }
    }

    function store(text) {
        var v = Number(text) / scale
        if (!isFinite(v))
            return reload()
        if (kind === "double") {
            v = Math.max(config.getParamMinDouble(name), Math.min(config.getParamMaxDouble(name), v))
            config.updateParamDouble(name, v, null)
        } else {
            v = Math.round(Math.max(config.getParamMinInt(name), Math.min(config.getParamMaxInt(name), v)))
            config.updateParamInt(name, v, null)
        }
        reload()
    }

    Layout.fillWidth: true
    spacing: 2
    Component.onCompleted: if (known) reload()

    Connections {
        target: param.known ? param.config : null
        function onParamChangedDouble(src, n, v) { if (n === param.name && !field.activeFocus) param.reload() }
        function onParamChangedInt(src, n, v) { if (n === param.name && !field.activeFocus) param.reload() }
        function onParamChangedEnum(src, n, v) { if (n === param.name) param.reload() }
        function onParamChangedBool(src, n, v) { if (n === param.name) param.reload() }
        function onUpdated() { param.reload() }
    }

    Label {
        visible: param.separator.length > 0
        Layout.fillWidth: true
        Layout.topMargin: 6
        horizontalAlignment: Text.AlignHCenter
        text: param.separator
        font.bold: true
        color: Utility.getAppHexColor("lightText")
    }
    Label {
        visible: param.known
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: param.known ? param.config.getLongName(param.name) : ""
        color: Utility.getAppHexColor("normalText")
    }
    RowLayout {
        visible: param.kind === "double" || param.kind === "int"
        Layout.fillWidth: true
        TextField {
            id: field
            objectName: "paramField"
            Layout.fillWidth: true
            selectByMouse: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onEditingFinished: param.store(text)
        }
        Label {
            text: param.known ? param.config.getParamSuffix(param.name) : ""
            color: Utility.getAppHexColor("normalText")
        }
    }
    ComboBox {
        id: combo
        visible: param.kind === "enum"
        Layout.fillWidth: true
        model: param.kind === "enum" ? param.config.getParamEnumNames(param.name) : []
        onActivated: param.config.updateParamEnum(param.name, index, null)
    }
    Switch {
        id: sw
        visible: param.kind === "bool"
        onToggled: param.config.updateParamBool(param.name, checked, null)
    }
}
