/*
 * Runs the simulator server against real loopback sockets: each TCP client gets its own link to a
 * shared SimBus, UDP replies go back to the datagram's sender, link faults on the bus damage
 * frames or close connections, and the server can register with a hub and serve packets over that
 * outgoing socket. Each test builds a bus of two motor controllers, wraps it in a SimServer and
 * talks to it through Packet framers, so every request and reply crosses the real framing in both
 * directions. All waits poll with QTRY, so the event loop keeps running for both ends in this one
 * process.
 */
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include "simulator/simbus.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simserver.h"
#include "transport/tcphub.h"
#include "wire/packet.h"

namespace {
// Upper bound for each wait; the QTRY macros return as soon as their condition holds, so passing
// runs seldom come near it.
constexpr int kWaitMs = 5000;

// Spaces are stripped before decoding so payloads can be written in readable byte groups: "22 05
// 00" becomes three bytes.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The application end of one connection: a socket and a framer that collects the payloads.
struct Client
{
    // Incoming socket bytes go to the framer, each complete payload is appended to payloads, and
    // frames the framer builds for send() are written to the socket. The lambdas capture this, so
    // a Client must stay where it was built for as long as the socket can emit.
    explicit Client(QTcpSocket *s) : socket(s)
    {
        QObject::connect(socket, &QTcpSocket::readyRead, [this]() { framer.processData(socket->readAll()); });
        QObject::connect(&framer, &Packet::packetReceived, [this](QByteArray &p) { payloads.append(p); });
        QObject::connect(&framer, &Packet::dataToSend, [this](QByteArray &frame) { socket->write(frame); });
    }
    // Returns before anything is answered; replies arrive only while an event loop runs, which is
    // why every send is followed by a QTRY wait.
    void send(const QByteArray &payload) { framer.sendPacket(payload); }
    QTcpSocket *socket;
    Packet framer;
    // Payloads in arrival order; the tests count them to know that a reply came back.
    QList<QByteArray> payloads;
};

// The bus is parented to the caller, so it outlives the SimServer built on it in each test; the
// controllers sit at CAN ids 1 and 5.
SimBus *twoControllers(QObject *parent)
{
    auto *bus = new SimBus(parent);
    bus->addDevice(new SimMotorController(1));
    bus->addDevice(new SimMotorController(5));
    return bus;
}
} // namespace

class TstSimServer : public QObject
{
    Q_OBJECT

private slots:
    void tcpClientsHaveTheirOwnLinks();
    void udpRepliesGoToSender();
    void corruptFramesFailTheCrc();
    void disconnectAfterPackets();
    void registersWithHub();
    void reachableThroughProjectHub();
};

void TstSimServer::tcpClientsHaveTheirOwnLinks()
{
    SimBus *bus = twoControllers(this);
    SimServer server(bus);
    // Port 0 lets the system pick a free port, and tcpPort() reports the one bound, so a nonzero
    // value shows that listening worked.
    QVERIFY(server.listenTcp(QHostAddress::LocalHost, 0));
    QVERIFY(server.tcpPort() != 0);

    QTcpSocket s1, s2;
    Client c1(&s1), c2(&s2);
    s1.connectToHost(QHostAddress::LocalHost, server.tcpPort());
    s2.connectToHost(QHostAddress::LocalHost, server.tcpPort());
    QVERIFY(s1.waitForConnected(kWaitMs));
    QVERIFY(s2.waitForConnected(kWaitMs));
    // A client can report connected before the server has accepted it, so the count is polled
    // rather than read once.
    QTRY_COMPARE_WITH_TIMEOUT(server.tcpClientCount(), 2, kWaitMs);

    c1.send(hex("00"));
    // Per the checks below, the first client's reply comes from device 1 and the second client's
    // from device 5.
    c2.send(hex("22 05 00"));
    QTRY_COMPARE_WITH_TIMEOUT(c1.payloads.size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(c2.payloads.size(), 1, kWaitMs);
    QCOMPARE(c1.payloads.at(0), bus->device(1)->firmware().reply());
    QCOMPARE(c2.payloads.at(0), bus->device(5)->firmware().reply());
    // The two requests came in on different sockets, so the bus records different link ids for
    // them.
    QVERIFY(bus->requests().at(0).linkId != bus->requests().at(1).linkId);

    QSignalSpy gone(&server, &SimServer::clientDisconnected);
    s1.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, kWaitMs);
    // Only the closed connection is dropped; the other one keeps its link.
    QCOMPARE(server.tcpClientCount(), 1);
}

