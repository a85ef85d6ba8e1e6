#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <vector>

#include "logcapture.h"
#include "transport/hubpinger.h"
#include "transport/tcphub.h"
#include "transport/tcphubdevice.h"

namespace {
constexpr int kWaitMs = 5000;
// Longer than the hub's wait for a connect line, with room for a loaded machine.
constexpr int kTimeoutWaitMs = TcpHub::kConnectLineTimeoutMs + 4000;
// A tool that closes looks like one that only stopped sending until the device was silent this long.
constexpr int kToolGoneWaitMs = HubRelay::kHalfClosedIdleMs + kWaitMs;

// One peer of the hub that keeps everything it receives and notices when the hub closes it.
class Peer : public QObject
{
public:
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;

    // `from`: the loopback address to connect from (the whole of 127/8 is this machine).
    explicit Peer(quint16 port, const QByteArray &firstBytes = QByteArray(), const QString &from = QString())
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this]() { received += socket.readAll(); });
        connect(&socket, &QTcpSocket::disconnected, this, [this]() { closed = true; });
        if (!from.isEmpty()) {
            socket.bind(QHostAddress(from));
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!firstBytes.isEmpty()) {
            socket.write(firstBytes);
        }
    }
    bool isOpen() const { return !closed && socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &data) { socket.write(data); }
};

QByteArray line(const QString &text) { return (text + "\n").toUtf8(); }
}

class TestTcpHub : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    void cleanupTestCase() { LogCapture::uninstall(); }
    void init();
    void cleanup();

    void registrationNormalisesTypeAndId();
    void relaysBothWays();
    void deviceReplacement();
    void registrationUnderUsedIdRefused();
    void connectionsUseKeepAlive();
    void connectionsOverLimitClosedAtOnce_data();
    void connectionsOverLimitClosedAtOnce();
    void toolReplacement();
    void wrongPasswordRefused();
    void unknownDeviceRefused();
    void badConnectLine_data();
    void badConnectLine();
    void pingAnswers();
    void pingOfUnreachableHub();
    void backgroundPingAnswersPerDevice();
    void deviceBytesBufferedUntilToolAttaches();
    void bytesBehindToolLineAreRelayed();
    void deviceLeavingDropsEntryAndTool();
    void silentAndSlowConnectionsTimeOutAlone();
    void passwordComparison_data();
    void passwordComparison();
    void hubDeviceRecord();
    void parkedDeviceThatHangsUpIsReleased_data();
    void parkedDeviceThatHangsUpIsReleased();
    void wrongPasswordsMakeAddressAndIdWait();
    void connectLineComparedAsSent();
    void halfClosedToolGetsTheAnswer();

private:
    TcpHub *m_hub = nullptr;
    quint16 m_port = 0;
};

void TestTcpHub::init()
{
    LogCapture::clear();
    m_hub = new TcpHub;
    QVERIFY(m_hub->start(0, QHostAddress::LocalHost));
    m_port = m_hub->serverPort();
}

void TestTcpHub::cleanup()
{
    delete m_hub;
    m_hub = nullptr;
    // Passwords never reach the log.
    for (const QString &l : LogCapture::lines()) {
        QVERIFY2(!l.contains("secret", Qt::CaseInsensitive), qPrintable(l));
    }
}

