// Waiting primitives and blocking requests against a device on loopback TCP.

#include "sessionresponder.h"

#include "protocol/commands.h"
#include "workflows/utility.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// QTRY_VERIFY_WITH_TIMEOUT polls until the session reports firmware info or this many milliseconds
// pass.
constexpr int kWaitMs = 10000;
}

class TestUtilityBlocking : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void waitSignalReturnsWhetherSignalCame();
    void sleepWithEventLoopKeepsEventsRunning();
    void fwVersionWithoutReply();
    void fwVersionReplies();
    void scanCanZelkOnlyKeepsSilentDevice();

private:
    QTemporaryDir m_settingsDir;
};

void TestUtilityBlocking::initTestCase()
{
    // Test mode and a settings path inside m_settingsDir keep the sessions from reading or writing
    // the user's real settings.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

void TestUtilityBlocking::waitSignalReturnsWhetherSignalCame()
{
    QTimer t;
    t.setSingleShot(true);
    t.start(10);
    // The 10 ms single-shot timer fires within the first wait and does not fire again, so the
    // second wait times out after 50 ms and returns false.
    QVERIFY(Utility::waitSignal(&t, QStringLiteral("2timeout()"), 5000));
    QVERIFY(!Utility::waitSignal(&t, QStringLiteral("2timeout()"), 50));
}

void TestUtilityBlocking::sleepWithEventLoopKeepsEventsRunning()
{
    bool fired = false;
    QTimer::singleShot(5, [&fired]() { fired = true; });
    // The 5 ms timer can only fire if the sleep runs the event loop.
    Utility::sleepWithEventLoop(100);
    QVERIFY(fired);
}

void TestUtilityBlocking::fwVersionWithoutReply()
{
    auto zelk = makeSession();
    // No device is connected, so the blocking query gets no reply and returns -1, -1 and an empty
    // hw string.
    const FW_RX_PARAMS p = Utility::getFwVersionBlocking(zelk.get());
    QCOMPARE(p.major, -1);
    QCOMPARE(p.minor, -1);
    QVERIFY(p.hw.isEmpty());
    QVERIFY(!Utility::pingConnectedDevice(zelk.get(), 100));
    QVERIFY(Utility::isConnectedToHwZelk(zelk.get()));
}

void TestUtilityBlocking::fwVersionReplies()
{
    Responder dev;
    SimDev bms;
    bms.hwType = 1;
    bms.hw = QStringLiteral("BMS");
    // Simulated device answering on CAN id 3 with hw "BMS".
    dev.devs.insert(3, bms);
    QVERIFY(dev.listenTcp());
    auto zelk = makeSession();
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);

    QVERIFY(Utility::pingConnectedDevice(zelk.get(), 2000));
    QVERIFY(Utility::isConnectedToHwZelk(zelk.get()));
    const FW_RX_PARAMS p = Utility::getFwVersionBlockingCan(zelk.get(), 3);
    QCOMPARE(p.hw, QStringLiteral("BMS"));
    // The last frame the responder logged is the CAN forward command followed by the target id 3.
    QCOMPARE(quint8(dev.log.last().at(0)), quint8(COMM_FORWARD_CAN));
    QCOMPARE(int(dev.log.last().at(1)), 3);
    // The override ended: the target is the connected device again and the handshake was not restarted.
    QVERIFY(!zelk->commands()->getSendCan());
    QVERIFY(!zelk->isIgnoringCanChanges());
    QVERIFY(zelk->fwRx());
    QVERIFY(Utility::checkFwSupported(zelk.get(), -1));
}

void TestUtilityBlocking::scanCanZelkOnlyKeepsSilentDevice()
{
    Responder dev;
    SimDev bms;
    bms.hwType = 1;
    dev.devs.insert(3, bms);
    dev.devs.insert(4, SimDev());
    // Ids the responder lists on the bus; only 3 and 4 have a SimDev behind them.
    dev.canIds = {3, 4, 9}; // 9 never answers
    QVERIFY(dev.listenTcp());
    auto zelk = makeSession();
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);
    // Id 3, whose hwType is 1, is dropped; 4 (a default SimDev) and 9 (silent) are kept.
    QCOMPARE(Utility::scanCanZelkOnly(zelk.get()), QVector<int>({4, 9}));
}

QTEST_MAIN(TestUtilityBlocking)
#include "tst_utility_blocking.moc"