void TstSimServer::udpRepliesGoToSender()
{
    SimBus *bus = twoControllers(this);
    SimServer server(bus);
    QVERIFY(server.bindUdp(QHostAddress::LocalHost, 0));
    QUdpSocket udp;
    // Binding to port 0 gives the socket a port for the server to reply to.
    QVERIFY(udp.bind(QHostAddress(QHostAddress::LocalHost), 0));
    Packet framer;
    QList<QByteArray> payloads;
    connect(&framer, &Packet::packetReceived, [&payloads](QByteArray &p) { payloads.append(p); });
    // Each pending datagram goes to the same framer, which joins the bytes into payloads.
    connect(&udp, &QUdpSocket::readyRead, [&]() {
        while (udp.hasPendingDatagrams()) {
            framer.processData(udp.receiveDatagram().data());
        }
    });
    // A second framer used only for sending, so outgoing frames never mix with the receiving
    // framer's buffer.
    Packet out;
    connect(&out, &Packet::dataToSend,
            [&](QByteArray &frame) { udp.writeDatagram(frame, QHostAddress::LocalHost, server.udpPort()); });
    out.sendPacket(hex("22 05 04"));
    QTRY_COMPARE_WITH_TIMEOUT(payloads.size(), 1, kWaitMs);
    // The reply's first byte must be 4, and the bus must log the request as addressed to CAN id 5.
    QCOMPARE(quint8(payloads.at(0).at(0)), quint8(4));
    QCOMPARE(bus->requests().last().canId, 5);
}

