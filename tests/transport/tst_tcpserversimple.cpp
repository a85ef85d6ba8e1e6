/*
 * Exercises TcpServerSimple against real loopback sockets: it serves one TCP client at a time,
 * reports each arrival and loss through connectionChanged(connected, address), passes received
 * bytes out through dataRx and, in packet mode, into the framer returned by packet(). Each test
 * builds its own object on port 0 so the system picks a free port, then drives it with QTcpSocket
 * clients and waits on signals with QSignalSpy and the QTRY macros. The hub tests switch the same
 * object from serving to an outbound link into a TcpHub, where a tool attached at the hub reaches
 * the framer. LogCapture stays installed for the whole case so the timeout test can read the
 * logged text.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include "logcapture.h"
#include "testframes.h"
#include "transport/tcphub.h"
#include "transport/tcpserversimple.h"
#include "wire/packet.h"

namespace {
// Ceiling for every wait in these tests; a passing check returns as soon as its condition holds,
// so this only adds time when something fails.
constexpr int kWaitMs = 5000;

// Blocks up to kWaitMs and is true once the socket is connected; the server object may not have
// handled the new client yet, so callers still wait on connectionChanged or isClientConnected.
bool connectClient(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(kWaitMs);
}
}

class TestTcpServerSimple : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    void cleanupTestCase() { LogCapture::uninstall(); }
    void initialState();
    void acceptsOneClientAtATime();
    void clientLeaving();
    void receivesAndSends();
    void packetModeFeedsFramerTheSameBlocks();
    void framerOutputGoesToClient();
    void stopServerEndsClient();
    void failedListenReportsError();
    void connectToHubRegisters();
    void connectToHubEndsClientFirst();
    void connectToHubTimesOut_data();
    void connectToHubTimesOut();
};

// A fresh object reports nothing running, uses -1 for a port that was never requested, refuses to
// send without a peer, and already owns a framer before any start.
void TestTcpServerSimple::initialState()
{
    TcpServerSimple s;
    QVERIFY(!s.isServerRunning());
    QVERIFY(!s.isClientConnected());
    QCOMPARE(s.getConnectedClientIp(), QString());
    QCOMPARE(s.lastPort(), -1);
    QVERIFY(!s.sendData("x"));
    QVERIFY(s.packet());
}

void TestTcpServerSimple::acceptsOneClientAtATime()
{
    TcpServerSimple s;
    QSignalSpy changed(&s, &TcpServerSimple::connectionChanged);
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    // lastPort keeps the requested 0, while serverPort gives the port actually chosen, which is
    // what the clients connect to.
    QCOMPARE(s.lastPort(), 0);
    QVERIFY(s.isServerRunning());

    QTcpSocket first;
    QVERIFY(connectClient(first, s.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, kWaitMs);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(changed.at(0).at(1).toString(), QString("127.0.0.1"));
    QCOMPARE(s.getConnectedClientIp(), QString("127.0.0.1"));

    QTcpSocket second;
    QSignalSpy secondGone(&second, &QTcpSocket::disconnected);
    // The system completes the second connection, but the server then drops it: its disconnected
    // fires while connectionChanged stays at one, so the refusal is never announced.
    QVERIFY(connectClient(second, s.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(secondGone.count(), 1, kWaitMs);
    QCOMPARE(changed.count(), 1);

    // The first client keeps working.
    QSignalSpy rx(&s, &TcpServerSimple::dataRx);
    first.write("still here");
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, kWaitMs);
    QCOMPARE(rx.at(0).at(0).toByteArray(), QByteArray("still here"));
    QCOMPARE(first.state(), QAbstractSocket::ConnectedState);
}

void TestTcpServerSimple::clientLeaving()
{
    TcpServerSimple s;
    QSignalSpy changed(&s, &TcpServerSimple::connectionChanged);
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    {
        QTcpSocket c;
        QVERIFY(connectClient(c, s.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(s.isClientConnected(), kWaitMs);
        // The socket is destroyed when this scope ends, so the server must notice the close on its
        // own.
        c.disconnectFromHost();
    }
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, kWaitMs);
    // The loss announcement still carries the departed client's address, even though
    // getConnectedClientIp is already empty.
    QCOMPARE(changed.at(1).at(0).toBool(), false);
    QCOMPARE(changed.at(1).at(1).toString(), QString("127.0.0.1"));
    QVERIFY(!s.isClientConnected());
    QCOMPARE(s.getConnectedClientIp(), QString());

    // The slot is free again for the next client.
    QTcpSocket again;
    QVERIFY(connectClient(again, s.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, kWaitMs);
    QVERIFY(s.isClientConnected());
}

void TestTcpServerSimple::receivesAndSends()
{
    TcpServerSimple s;
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    QTcpSocket c;
    QVERIFY(connectClient(c, s.serverPort()));
    QTRY_VERIFY_WITH_TIMEOUT(s.isClientConnected(), kWaitMs);

    // The bytes 0x00 and 0xff check that binary data passes through unchanged.
    QVERIFY(s.sendData(QByteArray::fromHex("00ff0102")));
    QTRY_COMPARE_WITH_TIMEOUT(c.bytesAvailable(), qint64(4), kWaitMs);
    QCOMPARE(c.readAll(), QByteArray::fromHex("00ff0102"));

    // Without packet mode nothing reaches the framer.
    int packets = 0;
    connect(s.packet(), &Packet::packetReceived, this, [&](QByteArray &) { ++packets; });
    QSignalSpy rx(&s, &TcpServerSimple::dataRx);
    c.write(frameOf("abc"));
    QTRY_VERIFY_WITH_TIMEOUT(!rx.isEmpty(), kWaitMs);
    // One pass over what is queued, not a wait: a packet would be queued behind the raw bytes, and
    // waiting for something that must not come would only add time.
    QCoreApplication::processEvents();
    QCOMPARE(packets, 0);
}

void TestTcpServerSimple::packetModeFeedsFramerTheSameBlocks()
{
    TcpServerSimple s;
    // Packet mode is chosen before startServer, so it already applies to the first bytes received.
    s.setUsePacket(true);
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    QTcpSocket c;
    QVERIFY(connectClient(c, s.serverPort()));
    QTRY_VERIFY_WITH_TIMEOUT(s.isClientConnected(), kWaitMs);

    // Record what the framer sees by observing the same emission order: every dataRx block is
    // followed by the framer's processing of it, so packets appear right after their last block.
    QList<QByteArray> blocks;
    QList<QByteArray> payloads;
    QList<int> blocksBeforePayload;
    connect(&s, &TcpServerSimple::dataRx, this, [&](const QByteArray &d) { blocks.append(d); });
    connect(s.packet(), &Packet::packetReceived, this, [&](QByteArray &p) {
        payloads.append(p);
        blocksBeforePayload.append(blocks.size());
    });

    // f1 is complete in the first write and ten bytes of the 300-byte frame ride along with it, so
    // the first payload arrives while the second frame is still partial.
    const QByteArray f1 = frameOf("first");
    const QByteArray f2 = frameOf(QByteArray(300, 'x'));
    const QByteArray all = f1 + f2;
    // Split the second frame across writes so it completes only with the last block.
    c.write(all.left(f1.size() + 10));
    // Waiting for the first payload before writing the rest keeps the two writes from reaching the
    // server as one read.
    c.flush();
    QTRY_COMPARE_WITH_TIMEOUT(payloads.size(), 1, kWaitMs);
    c.write(all.mid(f1.size() + 10));
    QTRY_COMPARE_WITH_TIMEOUT(payloads.size(), 2, kWaitMs);

    QCOMPARE(payloads.at(0), QByteArray("first"));
    QCOMPARE(payloads.at(1), QByteArray(300, 'x'));
    // The joined blocks equal the sent stream, so dataRx neither drops nor repeats bytes however
    // TCP split them.
    QCOMPARE(blocks.join(), all);
    // The second payload was counted after every block had arrived, so the frame completed only
    // with the final block.
    QCOMPARE(blocksBeforePayload.last(), blocks.size());
}

void TestTcpServerSimple::framerOutputGoesToClient()
{
    TcpServerSimple s;
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    // No client: the framer's output is dropped.
    s.packet()->sendPacket("lost");

    QTcpSocket c;
    QVERIFY(connectClient(c, s.serverPort()));
    QTRY_VERIFY_WITH_TIMEOUT(s.isClientConnected(), kWaitMs);
    s.packet()->sendPacket("reply");
    const QByteArray expected = frameOf("reply");
    // Waiting for exactly one frame's length and then comparing the bytes shows that the earlier
    // "lost" packet was not kept for a later client.
    QTRY_COMPARE_WITH_TIMEOUT(c.bytesAvailable(), qint64(expected.size()), kWaitMs);
    QCOMPARE(c.readAll(), expected);
}

void TestTcpServerSimple::stopServerEndsClient()
{
    TcpServerSimple s;
    QSignalSpy changed(&s, &TcpServerSimple::connectionChanged);
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    QTcpSocket c;
    QSignalSpy gone(&c, &QTcpSocket::disconnected);
    QVERIFY(connectClient(c, s.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, kWaitMs);

    s.stopServer();
    // The loss is announced inside stopServer itself, since the count is checked without any wait.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
    QCOMPARE(changed.at(1).at(1).toString(), QString("127.0.0.1"));
    QVERIFY(!s.isServerRunning());
    QVERIFY(!s.isClientConnected());
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, kWaitMs);
    // One pass over what is queued, not a wait: a second announcement of the loss would be queued by now.
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 2);

    // Idle stop is harmless.
    s.stopServer();
    QCOMPARE(changed.count(), 2);
}

void TestTcpServerSimple::failedListenReportsError()
{
    QTcpServer occupier;
    QVERIFY(occupier.listen(QHostAddress::LocalHost, 0));
    TcpServerSimple s;
    QVERIFY(!s.startServer(occupier.serverPort(), QHostAddress::LocalHost));
    // The requested port is recorded even when listening fails.
    QCOMPARE(s.lastPort(), int(occupier.serverPort()));
    QVERIFY(!s.errorString().isEmpty());
    QVERIFY(!s.isServerRunning());
}

void TestTcpServerSimple::connectToHubRegisters()
{
    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress::LocalHost));
    TcpServerSimple s;
    s.setUsePacket(true);
    QSignalSpy changed(&s, &TcpServerSimple::connectionChanged);
    // connectToHub blocks until the link is up and has already emitted connectionChanged(true)
    // when it returns; the object then acts as a client, so no server is running.
    QVERIFY(s.connectToHub("127.0.0.1", hub.serverPort(), "phone one", "secret"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QVERIFY(s.isClientConnected());
    QVERIFY(!s.isServerRunning());
    // The hub lists the name "phone one" as "PHONEONE", the form the tool must use below.
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered("PHONEONE"), kWaitMs);

    // A tool attached at the hub reaches this object's framer, and its replies go back.
    QTcpSocket tool;
    QVERIFY(connectClient(tool, hub.serverPort()));
    // The tool's first line names the device and the password given to connectToHub, and the
    // framed request follows on the same connection.
    tool.write("ZELKTOOL:PHONEONE:secret\n" + frameOf("req"));
    QList<QByteArray> packets;
    connect(s.packet(), &Packet::packetReceived, this, [&](QByteArray &p) { packets.append(p); });
    QTRY_COMPARE_WITH_TIMEOUT(packets.size(), 1, kWaitMs);
    QCOMPARE(packets.at(0), QByteArray("req"));
    s.packet()->sendPacket("resp");
    QTRY_COMPARE_WITH_TIMEOUT(tool.bytesAvailable(), qint64(frameOf("resp").size()), kWaitMs);
    QCOMPARE(tool.readAll(), frameOf("resp"));

    // stopServer also ends the hub link, which the hub notices by dropping the registration.
    s.stopServer();
    QTRY_VERIFY_WITH_TIMEOUT(!hub.isDeviceRegistered("PHONEONE"), kWaitMs);
}

void TestTcpServerSimple::connectToHubEndsClientFirst()
{
    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress::LocalHost));
    TcpServerSimple s;
    QSignalSpy changed(&s, &TcpServerSimple::connectionChanged);
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    QTcpSocket c;
    QSignalSpy gone(&c, &QTcpSocket::disconnected);
    QVERIFY(connectClient(c, s.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, kWaitMs);

    QVERIFY(s.connectToHub("127.0.0.1", hub.serverPort(), "abc", "pw"));
    // All three events come before connectToHub returns: the served client's loss first, then the
    // hub link.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
    QCOMPARE(changed.at(2).at(0).toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered("ABC"), kWaitMs);
}

void TestTcpServerSimple::connectToHubTimesOut_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("closedPort");
    QTest::newRow("refused port") << "127.0.0.1" << true;
    // An empty name never reaches a resolver: tests send nothing beyond the loopback interface.
    QTest::newRow("unresolvable name") << "" << false;
}

void TestTcpServerSimple::connectToHubTimesOut()
{
    QFETCH(QString, server);
    QFETCH(bool, closedPort);
    // With closedPort false the port stays 1, and the empty host name alone makes that row fail.
    quint16 port = 1;
    // A bound socket that never listens keeps its port reserved, so connections to it are refused
    // for the whole test; a closed server's port could be taken by another test meanwhile.
    QTcpSocket reserved;
    if (closedPort) {
        QVERIFY(reserved.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
        port = reserved.localPort();
    }
    TcpServerSimple s;
    QSignalSpy changed(&s, &TcpServerSimple::connectionChanged);
    LogCapture::clear();
    QElapsedTimer t;
    t.start();
    QVERIFY(!s.connectToHub(server, port, "abc", "pw"));
    // A coarse timer may fire up to 5 % early.
    QVERIFY(t.elapsed() >= TcpServerSimple::kHubConnectTimeoutMs * 95 / 100 - 50);
    // Both rows expect this text, whether the attempt was refused or the name could not be used.
    QVERIFY(LogCapture::contains("Connection timed out"));
    QVERIFY(!s.isClientConnected());
    // Any announcement made during the failed attempt must be a loss, never a connection.
    for (const auto &args : changed) {
        QCOMPARE(args.at(0).toBool(), false);
    }
}

QTEST_GUILESS_MAIN(TestTcpServerSimple)
#include "tst_tcpserversimple.moc"
