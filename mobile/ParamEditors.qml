import QtQuick 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

// Creates the editor that fits a parameter's type. Instantiate it where editors are needed; it draws nothing.
Item {
    id: factory
    visible: false

    Component { id: doubleComp; ParamEditDouble { } }
    Component { id: intComp; ParamEditInt { } }
    Component { id: enumComp; ParamEditEnum { } }
    Component { id: boolComp; ParamEditBool { } }
    Component { id: stringComp; ParamEditString { } }
    Component { id: bitfieldComp; ParamEditBitfield { } }
    Component { id: separatorComp; ParamEditSeparator { } }
    Component { id: spacerComp; Rectangle { color: "transparent"; implicitHeight: 1; Layout.fillHeight: true } }

    // By ParamType.
    readonly property var components: [null, doubleComp, intComp, stringComp, enumComp, boolComp, bitfieldComp]

    function createEditor(parent, name, conf) {
        if (!conf) {
            console.warn("Config is null, cannot create editor")
            return null
        }
        if (!conf.hasParam(name)) {
            console.warn("Parameter " + name + " not found.")
            return null
        }
        var comp = components[conf.paramObject(name).type] || null
        // A text-only entry has nothing to edit.
        if (!comp)
            return null
        var editor = comp.createObject(parent, { "params": conf, "paramName": name })
        if (!editor)
            console.warn("Parameter " + name + ": the editor could not be made: " + comp.errorString())
        return editor
    }

    function createEditorMc(parent, name) { return createEditor(parent, name, ZelkIf.mcConfig()) }
    function createEditorApp(parent, name) { return createEditor(parent, name, ZelkIf.appConfig()) }
    function createEditorCustom(parent, name, customInd) { return createEditor(parent, name, ZelkIf.customConfig(customInd)) }

    function createSeparator(parent, text) { return separatorComp.createObject(parent, { "text": text }) }
    function createSpacer(parent) { return spacerComp.createObject(parent) }
}
