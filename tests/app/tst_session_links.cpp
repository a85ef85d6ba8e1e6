// The session holds one link: a new connection replaces the old one (whose device sees it close), an
// in-process link to the simulator is not remembered as the user's connection, disconnectPort also
// ends an attempt under way, and a link's failure reaches the user as the session's notice.

#include "sessionresponder.h"

#include "mobile/simulatorlink.h"
#include "protocol/commands.h"
#include "simulator/simbus.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "transport/tcplink.h"
#include "transport/udplink.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kWaitMs = 15000;

// The default scenario's bus on loopback TCP and UDP.
struct DefaultSimulator
{
    SimBus bus;
    SimServer server{&bus};

    DefaultSimulator()
    {
        QString error;
        if (!SimScenario::load(SimScenario::defaultScenarioJson(), &bus, &error))
            qFatal("scenario does not load: %s", qPrintable(error));
        if (!server.listenTcp(QHostAddress::LocalHost, 0) || !server.bindUdp(QHostAddress::LocalHost, 0))
            qFatal("simulator does not listen: %s", qPrintable(server.errorString()));
    }
};
} // namespace

class TestSessionLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void newConnectionReplacesTheLink();
    void inProcessLinkIsNotRemembered();
    void linkGivenOnTheCommandLineIsNotRemembered_data();
    void linkGivenOnTheCommandLineIsNotRemembered();
    void disconnectEndsAnAttempt();
    void refusedConnectionIsReported();

private:
    QTemporaryDir m_settingsDir;
};

void TestSessionLinks::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool links test"));
}

