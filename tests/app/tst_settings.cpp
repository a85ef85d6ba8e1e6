// Settings the session keeps across restarts: every key and array read at construction and written by
// storeSettings, profiles and the speed factor, pairing, the intro state, BLE names and preferences,
// damaged settings files, and a process killed while storing.

#include "sessionresponder.h"

#include "app/configbackupstore.h"
#include "app/profilelist.h"
#include "app/settingslock.h"
#include "transport/tcphubdevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString kUuid = QStringLiteral("001A2B3C4D5E6F708192A3B4");
// Backups written by the child that is killed while storing.
constexpr int kKillBackups = 40;
// Each round starts a fresh child, lets it store one more time than the round before, then kills
// it.
constexpr int kKillRounds = 6;

// Returns the path that a default QSettings resolves to, so it only names the test file after
// initTestCase has set the path, organization and application.
QString settingsFile()
{
    QSettings s;
    return s.fileName();
}

// Replaces the whole settings file with raw bytes, creating its directory first, so a test can
// start a session on any content, including content QSettings would never write.
void writeSettingsFile(const QByteArray &ini)
{
    QFile f(settingsFile());
    QVERIFY(QDir().mkpath(QFileInfo(f).absolutePath()));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini);
}

// Builds backup i with a 24-digit zero-padded upper-case hex uuid made from i (i = 26 gives 22
// zeros and then "1A"), so each i maps to one distinct device and repeated calls with the same i
// give the same uuid.
ConfigBackup bigBackup(int i)
{
    ConfigBackup b;
    b.uuid = QStringLiteral("%1").arg(i, 24, 16, QLatin1Char('0')).toUpper();
    // Large enough that writing the file takes a while, so the kill lands inside it.
    b.mcconf = QString(20000, QLatin1Char('A' + i % 26));
    b.appconf = QStringLiteral("app%1").arg(i);
    b.name = QStringLiteral("backup %1").arg(i);
    b.time = QDateTime::currentDateTime();
    b.firmware = QStringLiteral("6.06");
    return b;
}

// Child mode of the kill test: stores settings with many backups over and over and says so.
int storeLoop()
{
    // The parent passes the directory in the environment, so the child's default QSettings writes
    // where the parent reads it afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qEnvironmentVariable("ZELK_STORE_LOOP"));
    ZelkInterface zelk(nullptr, std::make_shared<MemoryCredentialStore>());
    for (int i = 0; i < kKillBackups; ++i)
        zelk.backupStore()->insert(bigBackup(i));
    QTextStream out(stdout);
    // Never ends by itself; the loop only stops when the parent kills the process, so every moment
    // of a store can be hit.
    for (int round = 0;; ++round) {
        // Alternates a value each round so that consecutive stores do not write identical
        // settings.
        zelk.setKeepScreenOn(round % 2 == 0);
        zelk.storeSettings();
        // Qt::endl flushes each line, so the parent's waitForReadyRead wakes once per completed
        // store.
        out << "stored " << round << Qt::endl;
    }
}

} // namespace

// Runs every test slot of this document against one temporary settings location; init empties the
// store before each slot, and the kill and locale tests re-run this executable as a child through
// the environment checks in main.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void defaultsWithoutStore();
    void everythingSurvivesRestart();
    void pairing_data();
    void pairing();
    void pairedArrayShrinks();
    void profileEdits();
    void profileSpeedFactor();
    void introState();
    void damagedValuesFallBack_data();
    void damagedValuesFallBack();
    void backupHistoryKeepsTen();
    void storeKeepsWhatAnotherWriterStored();
    void killedWhileStoringKeepsStore();
    void abandonedLockIsCleared();
    void imperialUnitsFollowLocale_data();
    void imperialUnitsFollowLocale();

private:
    // Settings directory shared by all slots; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir m_settingsDir;
};

