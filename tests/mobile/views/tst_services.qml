import QtQuick 2.12
import QtTest 1.12
import Qt.labs.platform 1.1 as Platform

import Drommel.zelk.zelkinterface 1.0

// The session's services are objects of their own, reached as properties of ZelkIf; the session's
// invokables of the same names act on the very same state, in both directions.
TestCase {
    id: tc
    name: "SessionServices"
    when: windowShown

    readonly property string uuid: "0123456789ABCDEF01234567"

    SignalSpy { id: keepScreenOnSpy; target: ZelkIf.preferences; signalName: "keepScreenOnChanged" }
    SignalSpy { id: unitsSpy; target: ZelkIf.preferences; signalName: "useImperialUnitsChanged" }
    SignalSpy { id: pairingSpy; target: ZelkIf.pairing; signalName: "changed" }
    SignalSpy { id: profilesSpy; target: ZelkIf.profiles; signalName: "changed" }
    SignalSpy { id: rtlogSpy; target: ZelkIf.rtlog; signalName: "activeChanged" }
    SignalSpy { id: connectionsSpy; target: ZelkIf.connections; signalName: "connectedChanged" }
    SignalSpy { id: backupsSpy; target: ZelkIf.backups; signalName: "changed" }

    function cleanup() {
        if (ZelkIf.rtlog.active)
            ZelkIf.rtlog.close()
        if (ZelkIf.connected)
            ZelkIf.disconnectPort()
        ZelkIf.pairing.clear()
        ZelkIf.profiles.clear()
    }

    function init() {
        ZelkIf.pairing.clear()
        ZelkIf.profiles.clear()
    }

    function test_serviceIsOneObject_data() {
        return [
            { tag: "connections", name: "connections" },
            { tag: "preferences", name: "preferences" },
            { tag: "profiles", name: "profiles" },
            { tag: "pairing", name: "pairing" },
            { tag: "backups", name: "backups" },
            { tag: "rtlog", name: "rtlog" },
            { tag: "upload", name: "upload" }
        ]
    }

    function test_serviceIsOneObject(row) {
        var service = ZelkIf[row.name]
        verify(service !== null && service !== undefined, row.name)
        verify(ZelkIf[row.name] === service)
    }

    function rtLogDir() {
        var url = Platform.StandardPaths.writableLocation(Platform.StandardPaths.AppDataLocation)
        return decodeURIComponent(String(url).replace(/^file:\/\//, "")) + "/service logs"
    }

    // Each row changes the state once through the session and once through the service, and reads it
    // back through the other; `spy` watches the service's change signal, which must fire.
    function test_forwardsShareTheState_data() {
        return [
            { tag: "preferences, flag", spy: keepScreenOnSpy,
              viaSession: function (on) { ZelkIf.setKeepScreenOn(on) },
              viaService: function (on) { ZelkIf.preferences.keepScreenOn = on },
              fromSession: function () { return ZelkIf.keepScreenOn() },
              fromService: function () { return ZelkIf.preferences.keepScreenOn } },
            { tag: "preferences, units", spy: unitsSpy,
              viaSession: function (on) { ZelkIf.setUseImperialUnits(on) },
              viaService: function (on) { ZelkIf.preferences.useImperialUnits = on },
              fromSession: function () { return ZelkIf.useImperialUnits() },
              fromService: function () { return ZelkIf.preferences.useImperialUnits } },
            { tag: "pairing", spy: pairingSpy,
              viaSession: function (on) { on ? ZelkIf.addPairedUuid(tc.uuid) : ZelkIf.deletePairedUuid(tc.uuid) },
              viaService: function (on) { on ? ZelkIf.pairing.add(tc.uuid) : ZelkIf.pairing.remove(tc.uuid) },
              fromSession: function () { return ZelkIf.hasPairedUuid(tc.uuid) },
              fromService: function () { return ZelkIf.pairing.uuids.indexOf(tc.uuid) >= 0 } },
            { tag: "profiles", spy: profilesSpy,
              viaSession: function (on) { on ? ZelkIf.addProfile(ZelkIf.createMcconfTemp()) : ZelkIf.clearProfiles() },
              viaService: function (on) { on ? ZelkIf.profiles.add(ZelkIf.profiles.createDefault()) : ZelkIf.profiles.clear() },
              fromSession: function () { return ZelkIf.getProfiles().length === 1 },
              fromService: function () { return ZelkIf.profiles.count === 1 } },
            { tag: "realtime log", spy: rtlogSpy,
              viaSession: function (on) { on ? ZelkIf.openRtLogFile(tc.rtLogDir()) : ZelkIf.closeRtLogFile() },
              viaService: function (on) { on ? ZelkIf.rtlog.open(tc.rtLogDir()) : ZelkIf.rtlog.close() },
              fromSession: function () { return ZelkIf.isRtLogOpen() },
              fromService: function () { return ZelkIf.rtlog.active && ZelkIf.rtlog.filePath === ZelkIf.rtLogFilePath() } },
            { tag: "connections", spy: connectionsSpy,
              viaSession: function (on) { on ? demoDevice.startAndConnect(ZelkIf) : ZelkIf.disconnectPort() },
              viaService: function (on) {
                  on ? ZelkIf.connections.connectTcp("127.0.0.1", demoDevice.port()) : ZelkIf.connections.closeLink()
              },
              fromSession: function () { return ZelkIf.isPortConnected() },
              fromService: function () { return ZelkIf.connections.connected } }
        ]
    }

    function test_forwardsShareTheState(row) {
        var serviceSpy = row.spy
        var steps = [[row.viaSession, row.fromService], [row.viaService, row.fromSession]]
        for (var i = 0; i < steps.length; i++) {
            var change = steps[i][0], read = steps[i][1]
            var initial = read()
            var values = [!initial, initial]
            for (var j = 0; j < values.length; j++) {
                var want = values[j]
                serviceSpy.clear()
                change(want)
                tryVerify(function () { return read() === want }, 15000, row.tag + ": step " + i + ", " + want)
                verify(serviceSpy.count > 0, row.tag + ": no change signal")
            }
        }
    }

    function test_backupsAndUploadReadTheSessionsState() {
        compare(ZelkIf.backups.history.length, ZelkIf.confBackupHistory().length)
        backupsSpy.clear()
        ZelkIf.confClearBackups()
        compare(backupsSpy.count, 1)
        compare(ZelkIf.backups.history.length, 0)
        compare(ZelkIf.upload.progress, ZelkIf.uploadProgress)
        compare(ZelkIf.upload.status, ZelkIf.uploadStatus)
    }
}
