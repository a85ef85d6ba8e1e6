/*
 * Tests UdpServerSimple, which has no connection of its own: the sender of the latest datagram
 * becomes its client, shown as "ip:port", and sendData and the framer's output go to that sender.
 * Each Peer is a separate bound loopback socket, so several remote senders can be told apart by
 * port. The cases cover sending before any sender is known, switching to the newest sender,
 * forgetting it on stop but keeping it across a rebind, frames split over datagrams in packet
 * mode, two broadcast binds sharing a port, and a failed bind.
 */
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include "testframes.h"
#include "transport/udpserversimple.h"
#include "wire/packet.h"

namespace {
// Ceiling for every wait; passing checks return as soon as their condition holds.
constexpr int kWaitMs = 5000;

// A remote peer with its own bound port on the loopback address.
struct Peer
{
    QUdpSocket socket;
    // Port 0 gives each peer its own free port; the bind result is not checked.
    Peer() { socket.bind(QHostAddress(QHostAddress::LocalHost), 0); }
    void send(const QByteArray &data, quint16 port) { socket.writeDatagram(data, QHostAddress::LocalHost, port); }
    QByteArray receive()
    {
        // Pending data is checked first so a datagram already queued is read at once instead of
        // waiting for another; on timeout the empty result makes the caller's comparison fail.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(kWaitMs)) {
            return QByteArray();
        }
        return socket.receiveDatagram().data();
    }
};
}

class TestUdpServerSimple : public QObject
{
    Q_OBJECT

private slots:
    void sendWithoutSenderFails();
    void repliesGoToLastSender();
    void stopForgetsSender();
    void rebindKeepsSender();
    void packetModeBridgesFrames();
    void broadcastBindSharesPort();
    void failedBindReportsError();
};

void TestUdpServerSimple::sendWithoutSenderFails()
{
    UdpServerSimple s;
    QVERIFY(!s.isServerRunning());
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    QVERIFY(s.isServerRunning());
    QVERIFY(!s.isClientConnected());
    QCOMPARE(s.getConnectedClientIp(), QString());
    QVERIFY(!s.sendData("nobody"));
    // Framer output with no known sender is simply dropped; the test only needs the call to
    // return.
    s.packet()->sendPacket("dropped");
}

void TestUdpServerSimple::repliesGoToLastSender()
{
    UdpServerSimple s;
    QSignalSpy rx(&s, &UdpServerSimple::dataRx);
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    Peer a;
    Peer b;

    a.send("from a", s.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, kWaitMs);
    QCOMPARE(rx.at(0).at(0).toByteArray(), QByteArray("from a"));
    // The port is part of the client address because every peer here shares 127.0.0.1.
    QCOMPARE(s.getConnectedClientIp(), QString("127.0.0.1:%1").arg(a.socket.localPort()));

    b.send("from b", s.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 2, kWaitMs);
    QCOMPARE(s.getConnectedClientIp(), QString("127.0.0.1:%1").arg(b.socket.localPort()));
    QVERIFY(s.isClientConnected());

    QVERIFY(s.sendData("reply"));
    QCOMPARE(b.receive(), QByteArray("reply"));
    // Only the latest sender gets the reply, so a's queue stays empty.
    QVERIFY(!a.socket.hasPendingDatagrams());
}

void TestUdpServerSimple::stopForgetsSender()
{
    UdpServerSimple s;
    QSignalSpy changed(&s, &UdpServerSimple::connectionChanged);
    QSignalSpy rx(&s, &UdpServerSimple::dataRx);
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    Peer a;
    a.send("x", s.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, kWaitMs);

    s.stopServer();
    // Stopping emits one loss with an empty address.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), false);
    QCOMPARE(changed.at(0).at(1).toString(), QString());
    QVERIFY(!s.isClientConnected());
    QVERIFY(!s.isServerRunning());
    QVERIFY(!s.sendData("x"));
}

void TestUdpServerSimple::rebindKeepsSender()
{
    UdpServerSimple s;
    QSignalSpy rx(&s, &UdpServerSimple::dataRx);
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    const quint16 port = s.serverPort();
    Peer a;
    a.send("x", port);
    QTRY_COMPARE_WITH_TIMEOUT(rx.count(), 1, kWaitMs);

    // Starting again on the same port while running keeps the remembered sender, so the reply
    // still reaches a.
    QVERIFY(s.startServer(port, QHostAddress::LocalHost));
    QVERIFY(s.isClientConnected());
    QVERIFY(s.sendData("still you"));
    QCOMPARE(a.receive(), QByteArray("still you"));
}

void TestUdpServerSimple::packetModeBridgesFrames()
{
    UdpServerSimple s;
    s.setUsePacket(true);
    QVERIFY(s.startServer(0, QHostAddress::LocalHost));
    QList<QByteArray> payloads;
    QList<QByteArray> blocks;
    connect(&s, &UdpServerSimple::dataRx, this, [&](const QByteArray &d) { blocks.append(d); });
    connect(s.packet(), &Packet::packetReceived, this, [&](QByteArray &p) { payloads.append(p); });

    // One frame split over two datagrams: the framer reassembles exactly what dataRx reported.
    Peer tool;
    const QByteArray frame = frameOf("hello device");
    // One frame sent as two datagrams: dataRx reports each as its own block, and the framer emits
    // one payload only after both have arrived.
    tool.send(frame.left(5), s.serverPort());
    tool.send(frame.mid(5), s.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(payloads.size(), 1, kWaitMs);
    QCOMPARE(payloads.at(0), QByteArray("hello device"));
    QCOMPARE(blocks, (QList<QByteArray>{frame.left(5), frame.mid(5)}));

    s.packet()->sendPacket("hello tool");
    QCOMPARE(tool.receive(), frameOf("hello tool"));
}

void TestUdpServerSimple::broadcastBindSharesPort()
{
    UdpServerSimple first;
    QVERIFY(first.startServerBroadcast(0));
    UdpServerSimple second;
    // The second broadcast bind on the first one's port must succeed, so broadcast binding lets
    // the two share that port.
    QVERIFY(second.startServerBroadcast(first.serverPort()));
    QVERIFY(first.isServerRunning());
    QVERIFY(second.isServerRunning());
}

void TestUdpServerSimple::failedBindReportsError()
{
    QUdpSocket occupier;
    QVERIFY(occupier.bind(QHostAddress(QHostAddress::LocalHost), 0));
    UdpServerSimple s;
    // The occupier was bound without sharing, so binding its port fails and leaves an error text.
    QVERIFY(!s.startServer(occupier.localPort(), QHostAddress::LocalHost));
    QVERIFY(!s.isServerRunning());
    QVERIFY(!s.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(TestUdpServerSimple)
#include "tst_udpserversimple.moc"
