import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12
import QtQuick.Window 2.12
import Qt.labs.platform 1.1 as Platform

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.paramtracker 1.0

import "ParamLogic.js" as ParamLogic

// What the motor, application and custom configuration pages share: the group and subgroup choice and
// the editors built from the set's groupings, the search, the list of changes not yet written, the
// "Write"/"Read"/"..." row and saving and loading value files. The pages add their menu entries (the
// children of the page) and say what "Write" and "Read" do.
Item {
    id: page

    property var conf: null
    // "mc", "app" or "custom": which factory function makes the editors.
    property string kind: "mc"
    property int customInd: 0
    // Root element of value files, and the status messages of saving and loading.
    property string xmlRoot: "MCConfiguration"
    property var xmlMessages: ({ "saved": "", "saveFailed": "", "loaded": "", "loadFailed": "" })
    property bool appendXmlSuffix: false
    // When set, the group is fixed and its combo box hidden.
    property string fixedGroup: ""

    readonly property var tracker: conf ? ParamTrackers.of(conf) : null
    readonly property int changedCount: tracker ? tracker.changedNames.length : 0
    readonly property bool wide: width > height
    // From the names and the index: a combo box's text follows its index only after the index signal.
    readonly property string group: fixedGroup.length > 0 ? fixedGroup : nameAt(groupNames, groupBox.currentIndex)
    readonly property string subgroup: nameAt(subgroupNames, subgroupBox.currentIndex)
    // The editors and separators of the shown subgroup, in order.
    property var items: []
    property var itemNames: []
    // "editors", "search" or "changed".
    property string view: "editors"

    // The page's own entries of the "..." menu.
    property alias menuItems: pageMenu.contentData
    property var groupNames: []
    property var subgroupNames: []
    property alias groupBox: groupBox
    property alias subgroupBox: subgroupBox
    property alias searchField: searchField
    property alias searchResults: searchList
    property alias changedList: changedList
    property alias editorGrid: editorGrid
    property alias editorFlick: editorFlick
    property alias menu: pageMenu

    // The acknowledgement that confirms this page's write (Commands.ackReceived), empty when the page
    // listens for another one.
    property string writeAckText: ""
    readonly property int writeAckTimeoutMs: 4000
    property alias writeAckTimer: writeAckTimer
    property alias lossConfirm: lossConfirm

    signal writeRequested()
    signal readRequested()

    // Sends the held values. The "Changed" markers stay until the device acknowledges the write; without
    // an acknowledgement they stay and the user is told.
    function write() {
        if (!ZelkIf.isPortConnected()) {
            ZelkIf.emitMessageDialog(qsTr("Write Configuration"),
                                     qsTr("You are not connected to the ZELK. Connect, then press Write again; the changes stay marked until the ZELK confirms them."),
                                     false, false)
            return
        }
        if (tracker)
            tracker.beginWrite()
        writeRequested()
        writeAckTimer.restart()
    }

    function writeConfirmed() {
        if (!writeAckTimer.running)
            return
        writeAckTimer.stop()
        if (tracker)
            tracker.writeAcknowledged()
        ZelkIf.emitStatusMessage(qsTr("Written to the ZELK"), true)
    }

    // Runs fn at once when nothing unwritten would be lost, else after the user agreed.
    function confirmLoss(title, fn) {
        if (changedCount === 0) {
            fn()
            return
        }
        lossConfirm.ask(title, ParamLogic.unwrittenLossText(changedCount) + " " + qsTr("Continue?"), fn)
    }

    function read() { confirmLoss(qsTr("Read Configuration"), function () { page.readRequested() }) }

    ConfirmDialog { id: lossConfirm; objectName: "lossConfirm" }

    // The write was not taken: the edits stay (brought back if a read-back replaced them), and the user is
    // told what to do.
    function writeNotTaken() {
        writeAckTimer.stop()
        if (tracker)
            tracker.writeFailed()
        ZelkIf.emitMessageDialog(qsTr("Write Configuration"),
                                 qsTr("The ZELK did not confirm the configuration. Check that it is still connected and powered, then press Write again. The changes stay marked as not written until the ZELK confirms them."),
                                 false, false)
    }

    Timer {
        id: writeAckTimer
        interval: page.writeAckTimeoutMs
        onTriggered: page.writeNotTaken()
    }

    Connections {
        target: ZelkIf.commands()
        function onAckReceived(ackType) {
            if (page.writeAckText.length > 0 && ackType === page.writeAckText)
                page.writeConfirmed()
        }
        function onCustomConfigAckReceived(confId) {
            if (page.kind === "custom" && confId === page.customInd)
                page.writeConfirmed()
        }
    }

    ParamEditors { id: factory }

    function nameAt(names, i) { return (names && i >= 0 && i < names.length) ? String(names[i]) : "" }
    // Read afresh: inside an index handler the bindings above may not have followed yet.
    function currentGroup() { return fixedGroup.length > 0 ? fixedGroup : nameAt(groupNames, groupBox.currentIndex) }
    function currentSubgroup() { return nameAt(subgroupNames, subgroupBox.currentIndex) }

    function createEditor(name) {
        if (kind === "app" && conf === ZelkIf.appConfig())
            return factory.createEditorApp(editorGrid, name)
        if (kind === "custom" && conf === ZelkIf.customConfig(customInd))
            return factory.createEditorCustom(editorGrid, name, customInd)
        if (kind === "mc" && conf === ZelkIf.mcConfig())
            return factory.createEditorMc(editorGrid, name)
        return factory.createEditor(editorGrid, name, conf)
    }

    function clearEditors() {
        for (var i = 0; i < items.length; i++) {
            // Out of the layout at once; gone a moment later, after any handler still running on it.
            items[i].visible = false
            items[i].parent = null
            items[i].destroy(1)
        }
        items = []
        itemNames = []
    }

    function rebuild() {
        clearEditors()
        var g = currentGroup()
        var sg = currentSubgroup()
        if (!conf || g.length === 0 || sg.length === 0)
            return
        var names = conf.getParamsFromSubgroup(g, sg)
        var made = []
        var madeNames = []
        for (var i = 0; i < names.length; i++) {
            var item = null
            if (ParamLogic.isSeparator(names[i])) {
                item = factory.createSeparator(editorGrid, ParamLogic.separatorCaption(names[i]))
                item.Layout.columnSpan = editorGrid.columns
            } else {
                item = createEditor(names[i])
                if (item) {
                    item.Layout.preferredWidth = 500
                    item.Layout.fillWidth = true
                }
            }
            if (item) {
                made.push(item)
                madeNames.push(names[i])
            }
        }
        items = made
        itemNames = madeNames
        editorFlick.contentY = 0
    }

    function updateGroups() {
        if (!conf)
            return
        if (fixedGroup.length > 0) {
            updateSubgroups()
            return
        }
        var groups = conf.getParamGroups()
        var keep = currentGroup()
        groupNames = groups
        groupBox.model = groups
        var i = groups.indexOf(keep)
        groupBox.currentIndex = i >= 0 ? i : (groups.length > 0 ? 0 : -1)
        updateSubgroups()
    }

    function updateSubgroups() {
        if (!conf)
            return
        var subs = conf.getParamSubgroups(currentGroup())
        subgroupNames = subs
        rebuildOnSubgroup = false
        subgroupBox.model = subs
        subgroupBox.currentIndex = subs.length > 0 ? 0 : -1
        rebuildOnSubgroup = true
        rebuild()
    }
    property bool rebuildOnSubgroup: true

    // The editor of a parameter on the shown subgroup, or null.
    function editorOf(name) {
        var i = itemNames.indexOf(name)
        return i >= 0 ? items[i] : null
    }

    // Shows the subgroup of a search hit and brings its editor into view.
    function jumpTo(hit) {
        view = "editors"
        if (fixedGroup.length === 0) {
            var g = groupNames.indexOf(hit.group)
            if (g >= 0 && g !== groupBox.currentIndex) {
                groupBox.currentIndex = g
                updateSubgroups()
            }
        }
        var s = subgroupNames.indexOf(hit.subgroup)
        if (s >= 0 && s !== subgroupBox.currentIndex)
            subgroupBox.currentIndex = s
        var ed = editorOf(hit.name)
        if (!ed)
            return null
        ed.highlighted = true
        highlightTimer.target = ed
        highlightTimer.restart()
        // The layout places the new editors on the next polish.
        Qt.callLater(function () { page.ensureVisible(ed) })
        return ed
    }

    function ensureVisible(item) {
        if (!item)
            return
        var p = item.mapToItem(editorGrid, 0, 0)
        if (p.y < editorFlick.contentY)
            editorFlick.contentY = Math.max(0, p.y - 5)
        else if (p.y + item.height > editorFlick.contentY + editorFlick.height)
            editorFlick.contentY = Math.min(Math.max(0, editorFlick.contentHeight - editorFlick.height),
                                            p.y + item.height - editorFlick.height + 5)
    }

    function isInEditors(item) {
        for (var p = item; p; p = p.parent) {
            if (p === editorGrid)
                return true
        }
        return false
    }

    function saveXmlTo(path) {
        var p = appendXmlSuffix ? ParamLogic.withXmlSuffix(path) : String(path)
        var ok = conf.saveXml(p, xmlRoot)
        ZelkIf.emitStatusMessage(ok ? xmlMessages.saved : xmlMessages.saveFailed, ok)
        return ok
    }

    function loadXmlFrom(path) {
        var ok = conf.loadXml(String(path), xmlRoot)
        ZelkIf.emitStatusMessage(ok ? xmlMessages.loaded : xmlMessages.loadFailed, ok)
        return ok
    }

    // Opens a setup dialog or wizard that the main window holds.
    function openTool(name) {
        var w = ApplicationWindow.window
        // The main window creates its tools on demand; other windows hold them ready.
        var opened = w && (w.openTool !== undefined ? w.openTool(name) : (w.setupTools && w.setupTools.open(name)))
        if (!opened)
            console.warn("No setup tool named", name, "in this window")
    }

    function openFileDialog(save) {
        if (!Utility.requestFilePermission()) {
            ZelkIf.emitMessageDialog(qsTr("File Permissions"), qsTr("Unable to request file system permission."), false, false)
            return
        }
        if (!fileDialog)
            fileDialog = fileDialogComp.createObject(page)
        fileDialog.saving = save
        fileDialog.open()
    }

    property bool ready: false
    onConfChanged: {
        if (ready)
            updateGroups()
    }
    // The editors are made again for the other column count.
    onWideChanged: rebuild()
    Component.onCompleted: {
        ready = true
        updateGroups()
    }

    Connections {
        target: page.conf
        // Definitions loaded for another firmware bring other groups.
        function onUpdated() {
            if (page.conf && page.fixedGroup.length === 0 && String(page.conf.getParamGroups()) !== String(page.groupNames))
                page.updateGroups()
        }
    }

    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            var item = page.Window.window ? page.Window.window.activeFocusItem : null
            if (item && page.view === "editors" && page.isInEditors(item))
                page.ensureVisible(item)
        }
    }

    Timer {
        id: highlightTimer
        property var target: null
        interval: 1500
        onTriggered: if (target) target.highlighted = false
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 4

            TextField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: qsTr("Search parameters")
                selectByMouse: true
                onTextChanged: {
                    searchList.model = ParamLogic.searchParams(page.conf, text)
                    page.view = text.trim().length > 0 ? "search" : "editors"
                }
                Keys.onEscapePressed: text = ""
                onAccepted: {
                    if (searchList.count > 0) {
                        var hit = searchList.model[0]
                        text = ""
                        page.jumpTo(hit)
                    }
                }
            }
            Button {
                objectName: "changedButton"
                text: qsTr("Changed (%1)").arg(page.changedCount)
                checkable: true
                checked: page.view === "changed"
                focusPolicy: Qt.NoFocus
                highlighted: page.changedCount > 0
                Material.accent: Theme.orange
                onClicked: page.view = checked ? "changed" : "editors"
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Parameters changed here but not written to the device")
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: page.wide ? 2 : 1
            visible: page.view === "editors"

            ComboBox {
                id: groupBox
                objectName: "groupBox"
                Layout.fillWidth: true
                visible: page.fixedGroup.length === 0
                focusPolicy: Qt.NoFocus
                onActivated: page.updateSubgroups()
            }
            ComboBox {
                id: subgroupBox
                objectName: "subgroupBox"
                Layout.fillWidth: true
                visible: count > 1
                focusPolicy: Qt.NoFocus
                onCurrentIndexChanged: {
                    if (page.rebuildOnSubgroup)
                        page.rebuild()
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: page.view === "search" ? 1 : (page.view === "changed" ? 2 : 0)

            Flickable {
                id: editorFlick
                objectName: "editorFlick"
                clip: true
                contentWidth: width
                contentHeight: editorGrid.implicitHeight + 10
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { }

                GridLayout {
                    id: editorGrid
                    objectName: "editorGrid"
                    width: editorFlick.width - 8
                    columns: page.wide ? 2 : 1
                    columnSpacing: 5
                    rowSpacing: 5
                }
            }

            ListView {
                id: searchList
                objectName: "searchResults"
                clip: true
                model: []
                ScrollBar.vertical: ScrollBar { }
                delegate: ItemDelegate {
                    width: searchList.width
                    text: modelData.longName + "  (" + modelData.name + ")"
                    onClicked: {
                        var hit = modelData
                        searchField.text = ""
                        page.jumpTo(hit)
                    }
                    Label {
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.where
                        color: Theme.disabledText
                        visible: parent.width > 500
                    }
                }
                Label {
                    anchors.centerIn: parent
                    visible: searchList.count === 0
                    text: qsTr("No parameter matches")
                    color: Theme.disabledText
                }
            }

            ColumnLayout {
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        color: Theme.lightText
                        text: page.changedCount > 0
                              ? qsTr("Changed here, not written to the device yet:")
                              : qsTr("Nothing changed since the device last reported its values.")
                    }
                    Button {
                        objectName: "revertAllButton"
                        text: qsTr("Revert All")
                        enabled: page.changedCount > 0
                        onClicked: page.tracker.revertAll()
                    }
                }
                ListView {
                    id: changedList
                    objectName: "changedList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: page.tracker ? page.tracker.changedNames : []
                    ScrollBar.vertical: ScrollBar { }
                    delegate: Rectangle {
                        width: changedList.width
                        height: 56
                        color: index % 2 ? Theme.normalBackground : Theme.lightBackground
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 4
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label {
                                    Layout.fillWidth: true
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                    text: page.conf ? page.conf.getLongName(modelData) : modelData
                                    color: Theme.lightText
                                }
                                Label {
                                    Layout.fillWidth: true
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                    font.pointSize: 9
                                    color: Theme.normalText
                                    text: page.tracker ? (page.tracker.revision,
                                                          page.tracker.displayValue(modelData, page.tracker.deviceValue(modelData))
                                                          + "  \u2192  "
                                                          + page.tracker.displayValue(modelData, page.tracker.heldValue(modelData))) : ""
                                }
                            }
                            Button {
                                objectName: "revertButton"
                                text: qsTr("Revert")
                                flat: true
                                onClicked: page.tracker.revert(modelData)
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 4

            Button {
                objectName: "writeButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Write")
                enabled: !page.writeAckTimer.running
                onClicked: page.write()
            }
            Button {
                objectName: "readButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Read")
                onClicked: page.read()
            }
            Button {
                objectName: "menuButton"
                Layout.preferredWidth: 60
                text: "..."
                onClicked: pageMenu.open()

                Menu {
                    id: pageMenu
                    objectName: "pageMenu"
                    y: -height
                    width: Math.min(300, page.width - 20)
                    x: parent.width - width
                }
            }
        }
    }

    // Made when first needed: most sessions never open it.
    property var fileDialog: null
    Component {
        id: fileDialogComp
        Platform.FileDialog {
            property bool saving: false
            title: qsTr("Please choose a file")
            nameFilters: ["*"]
            fileMode: saving ? Platform.FileDialog.SaveFile : Platform.FileDialog.OpenFile
            onAccepted: {
                if (saving)
                    page.saveXmlTo(file.toString())
                else
                    page.loadXmlFrom(file.toString())
            }
        }
    }
}
