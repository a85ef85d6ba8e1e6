import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0
import Drommel.zelk.paramtracker 1.0

import "ParamLogic.js" as ParamLogic

// The frame every parameter editor shares: the long name with the change markers, the editor's own
// controls (the children of the editor), and "Current", "Default" and "Help".
Rectangle {
    id: frame

    property string paramName: ""
    property var params: null
    default property alias content: controls.data
    readonly property var tracker: params ? ParamTrackers.of(params) : null
    // Bindings on these re-evaluate whenever a value of the set changes.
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
    border.color: Utility.getAppHexColor(highlighted ? "lightAccent" : "disabledText")
    color: Utility.getAppHexColor("lightBackground")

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

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 2

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: titleLabel.implicitHeight

            Label {
                id: titleLabel
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: markers.width + 4
                anchors.rightMargin: markers.width + 4
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: frame.params ? frame.params.getLongName(frame.paramName) : ""
                font.pointSize: 12
                color: Utility.getAppHexColor("lightText")
            }

            Row {
                id: markers
                objectName: "markers"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Rectangle {
                    objectName: "changedMarker"
                    visible: frame.changedMark
                    width: 10
                    height: 10
                    radius: 5
                    color: Utility.getAppHexColor("orange")
                    MouseArea { id: changedHover; anchors.fill: parent; hoverEnabled: true }
                    ToolTip.visible: changedHover.containsMouse
                    ToolTip.text: frame.markerTip()
                }
                Rectangle {
                    objectName: "defaultMarker"
                    visible: frame.notDefaultMark
                    width: 10
                    height: 10
                    radius: 5
                    color: "transparent"
                    border.width: 2
                    border.color: Utility.getAppHexColor("lightAccent")
                    MouseArea { id: defaultHover; anchors.fill: parent; hoverEnabled: true }
                    ToolTip.visible: defaultHover.containsMouse
                    ToolTip.text: frame.markerTip()
                }
            }
        }

        ColumnLayout {
            id: controls
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            readonly property bool transmittable: frame.params ? frame.params.getParamTransmittable(frame.paramName) : false

            Button {
                objectName: "currentButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 36
                flat: true
                // Tab moves between the editors' inputs, not through these buttons.
                focusPolicy: Qt.NoFocus
                visible: parent.transmittable
                text: qsTr("Current")
                onClicked: {
                    frame.params.setUpdateOnly(frame.paramName)
                    frame.params.requestUpdate()
                }
            }
            Button {
                objectName: "defaultButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 36
                flat: true
                focusPolicy: Qt.NoFocus
                visible: parent.transmittable
                text: qsTr("Default")
                onClicked: {
                    frame.params.setUpdateOnly(frame.paramName)
                    frame.params.requestUpdateDefault()
                }
            }
            Button {
                objectName: "helpButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 36
                flat: true
                focusPolicy: Qt.NoFocus
                text: qsTr("Help")
                onClicked: ZelkIf.emitMessageDialog(frame.params.getLongName(frame.paramName),
                                                    ParamLogic.safeRichText(frame.params.getDescription(frame.paramName)),
                                                    true, true)
            }
        }
    }
}
