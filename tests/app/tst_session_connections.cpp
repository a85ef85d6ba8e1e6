// The session over real loopback sockets: TCP, UDP and hub connections, the poll timer's version
// requests and give-up, CAN target changes, scanCan, and the command-set reactions.

#include "pollticks.h"
#include "sessionresponder.h"

#include "protocol/commands.h"
#include "transport/tcphub.h"
#include "transport/tcphubdevice.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Time limit for waits that span a whole network exchange; the plain QTRY_* forms below keep Qt's
// shorter default.
constexpr int kWaitMs = 10000;

// Scans every emission the spy recorded and matches the first signal argument, the dialog title,
// so a test can ask whether a dialog appeared regardless of order or count.
bool hasDialog(const QSignalSpy &spy, const QString &title)
{
    for (const auto &args : spy) {
        if (args.at(0).toString() == title)
            return true;
    }
    return false;
}
} // namespace

class TestSessionConnections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void tcpFullSupport();
    void tcpConnectClearsHubLogin();
    void udpConnection();
    void udpUnresolvableStaysIdle();
    void hubConnection();
    void garbageIsIgnored();
    void unansweredVersionRequestsDisconnect();
    void canTargetChangeRestartsHandshake_data();
    void canTargetChangeRestartsHandshake();
    void scanCan();
    void configurationWriteCheck();
    void deserializeDialogOncePerConnection();
    void reconnectWithoutType();

private:
    // Holds the settings files for the whole run; it is created with the test object and removed
    // with it, so nothing written here outlives the run.
    QTemporaryDir m_settingsDir;
};

void TestSessionConnections::initTestCase()
{
    // Redirects QStandardPaths locations to test paths, so anything the session writes there stays
    // out of the user's real data.
    QStandardPaths::setTestModeEnabled(true);
    // Points user-scope native settings into the temporary directory; the default-constructed
    // QSettings objects below then read what the session stored there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // A default QSettings() finds its store from the organization and application names, so both
    // must be set before any test touches settings.
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
}

// Clearing before each test keeps a stored connection type, port or hub login from leaking into
// the next test; reconnectWithoutType depends on an empty store.
void TestSessionConnections::init() { QSettings().clear(); }

void TestSessionConnections::tcpFullSupport()
{
    Responder dev;
    QVERIFY(dev.listenTcp());
    auto zelk = makeSession();
    QSignalSpy rx(zelk.get(), &ZelkInterface::fwRxChanged);
    QSignalSpy status(zelk.get(), &ZelkInterface::statusMessage);
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    QSignalSpy portChanged(zelk.get(), &ZelkInterface::portConnectedChanged);

    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    // The first fwRxChanged arrives once the version reply is accepted; for this fully supported
    // firmware its first argument is true and its second false.
    QTRY_COMPARE_WITH_TIMEOUT(rx.size(), 1, kWaitMs);
    QCOMPARE(rx.at(0).at(0).toBool(), true);
    QCOMPARE(rx.at(0).at(1).toBool(), false);
    QVERIFY(zelk->isPortConnected());
    QTRY_VERIFY(portChanged.size() >= 1);
    QCOMPARE(dialogs.size(), 0);

    bool found = false;
    // The version line is one of several status messages, so every emission is searched; the
    // matching one must carry true as its second argument.
    for (const auto &args : status) {
        if (args.at(0).toString()
            == QStringLiteral("ZELK Firmware Version 6.6, Hardware: 60, UUID: 00 1A 2B 3C 4D 5E 6F 70 81 92 A3 B4")) {
            found = true;
            QVERIFY(args.at(1).toBool());
        }
    }
    QVERIFY(found);
    // The firmware text puts version and hardware on the first line and the spaced UUID on the
    // second, while getConnectedUuid returns the same UUID without spaces.
    QCOMPARE(zelk->getFirmwareNow(), QStringLiteral("Fw: 6.6, Hw: 60\n00 1A 2B 3C 4D 5E 6F 70 81 92 A3 B4"));
    QCOMPARE(zelk->getConnectedUuid(), QStringLiteral("001A2B3C4D5E6F708192A3B4"));
    QCOMPARE(zelk->getConnectedPortName(), QStringLiteral("Connected (TCP) to 127.0.0.1:%1").arg(dev.tcpPort()));
    // A TCP connection is remembered in settings as type 3 together with its port.
    QCOMPARE(QSettings().value("connection_type").toInt(), 3);
    QCOMPARE(QSettings().value("tcp_port").toInt(), int(dev.tcpPort()));
    // The handshake asked for the version once only.
    QCOMPARE(dev.countRequests(COMM_FW_VERSION), 1);

    // Disconnecting emits fwRxChanged(false) and a second portConnectedChanged, taking both counts
    // to 2.
    zelk->disconnectPort();
    QTRY_VERIFY(!zelk->isPortConnected());
    QTRY_COMPARE(rx.size(), 2);
    QCOMPARE(rx.at(1).at(0).toBool(), false);
    QTRY_COMPARE(portChanged.size(), 2);
}

