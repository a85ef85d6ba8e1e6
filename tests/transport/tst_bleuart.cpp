// BleUart's own logic against a stand-in of the platform: the preferred-device rule of the scan, the
// connection steps up to enabled notifications, 20-byte writes, what is reported as received, every
// failure with its text, and the real platform on a machine without Bluetooth failing cleanly.

#include "fakebleplatform.h"
#include "transport/bleuart.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Upper bound for each wait on a BleUart signal or condition in these tests.
constexpr int kWaitMs = 5000;
// Short enough for the time-out tests, long enough for every step of a connection here.
constexpr int kTestConnectTimeoutMs = 400;
const QString kAddr = QStringLiteral("{12345678-9ABC-DEF0-1234-56789ABCDEF0}");

// Stores address as the first entry of the blePreferred settings array, with preferred set. init()
// clears the settings before every test, so only the test that calls this sees the entry.
void setPreferred(const QString &address)
{
    QSettings settings;
    settings.beginWriteArray(QStringLiteral("blePreferred"));
    settings.setArrayIndex(0);
    settings.setValue(QStringLiteral("address"), address);
    settings.setValue(QStringLiteral("preferred"), true);
    settings.endArray();
}

// A BleUart on the stand-in, connected (notifications on).
struct Connected
{
    FakeBlePlatform platform;
    BleUart ble;
    // True only if connected arrives within kWaitMs and isConnected() then also holds. The spy is
    // created before startConnect, so an early emission is not missed.
    bool open()
    {
        ble.setPlatform(&platform);
        ble.setConnectTimeoutMs(kTestConnectTimeoutMs);
        QSignalSpy connected(&ble, &BleUart::connected);
        ble.startConnect(kAddr);
        return connected.wait(kWaitMs) && ble.isConnected();
    }
    FakeBleCentral *central() const { return platform.lastCentral(); }
};
} // namespace

class TestBleUart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test function, so a preferred entry or any other setting cannot carry over
    // from one test to the next.
    void init() { QSettings().clear(); }
    void scanAcceptsUartOrPreferred_data();
    void scanAcceptsUartOrPreferred();
    void scanErrorEmptiesTheList();
    void connectsOnceNotificationsAreOn();
    void writesInPiecesOf20_data();
    void writesInPiecesOf20();
    void nothingSentUnlessConnected();
    void receivesOnlyTheTxCharacteristic();
    void failuresReportTheirText_data();
    void failuresReportTheirText();
    void invalidServiceIsAnUnintendedDisconnect();
    void reconnectDiscardsTheOldLink();
    void scanReportStopsTheConnectTimer();
    void realPlatformFailsCleanly();

private:
    QTemporaryDir m_settingsDir;
};

void TestBleUart::initTestCase()
{
    // Test mode plus setPath send every QSettings write of this process into the temporary
    // directory; the organization and application names then choose the file inside it.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool BLE test"));
}

void TestBleUart::scanAcceptsUartOrPreferred_data()
{
    QTest::addColumn<bool>("withUart");
    QTest::addColumn<bool>("preferred");
    QTest::addColumn<bool>("lowEnergy");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("reports"); // scanDone(…, false) emissions
    // A device is listed if it advertises the UART service or is preferred, but not if it is a
    // classic device; the classic row produces no intermediate report either.
    QTest::newRow("uart service") << true << false << true << true << 1;
    QTest::newRow("no uart service") << false << false << true << false << 1;
    QTest::newRow("no uart service, preferred") << false << true << true << true << 1;
    QTest::newRow("classic device") << true << true << false << false << 0;
}

