import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.zelk3ditem 1.0

import "RtLogic.js" as RtLogic

// The IMU page: the controller's orientation as a board in 3D, and the angles, accelerations and rates.
Item {
    id: rtImu

    property alias view3d: view3d
    property alias useYaw: yawSwitch.checked
    property alias rollText: rollLabel.text
    readonly property bool wide: width > height

    function showValues(v) {
        view3d.setRotation(RtLogic.finiteOr(v.roll, 0), RtLogic.finiteOr(v.pitch, 0),
                           yawSwitch.checked ? RtLogic.finiteOr(v.yaw, 0) : 0)
        rollLabel.text = RtLogic.fixed(v.roll * 57.2958, 3) + " \u00B0"
        pitchLabel.text = RtLogic.fixed(v.pitch * 57.2958, 3) + " \u00B0"
        yawLabel.text = RtLogic.fixed(v.yaw * 57.2958, 3) + " \u00B0"
        accXLabel.text = RtLogic.fixed(v.accX, 3) + " g"
        accYLabel.text = RtLogic.fixed(v.accY, 3) + " g"
        accZLabel.text = RtLogic.fixed(v.accZ, 3) + " g"
        gyroXLabel.text = RtLogic.fixed(v.gyroX, 3) + " \u00B0/s"
        gyroYLabel.text = RtLogic.fixed(v.gyroY, 3) + " \u00B0/s"
        gyroZLabel.text = RtLogic.fixed(v.gyroZ, 3) + " \u00B0/s"
    }

    Connections {
        target: ZelkIf.commands()
        function onValuesImuReceived(values, mask) { rtImu.showValues(values) }
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 10
        columns: rtImu.wide ? 2 : 1

        Zelk3dItem {
            id: view3d
            objectName: "view3d"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120
            Component.onCompleted: setRotation(0.1, 0.75, 0.4)
            onWidthChanged: resizeTimer.restart()
            onHeightChanged: resizeTimer.restart()
            // A new size needs a new frame even when the board has not moved.
            Timer {
                id: resizeTimer
                interval: 100
                onTriggered: view3d.refresh()
            }
        }

        ColumnLayout {
            Layout.fillWidth: !rtImu.wide
            Layout.preferredWidth: rtImu.wide ? 420 : -1
            GridLayout {
                Layout.fillWidth: true
                columns: 6
                columnSpacing: 8
                Label { text: qsTr("Roll"); color: Theme.normalText }
                Label { id: rollLabel; objectName: "rollText"; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Pitch"); color: Theme.normalText }
                Label { id: pitchLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Yaw"); color: Theme.normalText }
                Label { id: yawLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Acc X"); color: Theme.normalText }
                Label { id: accXLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Acc Y"); color: Theme.normalText }
                Label { id: accYLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Acc Z"); color: Theme.normalText }
                Label { id: accZLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Gyro X"); color: Theme.normalText }
                Label { id: gyroXLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Gyro Y"); color: Theme.normalText }
                Label { id: gyroYLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
                Label { text: qsTr("Gyro Z"); color: Theme.normalText }
                Label { id: gyroZLabel; Layout.fillWidth: true; text: "\u2014"; color: Theme.lightText }
            }
            Switch {
                id: yawSwitch
                objectName: "useYawSwitch"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Use Yaw (will drift)")
            }
        }
    }
}
