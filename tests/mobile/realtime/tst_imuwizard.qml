import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.12

import Drommel.zelk.zelkinterface 1.0

// The IMU wizard: what "Save" writes, what "Search for IMU" finds, and what cancelling puts back, against
// the demo device (its IMU reports a steady board with a wobbling X rate).
TestCase {
    id: tc
    name: "ImuWizard"
    when: windowShown
    visible: true
    width: 480
    height: 800

    property var wizard: null
    readonly property var sample: { "accX": 0.1, "accY": -0.2, "accZ": 0.95, "gyroX": 0.5, "gyroY": -0.3, "gyroZ": 0.2 }

    SignalSpy {
        id: appSpy
        target: ZelkIf.appConfig()
        signalName: "updated"
    }

    function app() { return ZelkIf.appConfig() }
    function value(n) { return app().isParamEnum(n) ? app().getParamEnum(n) : app().getParamDouble(n) }

    function connectDemo() {
        if (ZelkIf.isPortConnected())
            return
        ZelkIf.setReconnectLastCan(false)
        verify(demoDevice.startAndConnect(ZelkIf), demoDevice.errorString())
        tryVerify(function () { return ZelkIf.fwRx() }, 15000)
        readBack()
    }

    // The application configuration as the controller holds it now.
    function readBack() {
        appSpy.clear()
        ZelkIf.commands().getAppConf()
        appSpy.wait(5000)
    }

    function init() {
        var c = Qt.createComponent("qrc:/mobile/SetupWizardIMU.qml")
        compare(c.status, Component.Ready, c.errorString())
        wizard = createTemporaryObject(c, tc)
        verify(wizard !== null)
    }

    function cleanup() {
        if (wizard && wizard.opened) {
            wizard.saving = true
            wizard.close()
        }
    }

    function cleanupTestCase() {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
    }

    // Offline, fed by hand: Save writes only what the steps shown measured (an accelerometer axis only when
    // its page was shown and not skipped), after a question that lists every value it changes.
    function test_saveWrites_data() {
        return [
            { tag: "every step shown", pages: [1, 2, 3, 4, 5, 6, 7], skip: -1, gyro: true, axes: [true, true, true],
              angles: true },
            { tag: "Y skipped, no angles", pages: [1, 2, 3, 4], skip: 1, gyro: true, axes: [true, false, true],
              angles: false },
            { tag: "angles only", pages: [5, 6, 7], skip: -1, gyro: false, axes: [false, false, false], angles: true },
            { tag: "nothing measured", pages: [8], skip: -1, gyro: false, axes: [false, false, false], angles: false }
        ]
    }

    function test_saveWrites(row) {
        if (ZelkIf.isPortConnected())
            ZelkIf.disconnectPort()
        tryVerify(function () { return !ZelkIf.isPortConnected() })
        var before = {}
        var names = ["imu_conf.gyro_offsets__", "imu_conf.accel_offsets__"]
        for (var i = 0; i < 3; i++) {
            for (var k = 0; k < names.length; k++) {
                app().updateParamDouble(names[k] + i, 0.01 * (i + 1), null)
                before[names[k] + i] = value(names[k] + i)
            }
        }
        var angles = ["imu_conf.rot_roll", "imu_conf.rot_pitch", "imu_conf.rot_yaw"]
        for (k = 0; k < angles.length; k++) {
            app().updateParamDouble(angles[k], 1.5, null)
            before[angles[k]] = value(angles[k])
        }
        wizard.open()
        tryCompare(wizard, "opened", true)
        for (var n = 0; n < 300; n++)
            wizard.received(sample)
        for (i = 0; i < row.pages.length; i++) {
            wizard.page = row.pages[i]
            if (row.skip >= 0 && row.pages[i] === row.skip + 2)
                wizard.skipAxis(row.skip)
        }
        var st = wizard.st
        var measured = [wizard.measured.roll * 180 / Math.PI, wizard.measured.pitch * 180 / Math.PI,
                        st.yawOffset * 180 / Math.PI]
        mouseClick(findChild(wizard.contentItem, "imuSaveButton"))
        if (!row.gyro && !row.angles && row.axes.indexOf(true) < 0) {
            // Refused with what to do; nothing asked, nothing changed, the wizard stays.
            verify(!wizard.confirm.opened)
            verify(wizard.opened)
            for (k = 0; k < angles.length; k++)
                compare(value(angles[k]), before[angles[k]])
            return
        }
        tryCompare(wizard.confirm, "opened", true)
        verify(wizard.confirm.text.indexOf(app().getLongName("imu_conf.gyro_offsets__0")) >= 0 === row.gyro)
        verify(wizard.confirm.text.indexOf(app().getLongName("imu_conf.rot_roll")) >= 0 === row.angles)
        mouseClick(wizard.confirm.standardButton(Dialog.Yes))
        tryCompare(wizard, "opened", false)
        for (i = 0; i < 3; i++) {
            fuzzyCompare(value("imu_conf.gyro_offsets__" + i), before["imu_conf.gyro_offsets__" + i] + (row.gyro ? st.gyro[i] : 0), 1e-6)
            var acc = before["imu_conf.accel_offsets__" + i] + (row.axes[i] ? st.accMax[i] - 1 : 0)
            fuzzyCompare(value("imu_conf.accel_offsets__" + i), acc, 1e-6)
            fuzzyCompare(value(angles[i]), row.angles ? measured[i] : before[angles[i]], 1e-6)
        }
        // A steady board at 0.95 g: the X rate never changes, so the IMU does not count as working.
        verify(!wizard.working)
    }

    // Against the device: the wizard polls the IMU itself, and "Save" reaches the controller.
    function test_saveReachesTheController() {
        connectDemo()
        wizard.open()
        tryCompare(wizard, "opened", true)
        tryVerify(function () { return wizard.working }, 10000)
        wizard.page = 1
        wizard.page = 5
        var st = wizard.st
        var roll = wizard.measured.roll * 180 / Math.PI
        var gyroZ = value("imu_conf.gyro_offsets__2") + st.gyro[2]
        mouseClick(findChild(wizard.contentItem, "imuSaveButton"))
        tryCompare(wizard.confirm, "opened", true)
        mouseClick(wizard.confirm.standardButton(Dialog.Yes))
        tryCompare(wizard, "opened", false)
        readBack()
        fuzzyCompare(value("imu_conf.gyro_offsets__2"), gyroZ, 1e-3)
        fuzzyCompare(value("imu_conf.rot_roll"), roll, 1e-3)
    }

    // However it is left without "Save", the configurator and the orientation come back, on the
    // controller too.
    function test_cancelRestores_data() {
        return [
            { tag: "profile changed", profile: 3, roll: 0 },
            { tag: "orientation changed", profile: -1, roll: 33 },
            { tag: "both", profile: 2, roll: -12 }
        ]
    }

    function test_cancelRestores(row) {
        connectDemo()
        var names = wizard.orientationParams
        var before = {}
        for (var i = 0; i < names.length; i++)
            before[names[i]] = value(names[i])
        wizard.open()
        tryCompare(wizard, "opened", true)
        if (row.profile >= 0) {
            wizard.profileIndex = row.profile
            wizard.applyProfile()
        }
        if (row.roll !== 0)
            app().updateParamDouble("imu_conf.rot_roll", row.roll, null)
        wizard.page = 5
        wizard.close()
        tryCompare(wizard, "opened", false)
        for (i = 0; i < names.length; i++)
            compare(value(names[i]), before[names[i]], names[i])
        readBack()
        for (i = 0; i < names.length; i++)
            fuzzyCompare(value(names[i]), before[names[i]], 1e-4, names[i])
    }

    // The first IMU type that answers is kept, and the application in use comes back.
    function test_searchFindsTheImu() {
        connectDemo()
        app().updateParamEnum("app_to_use", 5, null)
        app().updateParamEnum("imu_conf.type", 0, null)
        wizard.open()
        tryCompare(wizard, "opened", true)
        wizard.page = 8
        wizard.searchImu()
        tryVerify(function () { return !wizard.busy.visible }, 20000)
        compare(value("imu_conf.type"), 1)
        compare(value("app_to_use"), 5)
        verify(wizard.working)
    }
}