void TestBleUart::scanAcceptsUartOrPreferred()
{
    QFETCH(bool, withUart);
    QFETCH(bool, preferred);
    QFETCH(bool, lowEnergy);
    QFETCH(bool, listed);
    QFETCH(int, reports);
    if (preferred)
        setPreferred(kAddr);
    FakeBlePlatform platform;
    platform.reports = {FakeBlePlatform::report(kAddr, QStringLiteral("board"), withUart, lowEnergy)};
    BleUart ble;
    ble.setPlatform(&platform);
    QSignalSpy done(&ble, &BleUart::scanDone);
    ble.startScan();
    // Waits for the final scanDone, whose second argument is true, and reads the device map from
    // that last emission.
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() && done.last().at(1).toBool(), kWaitMs);
    // The final report plus the intermediate ones: for the "uart service" row that is 1 + 1 = 2
    // emissions, for the classic row 0 + 1 = 1.
    QCOMPARE(done.size(), reports + 1);
    const QVariantMap devs = done.last().at(0).toMap();
    QCOMPARE(devs.contains(kAddr), listed);
    if (listed)
        QCOMPARE(devs.value(kAddr).toString(), QStringLiteral("board"));
}

void TestBleUart::scanErrorEmptiesTheList()
{
    FakeBlePlatform platform;
    platform.reports = {FakeBlePlatform::report(kAddr, QStringLiteral("board"), true)};
    BleUart ble;
    ble.setPlatform(&platform);
    QSignalSpy done(&ble, &BleUart::scanDone);
    QSignalSpy errors(&ble, &BleUart::bleError);
    ble.startScan();
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() && done.last().at(1).toBool(), kWaitMs);
    QCOMPARE(done.last().at(0).toMap().size(), 1);

    // The platform reports the error from inside start(), as Qt does without an adapter.
    platform.scanError = 1;
    done.clear();
    ble.startScan();
    // Checked at once, with no wait: the error is reported while startScan runs, and the device
    // found by the earlier scan is no longer in the list.
    QCOMPARE(done.size(), 1);
    QVERIFY(done.at(0).at(0).toMap().isEmpty());
    QCOMPARE(done.at(0).at(1).toBool(), true);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("BLE Scan error: PoweredOffError"));
    ble.emitScanDone();
    QCOMPARE(done.last().at(1).toBool(), true); // not left "scanning"
}

void TestBleUart::connectsOnceNotificationsAreOn()
{
    FakeBlePlatform platform;
    BleUart ble;
    ble.setPlatform(&platform);
    QSignalSpy connected(&ble, &BleUart::connected);
    QSignalSpy errors(&ble, &BleUart::bleError);
    QVERIFY(!ble.isConnected());
    QVERIFY(!ble.isConnecting());
    ble.startConnect(kAddr);
    // isConnecting() is already true when startConnect returns; isConnected() stays false until
    // connected is emitted.
    QVERIFY(ble.isConnecting());
    QVERIFY(!ble.isConnected());
    QVERIFY(connected.wait(kWaitMs));
    QVERIFY(ble.isConnected());
    QVERIFY(!ble.isConnecting());
    QCOMPARE(platform.lastCentral()->identifier, kAddr);
    // The connection makes exactly one descriptor write, with these two bytes, before it counts as
    // connected.
    QCOMPARE(platform.lastCentral()->descriptorWrites, QList<QByteArray>{QByteArray::fromHex("0100")});
    QCOMPARE(connected.size(), 1);
    QCOMPARE(errors.size(), 0);

    QSignalSpy gone(&ble, &BleUart::disconnected);
    // An intended disconnect emits disconnected once, and before disconnectBle returns.
    ble.disconnectBle();
    QVERIFY(!ble.isConnected());
    QCOMPARE(gone.size(), 1);
}

void TestBleUart::writesInPiecesOf20_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("20") << 20 << QList<int>{20};
    // Pieces of at most 20 bytes, in order: 21 = 20 + 1 and 45 = 20 + 20 + 5.
    QTest::newRow("21") << 21 << QList<int>{20, 1};
    QTest::newRow("45") << 45 << QList<int>{20, 20, 5};
    QTest::newRow("1") << 1 << QList<int>{1};
}

