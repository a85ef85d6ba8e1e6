import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

// The application's settings. The boxes are read when the dialog opens and written back when it closes;
// a changed theme needs a restart, which the user is asked about.
Dialog {
    id: settings

    property bool darkModeAtOpen: true
    readonly property bool mobileRestricted: Qt.platform.os === "ios"
    property alias imperialBox: imperialBox
    property alias darkModeBox: darkModeBox
    // Called to leave the application after the theme question; replaced by the tests.
    property var quit: function () { Qt.quit() }

    title: qsTr("ZELK Tool Settings")
    modal: true
    Overlay.modal: DimOverlay { }
    focus: true
    parent: Overlay.overlay
    width: Math.min(parent.width - 20, 460)
    height: Math.min(parent.height - 40, col.implicitHeight + 150)
    x: (parent.width - width) / 2
    y: Math.max(10, (parent.height - height) / 2)
    standardButtons: Dialog.Close
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: {
        imperialBox.checked = ZelkIf.useImperialUnits()
        negSpeedBox.checked = ZelkIf.speedGaugeUseNegativeValues()
        screenOnBox.checked = ZelkIf.keepScreenOn()
        rotationBox.checked = ZelkIf.getAllowScreenRotation()
        qmlUiBox.checked = ZelkIf.getLoadQmlUiOnConnect()
        askQmlBox.checked = ZelkIf.askQmlLoad()
        reconnectCanBox.checked = ZelkIf.reconnectLastCan()
        scanCanBox.checked = ZelkIf.scanCanOnConnect()
        fwUpdateBox.checked = ZelkIf.showFwUpdateAvailable()
        darkModeAtOpen = Utility.isDarkMode()
        darkModeBox.checked = darkModeAtOpen
    }

    onClosed: {
        ZelkIf.setUseImperialUnits(imperialBox.checked)
        ZelkIf.setSpeedGaugeUseNegativeValues(negSpeedBox.checked)
        ZelkIf.setKeepScreenOn(screenOnBox.checked)
        ZelkIf.setAllowScreenRotation(rotationBox.checked)
        ZelkIf.setLoadQmlUiOnConnect(qmlUiBox.checked)
        ZelkIf.setAskQmlLoad(askQmlBox.checked)
        ZelkIf.setReconnectLastCan(reconnectCanBox.checked)
        ZelkIf.setScanCanOnConnect(scanCanBox.checked)
        ZelkIf.setShowFwUpdateAvailable(fwUpdateBox.checked)
        ZelkIf.storeSettings()
        // The wake-lock option keeps the screen on while connected, on top of "Keep Screen On".
        Utility.keepScreenOn(ZelkIf.keepScreenOn() || (ZelkIf.useWakeLock() && ZelkIf.isPortConnected()))
        if (ZelkIf.useWakeLock())
            ZelkIf.setWakeLock(ZelkIf.isPortConnected())
        if (Utility.isDarkMode() !== darkModeAtOpen)
            themeDialog.open()
        ZelkIf.commands().emitEmptySetupValues()
    }

    Flickable {
        id: settingsFlick
        anchors.fill: parent
        contentWidth: width
        contentHeight: col.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: col
            width: settingsFlick.width
            spacing: 0
            CheckBox { id: imperialBox; objectName: "imperialBox"; Layout.fillWidth: true; text: qsTr("Use Imperial Units") }
            CheckBox { id: negSpeedBox; objectName: "negSpeedBox"; Layout.fillWidth: true; text: qsTr("Use Negative Speed") }
            CheckBox {
                id: screenOnBox
                objectName: "screenOnBox"
                Layout.fillWidth: true
                text: qsTr("Keep Screen On")
                visible: !settings.mobileRestricted
                enabled: !settings.mobileRestricted
            }
            CheckBox {
                id: rotationBox
                Layout.fillWidth: true
                text: qsTr("Allow Screen Rotation")
                visible: !settings.mobileRestricted
                enabled: !settings.mobileRestricted
            }
            CheckBox { id: qmlUiBox; Layout.fillWidth: true; text: qsTr("Load QML UI on Connect") }
            CheckBox { id: askQmlBox; Layout.fillWidth: true; text: qsTr("Ask before loading QML UI") }
            CheckBox { id: reconnectCanBox; Layout.fillWidth: true; text: qsTr("Reconnect CAN on connect") }
            CheckBox { id: scanCanBox; Layout.fillWidth: true; text: qsTr("Scan CAN on connect") }
            CheckBox { id: fwUpdateBox; Layout.fillWidth: true; text: qsTr("Show firmware update message") }
            CheckBox {
                id: darkModeBox
                objectName: "darkModeBox"
                Layout.fillWidth: true
                text: qsTr("Use Dark Mode")
                onToggled: Utility.setDarkMode(checked)
            }
        }
    }

    // Kept out of this dialog's content, which would otherwise lay it out with the check boxes.
    property Dialog themeDialog: Dialog {
        id: themeDialog
        objectName: "themeDialog"
        title: qsTr("Theme Changed")
        modal: true
        Overlay.modal: DimOverlay { }
        focus: true
        parent: settings.parent
        width: Math.min(parent.width - 40, 420)
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        standardButtons: Dialog.Yes | Dialog.No
        closePolicy: Popup.CloseOnEscape
        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.lightText
                text: qsTr("The theme has been changed. This requires restarting ZELK Tool to take effect. Do you want to close ZELK Tool now?")
            }
        }
        onAccepted: settings.quit()
    }
}
