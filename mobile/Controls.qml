import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12
import QtQuick.Window 2.12

import Drommel.zelk.zelkinterface 1.0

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

    // The button whose press drives the motor now, or null. A press ends the hold however it ends: let go
    // on the button, slid off it, taken away (a second finger, another item grabbing the pointer), the
    // button hidden or disabled, the dialog closed, the window left or the connection lost. Only a lift on
    // the button itself honours "Continue after release"; every other end stops the motor.
    property var holder: null
    // Something this dialog commanded may still be running (a hold, or one continued after release).
    property bool driving: false
    readonly property bool windowActive: body.Window.window ? body.Window.active : true

    function keepFor(tab) { return [currentKeep.checked, dutyKeep.checked, rpmKeep.checked, posKeep.checked][tab] }

    // A hold button went down; action() sends its command. A second button pressed while one holds (two
    // fingers, a double press) stops the motor instead.
    function beginHold(button, action) {
        if (holder !== null && holder !== button) {
            stop()
            return
        }
        holder = button
        driving = true
        action()
    }

    // The hold of `button` ended; lifted: let go on the button itself.
    function endHold(button, lifted) {
        if (holder !== button)
            return
        liftTimer.stop()
        holder = null
        if (lifted && keepFor(button.tab))
            return
        release()
    }

    // The button no longer shows as pressed. When it was let go on the button, `released` follows in the
    // same event; without it (slid off) the motor stops.
    function pressGone(button) {
        if (holder !== button)
            return
        if (!keepFor(button.tab)) {
            endHold(button, false)
            return
        }
        liftTimer.button = button
        liftTimer.restart()
    }

    // Kept for callers that release by tab (the tests of the boxes).
    function released(tab) {
        if (!keepFor(tab))
            release()
    }

    function release() {
        driving = false
        if (ZelkIf.isPortConnected())
            commands().setCurrent(0.0)
    }

    // Ends any hold and stops the motor, whatever the boxes say.
    function stop() {
        liftTimer.stop()
        holder = null
        release()
    }

    // Nothing keeps running when the dialog goes, whatever the boxes say.
    onClosed: stop()
    onWindowActiveChanged: {
        if (!windowActive && (driving || holder !== null))
            stop()
    }

    Connections {
        target: ZelkIf
        // A lost link ends the hold (the keep-alive stops, so the controller's time-out stops the motor);
        // a new link starts with the motor released.
        function onPortConnectedChanged() {
            controls.liftTimer.stop()
            controls.holder = null
            if (controls.visible && ZelkIf.isPortConnected())
                controls.release()
            else
                controls.driving = false
        }
    }

    property alias liftTimer: liftTimer
    Timer {
        id: liftTimer
        property var button: null
        interval: 0
        onTriggered: if (button) controls.endHold(button, false)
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
            color: Theme.lightText
        }
    }

    Timer {
        id: aliveTimer
        interval: 200
        repeat: true
        running: controls.visible && ZelkIf.connected
        onTriggered: controls.commands().sendAlive()
    }

    // Drives while held (brake: the tab's brake command instead of its drive command).
    component HoldButton: Button {
        property int tab: 0
        property int sign: 1
        property bool brakes: false
        Layout.fillWidth: true
        onPressed: controls.beginHold(this, brakes ? function () { controls.brake(tab) } : function () { controls.drive(tab, sign) })
        onPressedChanged: if (!pressed) controls.pressGone(this)
        onReleased: controls.endHold(this, true)
        onCanceled: controls.endHold(this, false)
        onVisibleChanged: if (!visible) controls.endHold(this, false)
        onEnabledChanged: if (!enabled) controls.endHold(this, false)
        Component.onDestruction: controls.endHold(this, false)
    }

    ColumnLayout {
        id: body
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
                HoldButton { text: qsTr("Brake"); tab: 0; brakes: true }
            }
            ColumnLayout {
                NumberBox { id: dutyBox; Layout.fillWidth: true; from: 0; to: 1; stepSize: 0.01; decimals: 3; value: 0.1 }
                CheckBox { id: dutyKeep; text: qsTr("Continue after release") }
                RowLayout {
                    HoldButton { text: qsTr("Set REV"); tab: 1; sign: -1 }
                    HoldButton { text: qsTr("Set FWD"); tab: 1; sign: 1 }
                }
                HoldButton { text: qsTr("0 Duty (brake)"); tab: 1; brakes: true }
            }
            ColumnLayout {
                NumberBox { id: rpmBox; Layout.fillWidth: true; from: 0; to: 500000; stepSize: 500; decimals: 0; value: 3000; suffix: "ERPM" }
                CheckBox { id: rpmKeep; text: qsTr("Continue after release") }
                RowLayout {
                    HoldButton { text: qsTr("Set REV"); tab: 2; sign: -1 }
                    HoldButton { text: qsTr("Set FWD"); tab: 2; sign: 1 }
                }
                HoldButton { text: qsTr("0 ERPM (brake)"); tab: 2; brakes: true }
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
            onClicked: controls.stop()
        }

        RowLayout {
            Layout.fillWidth: true
            Label { text: qsTr("Opacity"); color: Theme.lightText }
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