void TestSettings::initTestCase()
{
    // Qt's test mode sends standard locations to test directories, so the user's real data is not
    // read or changed.
    QStandardPaths::setTestModeEnabled(true);
    // Points native-format user settings at the temporary directory; together with the two names
    // below it fixes the file that every default QSettings in these tests opens.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
}

void TestSettings::init()
{
    // Runs before each slot: clears every key and syncs, so no slot sees keys stored by another
    // one.
    QSettings s;
    s.clear();
    s.sync();
}

void TestSettings::defaultsWithoutStore()
{
    // Removes the file itself as well, so the defaults below come from having no stored settings
    // at all.
    QFile::remove(settingsFile());
    auto zelk = makeSession();
    QCOMPARE(zelk->getLastTcpServer(), QStringLiteral("127.0.0.1"));
    QCOMPARE(zelk->getLastTcpPort(), 65102);
    QCOMPARE(zelk->getLastUdpPort(), 65102);
    QCOMPARE(zelk->getLastTcpHubPort(), 65101);
    QCOMPARE(zelk->getLastBleAddr(), QString());
    QVERIFY(zelk->keepScreenOn());
    QVERIFY(!zelk->useWakeLock());
    QVERIFY(zelk->getLoadQmlUiOnConnect());
    QVERIFY(!zelk->getAllowScreenRotation());
    QVERIFY(zelk->speedGaugeUseNegativeValues());
    QVERIFY(zelk->askQmlLoad());
    QVERIFY(zelk->reconnectLastCan());
    QVERIFY(zelk->scanCanOnConnect());
    QVERIFY(zelk->showFwUpdateAvailable());
    QVERIFY(!zelk->isBlockFwSwap());
    QVERIFY(zelk->setWakeLock(true));
    QCOMPARE(zelk->getProfiles(), QVariantList());
    QCOMPARE(zelk->getPairedUuids(), QStringList());
    QCOMPARE(zelk->confListBackups(), QStringList());
    QCOMPARE(zelk->getBleName("AA:BB"), QString());
    QVERIFY(!zelk->getBlePreferred("AA:BB"));
    // An index with no stored profiles yields the default profile; its values are the ones
    // profileSpeedFactor later applies.
    const MCCONF_TEMP def = zelk->getProfile(0);
    QCOMPARE(def.name, QStringLiteral("Unnamed Profile"));
    QCOMPARE(def.erpm_or_speed_min, -5.0);
    QCOMPARE(def.duty_max, 0.95);
    QCOMPARE(def.watt_min, -500.0);
}

