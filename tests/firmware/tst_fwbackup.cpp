// The configuration backup before a firmware update and the restore advice after it, against a simulated
// bus of motor controllers and a BMS over loopback TCP: which devices end up in the session's backup
// store, that they were read before anything was erased, and that the advice waits until the device
// answers again after its reboot, or says so when it never does.

#include "firmwareimages.h"
#include "sessionresponder.h"
#include "simfixture.h"

#include "app/configbackupstore.h"
#include "firmware/fwbackup.h"
#include "firmware/fwhelper.h"
#include "protocol/commands.h"
#include "simulator/simconfigstore.h"
#include "simulator/simdevice.h"
#include "simulator/simmotorcontroller.h"
#include "wire/commandcodes.h"
#include "wire/uuidtext.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWaitMs = 15000;
const QString kAdviceTitle = QStringLiteral("Firmware Update");

struct Rig : SimFixture
{
    std::unique_ptr<ZelkInterface> zelk = makeSession();
    QTemporaryDir dir;

    bool connect(const QJsonObject &scenario)
    {
        if (!start(scenario))
            return false;
        zelk->connectTcp(QStringLiteral("127.0.0.1"), server.tcpPort());
        return QTest::qWaitFor([this]() { return zelk->fwRx(); }, kWaitMs);
    }
    QString uuidOf(int canId) const { return uuidText(bus.device(canId)->firmware().uuid, false); }
    QString imageFile(const QByteArray &image) const
    {
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(image) == image.size() ? path : QString();
    }
    // Index of the first request with one of these codes in the bus's log (-1: none).
    int firstIndex(const QList<int> &codes, int canId = -2) const
    {
        const auto all = bus.requests();
        for (int i = 0; i < all.size(); ++i) {
            if (codes.contains(all.at(i).code) && (canId == -2 || all.at(i).canId == canId))
                return i;
        }
        return -1;
    }
};

} // namespace

class TestFwBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void backsUpEveryUpdatedDevice_data();
    void backsUpEveryUpdatedDevice();
    void usersBackupStaysAndUpdateBackupRestores();
    void refusedUploadTakesNoBackup_data();
    void refusedUploadTakesNoBackup();
    void adviceWaitsForTheDevice_data();
    void adviceWaitsForTheDevice();
};

void TestFwBackup::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool fw backup test"));
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.sim.debug=false\nzelk.session.info=false"));
}

void TestFwBackup::init() { QSettings().clear(); }

void TestFwBackup::backsUpEveryUpdatedDevice_data()
{
    QTest::addColumn<bool>("allCan");
    QTest::addColumn<QList<int>>("backedUp");
    QTest::newRow("the connected device") << false << QList<int>{1};
    // The BMS keeps no motor configuration.
    QTest::newRow("every controller on the bus") << true << QList<int>{1, 2, 3};
}

void TestFwBackup::backsUpEveryUpdatedDevice()
{
    QFETCH(bool, allCan);
    QFETCH(QList<int>, backedUp);
    Rig rig;
    QVERIFY(rig.connect(SimFixture::scenario(3)));
    const QByteArray image = firmwareLikeImage(20000, 31);
    FwHelper helper;
    helper.setDeviceReturnTimeoutMs(kWaitMs);

    QVERIFY(helper.uploadFirmwareV2(rig.imageFile(image), rig.zelk.get(), false, false, allCan, false));

    QStringList expected;
    for (int id : backedUp) {
        expected << rig.uuidOf(id);
        // Read before anything was erased.
        const int read = rig.firstIndex({COMM_GET_APPCONF}, id);
        const int erase = rig.firstIndex({COMM_ERASE_NEW_APP, COMM_ERASE_NEW_APP_ALL_CAN});
        QVERIFY(read >= 0 && erase >= 0);
        QVERIFY(read < erase);
        QVERIFY(rig.controller(id)->installed().image == image);
    }
    // Automatic backups: in the history only, never a device's own backup.
    QVERIFY(rig.zelk->backupStore()->uuids().isEmpty());
    QStringList stored;
    for (const ConfigBackup &b : rig.zelk->backupStore()->history()) {
        stored << b.uuid;
        QCOMPARE(b.name, FwBackup::backupName());
        QCOMPARE(b.firmware, QStringLiteral("6.06"));
        QVERIFY(b.automatic);
        QVERIFY(!b.mcconf.isEmpty() && !b.appconf.isEmpty());
    }
    stored.sort();
    expected.sort();
    QCOMPARE(stored, expected);
    // The forwarding target of the session is what it was before the backup.
    QVERIFY(!rig.zelk->commands()->getSendCan());
}

