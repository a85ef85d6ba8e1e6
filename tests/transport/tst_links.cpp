// The links under the session over real loopback sockets: when opened() and closed() come, what a
// write does before the link is open, the hub login line byte for byte, and UDP's datagrams.

#include "transport/blelink.h"
#include "transport/bleuart.h"
#include "transport/hublink.h"
#include "transport/tcplink.h"
#include "transport/udplink.h"
#include "wire/hubconnectline.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

namespace {
// Upper bound for each QTRY wait; on loopback the awaited state usually comes far sooner, so this
// only limits how long a failing check hangs.
constexpr int kWaitMs = 5000;

// Accepts one connection and collects what it sends.
struct Peer
{
    QTcpServer server;
    // Stays null until the server accepts a connection, so tests check it before writing through
    // it.
    QTcpSocket *socket = nullptr;
    // Appended on every readyRead, so bytes that arrive in several pieces join into one array that
    // can be compared whole.
    QByteArray received;

    bool listen()
    {
        // Each new connection replaces `socket`, so only the latest accepted connection is kept
        // and read.
        QObject::connect(&server, &QTcpServer::newConnection, [this]() {
            socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this]() { received += socket->readAll(); });
        });
        // Port 0 lets the system pick a free port; tests read it back through serverPort().
        return server.listen(QHostAddress::LocalHost, 0);
    }
};
} // namespace

class TestLinks : public QObject
{
    Q_OBJECT

private slots:
    void hubConnectLineBytes_data();
    void hubConnectLineBytes();
    void tcpOpensWritesAndCloses();
    void tcpPeerClosingReportsClosedOnce();
    void tcpRefusedReportsError();
    void hubLinkLogsInFirst();
    void udpOpensAtOnce();
    void bleShortAddress_data();
    void bleShortAddress();
};

void TestLinks::hubConnectLineBytes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("device") << HubConnectLine::device("board7", "pw") << QByteArray("ZELK:board7:pw\n");
    QTest::newRow("tool") << HubConnectLine::tool("BOARD7", "secret pw") << QByteArray("ZELKTOOL:BOARD7:secret pw\n");
    // The ping line carries a fixed "0" as its third field where the other lines carry a password.
    QTest::newRow("ping") << HubConnectLine::ping("board7") << QByteArray("PING:board7:0\n");
    // The hub compares the password byte for byte: UTF-8 whatever the local encoding.
    QTest::newRow("utf-8") << HubConnectLine::tool(QStringLiteral("gerät"), QStringLiteral("pässwört"))
                           << QByteArray("ZELKTOOL:ger\xc3\xa4t:p\xc3\xa4ssw\xc3\xb6rt\n");
}

void TestLinks::hubConnectLineBytes()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    QCOMPARE(line, expected);
}

void TestLinks::tcpOpensWritesAndCloses()
{
    Peer peer;
    QVERIFY(peer.listen());
    TcpLink link(QStringLiteral("127.0.0.1"), peer.server.serverPort());
    QSignalSpy opened(&link, &Link::opened);
    QSignalSpy closed(&link, &Link::closed);
    QSignalSpy received(&link, &Link::bytesReceived);
    QCOMPARE(link.kind(), Link::Kind::Tcp);

    // A write before open() returns false instead of queueing the bytes.
    QVERIFY(!link.write("early"));
    link.open();
    // TCP opening is asynchronous: right after open() the link is not yet open, and opened() comes
    // later from the event loop.
    QVERIFY(!link.isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kWaitMs);
    QVERIFY(link.isOpen());
    QCOMPARE(link.portName(), QStringLiteral("Connected (TCP) to 127.0.0.1:%1").arg(peer.server.serverPort()));
    QVERIFY(link.write("frame"));
    QTRY_COMPARE_WITH_TIMEOUT(peer.received, QByteArray("frame"), kWaitMs);
    QVERIFY(peer.socket);
    peer.socket->write("reply");
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, kWaitMs);
    // The first argument of the first bytesReceived emission; on loopback the five bytes are
    // expected to come as one block.
    QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("reply"));

    link.close();
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kWaitMs);
    QVERIFY(!link.isOpen());
    QVERIFY(!link.write("late"));
    // Gives a duplicate closed() a chance to arrive before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(closed.size(), 1);
}

void TestLinks::tcpPeerClosingReportsClosedOnce()
{
    Peer peer;
    QVERIFY(peer.listen());
    TcpLink link(QStringLiteral("127.0.0.1"), peer.server.serverPort());
    QSignalSpy closed(&link, &Link::closed);
    QSignalSpy errors(&link, &Link::errorOccurred);
    link.open();
    QTRY_VERIFY_WITH_TIMEOUT(link.isOpen() && peer.socket, kWaitMs);
    peer.socket->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kWaitMs);
    // Closing what the peer closed already reports nothing more.
    link.close();
    QCOMPARE(closed.size(), 1);
    // A peer's close may or may not also raise errorOccurred, but never more than once.
    QVERIFY(errors.size() <= 1);
}

