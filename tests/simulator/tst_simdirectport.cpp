// The simulator's in-process link: replies come from the event loop and never inside the write that
// asked, a link the bus cuts reports closed() after its last replies, and a closed port carries nothing.

#include "simulator/simbus.h"
#include "simulator/simdirectport.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simserver.h"
#include "wire/packet.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
constexpr int kWaitMs = 5000;

// The tool's end of an in-process link: a framer that collects the payloads.
struct Tool
{
    explicit Tool(SimDirectPort *p) : port(p)
    {
        QObject::connect(port, &SimDirectPort::bytesReceived, [this](const QByteArray &b) { framer.processData(b); });
        QObject::connect(&framer, &Packet::packetReceived, [this](QByteArray &payload) { payloads.append(payload); });
        QObject::connect(&framer, &Packet::dataToSend, [this](QByteArray &frame) { port->write(frame); });
    }
    void send(const QByteArray &payload) { framer.sendPacket(payload); }
    SimDirectPort *port;
    Packet framer;
    QList<QByteArray> payloads;
};
} // namespace

class TestSimDirectPort : public QObject
{
    Q_OBJECT

private slots:
    void repliesComeFromTheEventLoop();
    void busCuttingTheLinkClosesIt();
    void closedPortCarriesNothing();
};

void TestSimDirectPort::repliesComeFromTheEventLoop()
{
    SimBus bus;
    bus.addDevice(new SimMotorController(1));
    SimServer server(&bus);
    QObject owner;
    SimDirectPort *port = server.openDirectPort(&owner);
    QVERIFY(port->isOpen());
    Tool tool(port);
    tool.send(QByteArray(1, '\0')); // firmware version request
    QCOMPARE(tool.payloads.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(tool.payloads.size(), 1, kWaitMs);
    QCOMPARE(tool.payloads.first(), bus.localDevice()->firmware().reply());
}

void TestSimDirectPort::busCuttingTheLinkClosesIt()
{
    SimBus bus;
    bus.addDevice(new SimMotorController(1));
    SimFaults f;
    f.disconnectAfter = 2;
    bus.setLinkFaults(f);
    SimServer server(&bus);
    QObject owner;
    Tool tool(server.openDirectPort(&owner));
    QSignalSpy closed(tool.port, &SimDirectPort::closed);
    tool.send(QByteArray(1, '\0'));
    tool.send(QByteArray(1, '\x04'));
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kWaitMs);
    // Both replies arrived before the link closed.
    QCOMPARE(tool.payloads.size(), 2);
    QVERIFY(!tool.port->isOpen());

    // A new link starts counting again.
    Tool again(server.openDirectPort(&owner));
    again.send(QByteArray(1, '\0'));
    QTRY_COMPARE_WITH_TIMEOUT(again.payloads.size(), 1, kWaitMs);
}

void TestSimDirectPort::closedPortCarriesNothing()
{
    SimBus bus;
    bus.addDevice(new SimMotorController(1));
    SimServer server(&bus);
    QObject owner;
    Tool tool(server.openDirectPort(&owner));
    QSignalSpy closed(tool.port, &SimDirectPort::closed);
    tool.send(QByteArray(1, '\0'));
    // Closed before the bus read the request: neither the request nor a reply travels.
    tool.port->close();
    QCOMPARE(closed.size(), 1);
    QTest::qWait(100);
    QCOMPARE(tool.payloads.size(), 0);
    tool.port->close();
    QCOMPARE(closed.size(), 1);

    // The server going away ends its open links.
    Tool other(server.openDirectPort(&owner));
    QSignalSpy otherClosed(other.port, &SimDirectPort::closed);
    server.close();
    QTRY_COMPARE_WITH_TIMEOUT(otherClosed.size(), 1, kWaitMs);
}

QTEST_MAIN(TestSimDirectPort)
#include "tst_simdirectport.moc"
