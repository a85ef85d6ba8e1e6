/*
 * Runs each test once per relay engine, with the splice engine only on Linux, over real loopback
 * TCP connections made through a local server the test owns. For each pair, the accepted socket is
 * the hub's end and goes to the relay. The connecting socket is wrapped in a Peer that accumulates
 * everything it reads and notes when it closes. The tests cover data already buffered when the
 * relay starts, swapping the tool side while the device stays, and either side leaving. init()
 * must run before connectPair(), which needs the listening server.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include "transport/hubrelay.h"
#include "transport/hubrelayqt.h"
#include "transport/hubrelaysplice.h"

// Both relay engines on real loopback connections: the hub's side of each connection is handed
// to the relay, the far side is a peer that records what it gets.
namespace {
// Upper bound for every wait; the QTRY macros return as soon as their condition holds.
constexpr int kWaitMs = 10000;

// Far-end recorder. It does not own its socket, which lives in m_farSockets until cleanup().
class Peer : public QObject
{
public:
    QTcpSocket *socket;
    QByteArray received;
    bool closed = false;

    explicit Peer(QTcpSocket *s) : socket(s)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this]() { received += socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this]() { closed = true; });
    }
};

// Returns all 256 byte values in ascending order, repeated; allByteValues(4 * 4096) gives 256 *
// 16384 = 4194304 bytes.
QByteArray allByteValues(int repeat)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(char(i));
    }
    return all.repeated(repeat);
}
}

class TestHubRelay : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void relaysBufferedBytesFirstThenBothWays_data() { engines(); }
    void relaysBufferedBytesFirstThenBothWays();
    void newToolGetsUndeliveredDeviceBytes_data() { engines(); }
    void newToolGetsUndeliveredDeviceBytes();
    void deviceLeavingIsReported_data() { engines(); }
    void deviceLeavingIsReported();
    void toolVanishingMidStream_data() { engines(); }
    void toolVanishingMidStream();

private:
    void engines();
    // A connected pair: the hub's end (for the relay) and the far end (a peer).
    bool connectPair(QTcpSocket **hubEnd, std::unique_ptr<Peer> *farEnd);
    HubRelay *makeRelay(QTcpSocket *device, QTcpSocket *tool);

    std::unique_ptr<QTcpServer> m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_farSockets;
};

void TestHubRelay::init()
{
    m_server = std::make_unique<QTcpServer>();
    // Port 0 lets the system pick a free port, which is read back later through serverPort().
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

void TestHubRelay::cleanup()
{
    // Far sockets are cleared first. The accepted hub ends are children of the server and are
    // deleted along with it.
    m_farSockets.clear();
    m_server.reset();
}

// Shared data function: every test gets an engine column, which is what lets makeRelay() fetch it.
void TestHubRelay::engines()
{
    QTest::addColumn<QString>("engine");
#ifdef Q_OS_LINUX
    QTest::newRow("splice") << "splice";
#endif
    QTest::newRow("qt") << "qt";
}

bool TestHubRelay::connectPair(QTcpSocket **hubEnd, std::unique_ptr<Peer> *farEnd)
{
    m_farSockets.push_back(std::make_unique<QTcpSocket>());
    QTcpSocket *far = m_farSockets.back().get();
    // Both waits must succeed before nextPendingConnection() can return the accepted end.
    far->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
    if (!far->waitForConnected(kWaitMs) || !m_server->waitForNewConnection(kWaitMs)) {
        return false;
    }
    *hubEnd = m_server->nextPendingConnection();
    *farEnd = std::make_unique<Peer>(far);
    // Fails if the server had no pending connection to hand out.
    return *hubEnd != nullptr;
}

HubRelay *TestHubRelay::makeRelay(QTcpSocket *device, QTcpSocket *tool)
{
    // QFETCH works only inside a data-driven test, so this can be called only from tests whose
    // data function is engines().
    QFETCH(QString, engine);
#ifdef Q_OS_LINUX
    if (engine == "splice") {
        // Callers check the result with QVERIFY(relay) before using it.
        return SpliceHubRelay::create(device, tool, QByteArray(), this);
    }
#endif
    return new QtHubRelay(device, tool, QByteArray(), this);
}

void TestHubRelay::relaysBufferedBytesFirstThenBothWays()
{
    QTcpSocket *deviceEnd = nullptr;
    QTcpSocket *toolEnd = nullptr;
    std::unique_ptr<Peer> device;
    std::unique_ptr<Peer> tool;
    QVERIFY(connectPair(&deviceEnd, &device));
    QVERIFY(connectPair(&toolEnd, &tool));

    // Bytes already in Qt's buffers when the relay starts go first, in order.
    device->socket->write("early ");
    tool->socket->write("first ");
    // Waits until both six-byte writes sit unread at the hub ends, so they are already buffered
    // when the relay takes over.
    QTRY_VERIFY_WITH_TIMEOUT(deviceEnd->bytesAvailable() == 6 && toolEnd->bytesAvailable() == 6, kWaitMs);

    std::unique_ptr<HubRelay> relay(makeRelay(deviceEnd, toolEnd));
    QVERIFY(relay);
    // Every byte value, and more than the relay holds at once in either direction.
    const QByteArray big = allByteValues(4 * 4096);
    const QByteArray small = allByteValues(1);
    tool->socket->write(big);
    device->socket->write(small);
    // Waits on the size first and then checks the content once. The pre-buffered "first " must
    // come ahead of the stream.
    QTRY_COMPARE_WITH_TIMEOUT(device->received.size(), 6 + big.size(), kWaitMs);
    QVERIFY(device->received == "first " + big);
    QTRY_COMPARE_WITH_TIMEOUT(tool->received, "early " + small, kWaitMs);
}

void TestHubRelay::newToolGetsUndeliveredDeviceBytes()
{
    QTcpSocket *deviceEnd = nullptr;
    QTcpSocket *toolEnd = nullptr;
    QTcpSocket *nextToolEnd = nullptr;
    std::unique_ptr<Peer> device;
    std::unique_ptr<Peer> tool;
    std::unique_ptr<Peer> nextTool;
    QVERIFY(connectPair(&deviceEnd, &device));
    QVERIFY(connectPair(&toolEnd, &tool));
    std::unique_ptr<HubRelay> relay(makeRelay(deviceEnd, toolEnd));
    QVERIFY(relay);
    QSignalSpy toolGone(relay.get(), &HubRelay::toolDisconnected);

    device->socket->write("one");
    QTRY_COMPARE_WITH_TIMEOUT(tool->received, QByteArray("one"), kWaitMs);
    tool->socket->disconnectFromHost();
    // The relay must report the tool leaving while it keeps the device.
    QTRY_COMPARE_WITH_TIMEOUT(toolGone.count(), 1, kWaitMs);

    // Sent while no tool is attached: waits for the next one.
    device->socket->write("two");
    // flush() pushes the bytes out now, so they reach the hub end before any tool is attached.
    device->socket->flush();
    QVERIFY(connectPair(&nextToolEnd, &nextTool));
    nextTool->socket->write("back");
    // The new tool's own bytes are buffered at its hub end before replaceTool(), so they too must
    // be forwarded once the swap happens.
    QTRY_COMPARE_WITH_TIMEOUT(nextToolEnd->bytesAvailable(), qint64(4), kWaitMs);
    QVERIFY(relay->replaceTool(nextToolEnd));
    QTRY_COMPARE_WITH_TIMEOUT(nextTool->received, QByteArray("two"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(device->received, QByteArray("back"), kWaitMs);

    // A further tool replaces this one, which is closed.
    QTcpSocket *thirdEnd = nullptr;
    std::unique_ptr<Peer> third;
    QVERIFY(connectPair(&thirdEnd, &third));
    QVERIFY(relay->replaceTool(thirdEnd));
    // The displaced tool is closed. It must not receive any later bytes, and the device stays
    // connected.
    QTRY_VERIFY_WITH_TIMEOUT(nextTool->closed, kWaitMs);
    device->socket->write("three");
    QTRY_COMPARE_WITH_TIMEOUT(third->received, QByteArray("three"), kWaitMs);
    QCOMPARE(nextTool->received, QByteArray("two"));
    QVERIFY(!device->closed);
}

void TestHubRelay::deviceLeavingIsReported()
{
    QTcpSocket *deviceEnd = nullptr;
    QTcpSocket *toolEnd = nullptr;
    std::unique_ptr<Peer> device;
    std::unique_ptr<Peer> tool;
    QVERIFY(connectPair(&deviceEnd, &device));
    QVERIFY(connectPair(&toolEnd, &tool));
    std::unique_ptr<HubRelay> relay(makeRelay(deviceEnd, toolEnd));
    QVERIFY(relay);
    QSignalSpy deviceGone(relay.get(), &HubRelay::deviceDisconnected);

    device->socket->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(deviceGone.count(), 1, kWaitMs);
    // The tool stays open after the device leaves and is closed only once the relay itself is
    // deleted.
    QVERIFY(!tool->closed);
    // Deleting the relay closes what it holds.
    relay.reset();
    QTRY_VERIFY_WITH_TIMEOUT(tool->closed, kWaitMs);
}

void TestHubRelay::toolVanishingMidStream()
{
    QTcpSocket *deviceEnd = nullptr;
    QTcpSocket *toolEnd = nullptr;
    std::unique_ptr<Peer> device;
    std::unique_ptr<Peer> tool;
    QVERIFY(connectPair(&deviceEnd, &device));
    QVERIFY(connectPair(&toolEnd, &tool));
    std::unique_ptr<HubRelay> relay(makeRelay(deviceEnd, toolEnd));
    QVERIFY(relay);
    QSignalSpy toolGone(relay.get(), &HubRelay::toolDisconnected);
    QSignalSpy deviceGone(relay.get(), &HubRelay::deviceDisconnected);

    // The tool resets its connection while the device keeps sending: writing into the dead
    // connection must neither stop this process nor take the device with it.
    const QByteArray block(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) {
        device->socket->write(block);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!tool->received.isEmpty(), kWaitMs);
    // abort() closes at once and drops anything not yet written.
    tool->socket->abort();
    QTRY_COMPARE_WITH_TIMEOUT(toolGone.count(), 1, kWaitMs);
    // The tool's loss must not be reported as the device leaving.
    QCOMPARE(deviceGone.count(), 0);
    QVERIFY(!device->closed);
}

QTEST_GUILESS_MAIN(TestHubRelay)
#include "tst_hubrelay.moc"