void TestBleUart::writesInPiecesOf20()
{
    QFETCH(int, size);
    QFETCH(QList<int>, pieces);
    Connected c;
    QVERIFY(c.open());
    QByteArray data;
    // Each byte holds its own index, so comparing the joined bytes also catches pieces that are
    // reordered or repeated.
    for (int i = 0; i < size; ++i)
        data.append(char(i));
    // rxWrites is checked right after writeData with no wait, so the pieces must reach the central
    // before writeData returns.
    c.ble.writeData(data);
    QList<int> sizes;
    QByteArray joined;
    for (const QByteArray &w : c.central()->rxWrites) {
        sizes << w.size();
        joined += w;
    }
    QCOMPARE(sizes, pieces);
    QCOMPARE(joined, data);
}

void TestBleUart::nothingSentUnlessConnected()
{
    FakeBlePlatform platform;
    // Without the confirmation the connection cannot finish and stays in the connecting state.
    platform.device.confirmsNotifications = false;
    BleUart ble;
    ble.setPlatform(&platform);
    ble.writeData("before any connection");
    ble.startConnect(kAddr);
    // Waits until the descriptor write is made, which is as far as the connection can get here.
    QTRY_COMPARE_WITH_TIMEOUT(platform.lastCentral()->descriptorWrites.size(), 1, kWaitMs);
    // Notifications not confirmed yet: still connecting.
    QVERIFY(ble.isConnecting());
    ble.writeData("while connecting");
    // Neither the write before startConnect nor the one during connecting reaches the RX
    // characteristic.
    QVERIFY(platform.lastCentral()->rxWrites.isEmpty());
}

void TestBleUart::receivesOnlyTheTxCharacteristic()
{
    Connected c;
    QVERIFY(c.open());
    QSignalSpy rx(&c.ble, &BleUart::dataRx);
    // A 200-byte notification arrives whole, so there is no 20-byte limit on the receiving side;
    // an empty notification is still reported.
    const QByteArray big(200, 'x');
    c.central()->notify("a");
    c.central()->notify(big);
    c.central()->notify(QByteArray());
    // Notifications on the RX characteristic and on an unrelated characteristic are ignored, so
    // only 3 of the 5 produce dataRx.
    c.central()->notify("other", BleUart::kRxUuid);
    c.central()->notify("other", QBluetoothUuid(QBluetoothUuid::BatteryLevel));
    QCOMPARE(rx.size(), 3);
    QCOMPARE(rx.at(0).at(0).toByteArray(), QByteArray("a"));
    QCOMPARE(rx.at(1).at(0).toByteArray(), big);
    QCOMPARE(rx.at(2).at(0).toByteArray(), QByteArray());
}

void TestBleUart::failuresReportTheirText_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    // Every failure before notifications are enabled ends in the connect time-out message; only
    // the controller error has its own text.
    QTest::newRow("link never comes up") << "noLink"
                                         << "BLE connect timed out.";
    QTest::newRow("no uart service") << "noService"
                                     << "BLE connect timed out.";
    QTest::newRow("no tx characteristic") << "noTx"
                                          << "BLE connect timed out.";
    QTest::newRow("no rx characteristic") << "noRx"
                                          << "BLE connect timed out.";
    QTest::newRow("notifications refused") << "refused"
                                           << "BLE connect timed out.";
    QTest::newRow("controller error") << "controller"
                                      << "BLE error: UnknownRemoteDeviceError";
}

void TestBleUart::failuresReportTheirText()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    FakeBlePlatform platform;
    FakeBleDevice &d = platform.device;
    d.linkComesUp = fault != QLatin1String("noLink");
    d.hasUartService = fault != QLatin1String("noService");
    d.hasTx = fault != QLatin1String("noTx");
    d.hasRx = fault != QLatin1String("noRx");
    d.notificationsRefused = fault == QLatin1String("refused");
    // Only the controller row sets a controller error; every other row sets -1.
    d.controllerError = fault == QLatin1String("controller") ? 2 : -1;
    BleUart ble;
    ble.setPlatform(&platform);
    // The short time-out lets the time-out rows fail well within kWaitMs.
    ble.setConnectTimeoutMs(kTestConnectTimeoutMs);
    QSignalSpy errors(&ble, &BleUart::bleError);
    QSignalSpy connected(&ble, &BleUart::connected);
    ble.startConnect(kAddr);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kWaitMs);
    QCOMPARE(errors.at(0).at(0).toString(), error);
    QVERIFY(!ble.isConnected());
    QVERIFY(!ble.isConnecting());
    // One failure, one report: no time-out follows a controller error.
    QTest::qWait(2 * kTestConnectTimeoutMs);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(connected.size(), 0);
}