// The user's own backup survives an update; the update's backup comes back from the history on its own.
void TestFwBackup::usersBackupStaysAndUpdateBackupRestores()
{
    Rig rig;
    QVERIFY(rig.connect(SimFixture::scenario(1)));
    SimConfigStore *mc = rig.controller(1)->mcConfig();
    const double userValue = mc->getDouble("l_current_max", 0);
    QVERIFY(rig.zelk->confStoreBackup(false, QStringLiteral("mine")));
    const double updateValue = userValue - 5;
    mc->setDouble("l_current_max", updateValue);
    FwHelper helper;
    helper.setDeviceReturnTimeoutMs(kWaitMs);
    QVERIFY(helper.uploadFirmwareV2(rig.imageFile(firmwareLikeImage(9000, 33)), rig.zelk.get(), false, false, false,
                                    false));

    const QString uuid = rig.uuidOf(1);
    QCOMPARE(rig.zelk->backupStore()->get(uuid).name, QStringLiteral("mine"));
    const QVariantList history = rig.zelk->confBackupHistory();
    QCOMPARE(history.size(), 2);
    const QVariantMap update = history.last().toMap();
    QCOMPARE(update.value("name").toString(), FwBackup::backupName());
    QVERIFY(update.value("automatic").toBool());
    QCOMPARE(update.value("index").toInt(), 1);

    // The new firmware resets the configuration; restoring the device's backup would bring the user's
    // older values, the update's backup brings those it had just before the update.
    mc->setDouble("l_current_max", 12);
    QTRY_VERIFY_WITH_TIMEOUT(rig.zelk->fwRx(), kWaitMs);
    QVERIFY(rig.zelk->confRestoreHistoryEntry(update.value("id").toString(), false));
    QCOMPARE(mc->getDouble("l_current_max", 0), updateValue);
    QVERIFY(!rig.zelk->confRestoreHistoryEntry(QStringLiteral("0000000000000000"), false));
}

void TestFwBackup::refusedUploadTakesNoBackup_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("allCan");
    QTest::newRow("too large even compressed") << randomImage(393209, 7) << false;
    QTest::newRow("other hardware on the bus") << firmwareLikeImage(9000, 34) << true;
}

void TestFwBackup::refusedUploadTakesNoBackup()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, allCan);
    Rig rig;
    QJsonObject other = SimFixture::motor(2);
    other.insert("firmware", QJsonObject{{"version", "6.06"}, {"hw_name", "75"}});
    QVERIFY(rig.connect(SimFixture::scenario(2, {{2, other}})));
    QVERIFY(rig.zelk->confStoreBackup(false, QStringLiteral("mine")));
    const int historyBefore = rig.zelk->backupStore()->history().size();
    // The reads the backup sends last (so that the session shows the device's values) are answered.
    QTest::qWait(500);
    rig.bus.clearRequests();
    FwHelper helper;
    helper.setDeviceReturnTimeoutMs(kWaitMs);

    QVERIFY(!helper.uploadFirmwareV2(rig.imageFile(image), rig.zelk.get(), false, false, allCan, false));
    QCOMPARE(rig.zelk->backupStore()->history().size(), historyBefore);
    QCOMPARE(rig.zelk->backupStore()->get(rig.uuidOf(1)).name, QStringLiteral("mine"));
    QCOMPARE(rig.firstIndex({COMM_GET_MCCONF, COMM_ERASE_NEW_APP, COMM_ERASE_NEW_APP_ALL_CAN}), -1);
}

void TestFwBackup::adviceWaitsForTheDevice_data()
{
    QTest::addColumn<int>("rebootMs");
    QTest::addColumn<bool>("comesBack");
    QTest::newRow("answers at once") << 0 << true;
    QTest::newRow("reboots for a while") << 600 << true;
    QTest::newRow("never comes back") << -1 << false;
}

void TestFwBackup::adviceWaitsForTheDevice()
{
    QFETCH(int, rebootMs);
    QFETCH(bool, comesBack);
    constexpr int kReturnTimeoutMs = 2500;
    Rig rig;
    const QJsonObject faults{{"faults", QJsonObject{{"reboot_ms", rebootMs}}}};
    QVERIFY(rig.connect(SimFixture::scenario(1, {{1, faults}})));
    QStringList advice;
    bool rebootingAtAdvice = false;
    QObject::connect(rig.zelk.get(), &ZelkInterface::messageDialog,
                     [&](const QString &title, const QString &text, bool, bool) {
                         if (title == kAdviceTitle) {
                             advice << text;
                             rebootingAtAdvice = rig.controller(1)->rebooting();
                         }
                     });
    FwHelper helper;
    helper.setDeviceReturnTimeoutMs(kReturnTimeoutMs);

    QVERIFY(helper.uploadFirmwareV2(rig.imageFile(firmwareLikeImage(8000, 32)), rig.zelk.get(), false, false, false,
                                    false));
    // Nothing is advised while the device cannot take a restore.
    QVERIFY(advice.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(advice.size(), 1, kWaitMs);
    QCOMPARE(rebootingAtAdvice, !comesBack);
    QVERIFY2(advice.first().contains(QStringLiteral("\"%1\"").arg(FwBackup::backupName())), qPrintable(advice.first()));
    QVERIFY2(advice.first().contains(rig.uuidOf(1)), qPrintable(advice.first()));
    if (comesBack) {
        QVERIFY2(advice.first().startsWith("The device is back. If the new firmware reset the configuration"),
                 qPrintable(advice.first()));
    } else {
        QVERIFY2(advice.first().startsWith("The device did not come back within 2.5 s after the firmware update."),
                 qPrintable(advice.first()));
    }
}

QTEST_MAIN(TestFwBackup)
#include "tst_fwbackup.moc"
