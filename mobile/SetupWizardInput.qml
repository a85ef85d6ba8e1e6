import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

import "WizardLogic.js" as WizardLogic

// The input setup wizard: which controller the input is wired to, the kind of input, learning its range
// and the main settings of the chosen input.
Dialog {
    id: wizard
    objectName: "setupWizardInput"

    readonly property var tabs: [qsTr("Connection"), qsTr("Type"), qsTr("Mapping"), qsTr("Setup")]
    // Input kinds and the application each one runs.
    readonly property var types: [
        { "text": qsTr("PPM input, such as conventional RC receivers."), "app": 4, "kind": "ppm" },
        { "text": qsTr("NRF controller."), "app": 3, "kind": "nrf" },
        { "text": qsTr("ADC input, such as conventional ebike throttles."), "app": 5, "kind": "adc" },
        { "text": qsTr("Wireless nunchuk."), "app": 6, "kind": "chuk",
          "warning": qsTr("Note: this uses the UART port, which then cannot be used for anything else.") }
    ]
    property int page: 0
    property int typeIndex: 0
    property var savedCan: null
    property alias devModel: devModel
    property alias devList: devList
    property alias mappingList: mappingList
    property alias setupList: setupList
    property alias nrfBox: nrfBox
    readonly property string kind: types[typeIndex].kind
    readonly property bool mappingShown: kind === "ppm" || kind === "adc"

    // Held in properties: a popup declared inside another popup's content is torn down in the wrong order.
    property ConfirmDialog confirm: ConfirmDialog { parent: wizard.parent }
    property BusyDialog busy: BusyDialog { parent: wizard.parent }

    function app() { return ZelkIf.appConfig() }
    function message(title, text, good) { ZelkIf.emitMessageDialog(title, text, good === true, false) }

    function writeAndWait(ms) {
        ZelkIf.commands().setAppConf()
        return Utility.waitSignal(ZelkIf.commands(), "2ackReceived(QString)", ms)
    }

    // The editors of the Setup page for the chosen input; "::sep::" entries are captions.
    function setupParams() {
        var sep = "::sep::"
        var can = sep + qsTr("Multiple ZELKs over CAN-bus")
        if (kind === "ppm")
            return [sep + qsTr("General"), "app_ppm_conf.ctrl_type", "app_ppm_conf.median_filter",
                    "app_ppm_conf.safe_start", "app_ppm_conf.ramp_time_pos", "app_ppm_conf.ramp_time_neg",
                    "app_ppm_conf.pid_max_erpm", "app_ppm_conf.max_erpm_for_dir", "app_ppm_conf.smart_rev_max_duty",
                    "app_ppm_conf.smart_rev_ramp_time", can, "app_ppm_conf.tc", "app_ppm_conf.tc_max_diff"]
        if (kind === "adc")
            return [sep + qsTr("General"), "app_adc_conf.ctrl_type", "app_adc_conf.use_filter",
                    "app_adc_conf.safe_start", "app_adc_conf.cc_button_inverted", "app_adc_conf.rev_button_inverted",
                    "app_adc_conf.ramp_time_pos", "app_adc_conf.ramp_time_neg", can, "app_adc_conf.tc",
                    "app_adc_conf.tc_max_diff"]
        return [sep + qsTr("General"), "app_chuk_conf.ctrl_type", "app_chuk_conf.ramp_time_pos",
                "app_chuk_conf.ramp_time_neg", "app_chuk_conf.stick_erpm_per_s_in_cc", "app_chuk_conf.hyst",
                "app_chuk_conf.use_smart_rev", "app_chuk_conf.smart_rev_max_duty", "app_chuk_conf.smart_rev_ramp_time",
                can, "app_chuk_conf.tc", "app_chuk_conf.tc_max_diff"]
    }

    // The editors of a page are made when it appears: the chosen input decides which.
    onPageChanged: {
        if (page === 2)
            mappingList.setEntries(kind === "adc" ? ["app_adc_conf.voltage_inverted", "app_adc_conf.voltage2_inverted"] : [], "app")
        else if (page === 3)
            setupList.setEntries(setupParams(), "app")
    }

    function start() {
        savedCan = WizardLogic.rememberCan(ZelkIf)
        page = 0
        devModel.clear()
        if (savedCan.sendCan) {
            devModel.append({ "name": qsTr("This ZELK (CAN FWD)"), "fwd": true, "canId": savedCan.canId })
            devList.currentIndex = 0
            return
        }
        devModel.append({ "name": qsTr("This ZELK"), "fwd": false, "canId": -1 })
        devList.currentIndex = 0
        busy.run(function () {
            var devs = Utility.scanCanZelkOnly(ZelkIf)
            for (var i = 0; i < devs.length; i++)
                devModel.append({ "name": qsTr("ZELK on CAN-bus") + " (ID " + devs[i] + ")", "fwd": true, "canId": devs[i] })
        })
    }

    function toType() {
        var d = devModel.get(Math.max(0, devList.currentIndex))
        ZelkIf.commands().setSendCan(d.fwd, d.canId)
        busy.run(function () {
            if (!Utility.resetInputCan(ZelkIf, ZelkIf.getCanDevsLast())) {
                message(qsTr("Input Wizard"), qsTr("The input settings of the chosen ZELK could not be reset: it did not answer or did not confirm. The wizard closes; check the connection and power, then start it again."), false)
                close()
                return
            }
            page = 1
        })
    }

    function toMapping() {
        var a = app()
        a.updateParamEnum("app_ppm_conf.ctrl_type", 0, null)
        a.updateParamEnum("app_adc_conf.ctrl_type", 0, null)
        a.updateParamEnum("app_to_use", types[typeIndex].app, null)
        a.updateParamBool("app_ppm_conf.multi_esc", true, null)
        a.updateParamBool("app_adc_conf.multi_esc", true, null)
        a.updateParamBool("app_chuk_conf.multi_esc", true, null)
        ZelkIf.commands().setAppConf()
        if (kind === "nrf") {
            page = 3
            confirm.ask(qsTr("NRF Pairing"),
                        qsTr("Start pairing now? Turn on the remote while the ZELK is in pairing mode (10 seconds)."),
                        function () { nrfBox.start() })
        } else if (kind === "chuk") {
            page = 3
        } else {
            page = 2
            resetTimer.restart()
        }
    }

    // The input is turned on only with a learnt range: without one it would run on whatever pulse lengths
    // or voltages the controller held before. An invalid mapping stops here with the mapping's message.
    function toSetup() {
        var box = kind === "ppm" ? ppmMap : (kind === "adc" ? adcMap : null)
        if (box && !box.valid) {
            box.applyMapping()
            return false
        }
        busy.run(function () {
            if (box) {
                box.applyMapping()
                if (!Utility.waitSignal(ZelkIf.commands(), "2ackReceived(QString)", 2000)) {
                    message(qsTr("Input Wizard"), qsTr("The ZELK did not confirm the mapping. Check the connection and press Next again; the input stays off."), false)
                    return
                }
            }
            app().updateParamEnum("app_ppm_conf.ctrl_type", 3, null)
            app().updateParamEnum("app_adc_conf.ctrl_type", 1, null)
            if (!writeAndWait(2000)) {
                message(qsTr("Input Wizard"), qsTr("The ZELK did not confirm the configuration. Check the connection and press Next again."), false)
                return
            }
            page = 3
        })
        return true
    }

    function next() {
        if (page === 0)
            toType()
        else if (page === 1)
            toMapping()
        else if (page === 2)
            toSetup()
    }

    function inputOff() {
        app().updateParamEnum("app_ppm_conf.ctrl_type", 0, null)
        app().updateParamEnum("app_adc_conf.ctrl_type", 0, null)
        ZelkIf.commands().setAppConf()
    }

    function previous() {
        if (page === 3 && !mappingShown) {
            // Back past a skipped mapping page: the input stays off until it is set up.
            inputOff()
            page = 1
        } else if (page === 3) {
            // Back to learning the range: the throttle is moved again, so the input must not drive.
            inputOff()
            page = 2
            resetTimer.restart()
        } else if (page > 0) {
            page--
        }
    }

    function finish() {
        busy.run(function () {
            if (!writeAndWait(2000))
                message(qsTr("Input Wizard"), qsTr("The ZELK did not confirm the configuration, so the input may not be set up. Check that it is connected and powered, then run the wizard again."), false)
            close()
        })
    }

    parent: Overlay.overlay
    modal: true
    Overlay.modal: DimOverlay { }
    // An open popup left to the engine's teardown takes the window down with it.
    Component.onDestruction: close()
    closePolicy: Popup.NoAutoClose
    width: parent ? Math.min(parent.width - 10, 720) : 380
    height: parent ? parent.height - 20 : 700
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 8

    onOpened: start()
    // However the wizard closes, the addressing it started with comes back.
    onAboutToHide: {
        WizardLogic.restoreCan(ZelkIf.commands(), savedCan)
        savedCan = null
    }

    Timer {
        id: resetTimer
        interval: 1500
        onTriggered: {
            ppmMap.reset()
            adcMap.reset()
        }
    }

    ListModel { id: devModel }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        TabBar {
            Layout.fillWidth: true
            enabled: false
            currentIndex: wizard.page
            Repeater {
                model: wizard.tabs
                TabButton { text: modelData; width: implicitWidth }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: wizard.page

            ColumnLayout {
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: qsTr("Which ZELK is the input connected to?")
                    color: Theme.lightText
                }
                ListView {
                    id: devList
                    objectName: "inputDevList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: devModel
                    delegate: RadioButton {
                        width: ListView.view.width
                        text: model.name
                        checked: ListView.isCurrentItem
                        onClicked: devList.currentIndex = index
                    }
                }
            }

            ScrollView {
                clip: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    Repeater {
                        model: wizard.types
                        ColumnLayout {
                            Layout.fillWidth: true
                            RowLayout {
                                Layout.fillWidth: true
                                RadioButton {
                                    Layout.fillWidth: true
                                    text: modelData.text
                                    checked: index === wizard.typeIndex
                                    onClicked: wizard.typeIndex = index
                                    contentItem: Label {
                                        leftPadding: parent.indicator.width + parent.spacing
                                        verticalAlignment: Text.AlignVCenter
                                        wrapMode: Text.WordWrap
                                        text: parent.text
                                        color: Theme.lightText
                                    }
                                }
                                // Pressing the picture chooses the input too.
                                Image {
                                    objectName: "inputImage_" + modelData.kind
                                    Layout.preferredWidth: 96
                                    Layout.preferredHeight: 64
                                    sourceSize: Qt.size(96, 64)
                                    source: "qrc:/mobile/images/input_" + modelData.kind + ".svg"
                                    opacity: index === wizard.typeIndex ? 1.0 : 0.6
                                    MouseArea { anchors.fill: parent; onClicked: wizard.typeIndex = index }
                                }
                            }
                            Label {
                                visible: modelData.warning !== undefined
                                Layout.fillWidth: true
                                Layout.leftMargin: 40
                                wrapMode: Text.WordWrap
                                text: modelData.warning || ""
                                color: Theme.red
                            }
                        }
                    }
                }
            }

            ScrollView {
                clip: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    PpmMap { id: ppmMap; Layout.fillWidth: true; visible: wizard.page === 2 && wizard.kind === "ppm" }
                    AdcMap { id: adcMap; Layout.fillWidth: true; visible: wizard.page === 2 && wizard.kind === "adc" }
                    ParamList { id: mappingList; objectName: "mappingList"; visible: wizard.kind === "adc"; Layout.fillWidth: true }
                }
            }

            ScrollView {
                clip: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    Label {
                        visible: wizard.kind === "nrf"
                        text: qsTr("Pair Remote")
                        font.bold: true
                        color: Theme.lightText
                    }
                    NrfPairBox { id: nrfBox; visible: wizard.kind === "nrf"; Layout.fillWidth: true; Layout.bottomMargin: 8 }
                    ParamList { id: setupList; objectName: "setupList"; Layout.fillWidth: true }
                    Button {
                        Layout.fillWidth: true
                        text: qsTr("Write Configuration")
                        onClicked: ZelkIf.commands().setAppConf()
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "wizardPrevious"
                Layout.fillWidth: true
                text: wizard.page === 0 ? qsTr("Cancel") : qsTr("Previous")
                onClicked: wizard.page === 0 ? wizard.close() : wizard.previous()
            }
            Button {
                objectName: "wizardNext"
                Layout.fillWidth: true
                text: wizard.page === 3 ? qsTr("Finish") : qsTr("Next")
                onClicked: wizard.page === 3 ? wizard.finish() : wizard.next()
            }
        }
    }
}