void TestSessionConnections::tcpConnectClearsHubLogin()
{
    Responder dev;
    QVERIFY(dev.listenTcp());
    auto zelk = makeSession();
    // Port 1 only gives the hub login something to target; the connectTcp on the next line
    // replaces it.
    zelk->connectTcpHub(QStringLiteral("127.0.0.1"), 1, QStringLiteral("id"), QStringLiteral("pw"));
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    // Checked straight after connectTcp returns, so the hub id and password are cleared within
    // that call, before any reply.
    QVERIFY(zelk->getLastTcpHubZelkID().isEmpty());
    QVERIFY(zelk->getLastTcpHubZelkPass().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    // The stored type is the TCP value 3, not the hub value 6 that hubConnection expects.
    QCOMPARE(QSettings().value("connection_type").toInt(), 3);
    // No login line reached the device: the first bytes were a frame.
    QCOMPARE(quint8(dev.log.first().at(0)), quint8(COMM_FW_VERSION));
}

void TestSessionConnections::udpConnection()
{
    Responder dev;
    QVERIFY(dev.bindUdp());
    auto zelk = makeSession();
    QSignalSpy rx(zelk.get(), &ZelkInterface::fwRxChanged);
    zelk->connectUdp(QStringLiteral("127.0.0.1"), dev.udpPort());
    // Unlike the TCP test, connected is checked as soon as connectUdp returns, before the device
    // has answered anything.
    QVERIFY(zelk->isPortConnected());
    QTRY_COMPARE_WITH_TIMEOUT(rx.size(), 1, kWaitMs);
    QVERIFY(zelk->fwRx());
    QCOMPARE(zelk->getConnectedPortName(), QStringLiteral("Connected (UDP) to 127.0.0.1:%1").arg(dev.udpPort()));
    // UDP is remembered as type 5 under its own port key.
    QCOMPARE(QSettings().value("connection_type").toInt(), 5);
    QCOMPARE(QSettings().value("udp_port").toInt(), int(dev.udpPort()));
    // Both checks run without waiting: the port flag and fwRx drop within the disconnect call.
    zelk->disconnectPort();
    QVERIFY(!zelk->isPortConnected());
    QVERIFY(!zelk->fwRx());
}

void TestSessionConnections::udpUnresolvableStaysIdle()
{
    auto zelk = makeSession();
    QSignalSpy status(zelk.get(), &ZelkInterface::statusMessage);
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    // An empty name fails like an unknown one without a lookup: tests send nothing beyond loopback.
    zelk->connectUdp(QString(), 65102);
    // The failed lookup leaves the session idle and reports nothing, neither status nor dialog.
    QVERIFY(!zelk->isPortConnected());
    QCOMPARE(status.size(), 0);
    QCOMPARE(dialogs.size(), 0);
}

void TestSessionConnections::hubConnection()
{
    TcpHub hub;
    // Port 0 lets the system pick a free loopback port; serverPort() hands it to both the device
    // and the client.
    QVERIFY(hub.start(0, QHostAddress::LocalHost));
    Responder dev;
    dev.registerWithHub(hub.serverPort(), QStringLiteral("dev1"), QStringLiteral("secret"));
    // The client logs in only after the hub has registered dev1.
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered(QStringLiteral("dev1")), kWaitMs);

    auto zelk = makeSession();
    zelk->connectTcpHub(QStringLiteral("127.0.0.1"), hub.serverPort(), QStringLiteral("dev1"),
                        QStringLiteral("secret"));
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    // Hub connections are remembered as type 6 along with the device id.
    QCOMPARE(QSettings().value("connection_type").toInt(), 6);
    QCOMPARE(QSettings().value("tcp_hub_zelk_id").toString(), QStringLiteral("dev1"));
    const QVariantList devs = zelk->getTcpHubDevs();
    QCOMPARE(devs.size(), 1);
    QCOMPARE(devs.first().value<TCP_HUB_DEVICE>().uuid(), QStringLiteral("127.0.0.1:%1:dev1").arg(hub.serverPort()));

    // A second connection updates the known device instead of adding one.
    zelk->disconnectPort();
    QTRY_VERIFY(!zelk->isPortConnected());
    // connectTcpHubUuid looks the key up among known devices and returns true when found; an
    // unknown key such as "nothing" returns false.
    QVERIFY(zelk->connectTcpHubUuid(QStringLiteral("127.0.0.1:%1:dev1").arg(hub.serverPort())));
    QTRY_VERIFY_WITH_TIMEOUT(zelk->isPortConnected(), kWaitMs);
    QCOMPARE(zelk->getTcpHubDevs().size(), 1);
    QVERIFY(!zelk->connectTcpHubUuid(QStringLiteral("nothing")));
}

