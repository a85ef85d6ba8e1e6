/*
 * Round trips through the TCP, UDP and hub bridges over real localhost sockets. A Tool frames
 * requests with its own Packet, and the bridge's Packet decodes them. Session::wire passes each
 * payload to the session framer, whose output the controller Packet decodes and answers with "re:"
 * plus the payload. The reply then goes back through the framer and the bridge to the Tool, and
 * checkExchange requires every request in order with its matching reply.
 */
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include "transport/tcphub.h"
#include "transport/tcpserversimple.h"
#include "transport/udpserversimple.h"
#include "wire/packet.h"

// The bridges as the session wires them: a remote tool's frames reach the session framer (and so the
// controller) and the controller's replies go back to the tool, over TCP, UDP and a hub.
namespace {
constexpr int kWaitMs = 5000;

// The session side: its framer plus a stand-in controller that answers every request.
class Session : public QObject
{
public:
    Packet framer;
    Packet controller; // decodes what the session sends to the controller
    QList<QByteArray> requests;

    Session()
    {
        // Bytes the session framer sends are fed straight into the controller decoder, with no
        // socket in between.
        connect(&framer, &Packet::dataToSend, this, [this](QByteArray &bytes) { controller.processData(bytes); });
        connect(&controller, &Packet::packetReceived, this, [this](QByteArray &payload) {
            requests.append(payload);
            // The controller's reply comes back as raw bytes into the session framer.
            QByteArray reply;
            // A throwaway encoder frames the reply. reply is captured by reference, so dataToSend
            // must be emitted inside sendPacket before processData uses it.
            Packet enc;
            connect(&enc, &Packet::dataToSend, [&](QByteArray &f) { reply = f; });
            enc.sendPacket("re:" + payload);
            framer.processData(reply);
        });
    }

    void wire(Packet *bridge)
    {
        // Both directions: payloads the bridge decodes are sent on through the session framer, and
        // payloads the framer decodes, the controller's replies, are framed again by the bridge.
        connect(bridge, &Packet::packetReceived, this, [this](QByteArray &p) { framer.sendPacket(p); });
        connect(&framer, &Packet::packetReceived, bridge, [bridge](QByteArray &p) { bridge->sendPacket(p); });
    }
};

// The remote tool: frames its requests and decodes the replies.
class Tool : public QObject
{
public:
    Packet framer;
    QList<QByteArray> replies;
    QByteArray outgoing;

    Tool()
    {
        connect(&framer, &Packet::dataToSend, this, [this](QByteArray &f) { outgoing += f; });
        connect(&framer, &Packet::packetReceived, this, [this](QByteArray &p) { replies.append(p); });
    }
    // Returns the framed bytes of all payloads joined together after clearing earlier output; this
    // relies on dataToSend being emitted inside sendPacket.
    QByteArray frames(const QList<QByteArray> &payloads)
    {
        outgoing.clear();
        for (const QByteArray &p : payloads) {
            framer.sendPacket(p);
        }
        return outgoing;
    }
};

// Two one-byte payloads and one of 600 + 3 = 603 bytes.
const QList<QByteArray> kRequests = {QByteArray::fromHex("00"), QByteArray::fromHex("0e"),
                                     QByteArray(600, '\x02') + QByteArray::fromHex("0a0d03")};

void checkExchange(const Session &session, const Tool &tool)
{
    QCOMPARE(session.requests, kRequests);
    QCOMPARE(tool.replies.size(), kRequests.size());
    for (int i = 0; i < kRequests.size(); ++i) {
        QCOMPARE(tool.replies.at(i), "re:" + kRequests.at(i));
    }
}
}

class TestBridge : public QObject
{
    Q_OBJECT

private slots:
    void tcpBridge();
    void udpBridge();
    void hubBridge();
};

void TestBridge::tcpBridge()
{
    Session session;
    TcpServerSimple bridge;
    bridge.setUsePacket(true);
    session.wire(bridge.packet());
    QVERIFY(bridge.startServer(0, QHostAddress::LocalHost));

    Tool tool;
    QTcpSocket socket;
    connect(&socket, &QTcpSocket::readyRead, this, [&]() { tool.framer.processData(socket.readAll()); });
    socket.connectToHost(QHostAddress::LocalHost, bridge.serverPort());
    QVERIFY(socket.waitForConnected(kWaitMs));
    // The bridge may register the client only after the event loop has run, so the test waits for
    // that before writing.
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isClientConnected(), kWaitMs);
    const QByteArray bytes = tool.frames(kRequests);
    // Arbitrary chunking on the way in must not matter.
    for (int i = 0; i < bytes.size(); i += 7) {
        socket.write(bytes.mid(i, 7));
        socket.flush();
    }
    QTRY_COMPARE_WITH_TIMEOUT(tool.replies.size(), kRequests.size(), kWaitMs);
    checkExchange(session, tool);
}

void TestBridge::udpBridge()
{
    Session session;
    UdpServerSimple bridge;
    bridge.setUsePacket(true);
    session.wire(bridge.packet());
    QVERIFY(bridge.startServer(0, QHostAddress::LocalHost));

    Tool tool;
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
    connect(&socket, &QUdpSocket::readyRead, this, [&]() {
        while (socket.hasPendingDatagrams()) {
            tool.framer.processData(socket.receiveDatagram().data());
        }
    });
    for (const QByteArray &request : kRequests) {
        // Each request goes in its own datagram, one whole frame per datagram.
        socket.writeDatagram(tool.frames({request}), QHostAddress::LocalHost, bridge.serverPort());
    }
    QTRY_COMPARE_WITH_TIMEOUT(tool.replies.size(), kRequests.size(), kWaitMs);
    checkExchange(session, tool);
}

void TestBridge::hubBridge()
{
    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress::LocalHost));
    Session session;
    TcpServerSimple bridge;
    bridge.setUsePacket(true);
    session.wire(bridge.packet());
    QVERIFY(bridge.connectToHub("127.0.0.1", hub.serverPort(), "Board 7", "pw"));
    // The hub registers the bridge named "Board 7" as BOARD7, the id that the tool's handshake
    // line uses.
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered("BOARD7"), kWaitMs);

    Tool tool;
    QTcpSocket socket;
    connect(&socket, &QTcpSocket::readyRead, this, [&]() { tool.framer.processData(socket.readAll()); });
    socket.connectToHost(QHostAddress::LocalHost, hub.serverPort());
    QVERIFY(socket.waitForConnected(kWaitMs));
    // The handshake line and the binary frames go in one write, so the hub has to separate the
    // text line from the frames that follow it.
    socket.write("ZELKTOOL:BOARD7:pw\n" + tool.frames(kRequests));
    QTRY_COMPARE_WITH_TIMEOUT(tool.replies.size(), kRequests.size(), kWaitMs);
    checkExchange(session, tool);
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
