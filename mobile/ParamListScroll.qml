import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A parameter list inside a vertical scroll view.
ScrollView {
    id: scroll
    objectName: "paramListScroll"

    property alias list: paramList
    readonly property var items: paramList.items
    readonly property var names: paramList.allNames

    clip: true
    contentWidth: availableWidth
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    ParamList {
        id: paramList
        width: scroll.availableWidth
    }

    function addEditorMc(param) { return paramList.addEditorMc(param) }
    function addEditorApp(param) { return paramList.addEditorApp(param) }
    function addEditorCustom(param, customInd) { return paramList.addEditorCustom(param, customInd) }
    function addSeparator(text) { return paramList.addSeparator(text) }
    function addSpacer() { return paramList.addSpacer() }
    function clear() { paramList.clear() }
    function getParamNames() { return paramList.getParamNames() }
}