void TestSessionConnections::garbageIsIgnored()
{
    Responder dev;
    // The responder sends bytes that are not frames ahead of each reply; the handshake must still
    // reach an accepted firmware.
    dev.garbageBeforeReplies = true;
    QVERIFY(dev.listenTcp());
    auto zelk = makeSession();
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
}

void TestSessionConnections::unansweredVersionRequestsDisconnect()
{
    Responder dev;
    // Key -1 in devs is the directly connected device; other keys are CAN ids, as the CAN tests
    // insert id 5.
    dev.devs[-1].answersFw = false;
    QVERIFY(dev.listenTcp());
    auto zelk = makeSession();
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    QSignalSpy status(zelk.get(), &ZelkInterface::statusMessage);
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    // The socket connects even though the device never answers the version request.
    QTRY_VERIFY_WITH_TIMEOUT(zelk->isPortConnected(), kWaitMs);
    // After repeated unanswered requests the session gives up with a "Read Firmware Version"
    // dialog and then disconnects.
    QTRY_VERIFY_WITH_TIMEOUT(hasDialog(dialogs, QStringLiteral("Read Firmware Version")), kWaitMs);
    QTRY_VERIFY(!zelk->isPortConnected());
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("No firmware read response"));
    // The command set keeps one request outstanding per second, so the device sees fewer than 25.
    QVERIFY(dev.countRequests(COMM_FW_VERSION) >= 2);
    QVERIFY(dev.countRequests(COMM_FW_VERSION) <= 25);
}

void TestSessionConnections::canTargetChangeRestartsHandshake_data()
{
    QTest::addColumn<bool>("ignore");
    QTest::newRow("handshake again") << false;
    QTest::newRow("ignored") << true;
}

void TestSessionConnections::canTargetChangeRestartsHandshake()
{
    QFETCH(bool, ignore);
    Responder dev;
    SimDev can;
    can.uuid = QByteArray::fromHex("aabbccddeeff001122334455");
    dev.devs.insert(5, can);
    QVERIFY(dev.listenTcp());
    auto zelk = makeSession();
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);

    // The spy is created after the first handshake, so it counts only the reaction to the target
    // change.
    QSignalSpy rx(zelk.get(), &ZelkInterface::fwRxChanged);
    zelk->ignoreCanChange(ignore);
    zelk->commands()->setSendCan(true, 5);
    if (ignore) {
        // The poll timer gets to run; with changes ignored nothing is emitted and the UUID stays
        // that of the direct device.
        QVERIFY(waitPollTicks(zelk.get()));
        QCOMPARE(rx.size(), 0);
        QCOMPARE(zelk->getConnectedUuid(), QStringLiteral("001A2B3C4D5E6F708192A3B4"));
        // Restores the default flag and target before the session is destroyed at the end of the
        // row.
        zelk->ignoreCanChange(false);
        zelk->commands()->setSendCan(false, -1);
    } else {
        // A restart shows as two emissions: false when the old acceptance is dropped, then true
        // for the device on id 5.
        QTRY_COMPARE_WITH_TIMEOUT(rx.size(), 2, kWaitMs);
        QCOMPARE(rx.at(0).at(0).toBool(), false);
        QCOMPARE(rx.at(1).at(0).toBool(), true);
        QCOMPARE(zelk->getConnectedUuid(), QStringLiteral("AABBCCDDEEFF001122334455"));
        // The last frame the direct device logged wraps the request for id 5 in COMM_FORWARD_CAN.
        QCOMPARE(quint8(dev.log.last().at(0)), quint8(COMM_FORWARD_CAN));
    }
}