void TestSettings::everythingSurvivesRestart()
{
    // The same credential store is handed to both sessions, so the second one sees what the first
    // one kept in it.
    auto store = std::make_shared<MemoryCredentialStore>(true);
    MCCONF_TEMP p = ProfileList::defaultProfile();
    p.name = QStringLiteral("Eco");
    p.watt_max = 250;
    {
        ZelkInterface zelk(nullptr, store);
        zelk.addProfile(QVariant::fromValue(p));
        zelk.addProfile(QVariantMap{{"name", "Map"}, {"duty_max", 0.5}});
        QVERIFY(zelk.addPairedUuid(kUuid));
        zelk.storeBleName("AA:BB", "Board");
        zelk.storeBlePreferred("AA:BB", true);
        zelk.setUseImperialUnits(!zelk.useImperialUnits());
        zelk.setKeepScreenOn(false);
        zelk.setUseWakeLock(true);
        zelk.setLoadQmlUiOnConnect(false);
        zelk.setAllowScreenRotation(true);
        zelk.setSpeedGaugeUseNegativeValues(false);
        zelk.setAskQmlLoad(false);
        zelk.setDarkModeSource([]() { return false; });
        ConfigBackup b;
        b.uuid = kUuid;
        b.mcconf = "m";
        b.appconf = "a";
        b.name = "before";
        zelk.backupStore()->insert(b);
        // Written by the destructor.
    }
    // Reads the file directly to show that the destructor's write reached disk, not only the
    // session's memory.
    QSettings raw;
    QCOMPARE(raw.value("darkMode").toBool(), false);
    QCOMPARE(raw.value("profiles/size").toInt(), 2);
    // QSettings array entries start at index 1, so the only backup is stored under 1.
    QCOMPARE(raw.value("configurationBackups/1/name").toString(), QStringLiteral("before"));

    // The starting value of imperial units follows the locale (see imperialUnitsFollowLocale), so
    // the expected value is read back from the stored key rather than fixed here.
    const bool imperial = !QSettings().value("useImperialUnits").isNull() && raw.value("useImperialUnits").toBool();
    ZelkInterface zelk(nullptr, store);
    QCOMPARE(zelk.getProfiles().size(), 2);
    QCOMPARE(zelk.getProfile(0).name, QStringLiteral("Eco"));
    QCOMPARE(zelk.getProfile(0).watt_max, 250.0);
    QCOMPARE(zelk.getProfile(1).name, QStringLiteral("Map"));
    QCOMPARE(zelk.getProfile(1).duty_max, 0.5);
    QCOMPARE(zelk.getPairedUuids(), QStringList{kUuid});
    QCOMPARE(zelk.getBleName("AA:BB"), QStringLiteral("Board"));
    QVERIFY(zelk.getBlePreferred("AA:BB"));
    QCOMPARE(zelk.useImperialUnits(), imperial);
    QVERIFY(!zelk.keepScreenOn());
    QVERIFY(zelk.useWakeLock());
    QVERIFY(!zelk.getLoadQmlUiOnConnect());
    QVERIFY(zelk.getAllowScreenRotation());
    QVERIFY(!zelk.speedGaugeUseNegativeValues());
    QVERIFY(!zelk.askQmlLoad());
    QCOMPARE(zelk.confListBackups(), QStringList{kUuid});
    QCOMPARE(zelk.confBackupName(kUuid), QStringLiteral("before"));
    QCOMPARE(zelk.confBackupHistory().size(), 1);

    // Clearing backups emits one change signal and writes the empty array at once, without a call
    // to storeSettings.
    QSignalSpy changed(&zelk, &ZelkInterface::configurationBackupsChanged);
    zelk.confClearBackups();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(QSettings().value("configurationBackups/size").toInt(), 0);

    zelk.clearTcpHubDevs();
    QCOMPARE(zelk.getTcpHubDevs(), QVariantList());
}

void TestSettings::pairing_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("dialog");
    // Spaces and lower case are accepted and normalized; the other rows fail the 24-hex-character
    // rule and produce the same dialog text.
    QTest::newRow("spaced lower case") << "00 1a 2b 3c 4d 5e 6f 70 81 92 a3 b4" << true << QString();
    QTest::newRow("22 characters") << "001A2B3C4D5E6F708192A3" << false
                                   << "The UUID must consist of 24 hexadecimal characters.";
    QTest::newRow("not hexadecimal") << "001A2B3C4D5E6F708192A3BG" << false
                                     << "The UUID must consist of 24 hexadecimal characters.";
    QTest::newRow("empty") << "" << false << "The UUID must consist of 24 hexadecimal characters.";
}

