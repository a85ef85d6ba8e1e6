// The serial link end to end over a pseudo-terminal pair whose other end the simulator serves: the
// handshake, the cable pulled (the pty closing), a port another program holds, and the texts that
// tell a missing device, a missing permission and a busy port apart. Also the port list's recognition
// of controllers by their USB ids.

#include "sessionresponder.h"

#include "protocol/commands.h"
#include "simulator/simbus.h"
#include "simulator/simpty.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "transport/seriallink.h"
#include "transport/serialports.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Upper bound for each wait on the simulator; the QTRY macros and qWaitFor return as soon as their
// condition holds, so the bound is reached only when a test fails.
constexpr int kWaitMs = 15000;

// The default scenario's bus served on the device end of a pty.
struct PtySimulator
{
    // Declared before the server, which is built with its address, so the bus exists first and is
    // destroyed last.
    SimBus bus;
    SimServer server{&bus};
    SimPty pty;

    PtySimulator()
    {
        QString error;
        if (!SimScenario::load(SimScenario::defaultScenarioJson(), &bus, &error))
            qFatal("scenario does not load: %s", qPrintable(error));
        // Without a pseudo-terminal pair, no serial test can run, so the whole run stops here.
        if (!pty.openPair(&error))
            qFatal("no pseudo-terminal: %s", qPrintable(error));
        // The simulator serves one end of the pair; the session under test opens the other through
        // slavePath().
        server.attachDevice(&pty);
    }
};

// True when any recorded emission's first argument contains the given text; an empty spy gives
// false.
bool hasStatus(const QSignalSpy &spy, const QString &part)
{
    for (const auto &args : spy) {
        if (args.at(0).toString().contains(part))
            return true;
    }
    return false;
}
} // namespace

class TestSessionSerial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void handshakeOverPty();
    void pullingTheCable();
    void busyPort();
    void missingPort();
    void openFailureTexts_data();
    void openFailureTexts();
    void controllersRecognisedByUsbIds_data();
    void controllersRecognisedByUsbIds();

private:
    QTemporaryDir m_settingsDir;
};

void TestSessionSerial::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool serial test"));
}

void TestSessionSerial::handshakeOverPty()
{
    PtySimulator sim;
    auto zelk = makeSession();
    // connectSerial reports at once whether the port opened, so isPortConnected is already true
    // while the handshake (fwRx) still has to arrive.
    QVERIFY(zelk->connectSerial(sim.pty.slavePath(), 115200));
    QVERIFY(zelk->isPortConnected());
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    QCOMPARE(zelk->getConnectedUuid(), QStringLiteral("3A0F5C1D2E4B6A7980C1D2E3"));
    QCOMPARE(zelk->getConnectedPortName(), QStringLiteral("Connected (serial) to %1").arg(sim.pty.slavePath()));
    // A successful serial connect stores the type, port and baud rate as the last connection.
    QSettings settings;
    QCOMPARE(settings.value("connection_type").toInt(), 1);
    QCOMPARE(settings.value("serial_port").toString(), sim.pty.slavePath());
    QCOMPARE(settings.value("serial_baud").toInt(), 115200);

    QSignalSpy mc(zelk->mcConfig(), &ConfigParams::updated);
    zelk->commands()->getMcconf();
    QTRY_COMPARE_WITH_TIMEOUT(mc.size(), 1, kWaitMs);

    // The remembered port comes back.
    zelk->disconnectPort();
    QVERIFY(!zelk->isPortConnected());
    QVERIFY(zelk->reconnectLastPort());
    QVERIFY(zelk->isPortConnected());
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
}

void TestSessionSerial::pullingTheCable()
{
    PtySimulator sim;
    auto zelk = makeSession();
    QSignalSpy status(zelk.get(), &ZelkInterface::statusMessage);
    QVERIFY(zelk->connectSerial(sim.pty.slavePath(), 115200));
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    // Closing the simulator's end stands for the cable being pulled; the session has to notice
    // this by itself, drop fwRx and say the port was disconnected.
    sim.pty.close();
    QTRY_VERIFY_WITH_TIMEOUT(!zelk->isPortConnected(), kWaitMs);
    QVERIFY(!zelk->fwRx());
    QVERIFY(hasStatus(status, QStringLiteral("was disconnected")));
}

