import QtQuick 2.12
import QtQuick.Controls 2.12

import Drommel.zelk.zelkinterface 1.0

// The application configuration page.
ConfigPage {
    id: page
    objectName: "configPageApp"

    // Pairing lives on the start page; the page asks the window to open it.
    signal pairRequested()

    conf: ZelkIf.appConfig()
    kind: "app"
    xmlRoot: "APPConfiguration"
    appendXmlSuffix: true
    xmlMessages: ({ "saved": qsTr("Appconf Saved"), "saveFailed": qsTr("Appconf Save Failed"),
                    "loaded": qsTr("Appconf Loaded"), "loadFailed": qsTr("Appconf Load Failed") })


    writeAckText: "App config write OK"
    onWriteRequested: ZelkIf.commands().setAppConf()
    onReadRequested: ZelkIf.commands().getAppConf()

    menuItems: [
        MenuItem {
            text: qsTr("Read Default Settings")
            onTriggered: page.confirmLoss(qsTr("Read Default Settings"), function () {
                if (page.tracker)
                    page.tracker.expectDefaults()
                ZelkIf.commands().getAppConfDefault()
            })
        },
        MenuItem { text: qsTr("PPM Mapping..."); onTriggered: page.openTool("ppmmap") },
        MenuItem { text: qsTr("ADC Mapping..."); onTriggered: page.openTool("adcmap") },
        MenuItem { text: qsTr("Pair NRF..."); onTriggered: nrfPairBox.open() },
        MenuItem { text: qsTr("Save XML"); onTriggered: page.openFileDialog(true) },
        MenuItem { text: qsTr("Load XML"); onTriggered: page.openFileDialog(false) }
    ]

    NrfPair {
        id: nrfPairBox
        objectName: "appNrfPair"
    }
}