void TestSessionConnections::scanCan()
{
    auto zelk = makeSession();
    // With no port connected the scan returns an empty list.
    QVERIFY(zelk->scanCan().isEmpty());

    Responder dev;
    // The responder reports both ids when pinged, but only id 5 has a device description in devs.
    dev.canIds = {5, 7};
    SimDev can;
    can.uuid = QByteArray::fromHex("aabbccddeeff001122334455");
    dev.devs.insert(5, can);
    QVERIFY(dev.listenTcp());
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    zelk->commands()->setSendCan(true, 5);
    // Waits until the session has switched to id 5, so the scan starts from a CAN target.
    QTRY_COMPARE_WITH_TIMEOUT(zelk->getConnectedUuid(), QStringLiteral("AABBCCDDEEFF001122334455"), kWaitMs);
    QSignalSpy rx(zelk.get(), &ZelkInterface::fwRxChanged);

    // The scan goes to the directly connected device and restores the target afterwards.
    const QVector<int> found = zelk->scanCan();
    QCOMPARE(found, QVector<int>({5, 7}));
    QCOMPARE(zelk->getCanDevsLast(), QVector<int>({5, 7}));
    // The last logged frame is COMM_PING_CAN itself rather than a forwarded frame, so the ping
    // went out unwrapped.
    QCOMPARE(quint8(dev.log.last().at(0)), quint8(COMM_PING_CAN));
    // The CAN target and the ignore flag are back to their values from before the scan.
    QVERIFY(zelk->commands()->getSendCan());
    QCOMPARE(zelk->commands()->getCanSendId(), 5);
    QVERIFY(!zelk->isIgnoringCanChanges());
    QVERIFY(waitPollTicks(zelk.get()));
    QCOMPARE(rx.size(), 0); // the temporary target did not restart the handshake
}

// Emitting mcConfigWriteSent directly drives the session's check after a configuration write, with
// no device involved.
void TestSessionConnections::configurationWriteCheck()
{
    auto zelk = makeSession();
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    ConfigParams *mc = zelk->mcConfig();
    // These values make the check report both current and limit findings; only the section titles
    // are asserted.
    mc->updateParamDouble(QStringLiteral("l_current_max"), 60.0);
    mc->updateParamDouble(QStringLiteral("l_current_min"), -10.0);
    mc->updateParamDouble(QStringLiteral("l_abs_current_max"), 70.0);
    mc->updateParamBool(QStringLiteral("l_slow_abs_current"), true);
    // The parameter may be absent; when present, 1.0 must produce no overmodulation finding.
    if (mc->hasParam(QStringLiteral("foc_overmod_factor")))
        mc->updateParamDouble(QStringLiteral("foc_overmod_factor"), 1.0);

    // A false argument shows no dialog; a true one shows exactly one that lists the findings.
    emit zelk->commands()->mcConfigWriteSent(false);
    QCOMPARE(dialogs.size(), 0);
    emit zelk->commands()->mcConfigWriteSent(true);
    QCOMPARE(dialogs.size(), 1);
    // Argument 1 is the HTML text, with bold section titles separated by <br><br>; argument 3 must
    // be true.
    const QString text = dialogs.at(0).at(1).toString();
    QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Potential Configuration Issues"));
    QVERIFY(text.startsWith(QStringLiteral("<b>Current Checks</b>")));
    QVERIFY(text.contains(QStringLiteral(".<br><br><b>Limit Checks</b>")));
    QVERIFY(!text.contains(QStringLiteral("Overmodulation")));
    QCOMPARE(dialogs.at(0).at(3).toBool(), true);
}

void TestSessionConnections::deserializeDialogOncePerConnection()
{
    Responder dev;
    QVERIFY(dev.listenTcp());
    auto zelk = makeSession();
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    // Two failures in one connection give one dialog, titled for the first call: (true, false)
    // yields the motor configuration title.
    emit zelk->commands()->deserializeConfigFailed(true, false);
    emit zelk->commands()->deserializeConfigFailed(false, true);
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Deserializing motor configuration failed"));
    QVERIFY(zelk->deserializeFailedSinceConnected());

    zelk->disconnectPort();
    // Disconnecting clears the flag, so the next failure, (false, true), gives a second dialog
    // titled for the app configuration.
    QTRY_VERIFY(!zelk->deserializeFailedSinceConnected());
    emit zelk->commands()->deserializeConfigFailed(false, true);
    QCOMPARE(dialogs.size(), 2);
    QCOMPARE(dialogs.at(1).at(0).toString(), QStringLiteral("Deserializing app configuration failed"));
}

void TestSessionConnections::reconnectWithoutType()
{
    auto zelk = makeSession();
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    // Settings were cleared in init, so no connection type is stored: reconnectLastPort returns
    // false and shows one dialog titled "Reconnect".
    QVERIFY(!zelk->reconnectLastPort());
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Reconnect"));
}

QTEST_MAIN(TestSessionConnections)
#include "tst_session_connections.moc"
