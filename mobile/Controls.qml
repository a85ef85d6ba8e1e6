import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

// Runs the motor by hand: current, duty cycle, speed or position. While the dialog is open it keeps the
// controller's command time-out from stopping the motor; closing it releases the motor.
Dialog {
    id: controls

    property real bgOpacity: 1.0
    property alias aliveTimer: aliveTimer
    property alias tabs: tabBar
    property alias currentBox: currentBox
    property alias dutyBox: dutyBox
    property alias rpmBox: rpmBox
    property alias posBox: posBox
    property alias currentKeep: currentKeep
    property alias dutyKeep: dutyKeep
    property alias rpmKeep: rpmKeep
    property alias opacitySlider: opacitySlider

    title: qsTr("Controls")
    modal: false
    focus: true
    parent: Overlay.overlay
    width: Math.min(parent.width - 20, 460)
    x: (parent.width - width) / 2
    y: Math.max(10, (parent.height - height) / 2)
    standardButtons: Dialog.Close
    closePolicy: Popup.CloseOnEscape

    function commands() { return ZelkIf.commands() }

    // Forward (sign 1) or reverse (-1) on the tab's quantity.
    function drive(tab, sign) {
        if (tab === 0)
            commands().setCurrent(sign * currentBox.value)
        else if (tab === 1)
            commands().setDutyCycle(sign * dutyBox.value)
        else if (tab === 2)
            commands().setRpm(Math.round(sign * rpmBox.value))
        else
            commands().setPos(posBox.value)
    }

    function brake(tab) {
        if (tab === 0)
            commands().setCurrentBrake(currentBox.value)
        else if (tab === 1)
            commands().setDutyCycle(0)
        else if (tab === 2)
            commands().setRpm(0)
    }

    // A pressed button let go: the motor is released unless the tab says to go on.
    function released(tab) {
        var keep = [currentKeep.checked, dutyKeep.checked, rpmKeep.checked, posKeep.checked][tab]
        if (!keep)
            commands().setCurrent(0.0)
    }

    function release() { commands().setCurrent(0.0) }

    // Nothing keeps running when the dialog goes, whatever the boxes say.
    onClosed: {
        if (ZelkIf.isPortConnected())
            release()
    }

    background: Rectangle {
        color: controls.Material.dialogColor
        opacity: controls.bgOpacity
        radius: 2
    }

    header: Rectangle {
        implicitHeight: 52
        color: controls.Material.dialogColor
        opacity: controls.bgOpacity
        Label {
            anchors.fill: parent
            anchors.leftMargin: 16
            verticalAlignment: Text.AlignVCenter
            text: controls.title
            font.bold: true
            font.pointSize: 13
            color: Utility.getAppHexColor("lightText")
        }
    }

    Timer {
        id: aliveTimer
        interval: 200
        repeat: true
        running: controls.visible && ZelkIf.connected
        onTriggered: controls.commands().sendAlive()
    }

    component HoldButton: Button {
        property int tab: 0
        property int sign: 1
        Layout.fillWidth: true
        onPressed: controls.drive(tab, sign)
        onReleased: controls.released(tab)
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 6

        TabBar {
            id: tabBar
            Layout.fillWidth: true
            TabButton { text: qsTr("Current"); font.capitalization: Font.MixedCase }
            TabButton { text: qsTr("Duty"); font.capitalization: Font.MixedCase }
            TabButton { text: qsTr("RPM"); font.capitalization: Font.MixedCase }
            TabButton { text: qsTr("Position"); font.capitalization: Font.MixedCase }
        }

        StackLayout {
            Layout.fillWidth: true
            currentIndex: tabBar.currentIndex

            ColumnLayout {
                NumberBox { id: currentBox; Layout.fillWidth: true; from: 0; to: 500; stepSize: 1; decimals: 1; value: 3.0; suffix: "A" }
                CheckBox { id: currentKeep; text: qsTr("Continue after release") }
                RowLayout {
                    HoldButton { text: qsTr("Set REV"); tab: 0; sign: -1 }
                    HoldButton { text: qsTr("Set FWD"); tab: 0; sign: 1 }
                }
                Button { Layout.fillWidth: true; text: qsTr("Brake"); onPressed: controls.brake(0); onReleased: controls.released(0) }
            }
            ColumnLayout {
                NumberBox { id: dutyBox; Layout.fillWidth: true; from: 0; to: 1; stepSize: 0.01; decimals: 3; value: 0.1 }
                CheckBox { id: dutyKeep; text: qsTr("Continue after release") }
                RowLayout {
                    HoldButton { text: qsTr("Set REV"); tab: 1; sign: -1 }
                    HoldButton { text: qsTr("Set FWD"); tab: 1; sign: 1 }
                }
                Button { Layout.fillWidth: true; text: qsTr("0 Duty (brake)"); onPressed: controls.brake(1); onReleased: controls.released(1) }
            }
            ColumnLayout {
                NumberBox { id: rpmBox; Layout.fillWidth: true; from: 0; to: 500000; stepSize: 500; decimals: 0; value: 3000; suffix: "ERPM" }
                CheckBox { id: rpmKeep; text: qsTr("Continue after release") }
                RowLayout {
                    HoldButton { text: qsTr("Set REV"); tab: 2; sign: -1 }
                    HoldButton { text: qsTr("Set FWD"); tab: 2; sign: 1 }
                }
                Button { Layout.fillWidth: true; text: qsTr("0 ERPM (brake)"); onPressed: controls.brake(2); onReleased: controls.released(2) }
            }
            ColumnLayout {
                NumberBox { id: posBox; Layout.fillWidth: true; from: 0; to: 360; stepSize: 0.1; decimals: 3; value: 20; suffix: "°" }
                CheckBox { id: posKeep; text: qsTr("Continue after release") }
                HoldButton { text: qsTr("Set"); tab: 3 }
            }
        }

        Button {
            Layout.fillWidth: true
            text: qsTr("Release")
            highlighted: true
            onClicked: controls.release()
        }

        RowLayout {
            Layout.fillWidth: true
            Label { text: qsTr("Opacity"); color: Utility.getAppHexColor("lightText") }
            Slider {
                id: opacitySlider
                Layout.fillWidth: true
                from: 0.1
                to: 1.0
                value: 1.0
                onMoved: controls.bgOpacity = value
            }
        }
    }
}