void TestTcpHub::registrationNormalisesTypeAndId()
{
    Peer device(m_port, line("zelk:my dev 1:Secret Pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("MYDEV1"), kWaitMs);
    QCOMPARE(m_hub->deviceCount(), 1);
    QVERIFY(LogCapture::contains("ZELK with UUID MYDEV1 connected"));

    // The password keeps its case and its spaces.
    Peer wrongCase(m_port, line("ZELKTOOL:MYDEV1:secret pw"));
    QTRY_VERIFY_WITH_TIMEOUT(wrongCase.closed, kWaitMs);
    Peer noSpace(m_port, line("ZELKTOOL:MYDEV1:SecretPw"));
    QTRY_VERIFY_WITH_TIMEOUT(noSpace.closed, kWaitMs);

    Peer tool(m_port, line("zelk tool: mydev1 :Secret Pw"));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("ZELK Tool connected to MYDEV1"), kWaitMs);
    QVERIFY(tool.isOpen());
}

void TestTcpHub::relaysBothWays()
{
    Peer device(m_port, line("ZELK:ABC:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("ABC"), kWaitMs);
    Peer tool(m_port, line("ZELKTOOL:ABC:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("ZELK Tool connected to ABC"), kWaitMs);

    // Every byte value passes untouched, including the ones that look like lines and separators.
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(char(i));
    }
    const QByteArray big = all.repeated(4096); // 1 MiB, more than the hub holds at once
    tool.send(big);
    device.send(all);
    QTRY_COMPARE_WITH_TIMEOUT(device.received.size(), big.size(), kWaitMs);
    QVERIFY(device.received == big);
    QTRY_COMPARE_WITH_TIMEOUT(tool.received, all, kWaitMs);

    tool.socket.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("ZELK Tool disconnected from ABC"), kToolGoneWaitMs);
    // The device stays registered for the next tool.
    QVERIFY(m_hub->isDeviceRegistered("ABC"));
    QVERIFY(device.isOpen());
}

void TestTcpHub::deviceReplacement()
{
    // The same device coming back (same ID and password, say from another network) replaces its
    // old connection, which may not have noticed yet that it is dead.
    Peer first(m_port, line("ZELK:DEV:one"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV"), kWaitMs);
    Peer tool(m_port, line("ZELKTOOL:DEV:one"));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("ZELK Tool connected to DEV"), kWaitMs);

    Peer second(m_port, line("ZELK:dev:one"));
    QTRY_VERIFY_WITH_TIMEOUT(first.closed, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(tool.closed, kWaitMs);
    QVERIFY(second.isOpen());
    QVERIFY(m_hub->isDeviceRegistered("DEV"));
    QCOMPARE(m_hub->deviceCount(), 1);
    QVERIFY(LogCapture::contains("ZELK with UUID DEV disconnected"));

    // The new registration holds and relays.
    Peer newTool(m_port, line("ZELKTOOL:DEV:one"));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count("ZELK Tool connected to DEV") == 2, kWaitMs);
    newTool.send("ping");
    QTRY_COMPARE_WITH_TIMEOUT(second.received, QByteArray("ping"), kWaitMs);
}

void TestTcpHub::registrationUnderUsedIdRefused()
{
    Peer victim(m_port, line("ZELK:VICTIM1:right-pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("VICTIM1"), kWaitMs);
    Peer tool(m_port, line("ZELKTOOL:VICTIM1:right-pw"));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("ZELK Tool connected to VICTIM1"), kWaitMs);

    // Someone who knows the ID, with another password, once and then in a flood (with the ID
    // written differently, which names the same entry).
    Peer intruder(m_port, line("ZELK:VICTIM1:evil"));
    QTRY_VERIFY_WITH_TIMEOUT(intruder.closed, kWaitMs);
    QVERIFY(LogCapture::contains(
        "Registration refused: ID VICTIM1 is registered with another password; the registered device stays"));
    std::vector<std::unique_ptr<Peer>> flood;
    for (int i = 0; i < 30; ++i) {
        flood.push_back(std::make_unique<Peer>(m_port, line(QStringLiteral("zelk:victim 1:evil%1").arg(i))));
    }
    // The hub keeps serving others meanwhile.
    Peer other(m_port, line("ZELK:OTHER:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(flood.begin(), flood.end(), [](const std::unique_ptr<Peer> &p) { return p->closed; }), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("OTHER"), kWaitMs);
    // Past a few wrong passwords the address has to wait, and its attempts are refused unread.
    QCOMPARE(m_hub->refusedRegistrations(), qint64(HubLoginGuard::kFreeFailuresPerPeer + 1));
    QCOMPARE(m_hub->refusedRegistrations() + m_hub->loginsMadeToWait(), qint64(31));

    // The registered device and its tool are untouched and still relay both ways.
    QVERIFY(victim.isOpen());
    QVERIFY(tool.isOpen());
    QCOMPARE(LogCapture::count("ZELK with UUID VICTIM1 disconnected"), 0);
    tool.send("to the device");
    victim.send("to the tool");
    QTRY_COMPARE_WITH_TIMEOUT(victim.received, QByteArray("to the device"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(tool.received, QByteArray("to the tool"), kWaitMs);
    // The intruder's password did not replace the stored one.
    Peer intruderTool(m_port, line("ZELKTOOL:VICTIM1:evil"));
    QTRY_VERIFY_WITH_TIMEOUT(intruderTool.closed, kWaitMs);
    QVERIFY(tool.isOpen());
    for (const QString &l : LogCapture::lines()) {
        QVERIFY2(!l.contains("evil") && !l.contains("right-pw"), qPrintable(l));
    }
}

void TestTcpHub::connectionsUseKeepAlive()
{
    Peer device(m_port, line("ZELK:KEEP:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("KEEP"), kWaitMs);
    const auto sockets = m_hub->findChildren<QTcpSocket *>();
    int checked = 0;
    for (const QTcpSocket *socket : sockets) {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            continue;
        }
        const int fd = int(socket->socketDescriptor());
        int on = 0, idle = 0, interval = 0, probes = 0;
        socklen_t len = sizeof(int);
        QCOMPARE(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
        QCOMPARE(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len), 0);
        QCOMPARE(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &len), 0);
        QCOMPARE(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, &len), 0);
        QVERIFY(on != 0);
        // A dead peer is noticed within about a minute, not the system's default two hours.
        QVERIFY2(idle + interval * probes <= 90, qPrintable(QStringLiteral("%1 s").arg(idle + interval * probes)));
        ++checked;
    }
    QCOMPARE(checked, 1);
}

void TestTcpHub::connectionsOverLimitClosedAtOnce_data()
{
    QTest::addColumn<int>("maxConnections");
    QTest::addColumn<int>("descriptors");
    QTest::addColumn<QString>("reason");
    QTest::newRow("connections") << 3 << 0 << "limit of 3 open connections reached";
    // The hub in the app keeps the default connection limit and lives by the process's open files:
    // with a device, its tool and one waiting connection there is no room left for another
    // connection that could become a tool with a relay.
    constexpr int kDescriptors = 2 * (1 + TcpHub::kDescriptorsPerTool);
    QTest::newRow("descriptors") << TcpHub::kDefaultMaxConnections << kDescriptors
                                 << QStringLiteral("limit of %1 open files reached").arg(kDescriptors);
}

void TestTcpHub::connectionsOverLimitClosedAtOnce()
{
    QFETCH(int, maxConnections);
    QFETCH(int, descriptors);
    QFETCH(QString, reason);
    m_hub->setMaxConnections(maxConnections);
    if (descriptors > 0) {
        m_hub->setDescriptorBudget(descriptors);
    }
    // A device, its tool and one connection still waiting for its line make three.
    Peer device(m_port, line("ZELK:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV"), kWaitMs);
    Peer tool(m_port, line("ZELKTOOL:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("ZELK Tool connected to DEV"), kWaitMs);
    auto *waiting = new Peer(m_port);
    QTRY_COMPARE_WITH_TIMEOUT(m_hub->connectionCount(), 3, kWaitMs);

    // Closed long before the wait for a connect line would have ended, and counted in the log.
    QElapsedTimer since;
    since.start();
    Peer over(m_port, line("ZELK:OVER:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(over.closed, kWaitMs);
    QVERIFY(since.elapsed() < TcpHub::kConnectLineTimeoutMs);
    QVERIFY(!m_hub->isDeviceRegistered("OVER"));
    QCOMPARE(m_hub->refusedConnections(), qint64(1));
    QVERIFY2(LogCapture::contains("Connection refused: " + reason + " (1 so far)"),
             qPrintable(LogCapture::lines().join(" | ")));
    QVERIFY(device.isOpen() && tool.isOpen() && waiting->isOpen());

    // A slot that frees is taken again.
    delete waiting;
    QTRY_COMPARE_WITH_TIMEOUT(m_hub->connectionCount(), 2, kWaitMs);
    Peer later(m_port, line("ZELK:LATER:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("LATER"), kWaitMs);
    tool.socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(m_hub->connectionCount(), 2, kToolGoneWaitMs);
}

void TestTcpHub::toolReplacement()
{
    Peer device(m_port, line("ZELK:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV"), kWaitMs);
    Peer first(m_port, line("ZELKTOOL:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count("ZELK Tool connected to DEV") == 1, kWaitMs);
    Peer second(m_port, line("ZELKTOOL:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(first.closed, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count("ZELK Tool connected to DEV") == 2, kWaitMs);

    device.send("to the new tool");
    QTRY_COMPARE_WITH_TIMEOUT(second.received, QByteArray("to the new tool"), kWaitMs);
    QVERIFY(first.received.isEmpty());
    QVERIFY(device.isOpen());
}

void TestTcpHub::wrongPasswordRefused()
{
    Peer device(m_port, line("ZELK:DEV:right secret"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV"), kWaitMs);
    Peer tool(m_port, line("ZELKTOOL:DEV:wrong secret"));
    QTRY_VERIFY_WITH_TIMEOUT(tool.closed, kWaitMs);
    QVERIFY(LogCapture::contains("Invalid password"));
    QVERIFY(device.isOpen());
    QVERIFY(m_hub->isDeviceRegistered("DEV"));
}

void TestTcpHub::unknownDeviceRefused()
{
    Peer tool(m_port, line("ZELKTOOL:NOBODY:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(tool.closed, kWaitMs);
    QVERIFY(LogCapture::contains("No ZELK with UUID NOBODY found"));
}

void TestTcpHub::badConnectLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("log");
    QTest::newRow("empty line") << QByteArray("\n") << "Invalid connect string";
    QTest::newRow("one field") << QByteArray("ZELK\n") << "Invalid connect string";
    QTest::newRow("two fields") << QByteArray("ZELK:ABC\n") << "Invalid connect string";
    QTest::newRow("four fields") << QByteArray("ZELK:ABC:pw:x\n") << "Invalid connect string";
    QTest::newRow("empty type") << QByteArray(":ABC:pw\n") << "Invalid connect string";
    QTest::newRow("unknown type") << QByteArray("HELLO:ABC:pw\n") << "Invalid connect string";
    QTest::newRow("two-character id") << QByteArray("ZELK:AB:pw\n") << "Too short UUID";
    QTest::newRow("id short without spaces") << QByteArray("ZELK: a b :pw\n") << "Too short UUID";
    QTest::newRow("empty id") << QByteArray("PING::0\n") << "Too short UUID";
    QTest::newRow("binary garbage") << QByteArray::fromHex("00ff3a8081fe3a0d0a") << "Invalid connect string";
    QTest::newRow("too long without newline")
        << QByteArray(TcpHub::kMaxConnectLineLen + 1, 'A') << "Connect string too long";
    QTest::newRow("too long before newline")
        << QByteArray("ZELK:ABC:" + QByteArray(400, 'p') + "\n") << "Connect string too long";
}

void TestTcpHub::badConnectLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, log);
    Peer device(m_port, line("ZELK:GOOD:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("GOOD"), kWaitMs);

    Peer bad(m_port, bytes);
    QTRY_VERIFY_WITH_TIMEOUT(bad.closed, kWaitMs);
    QVERIFY2(LogCapture::contains(log), qPrintable(LogCapture::lines().join(" | ")));
    QVERIFY(bad.received.isEmpty());
    QCOMPARE(m_hub->deviceCount(), 1);
    QVERIFY(device.isOpen());
}

void TestTcpHub::pingAnswers()
{
    Peer nullPing(m_port, line("PING:DEV:0"));
    QTRY_VERIFY_WITH_TIMEOUT(nullPing.closed, kWaitMs);
    QCOMPARE(nullPing.received, QByteArray("NULL\n"));
    QVERIFY(!TcpHub::ping("127.0.0.1", m_port, "DEV"));

    {
        Peer device(m_port, line("ZELK:DEV:pw"));
        QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV"), kWaitMs);
        Peer pongPing(m_port, line("ping: dev :0"));
        QTRY_VERIFY_WITH_TIMEOUT(pongPing.closed, kWaitMs);
        QCOMPARE(pongPing.received, QByteArray("PONG\n"));
        QVERIFY(TcpHub::ping("127.0.0.1", m_port, "DEV"));
        QVERIFY(TcpHub::ping("localhost", m_port, "dev"));
        device.socket.disconnectFromHost();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_hub->isDeviceRegistered("DEV"), kWaitMs);
    QVERIFY(!TcpHub::ping("127.0.0.1", m_port, "DEV"));
}

void TestTcpHub::pingOfUnreachableHub()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    QVERIFY(!TcpHub::ping("127.0.0.1", closedPort, "DEV"));
    // An empty name never reaches a resolver: tests send nothing beyond the loopback interface.
    QVERIFY(!TcpHub::ping("", m_port, "DEV"));

    // A listener that never answers: the reply wait ends after its time-out.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    QElapsedTimer t;
    t.start();
    QVERIFY(!TcpHub::ping("127.0.0.1", probe.serverPort(), "DEV"));
    QVERIFY(t.elapsed() >= TcpHub::kPingReplyTimeoutMs - 100);
}

void TestTcpHub::backgroundPingAnswersPerDevice()
{
    Peer device(m_port, line("ZELK:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV"), kWaitMs);
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    // Accepts and never answers, as a hub that hangs.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));

    HubPinger pinger;
    QSignalSpy finished(&pinger, &HubPinger::finished);
    pinger.ping("online", "127.0.0.1", m_port, "DEV");
    pinger.ping("unknown", "localhost", m_port, "OTHER");
    pinger.ping("closed", "127.0.0.1", closedPort, "DEV");
    pinger.ping("silent", "127.0.0.1", silent.serverPort(), "DEV");
    pinger.ping("noname", "", m_port, "DEV");
    // Nothing was waited for: the answers come on the event loop, one per request.
    QCOMPARE(pinger.results().value("online").toInt(), int(HubPinger::Pending));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 5, HubPinger::kPingTimeoutMs + kWaitMs);
    const QVariantMap r = pinger.results();
    QCOMPARE(r.value("online").toInt(), int(HubPinger::Online));
    QCOMPARE(r.value("unknown").toInt(), int(HubPinger::NotRegistered));
    QCOMPARE(r.value("closed").toInt(), int(HubPinger::Unreachable));
    QCOMPARE(r.value("silent").toInt(), int(HubPinger::Unreachable));
    QCOMPARE(r.value("noname").toInt(), int(HubPinger::Unreachable));
    QCOMPARE(pinger.pending(), 0);
}

void TestTcpHub::deviceBytesBufferedUntilToolAttaches()
{
    Peer device(m_port, line("ZELK:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV"), kWaitMs);
    device.send("abc");
    device.socket.flush();
    // Bytes sent right behind the registration line, in the same write, also wait.
    Peer device2(m_port, line("ZELK:DEV2:pw") + "xyz");
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV2"), kWaitMs);

    Peer tool(m_port, line("ZELKTOOL:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("ZELK Tool connected to DEV"), kWaitMs);
    device.send("def");
    QTRY_COMPARE_WITH_TIMEOUT(tool.received, QByteArray("abcdef"), kWaitMs);

    Peer tool2(m_port, line("ZELKTOOL:DEV2:pw"));
    QTRY_COMPARE_WITH_TIMEOUT(tool2.received, QByteArray("xyz"), kWaitMs);
}

void TestTcpHub::bytesBehindToolLineAreRelayed()
{
    Peer device(m_port, line("ZELK:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV"), kWaitMs);
    const QByteArray payload = QByteArray(3000, 'q');
    Peer tool(m_port, line("ZELKTOOL:DEV:pw") + payload);
    QTRY_COMPARE_WITH_TIMEOUT(device.received, payload, kWaitMs);
}

void TestTcpHub::deviceLeavingDropsEntryAndTool()
{
    auto *device = new Peer(m_port, line("ZELK:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV"), kWaitMs);
    Peer tool(m_port, line("ZELKTOOL:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("ZELK Tool connected to DEV"), kWaitMs);
    delete device;
    QTRY_VERIFY_WITH_TIMEOUT(tool.closed, kWaitMs);
    QVERIFY(!m_hub->isDeviceRegistered("DEV"));
    QVERIFY(LogCapture::contains("ZELK with UUID DEV disconnected"));
}

void TestTcpHub::silentAndSlowConnectionsTimeOutAlone()
{
    // A silent connection and one that trickles a valid line one byte per second both occupy a
    // slot; neither may hold up a connection that arrives later and sends its line at once.
    Peer silent(m_port);
    Peer slow(m_port);
    QVERIFY(silent.socket.waitForConnected(kWaitMs));
    QVERIFY(slow.socket.waitForConnected(kWaitMs));
    const QByteArray slowLine = line("ZELK:SLOW:pw");
    int sent = 0;
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, this, [&]() {
        if (sent < slowLine.size() && slow.isOpen()) {
            slow.send(slowLine.mid(sent++, 1));
        }
    });
    trickle.start(1000);
    QElapsedTimer since;
    since.start();

    Peer device(m_port, line("ZELK:LATER:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("LATER"), 2000);
    QVERIFY(TcpHub::ping("127.0.0.1", m_port, "LATER"));
    QVERIFY(silent.isOpen());
    QVERIFY(slow.isOpen());

    QTRY_VERIFY_WITH_TIMEOUT(silent.closed && slow.closed, kTimeoutWaitMs);
    QVERIFY(since.elapsed() >= TcpHub::kConnectLineTimeoutMs - 500);
    QCOMPARE(LogCapture::count("Waiting for connect string timed out"), 2);
    QVERIFY(!m_hub->isDeviceRegistered("SLOW"));
    QVERIFY(device.isOpen());
}

void TestTcpHub::passwordComparison_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << QByteArray("pw") << QByteArray("pw") << true;
    QTest::newRow("both empty") << QByteArray() << QByteArray("") << true;
    QTest::newRow("case") << QByteArray("pw") << QByteArray("PW") << false;
    QTest::newRow("prefix") << QByteArray("pw") << QByteArray("pw1") << false;
    QTest::newRow("empty vs some") << QByteArray() << QByteArray("x") << false;
    QTest::newRow("non-ascii") << QByteArray("p\xc3\xa4ss") << QByteArray("p\xc3\xa4ss") << true;
    QTest::newRow("trailing zero byte") << QByteArray("pw") << QByteArray("pw\0", 3) << false;
    // Not UTF-8: a decoding would turn both into the same replacement characters.
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe") << QByteArray("\xfd\xfc") << false;
}

void TestTcpHub::passwordComparison()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    QCOMPARE(TcpHub::passwordsEqual(a, b), equal);
    QCOMPARE(TcpHub::passwordsEqual(b, a), equal);
}

void TestTcpHub::hubDeviceRecord()
{
    TCP_HUB_DEVICE dev;
    QCOMPARE(dev.port, 65101);
    dev.server = "127.0.0.1";
    dev.port = m_port;
    dev.id = "DEV";
    dev.password = "pw";
    QCOMPARE(dev.uuid(), QString("127.0.0.1:%1:DEV").arg(m_port));
    QVERIFY(!dev.ping());

    Peer device(m_port, line("ZELK:DEV:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("DEV"), kWaitMs);
    QVERIFY(dev.ping());

    // The record travels through QVariant and exposes its fields by name.
    const QVariant v = QVariant::fromValue(dev);
    QCOMPARE(v.value<TCP_HUB_DEVICE>(), dev);
    const QMetaObject &mo = TCP_HUB_DEVICE::staticMetaObject;
    QCOMPARE(mo.property(mo.indexOfProperty("id")).readOnGadget(&dev).toString(), QString("DEV"));
    QVERIFY(mo.indexOfMethod("uuid()") >= 0);
    QVERIFY(mo.indexOfMethod("ping()") >= 0);
}

void TestTcpHub::parkedDeviceThatHangsUpIsReleased_data()
{
    QTest::addColumn<bool>("toolFirst");
    QTest::newRow("no tool ever attached") << false;
    QTest::newRow("after its tool left") << true;
}

void TestTcpHub::parkedDeviceThatHangsUpIsReleased()
{
    QFETCH(bool, toolFirst);
    // Devices that send more than the hub keeps for them while no tool is attached, and hang up: the
    // hub has stopped reading them, and must still notice.
    constexpr int kDevices = 20;
    const QByteArray flood(HubRelay::kBufferSize + 64 * 1024, 'f');
    std::vector<std::unique_ptr<Peer>> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(std::make_unique<Peer>(m_port, line(QStringLiteral("ZELK:HANG%1:pw").arg(i))));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_hub->deviceCount(), kDevices, kWaitMs);
    if (toolFirst) {
        for (int i = 0; i < kDevices; ++i) {
            Peer tool(m_port, line(QStringLiteral("ZELKTOOL:HANG%1:pw").arg(i)));
            QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains(QStringLiteral("ZELK Tool connected to HANG%1").arg(i)),
                                     kWaitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_hub->connectionCount(), kDevices, kToolGoneWaitMs);
    }
    for (auto &d : devices) {
        d->send(flood);
    }
    for (auto &d : devices) {
        QTRY_COMPARE_WITH_TIMEOUT(d->socket.bytesToWrite(), qint64(0), kWaitMs);
        d->socket.disconnectFromHost();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_hub->deviceCount(), 0, kWaitMs);
    QCOMPARE(m_hub->connectionCount(), 0);
    QVERIFY(!TcpHub::ping("127.0.0.1", m_port, "HANG0"));
    const QStringList lines = LogCapture::lines();
    QCOMPARE(
        std::count_if(lines.begin(), lines.end(),
                      [](const QString &l) { return l.contains(QRegularExpression("UUID HANG\\d+ disconnected")); }),
        kDevices);
}

void TestTcpHub::wrongPasswordsMakeAddressAndIdWait()
{
    Peer device(m_port, line("ZELK:GUARDED:right-secret"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("GUARDED"), kWaitMs);
    auto attaches = [this](const QString &from, const QString &password) {
        Peer tool(m_port, line("ZELKTOOL:GUARDED:" + password), from);
        const int before = LogCapture::count("ZELK Tool connected to GUARDED");
        (void)QTest::qWaitFor(
            [&]() { return tool.closed || LogCapture::count("ZELK Tool connected to GUARDED") > before; }, kWaitMs);
        return !tool.closed && LogCapture::count("ZELK Tool connected to GUARDED") > before;
    };

    // One address guessing: past its free guesses even the right password from there is not looked
    // at for a while, while another address still gets in.
    for (int i = 0; i <= HubLoginGuard::kFreeFailuresPerPeer; ++i) {
        QVERIFY(!attaches("127.0.0.2", QStringLiteral("guess%1").arg(i)));
    }
    QVERIFY(!attaches("127.0.0.2", "right-secret"));
    QVERIFY(m_hub->loginsMadeToWait() >= 1);
    QVERIFY(attaches("127.0.0.3", "right-secret"));
    // The wait ends.
    QTRY_VERIFY_WITH_TIMEOUT(attaches("127.0.0.2", "right-secret"), kWaitMs);

    // Many addresses guessing at one ID, none past its own free guesses: the ID waits.
    int failures = HubLoginGuard::kFreeFailuresPerPeer + 1;
    for (int a = 10; failures <= HubLoginGuard::kFreeFailuresPerId; ++a) {
        for (int i = 0; i < HubLoginGuard::kFreeFailuresPerPeer; ++i, ++failures) {
            QVERIFY(!attaches(QStringLiteral("127.0.0.%1").arg(a), QStringLiteral("guess%1").arg(failures)));
        }
    }
    QVERIFY(!attaches("127.0.0.99", "right-secret"));
    QTRY_VERIFY_WITH_TIMEOUT(attaches("127.0.0.99", "right-secret"), kWaitMs);

    // Every wrong password was counted, but the log got a line for the first only (the rest are
    // summed up later).
    QCOMPARE(m_hub->wrongPasswords(), qint64(failures));
    QCOMPARE(LogCapture::count("Invalid password"), 1);
    QVERIFY(device.isOpen());
}

void TestTcpHub::connectLineComparedAsSent()
{
    // Bytes that are not UTF-8 are compared as they are: a decoding would make them equal.
    Peer device(m_port, QByteArray("ZELK:BYTES:\xff\xfe\n"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("BYTES"), kWaitMs);
    Peer lookalike(m_port, QByteArray("ZELKTOOL:BYTES:\xfd\xfc\n"));
    QTRY_VERIFY_WITH_TIMEOUT(lookalike.closed, kWaitMs);
    Peer tool(m_port, QByteArray("ZELKTOOL:bytes:\xff\xfe\n"));
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::contains("ZELK Tool connected to BYTES"), kWaitMs);
    QVERIFY(tool.isOpen());

    // A space inside a character does not keep it from being text: normalising twice changes nothing.
    QCOMPARE(TcpHub::normaliseField("\xc9 \xa0id"), QString::fromUtf8("\xc9\xa0ID").toUpper().toUtf8());
    QCOMPARE(TcpHub::normaliseField(TcpHub::normaliseField("\xc9 \xa0id")), TcpHub::normaliseField("\xc9 \xa0id"));

    // Two IDs that differ only in such bytes are two devices, not one taking over the other.
    Peer first(m_port, QByteArray("ZELK:\xff\xfeID:one\n"));
    Peer second(m_port, QByteArray("ZELK:\xfd\xfcid:two\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_hub->deviceCount(), 3, kWaitMs);
    QVERIFY(first.isOpen() && second.isOpen());
    QCOMPARE(m_hub->refusedRegistrations(), qint64(0));

    // An ID full of terminal controls and a line break reaches the log as one line of plain text.
    Peer evil(m_port, QByteArray("ZELK:EVIL\x1b]0;title\x07\x1b[2J\rX\x9b:pw\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_hub->deviceCount(), 4, kWaitMs);
    QVERIFY2(LogCapture::contains("ZELK with UUID EVIL\\x1b]0;TITLE\\x07\\x1b[2J\\x0dX\\x9b connected"),
             qPrintable(LogCapture::lines().join(" | ")));
    QVERIFY(LogCapture::contains("ZELK with UUID \\xff\\xfeID connected"));
    for (const QString &l : LogCapture::lines()) {
        for (const QChar c : l) {
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(l));
        }
    }
}

void TestTcpHub::halfClosedToolGetsTheAnswer()
{
#ifndef Q_OS_LINUX
    QSKIP("Only the Linux relay keeps a half-closed tool");
#endif
    Peer device(m_port, line("ZELK:HALF:pw"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hub->isDeviceRegistered("HALF"), kWaitMs);
    // A script's way: the request, then the end of what it sends, then it reads the answer.
    Peer tool(m_port, line("ZELKTOOL:HALF:pw") + "request");
    QVERIFY(tool.socket.waitForConnected(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(tool.socket.bytesToWrite(), qint64(0), kWaitMs);
    QCOMPARE(::shutdown(int(tool.socket.socketDescriptor()), SHUT_WR), 0);
    QTRY_COMPARE_WITH_TIMEOUT(device.received, QByteArray("request"), kWaitMs);
    device.send("answer");
    QTRY_COMPARE_WITH_TIMEOUT(tool.received, QByteArray("answer"), kWaitMs);
    device.send(" and more");
    QTRY_COMPARE_WITH_TIMEOUT(tool.received, QByteArray("answer and more"), kWaitMs);

    // The device stays for the next tool; once it has been silent a while the old tool is let go.
    QVERIFY(device.isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(tool.closed, kToolGoneWaitMs);
    QVERIFY(m_hub->isDeviceRegistered("HALF"));
    Peer next(m_port, line("ZELKTOOL:HALF:pw") + "again");
    QTRY_COMPARE_WITH_TIMEOUT(device.received, QByteArray("requestagain"), kWaitMs);
}

QTEST_GUILESS_MAIN(TestTcpHub)
#include "tst_tcphub.moc"
