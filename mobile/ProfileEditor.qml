import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0

import "ProfileLogic.js" as ProfileLogic

// Edits one profile: name, current scales, speed limits and an optional power limit.
Dialog {
    id: editor

    // The profile's index, or -1 for a new one.
    property int editIndex: -1
    property bool imperial: ZelkIf.useImperialUnits()
    property var outOfRange: []
    property alias nameField: nameField
    property alias accelBox: accelBox
    property alias brakeBox: brakeBox
    property alias forwardBox: forwardBox
    property alias reverseBox: reverseBox
    property alias powerBox: powerBox
    property alias powerMaxBox: powerMaxBox
    property alias powerMinBox: powerMinBox

    signal saved(int profileIndex, var profile)

    title: editIndex < 0 ? qsTr("New Profile") : qsTr("Edit Profile")
    modal: true
    Overlay.modal: DimOverlay { }
    focus: true
    parent: Overlay.overlay
    width: Math.min(parent.width - 20, 480)
    height: Math.min(parent.height - 40, editorCol.height + 150)
    x: (parent.width - width) / 2
    y: Math.max(10, (parent.height - height) / 2)
    standardButtons: Dialog.Ok | Dialog.Cancel
    closePolicy: Popup.CloseOnEscape

    function mc() { return ZelkIf.mcConfig() }

    // The power boxes follow the motor configuration's own limits of these parameters.
    function setupPowerBox(box, name, fallbackFrom, fallbackTo) {
        var c = mc()
        if (c && c.hasParam(name)) {
            var scale = c.getParamEditorScale(name)
            box.decimals = c.getParamDecimalsDouble(name)
            box.from = c.getParamMinDouble(name) * scale
            box.to = c.getParamMaxDouble(name) * scale
            box.stepSize = c.getParamStepDouble(name)
            box.suffix = c.getParamSuffix(name)
        } else {
            box.from = fallbackFrom
            box.to = fallbackTo
            box.suffix = " W"
        }
    }

    function load(e) {
        imperial = ZelkIf.useImperialUnits()
        setupPowerBox(powerMaxBox, "l_watt_max", 0, 1500000)
        setupPowerBox(powerMinBox, "l_watt_min", -1500000, 0)
        nameField.text = e.name
        accelBox.setValue(e.accel)
        brakeBox.setValue(e.brake)
        forwardBox.setValue(e.forward)
        reverseBox.setValue(e.reverse)
        powerBox.checked = e.powerOn
        if (e.powerOn) {
            powerMaxBox.setValue(e.powerMax)
            powerMinBox.setValue(e.powerMin)
        } else {
            powerMaxBox.setValue(ProfileLogic.kDefaultPowerLimit)
            powerMinBox.setValue(-ProfileLogic.kDefaultPowerLimit)
        }
        var boxes = { "accel": accelBox, "brake": brakeBox, "forward": forwardBox, "reverse": reverseBox,
                      "powerMax": powerMaxBox, "powerMin": powerMinBox }
        var marked = []
        for (var key in boxes) {
            if (boxes[key].marked && (e.powerOn || (key !== "powerMax" && key !== "powerMin")))
                marked.push(key)
        }
        outOfRange = marked
    }

    function readCurrentConfig(name) {
        var c = mc()
        load(ProfileLogic.editorFromConfig(function (n) { return c.getParamDouble(n) }, name, imperial))
    }

    function openNew() {
        editIndex = -1
        readCurrentConfig(qsTr("New profile"))
        open()
    }

    function openEdit(index) {
        editIndex = index
        load(ProfileLogic.editorFromProfile(ZelkIf.getProfile(index), ZelkIf.useImperialUnits()))
        open()
    }

    function fields() {
        return { "name": nameField.text, "accel": accelBox.value, "brake": brakeBox.value,
                 "forward": forwardBox.value, "reverse": reverseBox.value, "powerOn": powerBox.checked,
                 "powerMax": powerMaxBox.value, "powerMin": powerMinBox.value }
    }

    function record() {
        var rec = ZelkIf.createMcconfTemp()
        var c = mc()
        return ProfileLogic.fillRecord(rec, fields(), imperial, c.getParamDouble("l_min_duty"),
                                       c.getParamDouble("l_max_duty"))
    }

    onAccepted: saved(editIndex, record())

    Flickable {
        id: editorFlick
        anchors.fill: parent
        contentWidth: width
        contentHeight: editorCol.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: editorCol
            width: editorFlick.width
            spacing: 4

            GridLayout {
                id: grid
                width: parent.width
                columns: 2
                columnSpacing: 8
                rowSpacing: 2

                Label { text: qsTr("Name"); color: Theme.lightText }
                TextField { id: nameField; objectName: "profileName"; Layout.fillWidth: true; selectByMouse: true }

                Label { text: qsTr("Accel Current"); color: Theme.lightText }
                NumberBox { id: accelBox; Layout.fillWidth: true; from: 0; to: 100; stepSize: 5; suffix: "%" }

                Label { text: qsTr("Brake Current"); color: Theme.lightText }
                NumberBox { id: brakeBox; Layout.fillWidth: true; from: 0; to: 100; stepSize: 5; suffix: "%" }

                Label { text: qsTr("Forward Speed"); color: Theme.lightText }
                NumberBox {
                    id: forwardBox
                    Layout.fillWidth: true
                    from: 0
                    to: ProfileLogic.kSpeedBoxMax
                    decimals: 1
                    suffix: ProfileLogic.speedUnit(editor.imperial)
                }

                Label { text: qsTr("Reverse Speed"); color: Theme.lightText }
                NumberBox {
                    id: reverseBox
                    Layout.fillWidth: true
                    from: 0
                    to: ProfileLogic.kSpeedBoxMax
                    decimals: 1
                    suffix: ProfileLogic.speedUnit(editor.imperial)
                }

                CheckBox {
                    id: powerBox
                    objectName: "powerLimitBox"
                    Layout.columnSpan: 2
                    text: qsTr("Enable Power Limit")
                    onToggled: {
                        if (checked) {
                            powerMaxBox.setValue(ProfileLogic.kDefaultPowerLimit)
                            powerMinBox.setValue(-ProfileLogic.kDefaultPowerLimit)
                        }
                    }
                }

                Label { text: qsTr("Max Power Out"); visible: powerBox.checked; color: Theme.lightText }
                NumberBox { id: powerMaxBox; visible: powerBox.checked; Layout.fillWidth: true; to: 1500000 }

                Label { text: qsTr("Max Power Regen"); visible: powerBox.checked; color: Theme.lightText }
                NumberBox { id: powerMinBox; visible: powerBox.checked; Layout.fillWidth: true; from: -1500000; to: 0 }
            }

            Label {
                objectName: "outOfRangeNote"
                width: parent.width
                visible: editor.outOfRange.length > 0
                wrapMode: Text.WordWrap
                color: Theme.orange
                text: qsTr("Some stored values lie outside the range of their box. They are shown limited and marked; Ok stores the limited values, Cancel keeps the profile unchanged.")
            }

            Button {
                width: parent.width
                flat: true
                text: qsTr("Read current configuration")
                onClicked: editor.readCurrentConfig(nameField.text)
            }
        }
    }
}