void TestSettings::pairing()
{
    QFETCH(QString, uuid);
    QFETCH(bool, added);
    QFETCH(QString, dialog);
    auto zelk = makeSession();
    // Both spies are set up before the add, so they capture the signals of that single call.
    QSignalSpy updated(zelk.get(), &ZelkInterface::pairingListUpdated);
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    QCOMPARE(zelk->addPairedUuid(uuid), added);
    // pairingListUpdated is emitted only when an add succeeds.
    QCOMPARE(updated.size(), added ? 1 : 0);
    if (added) {
        QCOMPARE(zelk->getPairedUuids(), QStringList{kUuid});
        QVERIFY(zelk->hasPairedUuid(uuid));
        // A second add is refused as a known device.
        QVERIFY(!zelk->addPairedUuid(kUuid.toLower()));
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.at(0).at(1).toString(), QStringLiteral("This ZELK already is in your paired UUID list."));
        QCOMPARE(dialogs.at(0).at(2).toBool(), true);
        QVERIFY(zelk->deletePairedUuid(uuid));
        // A second delete of the same uuid finds nothing and returns false.
        QVERIFY(!zelk->deletePairedUuid(uuid));
        // Two signals: the add and the first delete; the refused duplicate and the failed delete
        // emit nothing.
        QCOMPARE(updated.size(), 2);
    } else {
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Add ZELK"));
        QCOMPARE(dialogs.at(0).at(1).toString(), dialog);
        QCOMPARE(dialogs.at(0).at(2).toBool(), false);
        QCOMPARE(zelk->getPairedUuids(), QStringList());
    }
}

