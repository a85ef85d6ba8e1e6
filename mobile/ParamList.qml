import QtQuick 2.12
import QtQuick.Layouts 1.12
import QtQuick.Window 2.12

import "ParamLogic.js" as ParamLogic

// A list of parameter editors and captions: two columns on a landscape window when the list is wider
// than half of it, else one.
GridLayout {
    id: list
    objectName: "paramList"

    // The created items in order, the parameter names of the editors, and all names with one
    // "::sep::" + caption entry per separator.
    property var items: []
    property var paramNames: []
    property var allNames: []
    readonly property real windowWidth: Window.window ? Window.window.width : Screen.width
    readonly property real windowHeight: Window.window ? Window.window.height : Screen.height

    columns: (windowWidth > windowHeight && width > windowWidth / 2) ? 2 : 1
    columnSpacing: 5
    rowSpacing: 5

    onColumnsChanged: {
        for (var i = 0; i < items.length; i++) {
            if (items[i].isSeparator)
                items[i].Layout.columnSpan = columns
        }
    }

    ParamEditors { id: factory }

    function addEditor(editor, name) {
        if (!editor)
            return null
        editor.Layout.preferredWidth = 500
        editor.Layout.fillWidth = true
        items.push(editor)
        paramNames.push(name)
        allNames.push(name)
        return editor
    }

    function addEditorMc(param) { return addEditor(factory.createEditorMc(list, param), param) }
    function addEditorApp(param) { return addEditor(factory.createEditorApp(list, param), param) }
    function addEditorCustom(param, customInd) { return addEditor(factory.createEditorCustom(list, param, customInd), param) }
    // With a set of its own (scratch sets, tests).
    function addEditorConf(param, conf) { return addEditor(factory.createEditor(list, param, conf), param) }

    // Replaces the list by editors of the motor ("mc") or application ("app") set for the names in order;
    // an entry "::sep::" + caption is a separator.
    function setEntries(names, kind) {
        clear()
        for (var i = 0; i < names.length; i++) {
            if (ParamLogic.isSeparator(names[i]))
                addSeparator(ParamLogic.separatorCaption(names[i]))
            else if (kind === "app")
                addEditorApp(names[i])
            else
                addEditorMc(names[i])
        }
    }

    function addSeparator(text) {
        var sep = factory.createSeparator(list, text)
        sep.isSeparator = true
        sep.Layout.columnSpan = columns
        items.push(sep)
        allNames.push("::sep::" + text)
        return sep
    }

    function addSpacer() {
        var spacer = factory.createSpacer(list)
        spacer.Layout.columnSpan = columns
        items.push(spacer)
        return spacer
    }

    function clear() {
        // Out of the layout and out of sight at once: an editor is deleted only later, and until then
        // it could still make its input.
        for (var i = 0; i < items.length; i++) {
            items[i].visible = false
            items[i].parent = null
            items[i].destroy()
        }
        items = []
        paramNames = []
        allNames = []
    }

    function getParamNames() { return paramNames.slice() }
}