void TestBleUart::invalidServiceIsAnUnintendedDisconnect()
{
    Connected c;
    QVERIFY(c.open());
    QSignalSpy lost(&c.ble, &BleUart::unintentionalDisconnect);
    QSignalSpy errors(&c.ble, &BleUart::bleError);
    // The QPointer becomes null once the central is deleted, which is how the test sees that it
    // was torn down.
    QPointer<FakeBleCentral> central = c.central();
    // Losing the link emits unintentionalDisconnect once, before loseLink returns; neither the
    // loss nor the later writeData produces a bleError.
    central->loseLink();
    QCOMPARE(lost.size(), 1);
    QVERIFY(!c.ble.isConnected());
    c.ble.writeData("after the loss");
    QTRY_VERIFY(!central); // torn down on the event loop
    QCOMPARE(errors.size(), 0);
}

void TestBleUart::reconnectDiscardsTheOldLink()
{
    Connected c;
    QVERIFY(c.open());
    QPointer<FakeBleCentral> first = c.central();
    QSignalSpy connected(&c.ble, &BleUart::connected);
    // A second startConnect on a connected link drops the connected state at once and goes through
    // connecting again. The first central gets deleted and the platform has then created two.
    c.ble.startConnect(kAddr);
    QVERIFY(!c.ble.isConnected());
    QVERIFY(c.ble.isConnecting());
    QVERIFY(connected.wait(kWaitMs));
    QVERIFY(!first);
    QCOMPARE(c.platform.centrals.size(), 2);
}

void TestBleUart::scanReportStopsTheConnectTimer()
{
    FakeBlePlatform platform;
    platform.device.linkComesUp = false;
    platform.reports = {FakeBlePlatform::report(kAddr, QStringLiteral("board"), true)};
    BleUart ble;
    ble.setPlatform(&platform);
    ble.setConnectTimeoutMs(kTestConnectTimeoutMs);
    QSignalSpy errors(&ble, &BleUart::bleError);
    // The scan starts while the link never comes up; after twice the time-out there is still no
    // error and the attempt is still pending.
    ble.startConnect(kAddr);
    ble.startScan();
    QTest::qWait(2 * kTestConnectTimeoutMs);
    QCOMPARE(errors.size(), 0);
    QVERIFY(ble.isConnecting());
}

void TestBleUart::realPlatformFailsCleanly()
{
    // This machine has no Bluetooth adapter: both paths end in the error signal, in bounded time.
    BleUart ble;
    // No setPlatform call, so the real platform is used; the 2000 ms time-out keeps the connect
    // failure within kWaitMs even if the platform itself reports nothing.
    ble.setConnectTimeoutMs(2000);
    QSignalSpy done(&ble, &BleUart::scanDone);
    QSignalSpy errors(&ble, &BleUart::bleError);
    ble.startScan();
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() && done.last().at(1).toBool(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, kWaitMs);
    QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("BLE Scan error: ")));

    ble.startConnect(QStringLiteral("00:11:22:33:44:55"));
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, kWaitMs);
    // Only the "BLE " prefix is checked, so either the time-out text or a platform error text
    // passes.
    QVERIFY(errors.at(1).at(0).toString().startsWith(QStringLiteral("BLE ")));
    QVERIFY(!ble.isConnected());
    QVERIFY(!ble.isConnecting());
}

QTEST_MAIN(TestBleUart)
#include "tst_bleuart.moc"