void TestSettings::pairedArrayShrinks()
{
    auto zelk = makeSession();
    QVERIFY(zelk->addPairedUuid(kUuid));
    QVERIFY(zelk->addPairedUuid(QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFF")));
    zelk->storeSettings();
    // Each store rewrites the array size: 2, then 1, then 0, so removed entries are not counted on
    // the next read.
    QCOMPARE(QSettings().value("pairedUuids/size").toInt(), 2);
    QVERIFY(zelk->deletePairedUuid(kUuid));
    zelk->storeSettings();
    QCOMPARE(QSettings().value("pairedUuids/size").toInt(), 1);
    zelk->clearPairedUuids();
    zelk->storeSettings();
    QCOMPARE(QSettings().value("pairedUuids/size").toInt(), 0);
    // A fresh session reading the emptied array finds no uuids.
    QCOMPARE(makeSession()->getPairedUuids(), QStringList());
}

void TestSettings::profileEdits()
{
    auto zelk = makeSession();
    QSignalSpy updated(zelk.get(), &ZelkInterface::profilesUpdated);
    for (const char *name : {"a", "b", "c"})
        zelk->addProfile(QVariantMap{{"name", name}});
    QCOMPARE(updated.size(), 3);
    // Moves at the ends, deletes at 3 and -1 and an update at 3 are all out of range for the three
    // profiles a, b, c, so none of them emits a signal and the count stays 3.
    zelk->moveProfileUp(0);
    zelk->moveProfileDown(2);
    zelk->deleteProfile(3);
    zelk->deleteProfile(-1);
    zelk->updateProfile(3, QVariantMap{{"name", "x"}});
    QCOMPARE(updated.size(), 3);
    // Trace: a,b,c becomes a,c,b; then moveProfileDown(0) gives c,a,b; deleting index 0 leaves
    // a,b; clearing leaves none. That is four more signals, for 7 in all.
    zelk->moveProfileUp(2);
    QCOMPARE(zelk->getProfile(1).name, QStringLiteral("c"));
    zelk->moveProfileDown(0);
    QCOMPARE(zelk->getProfile(0).name, QStringLiteral("c"));
    QCOMPARE(zelk->getProfile(1).name, QStringLiteral("a"));
    zelk->deleteProfile(0);
    QCOMPARE(zelk->getProfiles().size(), 2);
    zelk->clearProfiles();
    QCOMPARE(zelk->getProfiles().size(), 0);
    QCOMPARE(updated.size(), 7);
    // Nothing reached the store.
    QVERIFY(!QSettings().contains("profiles/size"));
}

void TestSettings::profileSpeedFactor()
{
    auto zelk = makeSession();
    ConfigParams *mc = zelk->mcConfig();
    // Fourteen poles, gear ratio 1 and a 0.083 m wheel: 60 / (π × 0.083) ≈ 230.1 rpm per unit of
    // speed, times 7 pole pairs ≈ 1610.7 ERPM, which is the factor checked below.
    mc->updateParamInt("si_motor_poles", 14);
    mc->updateParamDouble("si_gear_ratio", 1.0);
    mc->updateParamDouble("si_wheel_diameter", 0.083);
    QVERIFY(qAbs(ProfileList::speedFactor(mc) - 1610.72) < 0.01);
    zelk->addProfile(QVariant::fromValue(zelk->createMcconfTemp()));
    QVERIFY(!zelk->isProfileInUse(0) || mc->getParamDouble("l_max_erpm") == 8053.6);
    zelk->updateMcconfFromProfile(zelk->getProfile(0));
    // The default profile's speed limits of ±5.0 become ±5 × 1610.72 ≈ ±8053.6 ERPM, and its
    // watt_max becomes l_watt_max = 500.
    QVERIFY(qAbs(mc->getParamDouble("l_min_erpm") + 8053.6) < 0.1);
    QVERIFY(qAbs(mc->getParamDouble("l_max_erpm") - 8053.6) < 0.1);
    QCOMPARE(mc->getParamDouble("l_watt_max"), 500.0);
    QVERIFY(zelk->isProfileInUse(0));
    // Out of the list: the default profile, which is the one applied.
    QVERIFY(zelk->isProfileInUse(7));
    // 0.9 differs from the profile's duty_max of 0.95, so the configuration no longer matches
    // profile 0.
    mc->updateParamDouble("l_max_duty", 0.9);
    QVERIFY(!zelk->isProfileInUse(0));
}

void TestSettings::introState()
{
    auto zelk = makeSession();
    // A fresh store has no intro version, so the intro is not done.
    QVERIFY(!zelk->isIntroDone());
    zelk->setIntroDone(true);
    QVERIFY(zelk->isIntroDone());
    // Removing the key behind the session's back makes isIntroDone report false on its next call.
    QSettings().remove("introVersion");
    QVERIFY(!zelk->isIntroDone());
    // Stays false: isIntroDone cleared the flag.
    QSettings().setValue("introVersion", 1);
    QVERIFY(!zelk->isIntroDone());
    zelk->setIntroDone(true);
    QVERIFY(zelk->isIntroDone());
}

void TestSettings::damagedValuesFallBack_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("profiles");
    QTest::addColumn<int>("paired");
    QTest::addColumn<int>("backups");
    // Negative sizes are read as empty arrays.
    QTest::newRow("negative sizes") << QByteArray("[profiles]\nsize=-5\n[pairedUuids]\nsize=-1\n") << 0 << 0 << 0;
    // Only the entries actually present count, so a size of 2147483647 with one profile entry
    // gives one profile.
    QTest::newRow("huge sizes") << QByteArray("[profiles]\nsize=2147483647\n1\\name=x\n"
                                              "[pairedUuids]\nsize=99999999\n1\\uuid=001a2b3c4d5e6f708192a3b4\n")
                                << 1 << 1 << 0;
    // One entry at the far end of a huge size: read by the entries present, not counted up to it.
    QTest::newRow("one entry two billion in")
        << QByteArray("[profiles]\nsize=2000000000\n2000000000\\name=far\n"
                      "[pairedUuids]\nsize=2000000000\n2000000000\\uuid=001a2b3c4d5e6f708192a3b4\n"
                      "[configurationBackups]\nsize=2000000000\n2000000000\\uuid=00AA\n2000000000\\name=far\n"
                      "[bleNames]\nsize=2000000000\n1999999999\\address=x\n"
                      "[blePreferred]\nsize=2000000000\n2000000000\\address=x\n"
                      "[lastFwUuids]\nsize=2000000000\n2000000000\\uuidLocal=A\n"
                      "[tcpHubDevices]\nsize=2000000000\n2000000000\\id=far\n")
        << 1 << 1 << 1;
    // Entry 5 lies beyond size 1 and is ignored.
    QTest::newRow("entries beyond the size")
        << QByteArray("[profiles]\nsize=1\n1\\name=a\n5\\name=beyond\n") << 1 << 0 << 0;
    // Sizes that are not numbers are read as empty arrays.
    QTest::newRow("text sizes") << QByteArray("[profiles]\nsize=many\n[bleNames]\nsize=@ByteArray(\\0)\n") << 0 << 0
                                << 0;
    QTest::newRow("wrong types") << QByteArray("[General]\nkeepScreenOn=@Variant(garbage)\ntcp_port=abc\n"
                                               "[profiles]\nsize=1\n1\\watt_max=lots\n1\\name=@Rect(1 2 3 4)\n")
                                 << 1 << 0 << 0;
    // Bytes that do not parse as settings leave all three lists empty.
    QTest::newRow("not a settings file") << QByteArray("\xff\xfe\x00garbage\n[[[\n=\n") << 0 << 0 << 0;
}

void TestSettings::damagedValuesFallBack()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, profiles);
    QFETCH(int, paired);
    QFETCH(int, backups);
    writeSettingsFile(ini);
    auto zelk = makeSession();
    QCOMPARE(zelk->getProfiles().size(), profiles);
    QCOMPARE(zelk->getPairedUuids().size(), paired);
    QCOMPARE(zelk->confListBackups().size(), backups);
    QVERIFY(zelk->getLastTcpPort() >= 0);
    // A damaged backup text stays stored as it is, and a later store writes a readable file.
    ConfigBackup b;
    b.uuid = kUuid;
    b.mcconf = QStringLiteral("not base64 lzo");
    zelk->backupStore()->insert(b);
    // A backup whose text cannot be decoded gives an empty diff instead of failing.
    QVERIFY(!zelk->confDiffBackup(kUuid).size());
    zelk->storeSettings();
    QSettings after;
    QCOMPARE(after.status(), QSettings::NoError);
    // Whatever was read, the store writes every backup it holds plus the new one, and the written
    // file parses without error.
    QCOMPARE(after.value("configurationBackups/size").toInt(), backups + 1);
    QVERIFY(makeSession()->confListBackups().contains(kUuid));
}