void TestSessionLinks::newConnectionReplacesTheLink()
{
    DefaultSimulator sim;
    auto zelk = makeSession();
    zelk->connectTcp(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    QCOMPARE(sim.server.tcpClientCount(), 1);

    QSignalSpy rx(zelk.get(), &ZelkInterface::fwRxChanged);
    zelk->connectUdp(QStringLiteral("127.0.0.1"), sim.server.udpPort());
    // The TCP connection is gone: its device sees it close, and the handshake runs again over UDP.
    QTRY_COMPARE_WITH_TIMEOUT(sim.server.tcpClientCount(), 0, kWaitMs);
    QCOMPARE(rx.first().at(0).toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    QCOMPARE(zelk->getConnectedPortName(), QStringLiteral("Connected (UDP) to 127.0.0.1:%1").arg(sim.server.udpPort()));
    QCOMPARE(QSettings().value("connection_type").toInt(), int(ZelkInterface::ConnUdp));

    zelk->disconnectPort();
    QVERIFY(!zelk->isPortConnected());
    QCOMPARE(zelk->getConnectedPortName(), QStringLiteral("Not connected"));
}

void TestSessionLinks::inProcessLinkIsNotRemembered()
{
    {
        QSettings settings;
        settings.setValue("connection_type", int(ZelkInterface::ConnTcp));
        settings.setValue("tcp_server", "192.0.2.7");
        settings.setValue("tcp_port", 4242);
    }
    DefaultSimulator sim;
    auto zelk = makeSession();
    QSignalSpy portChanged(zelk.get(), &ZelkInterface::portConnectedChanged);
    zelk->connectLink(new SimulatorLink(&sim.server));
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    QCOMPARE(zelk->getConnectedUuid(), QStringLiteral("3A0F5C1D2E4B6A7980C1D2E3"));
    QCOMPARE(zelk->getConnectedPortName(), QStringLiteral("Connected (demo) to the built-in simulator"));

    // Configurations travel as over a socket.
    QSignalSpy mc(zelk->mcConfig(), &ConfigParams::updated);
    zelk->commands()->getMcconf();
    QTRY_COMPARE_WITH_TIMEOUT(mc.size(), 1, kWaitMs);

    QSettings settings;
    QCOMPARE(settings.value("connection_type").toInt(), int(ZelkInterface::ConnTcp));
    QCOMPARE(settings.value("tcp_server").toString(), QStringLiteral("192.0.2.7"));
    QCOMPARE(settings.value("tcp_port").toInt(), 4242);

    // The poll timer notices the change of state on its next tick.
    QTRY_COMPARE_WITH_TIMEOUT(portChanged.size(), 1, kWaitMs);
    zelk->disconnectPort();
    QVERIFY(!zelk->isPortConnected());
    QVERIFY(!zelk->fwRx());
    QTRY_COMPARE_WITH_TIMEOUT(portChanged.size(), 2, kWaitMs);
}

// A TCP or UDP connection made with connectLink(link, false) (zelk-tool --connect) works like one the
// user picked, but leaves the stored last connection as it was; one picked on the connection screen
// replaces it.
void TestSessionLinks::linkGivenOnTheCommandLineIsNotRemembered_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<bool>("remember");
    QTest::newRow("tcp, not remembered") << false << false;
    QTest::newRow("udp, not remembered") << true << false;
    QTest::newRow("tcp, remembered") << false << true;
}

void TestSessionLinks::linkGivenOnTheCommandLineIsNotRemembered()
{
    QFETCH(bool, udp);
    QFETCH(bool, remember);
    {
        QSettings settings;
        settings.setValue("connection_type", int(ZelkInterface::ConnBle));
        settings.setValue("tcp_server", "192.0.2.7");
        settings.setValue("udp_server", "192.0.2.8");
    }
    DefaultSimulator sim;
    auto zelk = makeSession();
    if (remember) {
        // As the connection screen connects.
        zelk->connectTcp(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
    } else {
        Link *link = udp ? static_cast<Link *>(new UdpLink(QHostAddress::LocalHost, sim.server.udpPort()))
                         : new TcpLink(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
        zelk->connectLink(link, false);
    }
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    zelk->storeSettings();
    QSettings settings;
    if (remember) {
        QCOMPARE(settings.value("connection_type").toInt(), int(ZelkInterface::ConnTcp));
        QCOMPARE(settings.value("tcp_server").toString(), QStringLiteral("127.0.0.1"));
    } else {
        QCOMPARE(settings.value("connection_type").toInt(), int(ZelkInterface::ConnBle));
        QCOMPARE(settings.value("tcp_server").toString(), QStringLiteral("192.0.2.7"));
        QCOMPARE(settings.value("udp_server").toString(), QStringLiteral("192.0.2.8"));
    }
    zelk->disconnectPort();
}

void TestSessionLinks::disconnectEndsAnAttempt()
{
    QTcpServer device;
    QVERIFY(device.listen(QHostAddress::LocalHost, 0));
    auto zelk = makeSession();
    QSignalSpy portChanged(zelk.get(), &ZelkInterface::portConnectedChanged);
    zelk->connectTcp(QStringLiteral("127.0.0.1"), device.serverPort());
    zelk->disconnectPort();
    // Nothing to wait for but time: the abandoned attempt must not come up later.
    QTest::qWait(300);
    QVERIFY(!zelk->isPortConnected());
    QCOMPARE(portChanged.size(), 0);
    QVERIFY(!QSettings().contains("connection_type"));
}

void TestSessionLinks::refusedConnectionIsReported()
{
    quint16 port = 0;
    {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost, 0));
        port = s.serverPort();
    }
    auto zelk = makeSession();
    QSignalSpy status(zelk.get(), &ZelkInterface::statusMessage);
    zelk->connectTcp(QStringLiteral("127.0.0.1"), port);
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, kWaitMs);
    QVERIFY(status.at(0).at(0).toString().startsWith(QStringLiteral("TCP Error")));
    QVERIFY(status.at(0).at(0).toString().size() > QStringLiteral("TCP Error").size());
    QCOMPARE(status.at(0).at(1).toBool(), false);
    QVERIFY(!zelk->isPortConnected());
}

QTEST_MAIN(TestSessionLinks)
#include "tst_session_links.moc"
