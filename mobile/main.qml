import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

// Main window: for now the application's name and version, the connection state and the firmware of
// the connected device, in the theme colours.
ApplicationWindow {
    id: appWindow

    readonly property string versionText: Utility.versionText()
    readonly property bool connected: ZelkIf.connected
    readonly property string connectionText: ZelkIf.portName
    readonly property bool firmwareReceived: ZelkIf.firmwareReceived
    readonly property string firmwareText: ZelkIf.firmwareText

    visible: true
    width: 480
    height: 800
    title: Qt.application.name
    color: Utility.getAppQColor("normalBackground")

    Material.accent: Utility.getAppQColor("lightAccent")
    Material.foreground: Utility.getAppQColor("lightText")

    header: ToolBar {
        Material.background: Utility.getAppQColor("darkBackground")

        Label {
            anchors.fill: parent
            anchors.leftMargin: 16
            verticalAlignment: Text.AlignVCenter
            text: Qt.application.name
            font.pointSize: 16
            font.bold: true
            color: Utility.getAppQColor("lightText")
        }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 12

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Qt.application.name
            font.pointSize: 28
            font.bold: true
            color: Utility.getAppQColor("lightAccent")
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Version %1").arg(appWindow.versionText)
            color: Utility.getAppQColor("lightText")
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 2
            color: Utility.getAppQColor("zelkBlue")
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                radius: 6
                color: appWindow.connected ? Utility.getAppQColor("lightAccent") : Utility.getAppQColor("disabledText")
            }

            Label {
                objectName: "connectionLabel"
                text: appWindow.connectionText
                color: Utility.getAppQColor("normalText")
            }
        }

        Label {
            objectName: "firmwareLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: appWindow.firmwareReceived
            text: appWindow.firmwareText
            color: Utility.getAppQColor("lightText")
        }
    }
}