void TestSettings::backupHistoryKeepsTen()
{
    ConfigBackupStore store;
    // Alternates two devices over 13 rounds, naming device 1's backups "0" to "12".
    for (int i = 0; i < 13; ++i) {
        ConfigBackup b = bigBackup(1);
        b.name = QString::number(i);
        store.insert(b);
        store.insert(bigBackup(2));
    }
    QVector<ConfigBackup> all = store.all();
    int first = 0;
    for (const ConfigBackup &b : all)
        first += b.uuid == bigBackup(1).uuid;
    // Each device keeps kHistoryPerDevice entries, and get returns the newest one, "12".
    QCOMPARE(first, ConfigBackupStore::kHistoryPerDevice);
    QCOMPARE(all.size(), 2 * ConfigBackupStore::kHistoryPerDevice);
    QCOMPARE(store.get(bigBackup(1).uuid).name, QStringLiteral("12"));

    QSettings s;
    // Writes into the default test file and reads it back into a new store to check that the
    // history, firmware and time survive.
    store.write(s);
    ConfigBackupStore back;
    back.read(s);
    QCOMPARE(back.all().size(), all.size());
    // Of the 13 backups named 0 to 12, the ten kept are 3 to 12, so the first entry after the
    // round trip is "3".
    QCOMPARE(back.all().at(0).name, QStringLiteral("3"));
    QCOMPARE(back.all().at(0).firmware, QStringLiteral("6.06"));
    QVERIFY(back.all().at(0).time.isValid());
    QCOMPARE(back.uuids().size(), 2);
}

