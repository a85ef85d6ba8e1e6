import QtQuick 2.12
import QtQuick.Controls 2.12

import Drommel.zelk.zelkinterface 1.0

// The page of a configuration the device defines itself; its editors are those of the group "General".
ConfigPage {
    id: page
    objectName: "configPageCustom"

    property int confInd: 0

    conf: null
    kind: "custom"
    customInd: confInd
    fixedGroup: "General"
    xmlRoot: "CustomConfiguration"
    appendXmlSuffix: true
    xmlMessages: ({ "saved": qsTr("Custom Config Saved"), "saveFailed": qsTr("Save Failed"),
                    "loaded": qsTr("Custom Config Loaded"), "loadFailed": qsTr("Load Failed") })

    // The session's set, or the one given (a scratch set).
    function reloadConfig(set) {
        var c = set !== undefined ? set : ZelkIf.customConfig(confInd)
        // The page shows the group "General"; a device that names its only group otherwise still gets
        // its editors.
        var group = "General"
        if (c && c.getParamSubgroups(group).length === 0 && c.getParamGroups().length > 0) {
            group = c.getParamGroups()[0]
            console.warn("Custom configuration " + confInd + " has no group General; showing " + group)
        }
        fixedGroup = group
        if (c !== conf)
            conf = c
        else
            updateGroups()
    }

    onWriteRequested: {
        if (conf)
            ZelkIf.commands().customConfigSet(confInd, conf)
    }
    onReadRequested: ZelkIf.commands().customConfigGet(confInd, false)

    menuItems: [
        MenuItem {
            text: qsTr("Read Default Settings")
            onTriggered: page.confirmLoss(qsTr("Read Default Settings"), function () {
                if (page.tracker)
                    page.tracker.expectDefaults()
                ZelkIf.commands().customConfigGet(page.confInd, true)
            })
        },
        MenuItem { text: qsTr("Save XML"); onTriggered: page.openFileDialog(true) },
        MenuItem { text: qsTr("Load XML"); onTriggered: page.openFileDialog(false) }
    ]
}