void TstSimServer::corruptFramesFailTheCrc()
{
    SimBus *bus = twoControllers(this);
    SimServer server(bus);
    QVERIFY(server.listenTcp(QHostAddress::LocalHost, 0));
    QTcpSocket s;
    Client c(&s);
    s.connectToHost(QHostAddress::LocalHost, server.tcpPort());
    QVERIFY(s.waitForConnected(kWaitMs));

    SimFaults corrupt;
    // With a fraction of 1.0 every frame on the link is damaged.
    corrupt.corruptFraction = 1.0;
    bus->setLinkFaults(corrupt);
    c.send(hex("00"));
    // The request itself reaches the bus and is logged, so only the reply is lost to the damage.
    QTRY_VERIFY_WITH_TIMEOUT(bus->requests().size() == 1, kWaitMs);
    // The damaged frame is dropped by the framer. Its bytes may still look like the start of a longer
    // frame, as after a real line fault, so clean replies get through once enough bytes followed.
    QCOMPARE(c.payloads.size(), 0);
    // A default SimFaults clears every fault for the rest of the test.
    bus->setLinkFaults(SimFaults());
    // Twenty clean requests give the framer enough bytes to get past whatever length the damaged
    // frame seemed to announce.
    for (int i = 0; i < 20; ++i) {
        c.send(hex("00"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!c.payloads.isEmpty(), kWaitMs);
    QCOMPARE(c.payloads.last(), bus->localDevice()->firmware().reply());
}

void TstSimServer::disconnectAfterPackets()
{
    SimBus *bus = twoControllers(this);
    SimFaults f;
    // The link closes after its second packet.
    f.disconnectAfter = 2;
    bus->setLinkFaults(f);
    SimServer server(bus);
    QVERIFY(server.listenTcp(QHostAddress::LocalHost, 0));
    QTcpSocket s;
    Client c(&s);
    s.connectToHost(QHostAddress::LocalHost, server.tcpPort());
    QVERIFY(s.waitForConnected(kWaitMs));
    QSignalSpy closed(&s, &QTcpSocket::disconnected);
    c.send(hex("00"));
    c.send(hex("04"));
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kWaitMs);
    // Both replies left before the connection closed.
    QCOMPARE(c.payloads.size(), 2);

    // A new connection starts counting again.
    QTcpSocket s2;
    Client c2(&s2);
    s2.connectToHost(QHostAddress::LocalHost, server.tcpPort());
    QVERIFY(s2.waitForConnected(kWaitMs));
    c2.send(hex("00"));
    QTRY_COMPARE_WITH_TIMEOUT(c2.payloads.size(), 1, kWaitMs);
    // One packet on the new link leaves it open, since its count starts again from zero.
    QCOMPARE(s2.state(), QAbstractSocket::ConnectedState);
}

void TstSimServer::registersWithHub()
{
    // A stand-in hub: reads the connect line, then talks packets on the same socket.
    QTcpServer hub;
    // Listens on a free port; the test plays the hub itself through this QTcpServer.
    QVERIFY(hub.listen(QHostAddress::LocalHost, 0));
    SimBus *bus = twoControllers(this);
    SimServer server(bus);
    QSignalSpy registered(&server, &SimServer::hubConnected);
    // The server connects out to the hub and announces itself with one text line before any
    // packets.
    server.connectToHub(QStringLiteral("127.0.0.1"), hub.serverPort(), QStringLiteral("demo-bus"),
                        QStringLiteral("s3cret pass"));
    QTRY_VERIFY_WITH_TIMEOUT(hub.hasPendingConnections(), kWaitMs);
    QTcpSocket *device = hub.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(device->canReadLine(), kWaitMs);
    // The announce line is a prefix, the id and the password joined by colons and ended by a
    // newline; the space inside the password is kept as is.
    QCOMPARE(device->readLine(), QByteArray("ZELK:demo-bus:s3cret pass\n"));
    QTRY_COMPARE_WITH_TIMEOUT(registered.count(), 1, kWaitMs);
    QVERIFY(server.isHubConnected());

    // From here on, the accepted socket carries framed packets in both directions.
    Client tool(device);
    tool.send(hex("00"));
    QTRY_COMPARE_WITH_TIMEOUT(tool.payloads.size(), 1, kWaitMs);
    QCOMPARE(tool.payloads.at(0), bus->localDevice()->firmware().reply());

    // The hub drops the device: it registers again.
    QSignalSpy lost(&server, &SimServer::hubDisconnected);
    device->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWaitMs);
    // After losing the hub the server waits its retry interval before connecting again, so this
    // wait adds kHubRetryMs.
    QTRY_VERIFY_WITH_TIMEOUT(hub.hasPendingConnections(), SimServer::kHubRetryMs + kWaitMs);
    QTcpSocket *again = hub.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(again->canReadLine(), kWaitMs);
    QCOMPARE(again->readLine(), QByteArray("ZELK:demo-bus:s3cret pass\n"));
    server.disconnectFromHub();
    // disconnectFromHub takes effect at once, without waiting for the event loop.
    QVERIFY(!server.isHubConnected());
}

void TstSimServer::reachableThroughProjectHub()
{
    // The project's own hub this time, so registration and tool attachment follow its rules.
    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress(QHostAddress::LocalHost)));
    SimBus *bus = twoControllers(this);
    SimServer server(bus);
    server.connectToHub(QStringLiteral("127.0.0.1"), hub.serverPort(), QStringLiteral("demo bus"),
                        QStringLiteral("pw"));
    // The hub lists the device as DEMOBUS for the id given as "demo bus".
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered(QStringLiteral("DEMOBUS")), kWaitMs);

    // A tool attaches with the password and reaches the CAN device behind the simulated controller.
    QTcpSocket s;
    Client tool(&s);
    s.connectToHost(QHostAddress::LocalHost, hub.serverPort());
    QVERIFY(s.waitForConnected(kWaitMs));
    // The tool's attach line is raw text written ahead of the framed request, and its id "demobus"
    // reaches the device listed as DEMOBUS.
    s.write("ZELKTOOL:demobus:pw\n");
    tool.send(hex("22 05 00"));
    QTRY_COMPARE_WITH_TIMEOUT(tool.payloads.size(), 1, kWaitMs);
    QCOMPARE(tool.payloads.at(0), bus->device(5)->firmware().reply());
    server.disconnectFromHub();
    // Leaving the hub removes the registration.
    QTRY_VERIFY_WITH_TIMEOUT(!hub.isDeviceRegistered(QStringLiteral("DEMOBUS")), kWaitMs);
}

QTEST_MAIN(TstSimServer)
#include "tst_simserver.moc"