void TestSessionSerial::busyPort()
{
    PtySimulator sim;
    // Another program holds the port.
    SerialLink other(sim.pty.slavePath(), 115200);
    // This link opens the same path before the session tries to, so the session's open fails and
    // its text must call the port busy.
    other.open();
    QVERIFY2(other.isOpen(), qPrintable(other.errorText()));
    auto zelk = makeSession();
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    QVERIFY(!zelk->connectSerial(sim.pty.slavePath(), 115200));
    QVERIFY(!zelk->isPortConnected());
    // The failed open shows exactly one dialog and no other.
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Connect serial"));
    QVERIFY2(dialogs.at(0).at(1).toString().contains(QStringLiteral("is busy")),
             qPrintable(dialogs.at(0).at(1).toString()));
}

void TestSessionSerial::missingPort()
{
    auto zelk = makeSession();
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    // No such device; the failed connect must not store a connection, and init() cleared the
    // settings before this test.
    QVERIFY(!zelk->connectSerial(QStringLiteral("/dev/ttyNOSUCHPORT7"), 115200));
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(dialogs.at(0).at(1).toString().contains(QStringLiteral("does not exist")));
    QVERIFY(!QSettings().contains("connection_type"));
}

void TestSessionSerial::openFailureTexts_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("accessible");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("part");
    // The three flags choose the text: not existing gives "does not exist"; existing but not
    // accessible and refused points at the dialout group; accessible and refused is busy;
    // otherwise the platform's own error text is passed through, here "platform says".
    QTest::newRow("missing") << false << false << false << "does not exist";
    QTest::newRow("no permission") << true << false << true << "dialout group";
    QTest::newRow("busy") << true << true << true << "is busy";
    QTest::newRow("other") << true << true << false << "platform says";
}

void TestSessionSerial::openFailureTexts()
{
    QFETCH(bool, exists);
    QFETCH(bool, accessible);
    QFETCH(bool, refused);
    QFETCH(QString, part);
    // A static function fed with flags, so every case is tested without a real port.
    const QString text = SerialLink::openFailureText(QStringLiteral("/dev/ttyACM0"), exists, accessible, refused,
                                                     QStringLiteral("platform says"));
    QVERIFY2(text.contains(part), qPrintable(text));
    // Each text, whatever the case, names the port's path.
    QVERIFY(text.contains(QStringLiteral("/dev/ttyACM0")));
}

void TestSessionSerial::controllersRecognisedByUsbIds_data()
{
    QTest::addColumn<bool>("hasIds");
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<bool>("isZelk");
    QTest::addColumn<bool>("isEsp");
    QTest::addColumn<QString>("name");
    // A recognised id pair sets isZelk or isEsp and replaces the description with that name,
    // keeping the port name in parentheses. The "other usb" row shares the vendor id with the
    // controller row but has another product id, so both ids are needed. Without ids, neither flag
    // is set and the description is kept.
    QTest::newRow("controller") << true << 0x0483 << 0x5740 << true << false << "ZELK (ttyACM0)";
    QTest::newRow("esp32 usb") << true << 0x303A << 0x1001 << false << true << "ESP32 (ttyACM0)";
    QTest::newRow("other usb") << true << 0x0483 << 0x0001 << false << false << "Some adapter (ttyACM0)";
    QTest::newRow("no ids") << false << 0 << 0 << false << false << "Some adapter (ttyACM0)";
}

void TestSessionSerial::controllersRecognisedByUsbIds()
{
    QFETCH(bool, hasIds);
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(bool, isZelk);
    QFETCH(bool, isEsp);
    QFETCH(QString, name);
    // Builds the entry from the given fields alone, so no hardware is needed.
    const VSerialInfo_t info = SerialPorts::describe(QStringLiteral("ttyACM0"), QStringLiteral("/dev/ttyACM0"),
                                                     QStringLiteral("Some adapter"), hasIds, quint16(vid),
                                                     quint16(pid));
    QCOMPARE(info.isZelk, isZelk);
    QCOMPARE(info.isEsp, isEsp);
    QCOMPARE(info.name, name);
    QCOMPARE(info.systemPath, QStringLiteral("/dev/ttyACM0"));
    // The session lists what the platform has; none of it a controller on this machine, but well formed.
    auto zelk = makeSession();
    // The ports present differ by machine, so only the form of each entry is checked; an empty
    // list also passes.
    for (const QVariant &v : zelk->listSerialPorts())
        QVERIFY(!v.value<VSerialInfo_t>().systemPath.isEmpty());
}

QTEST_MAIN(TestSessionSerial)
#include "tst_session_serial.moc"