// Another writer of the file (the command-line tool) stores backups between two stores of the session:
// they stay, and what the session removed stays removed.
void TestSettings::storeKeepsWhatAnotherWriterStored()
{
    auto zelk = makeSession();
    ConfigBackup mine = bigBackup(1);
    zelk->backupStore()->insert(mine);
    zelk->storeSettings();
    const QString file = QSettings().fileName();

    // Opens its own QSettings on the same file path, as a separate writer would, merges one backup
    // into what it reads, and writes and syncs before returning.
    const auto otherWriter = [&](const ConfigBackup &b, bool automatic) {
        QSettings other(file, QSettings::NativeFormat);
        ConfigBackupStore store;
        store.read(other);
        if (automatic)
            store.addToHistory(b);
        else
            store.insert(b);
        store.write(other);
        other.sync();
    };
    ConfigBackup theirs = bigBackup(2);
    theirs.name = QStringLiteral("from the tool");
    otherWriter(theirs, false);
    ConfigBackup update = bigBackup(1);
    update.name = QStringLiteral("Before firmware update");
    // One minute after the session's own backup, so the automatic backup is the newer entry of
    // that device.
    update.time = mine.time.addSecs(60);
    otherWriter(update, true);

    zelk->setKeepScreenOn(false);
    zelk->storeSettings();
    for (const ConfigBackupStore *store :
         std::initializer_list<const ConfigBackupStore *>{zelk->backupStore(), nullptr}) {
        ConfigBackupStore fromFile;
        if (!store) {
            QSettings after(file, QSettings::NativeFormat);
            fromFile.read(after);
            store = &fromFile;
        }
        // Three entries: the session's own backup, the tool's backup and the automatic one.
        QCOMPARE(store->history().size(), 3);
        // The automatic backup joined the history; the user's own backup of that device is unchanged.
        QCOMPARE(store->get(mine.uuid).name, mine.name);
        QCOMPARE(store->get(theirs.uuid).name, theirs.name);
        QVERIFY(store->history().last().automatic);
    }

    // Cleared here, kept there: only what the other writer stores afterwards comes back.
    zelk->confClearBackups();
    ConfigBackup later = bigBackup(3);
    otherWriter(later, false);
    zelk->storeSettings();
    // The session's clear is kept across its next store, and only the backup the other writer
    // added after the clear is merged back in.
    QCOMPARE(zelk->confListBackups(), QStringList{later.uuid});
    QSettings after(file, QSettings::NativeFormat);
    ConfigBackupStore fromFile;
    fromFile.read(after);
    QCOMPARE(fromFile.uuids(), QStringList{later.uuid});
    QCOMPARE(fromFile.history().size(), 1);
}

void TestSettings::killedWhileStoringKeepsStore()
{
    // QSettings writes the whole file to a temporary one and renames it over the old; a process killed
    // at any point leaves one of the two complete files.
    QTemporaryDir dir;
    for (int round = 0; round < kKillRounds; ++round) {
        QProcess child;
        // The child is this same executable; main sees ZELK_STORE_LOOP and runs storeLoop instead
        // of the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZELK_STORE_LOOP", dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted());
        // Let it store a few times, then kill it at a random moment.
        const int stores = 1 + round;
        // Waits up to 30 s for the child's settings file to exist.
        QTRY_VERIFY_WITH_TIMEOUT(child.readAllStandardOutput().count("stored") >= 0
                                     && QFile::exists(dir.path() + "/ZELK/ZELK Tool.conf"),
                                 30000);
        // Each wait returns when the child prints another line, at about one store each.
        for (int i = 0; i < stores; ++i)
            QVERIFY(child.waitForReadyRead(30000));
        // A random delay of 0 to 39 ms moves the kill to a different point within a store.
        QTest::qWait(QRandomGenerator::global()->bounded(40));
        ::kill(child.processId(), SIGKILL);
        QVERIFY(child.waitForFinished(10000));

        // Whatever file is left must parse and hold all 40 backups at their full 20000 characters.
        QSettings stored(dir.path() + "/ZELK/ZELK Tool.conf", QSettings::IniFormat);
        QCOMPARE(stored.status(), QSettings::NoError);
        ConfigBackupStore backups;
        backups.read(stored);
        QCOMPARE(backups.uuids().size(), kKillBackups);
        for (int i = 0; i < kKillBackups; ++i)
            QCOMPARE(backups.get(bigBackup(i).uuid).mcconf.size(), 20000);
    }
}