void TestLinks::tcpRefusedReportsError()
{
    // A port that nothing listens on: take a free one and let it go.
    quint16 port = 0;
    {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost, 0));
        port = s.serverPort();
    }
    TcpLink link(QStringLiteral("127.0.0.1"), port);
    QSignalSpy opened(&link, &Link::opened);
    QSignalSpy closed(&link, &Link::closed);
    QSignalSpy errors(&link, &Link::errorOccurred);
    link.open();
    // A refused connect shows up only as errorOccurred with a non-empty message; opened() and
    // closed() both stay silent.
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kWaitMs);
    QVERIFY(!errors.at(0).at(0).toString().isEmpty());
    QCOMPARE(opened.size(), 0);
    QCOMPARE(closed.size(), 0);
    QVERIFY(!link.isOpen());
}

void TestLinks::hubLinkLogsInFirst()
{
    Peer hub;
    QVERIFY(hub.listen());
    // The password holds non-ASCII letters so that the login bytes below show its UTF-8 encoding.
    HubLink link(QStringLiteral("127.0.0.1"), hub.server.serverPort(), QStringLiteral("dev1"),
                 QStringLiteral("pässwört"));
    QSignalSpy opened(&link, &Link::opened);
    QCOMPARE(link.kind(), Link::Kind::Hub);
    link.open();
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kWaitMs);
    QVERIFY(link.write("frame"));
    // The tool login line comes first on the wire, and the frame follows straight after its
    // newline. The ID "dev1" is sent as given, not upper-cased.
    QTRY_COMPARE_WITH_TIMEOUT(hub.received, QByteArray("ZELKTOOL:dev1:p\xc3\xa4ssw\xc3\xb6rt\nframe"), kWaitMs);
}

void TestLinks::udpOpensAtOnce()
{
    QUdpSocket device;
    QVERIFY(device.bind(QHostAddress(QHostAddress::LocalHost), 0));
    UdpLink link(QHostAddress::LocalHost, device.localPort());
    QSignalSpy opened(&link, &Link::opened);
    QSignalSpy closed(&link, &Link::closed);
    QSignalSpy received(&link, &Link::bytesReceived);
    link.open();
    // Unlike TCP, UDP has no handshake, so opened() is emitted before open() returns.
    QCOMPARE(opened.size(), 1);
    QVERIFY(link.isOpen());
    QCOMPARE(link.portName(), QStringLiteral("Connected (UDP) to 127.0.0.1:%1").arg(device.localPort()));

    QVERIFY(link.write("one"));
    QVERIFY(link.write("two"));
    // Waits only until "one" has come; "two" is left unread.
    QTRY_VERIFY_WITH_TIMEOUT(device.hasPendingDatagrams(), kWaitMs);
    const QNetworkDatagram first = device.receiveDatagram();
    QCOMPARE(first.data(), QByteArray("one"));
    // Each datagram is reported as one block, as it came.
    device.writeDatagram("reply-a", first.senderAddress(), quint16(first.senderPort()));
    device.writeDatagram("reply-b", first.senderAddress(), quint16(first.senderPort()));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, kWaitMs);
    // The second emission carries only "reply-b", so the two datagrams were not merged.
    QCOMPARE(received.at(1).at(0).toByteArray(), QByteArray("reply-b"));

    link.close();
    // For UDP, close() emits closed() at once, so no wait is needed.
    QCOMPARE(closed.size(), 1);
    QVERIFY(!link.write("late"));
    link.close();
    QCOMPARE(closed.size(), 1);
}

void TestLinks::bleShortAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    // Worked example: the five groups 12345678, 9ABC, DEF0, 1234 and 56789ABCDEF0 shorten to 12,
    // 9A, DE, 12 and F0. That is the first two characters of each group but the last two of the
    // final group, kept inside the braces.
    QTest::newRow("platform uuid") << "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"
                                   << "{12-9A-DE-12-F0}";
    // A colon-separated hardware address is shown unchanged, and an empty address stays empty.
    QTest::newRow("hardware address") << "AA:BB:CC:DD:EE:FF"
                                      << "AA:BB:CC:DD:EE:FF";
    QTest::newRow("empty") << ""
                           << "";
}

void TestLinks::bleShortAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    // shortAddress is called as a static function, so no BLE hardware or link object is needed.
    QCOMPARE(BleLink::shortAddress(address), shown);
}

// Creates the application object and runs each private slot, calling every _data function before
// its test.
QTEST_MAIN(TestLinks)
#include "tst_links.moc"
