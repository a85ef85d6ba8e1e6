import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

import Drommel.zelk.zelkinterface 1.0
import Drommel.zelk.utility 1.0

import "WizardLogic.js" as WizardLogic

// The IMU wizard: calibrates the gyroscope and the accelerometer, measures how the controller is mounted
// and sets up the IMU itself.
Dialog {
    id: wizard
    objectName: "setupWizardImu"

    readonly property var pages: [qsTr("Menu"), qsTr("Gyroscope"), qsTr("Accelerometer X"), qsTr("Accelerometer Y"),
        qsTr("Accelerometer Z"), qsTr("Roll"), qsTr("Pitch"), qsTr("Yaw"), qsTr("IMU Detector")]
    readonly property var orientationParams: ["imu_conf.type", "imu_conf.sample_rate_hz", "imu_conf.mode",
        "imu_conf.accel_confidence_decay", "imu_conf.mahony_kp", "imu_conf.accel_lowpass_filter_z",
        "imu_conf.gyro_lowpass_filter", "imu_conf.rot_roll", "imu_conf.rot_pitch", "imu_conf.rot_yaw"]
    property int page: 0
    property var st: WizardLogic.newImuState()
    property int profileIndex: 0
    property var saved: ({})
    property bool saving: false
    // Accelerometer axes whose page was shown and not skipped: only these get a new offset, so that
    // an axis never pointed up is not shifted by a whole g.
    property var accelAxes: [false, false, false]
    // The other measuring steps that were shown: Save writes only what they measured.
    property var visited: ({ "gyro": false, "roll": false, "pitch": false, "yaw": false })
    readonly property bool working: WizardLogic.imuWorking(st)
    readonly property var measured: WizardLogic.rollPitch(st.acc, 0)

    // Held in a property: a popup declared inside another popup's content is torn down in the wrong order.
    property BusyDialog busy: BusyDialog { parent: wizard.parent }
    property ConfirmDialog confirm: ConfirmDialog { parent: wizard.parent }

    function app() { return ZelkIf.appConfig() }

    function paramValue(n) {
        var a = app()
        if (!a.hasParam(n))
            return undefined
        return a.isParamDouble(n) ? a.getParamDouble(n) : (a.isParamEnum(n) ? a.getParamEnum(n) : a.getParamInt(n))
    }

    function setParam(n, v) {
        var a = app()
        if (!a.hasParam(n) || v === undefined)
            return
        if (a.isParamDouble(n))
            a.updateParamDouble(n, v, null)
        else if (a.isParamEnum(n))
            a.updateParamEnum(n, v, null)
        else
            a.updateParamInt(n, v, null)
    }

    function received(v) {
        // A fresh object, so that the bindings see the change.
        var s = WizardLogic.imuStep(st, v)
        st = { "acc": s.acc, "gyro": s.gyro, "accMax": s.accMax, "noise": s.noise, "lastGyroX": s.lastGyroX,
               "yawOffset": s.yawOffset }
    }

    function clearMax() {
        st.accMax = [-Infinity, -Infinity, -Infinity]
        st = st
    }

    function applyProfile() {
        var p = WizardLogic.imuProfiles[profileIndex]
        setParam("imu_conf.sample_rate_hz", WizardLogic.imuSampleRate(p, paramValue("imu_conf.type")))
        setParam("imu_conf.mode", p.mode)
        setParam("imu_conf.accel_confidence_decay", p.decay)
        setParam("imu_conf.mahony_kp", p.kp)
        setParam("imu_conf.accel_lowpass_filter_z", p.accZ)
        setParam("imu_conf.gyro_lowpass_filter", p.gyro)
        ZelkIf.commands().setAppConfNoStore()
    }

    function searchImu() {
        busy.run(function () {
            var appToUse = paramValue("app_to_use")
            setParam("app_to_use", 0)
            var found = 0
            for (var type = 1; type <= 5 && found === 0; type++) {
                setParam("imu_conf.type", type)
                ZelkIf.commands().setAppConfNoStore()
                st = WizardLogic.newImuState()
                Utility.sleepWithEventLoop(2000)
                if (WizardLogic.imuWorking(st))
                    found = type
            }
            if (found === 0)
                setParam("imu_conf.type", 0)
            setParam("app_to_use", appToUse)
            applyProfile()
            ZelkIf.emitStatusMessage(found > 0 ? qsTr("IMU found") : qsTr("No IMU found"), found > 0)
        })
    }

    function skipAxis(axis) {
        var a = accelAxes.slice()
        a[axis] = false
        accelAxes = a
        page = axis + 3
    }

    onPageChanged: {
        if (page >= 2 && page <= 4) {
            var a = accelAxes.slice()
            a[page - 2] = true
            accelAxes = a
        }
        var key = { 1: "gyro", 5: "roll", 6: "pitch", 7: "yaw" }[page]
        if (key && !visited[key]) {
            var v = Object.assign({}, visited)
            v[key] = true
            visited = v
        }
    }

    // What Save would write: [{name, from, to}], only for the steps that were shown.
    function plannedChanges() {
        var out = []
        var add = function (n, to) {
            var from = paramValue(n)
            if (from !== undefined && isFinite(to))
                out.push({ "name": n, "from": from, "to": to })
        }
        for (var i = 0; i < 3; i++) {
            if (visited.gyro)
                add("imu_conf.gyro_offsets__" + i, paramValue("imu_conf.gyro_offsets__" + i) + st.gyro[i])
            if (accelAxes[i] && isFinite(st.accMax[i]))
                add("imu_conf.accel_offsets__" + i, paramValue("imu_conf.accel_offsets__" + i) + st.accMax[i] - 1)
        }
        if (visited.roll)
            add("imu_conf.rot_roll", measured.roll * 180 / Math.PI)
        if (visited.pitch)
            add("imu_conf.rot_pitch", measured.pitch * 180 / Math.PI)
        if (visited.yaw)
            add("imu_conf.rot_yaw", st.yawOffset * 180 / Math.PI)
        return out
    }

    // Asks first, listing every value that changes; only the steps shown are written.
    function save() {
        var changes = plannedChanges()
        if (changes.length === 0) {
            ZelkIf.emitMessageDialog(qsTr("Save IMU Calibration"),
                                     qsTr("Nothing has been measured yet. Go through the calibration steps (Gyroscope, Accelerometer, Roll, Pitch, Yaw) first; Save writes what they measured."),
                                     false, false)
            return false
        }
        var lines = changes.map(function (c) {
            return app().getLongName(c.name) + ": " + Number(c.from).toFixed(3) + " \u2192 " + Number(c.to).toFixed(3)
        })
        confirm.ask(qsTr("Save IMU Calibration"),
                    qsTr("These values are written to the ZELK:") + "<br>" + lines.join("<br>") + "<br>" + qsTr("Continue?"),
                    function () {
                        for (var i = 0; i < changes.length; i++)
                            setParam(changes[i].name, changes[i].to)
                        ZelkIf.commands().setAppConf()
                        saving = true
                        close()
                    })
        return true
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
    title: pages[page]

    onOpened: {
        page = 0
        saving = false
        accelAxes = [false, false, false]
        visited = { "gyro": false, "roll": false, "pitch": false, "yaw": false }
        st = WizardLogic.newImuState()
        var s = {}
        for (var i = 0; i < orientationParams.length; i++)
            s[orientationParams[i]] = paramValue(orientationParams[i])
        saved = s
    }
    // Cancelling puts back what the configurator and the orientation were.
    onAboutToHide: {
        if (saving)
            return
        for (var n in saved)
            setParam(n, saved[n])
        if (ZelkIf.isPortConnected())
            ZelkIf.commands().setAppConfNoStore()
    }

    Timer {
        interval: 20
        repeat: true
        running: wizard.visible && ZelkIf.isPortConnected()
        onTriggered: ZelkIf.commands().getImuData(0x1FF)
    }

    Connections {
        target: ZelkIf.commands()
        enabled: wizard.visible
        function onValuesImuReceived(values, mask) { wizard.received(values) }
    }

    ColumnLayout {
        anchors.fill: parent

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: wizard.page === 0 ? 0 : (wizard.page === 8 ? 2 : 1)

            ColumnLayout {
                Label {
                    visible: !wizard.working
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: qsTr("The IMU does not seem to be working. Use the IMU Detector to find it.")
                    color: Theme.red
                }
                Repeater {
                    model: wizard.pages.length - 1
                    Button {
                        Layout.fillWidth: true
                        text: wizard.pages[index + 1]
                        onClicked: wizard.page = index + 1
                    }
                }
                Item { Layout.fillHeight: true }
            }

            // The calibration steps, one at a time.
            ColumnLayout {
                    id: calPage
                    readonly property int step: Math.max(1, Math.min(7, wizard.page))
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        color: Theme.lightText
                        text: [qsTr("Keep the board still on a flat surface."),
                               qsTr("Turn the board so that its X axis points straight up, then back."),
                               qsTr("Turn the board so that its Y axis points straight up, then back."),
                               qsTr("Turn the board so that its Z axis points straight up, then back."),
                               qsTr("Hold the vehicle level: the measured roll becomes the mounting roll."),
                               qsTr("Hold the vehicle level: the measured pitch becomes the mounting pitch."),
                               qsTr("Tilt the vehicle nose up: the yaw offset follows the tilt.")][calPage.step - 1]
                    }
                    Label {
                        Layout.fillWidth: true
                        font.family: "DejaVu Sans Mono"
                        color: Theme.lightText
                        text: calPage.step === 1 ? "Gyro: " + wizard.st.gyro.map(function (g) { return g.toFixed(3) }).join(", ")
                                         + "\nNoise: " + wizard.st.noise.toFixed(4)
                            : calPage.step <= 4 ? "Acc: " + wizard.st.acc[calPage.step - 2].toFixed(3) + " g\nMax: "
                                          + (isFinite(wizard.st.accMax[calPage.step - 2]) ? wizard.st.accMax[calPage.step - 2].toFixed(3) : "\u2014") + " g"
                            : calPage.step === 5 ? "Roll: " + (wizard.measured.roll * 180 / Math.PI).toFixed(2) + " \u00B0"
                            : calPage.step === 6 ? "Pitch: " + (wizard.measured.pitch * 180 / Math.PI).toFixed(2) + " \u00B0"
                            : "Yaw offset: " + (wizard.st.yawOffset * 180 / Math.PI).toFixed(1) + " \u00B0"
                    }
                    RowLayout {
                        visible: calPage.step >= 2 && calPage.step <= 4
                        Button { text: qsTr("Clear Max"); onClicked: wizard.clearMax() }
                        Button { text: qsTr("Skip"); onClicked: wizard.skipAxis(calPage.step - 2) }
                    }
                    Item { Layout.fillHeight: true }
            }

            ColumnLayout {
                Repeater {
                    model: WizardLogic.imuProfiles
                    RadioButton {
                        text: modelData.name
                        checked: index === wizard.profileIndex
                        onClicked: {
                            wizard.profileIndex = index
                            wizard.applyProfile()
                        }
                    }
                }
                Button { Layout.fillWidth: true; text: qsTr("Search for IMU"); onClicked: wizard.searchImu() }
                Item { Layout.fillHeight: true }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                Layout.fillWidth: true
                text: wizard.page === 0 ? qsTr("Cancel") : qsTr("Menu")
                onClicked: wizard.page === 0 ? wizard.close() : (wizard.page = 0)
            }
            Button {
                Layout.fillWidth: true
                visible: wizard.page > 0 && wizard.page < 8
                text: qsTr("Next")
                onClicked: wizard.page++
            }
            Button {
                objectName: "imuSaveButton"
                Layout.fillWidth: true
                text: qsTr("Save")
                onClicked: wizard.save()
            }
        }
    }
}