void TestSettings::abandonedLockIsCleared()
{
    // A store killed right after creating the lock leaves it empty; the next store must not wait for
    // it to grow old. A lock that names its owner stays for the lock code to judge.
    QFile::remove(settingsFile());
    // Both the lock and its .rmlock companion are created empty, as a store killed right after
    // creating them would leave.
    const QString lockName = settingsFile() + QStringLiteral(".lock");
    QVERIFY(QDir().mkpath(QFileInfo(lockName).absolutePath()));
    const QStringList locks{lockName, lockName + QStringLiteral(".rmlock")};
    for (const QString &name : locks) {
        QFile lock(name);
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    {
        // Constructing the session already removes both empty locks.
        auto zelk = makeSession();
        for (const QString &name : locks)
            QVERIFY2(!QFile::exists(name), qPrintable(name));
        QElapsedTimer timer;
        timer.start();
        zelk->setKeepScreenOn(false);
        zelk->storeSettings();
        // A store that waited for the empty lock to age would take longer than 20 s.
        QVERIFY2(timer.elapsed() < 20000, "the store waited for the abandoned lock");
        // A fresh session reads the value, so the store really was written despite the locks.
        QVERIFY(!makeSession()->keepScreenOn());
    }

    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.conf"));
    QFile owned(other + QStringLiteral(".lock"));
    QVERIFY(owned.open(QIODevice::WriteOnly));
    // A lock with content must not be removed by clearAbandoned; only empty ones are.
    owned.write("4242\nzelk-tool\nhost\n");
    owned.close();
    SettingsLock::clearAbandoned(other);
    QVERIFY(owned.exists());
}

void TestSettings::imperialUnitsFollowLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("imperial");
    // Of these three locales, only the US one expects imperial units.
    QTest::newRow("US") << "en_US.UTF-8" << true;
    QTest::newRow("Germany") << "de_DE.UTF-8" << false;
    QTest::newRow("UK") << "en_GB.UTF-8" << false;
}

void TestSettings::imperialUnitsFollowLocale()
{
    QFETCH(QString, locale);
    QFETCH(bool, imperial);
    // The system locale is read once per process, so a child starts with the locale under test.
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELK_IMPERIAL_CHECK", dir.path());
    // Both variables are set so that the child's system locale is the one under test.
    env.insert("LC_ALL", locale);
    env.insert("LANG", locale);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(30000));
    // trimmed drops the newline that the child writes after its answer.
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray(imperial ? "imperial" : "metric"));
}

int main(int argc, char *argv[])
{
    // Child mode of killedWhileStoringKeepsStore; it sets the same names as initTestCase so the
    // file lands at the path the parent checks.
    if (qEnvironmentVariableIsSet("ZELK_STORE_LOOP")) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
        QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
        return storeLoop();
    }
    if (qEnvironmentVariableIsSet("ZELK_IMPERIAL_CHECK")) {
        QCoreApplication app(argc, argv);
        // Child mode of imperialUnitsFollowLocale: an empty settings directory leaves the locale
        // as the only source of the unit choice.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qEnvironmentVariable("ZELK_IMPERIAL_CHECK"));
        ZelkInterface zelk(nullptr, std::make_shared<MemoryCredentialStore>());
        QTextStream(stdout) << (zelk.useImperialUnits() ? "imperial" : "metric") << Qt::endl;
        return 0;
    }
    // Without either variable, the test slots run as usual.
    QCoreApplication app(argc, argv);
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
