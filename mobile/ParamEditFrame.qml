import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.paramtracker 1.0
import Drommel.zelk.viewportgate 1.0

import "ParamLogic.js" as ParamLogic

// The frame every parameter editor shares: the long name with the change markers, the editor's own
// controls (the children of the editor, placed with anchors in the area between), and "Current",
// "Default" and "Help".
//
// A page makes dozens of editors at once and most of them start scrolled out of sight. An editor whose
// input is heavy (a spin box, combo box or switch) sets `lazyInput` and is a light row until
// `inputMade`: the long name and `previewText`, its value as text. The input, the markers and the
// buttons are made when the editor first shows on screen (before that frame is drawn), gets the focus
// (Tab) or a press.
Rectangle {
    id: frame

    property string paramName: ""
    property var params: null
    default property alias content: controls.data
    property bool lazyInput: false
    // A list being taken down may drop the configuration set before its editors: then no input is made.
    readonly property bool inputMade: gate.open && !!params
    // What takes the focus when the input is made for a focus or a press.
    property Item focusTarget: null
    property string previewText: ""
    // Asked for once the editor is on screen, where its markers show. Bindings on the marks re-evaluate
    // whenever a value of the set changes.
    readonly property var tracker: params && inputMade ? ParamTrackers.of(params) : null
    readonly property bool changedMark: tracker ? (tracker.revision, tracker.isChanged(paramName)) : false
    readonly property bool notDefaultMark: tracker ? (tracker.revision, tracker.differsFromDefault(paramName)) : false
    property bool highlighted: false

    implicitHeight: ParamLogic.kEditorHeight
    height: implicitHeight
    Layout.preferredHeight: implicitHeight
    Layout.fillWidth: true
    // Next to a taller editor (a bitfield) in the same row, start at the top.
    Layout.alignment: Qt.AlignTop
    radius: 5
    border.width: highlighted ? 3 : 2
    border.color: (highlighted ? Theme.lightAccent : Theme.disabledText)
    color: Theme.lightBackground

    // Makes the input now (once); with `focus`, the input takes the keyboard focus.
    function makeInput(focus) {
        gate.open = true
        if (focus && focusTarget)
            focusTarget.forceActiveFocus(Qt.TabFocusReason)
    }

    // A value as the light row shows it.
    // A device page's sets have no tracker: their values are shown as they are.
    function valueText(v) {
        var t = params ? ParamTrackers.of(params) : null
        return t ? t.displayValue(paramName, v) : (params ? String(v) : "")
    }

    // Before passing a user edit: a pending read-back of another parameter would block it.
    function prepareWrite() {
        if (params.getUpdateOnly() !== paramName)
            params.setUpdateOnly("")
    }

    function markerTip() {
        if (!tracker)
            return ""
        var t = []
        if (changedMark)
            t.push(qsTr("Not written. On the device: %1").arg(tracker.displayValue(paramName, tracker.deviceValue(paramName))))
        if (notDefaultMark)
            t.push(qsTr("Default: %1").arg(tracker.displayValue(paramName, tracker.defaultValue(paramName))))
        return t.join("\n")
    }

    // Built from plain items and anchors: a page makes dozens of these at once.
    Text {
        id: titleLabel
        objectName: "titleLabel"
        anchors.top: parent.top
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 36
        anchors.rightMargin: 36
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: frame.params ? frame.params.getLongName(frame.paramName) : ""
        font.pointSize: 12
        color: Theme.lightText
    }

    // Stands in the Tab chain and takes presses for the input not made yet. Below the input: once that
    // is there, it gets its own presses.
    ViewportGate {
        id: gate
        anchors.fill: controls
        open: !frame.lazyInput
        focusTarget: frame.focusTarget
    }

    Item {
        id: controls
        anchors.top: titleLabel.bottom
        anchors.topMargin: 2
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4 + ParamLogic.kEditorButtonsHeight
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 6
        anchors.rightMargin: 6
    }

    Text {
        anchors.fill: controls
        visible: !frame.inputMade
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: frame.previewText
        font.pointSize: 11
        color: Theme.lightText
    }

    // Made with the input: the change markers and "Current", "Default" and "Help" (three labels and one
    // mouse area, a fraction of the cost of three styled buttons; not in the Tab chain: Tab moves
    // between the editors' inputs).
    Loader {
        anchors.fill: parent
        active: frame.inputMade
        sourceComponent: Item {
            // Made only while a marker shows.
            Loader {
                anchors.right: parent.right
                anchors.rightMargin: 8
                y: titleLabel.y + (titleLabel.height - height) / 2
                active: frame.changedMark || frame.notDefaultMark
                sourceComponent: Item {
                    objectName: "markers"
                    width: markerRow.width
                    height: 10
                    Row {
                        id: markerRow
                        spacing: 4
                        Rectangle {
                            objectName: "changedMarker"
                            visible: frame.changedMark
                            width: 10
                            height: 10
                            radius: 5
                            color: Theme.orange
                        }
                        Rectangle {
                            objectName: "defaultMarker"
                            visible: frame.notDefaultMark
                            width: 10
                            height: 10
                            radius: 5
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.lightAccent
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -6
                        hoverEnabled: true
                        ToolTip.visible: containsMouse
                        ToolTip.text: frame.markerTip()
                    }
                }
            }

            Item {
                id: buttonRow
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                height: ParamLogic.kEditorButtonsHeight
                readonly property bool transmittable: frame.params ? frame.params.getParamTransmittable(frame.paramName) : false
                readonly property var buttons: transmittable ? [currentButton, defaultButton, helpButton] : [helpButton]
                readonly property real buttonWidth: width / buttons.length
                readonly property font labelFont: Qt.font({ "pointSize": 10, "bold": true, "capitalization": Font.AllUppercase })
                readonly property color labelColor: Theme.lightText

                function buttonAt(x) { return buttons[Math.max(0, Math.min(buttons.length - 1, Math.floor(x / buttonWidth)))] }

                Rectangle {
                    id: hoverMark
                    readonly property var over: buttonMouse.containsMouse ? buttonRow.buttonAt(buttonMouse.mouseX) : null
                    visible: over !== null
                    x: over ? over.x : 0
                    width: buttonRow.buttonWidth
                    height: parent.height
                    radius: 3
                    color: Qt.rgba(0.5, 0.5, 0.5, buttonMouse.pressed ? 0.35 : 0.15)
                }

                Text {
                    id: currentButton
                    objectName: "currentButton"
                    visible: buttonRow.transmittable
                    x: 0
                    width: buttonRow.buttonWidth
                    height: buttonRow.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font: buttonRow.labelFont
                    color: buttonRow.labelColor
                    text: qsTr("Current")
                    function activate() {
                        frame.params.setUpdateOnly(frame.paramName)
                        frame.params.requestUpdate()
                    }
                }
                Text {
                    id: defaultButton
                    objectName: "defaultButton"
                    visible: buttonRow.transmittable
                    x: buttonRow.buttonWidth
                    width: buttonRow.buttonWidth
                    height: buttonRow.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font: buttonRow.labelFont
                    color: buttonRow.labelColor
                    text: qsTr("Default")
                    function activate() {
                        frame.params.setUpdateOnly(frame.paramName)
                        frame.params.requestUpdateDefault()
                    }
                }
                Text {
                    id: helpButton
                    objectName: "helpButton"
                    x: buttonRow.transmittable ? 2 * buttonRow.buttonWidth : 0
                    width: buttonRow.buttonWidth
                    height: buttonRow.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font: buttonRow.labelFont
                    color: buttonRow.labelColor
                    text: qsTr("Help")
                    function activate() {
                        ZelkIf.emitMessageDialog(frame.params.getLongName(frame.paramName),
                                                 Utility.safeRichText(frame.params.getDescription(frame.paramName)),
                                                 true, true)
                    }
                }

                MouseArea {
                    id: buttonMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: buttonRow.buttonAt(mouse.x).activate()
                }
            }
        }
    }
}
