// Configuration backup and restore against the device simulator: one device and every motor controller
// on the bus (the BMS is skipped), devices on other firmware versions, unacknowledged writes, the
// dialogs, the CAN target after every path, persistence, and the diff against a backup or value file.

#include "sessionresponder.h"

#include "app/configbackuprunner.h"
#include "app/configbackupstore.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simfaults.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "wire/lzo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kWaitMs = 15000;
const QString kLocal = QStringLiteral("3A0F5C1D2E4B6A7980C1D2E3");
const QString kCan2 = QStringLiteral("3A0F5C1D2E4B6A7980C1D2E4");
const QString kBms = QStringLiteral("3A0F5C1D2E4B6A7980C1D2F0");

// Each call parses the built-in scenario again, so a test can edit its copy (as
// mixedFirmwareScenario does) without affecting any other test.
QJsonObject defaultScenario() { return QJsonDocument::fromJson(SimScenario::defaultScenarioJson()).object(); }

// A stored value text with some values replaced, as an edited backup would hold them.
QString editedValues(const QString &compressed, const QHash<QString, QString> &values)
{
    // Decompresses the stored value text. If decompression or compression fails, an empty string
    // comes back, and the caller checks for that before storing the edit.
    QByteArray xml;
    if (!ConfigParams::decompressValues(compressed, &xml))
        return QString();
    QString text = QString::fromUtf8(xml);
    // Each key is escaped, so it matches as a literal element name, and only elements without
    // child markup match. For example, {l_current_max: 99999} turns
    // "<l_current_max>…</l_current_max>" into "<l_current_max>99999</l_current_max>". Values go in
    // unescaped, so "nan" or "-3" land as written.
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QRegularExpression element(QStringLiteral("<%1>[^<]*</%1>").arg(QRegularExpression::escape(it.key())));
        text.replace(element, QStringLiteral("<%1>%2</%1>").arg(it.key(), it.value()));
    }
    QByteArray out;
    // Lzo::compress reports success as 0. The result is base64 text, the same form
    // decompressValues took apart above.
    return Lzo::compress(text.toUtf8(), &out) == 0 ? QString::fromLatin1(out.toBase64()) : QString();
}

// The default bus with the second controller on another firmware version.
QJsonObject mixedFirmwareScenario()
{
    // QJson values are copies, so each edited level has to be put back into its parent from the
    // inside out. Without the lines that write devs[1] and "devices" back, the returned scenario
    // would be unchanged.
    QJsonObject s = defaultScenario();
    QJsonArray devs = s.value("devices").toArray();
    QJsonObject second = devs.at(1).toObject();
    QJsonObject fw = second.value("firmware").toObject();
    fw.insert("version", "5.03");
    second.insert("firmware", fw);
    devs[1] = second;
    s.insert("devices", devs);
    return s;
}

int countRequests(const SimBus &bus, int code)
{
    // Counts every request the simulated bus recorded with this command code. Tests take the count
    // before and after an operation, so the difference is what that operation sent.
    int n = 0;
    for (const SimRequest &r : bus.requests())
        n += r.code == code ? 1 : 0;
    return n;
}

// The bus is declared before the server, so the server is built with a live bus and destroyed
// before it. Any load or listen failure aborts the whole test run through qFatal. Port 0 lets the
// system choose the port, which the session reads back through tcpPort().
struct Simulator
{
    SimBus bus;
    SimServer server{&bus};

    explicit Simulator(const QJsonObject &scenario)
    {
        QString error;
        if (!SimScenario::load(QJsonDocument(scenario).toJson(), &bus, &error))
            qFatal("scenario does not load: %s", qPrintable(error));
        if (!server.listenTcp(QHostAddress::LocalHost, 0))
            qFatal("simulator does not listen");
    }
    // The static_cast assumes the device at this CAN id is a motor controller, as ids 1 and 2 are
    // in the scenarios used here.
    SimMotorController *controller(int canId) const { return static_cast<SimMotorController *>(bus.device(canId)); }
};

struct Session
{
    // The spies are initialised right after zelk, and zelk is declared first, so they record every
    // dialog and backup-list change from the start of the session.
    std::unique_ptr<ZelkInterface> zelk = makeSession();
    QSignalSpy dialogs{zelk.get(), &ZelkInterface::messageDialog};
    QSignalSpy changed{zelk.get(), &ZelkInterface::configurationBackupsChanged};

    bool connect(Simulator &sim)
    {
        // The spy exists before connectTcp so an early signal is not lost. wait() only counts
        // emissions after it starts, hence the extra size check.
        QSignalSpy done(zelk.get(), &ZelkInterface::customConfigLoadDone);
        zelk->connectTcp(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
        return done.wait(kWaitMs) || done.size() > 0;
    }

    // The user picks the device on CAN id `id`: the session hand shakes with it.
    bool chooseCan(int id)
    {
        QSignalSpy rx(zelk.get(), &ZelkInterface::fwRxChanged);
        zelk->commands()->setSendCan(true, id);
        // Waits until the firmware flag has changed at least twice and is set, so the handshake
        // with the newly addressed device has completed rather than the old state still showing.
        return QTest::qWaitFor([&]() { return rx.size() >= 2 && zelk->fwRx(); }, kWaitMs);
    }

    QStringList texts() const
    {
        // Joins the first two signal arguments as "title / text" so tests can compare dialogs as
        // plain strings. The third argument is checked directly where it matters.
        QStringList t;
        for (const auto &args : dialogs)
            t << args.at(0).toString() + " / " + args.at(1).toString();
        return t;
    }
};
} // namespace

class TestConfigBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void backupOneDevice();
    void backupWholeBusSkipsBms();
    void restoreBringsValuesBack();
    void restoreWithoutBackup();
    void unacknowledgedWritesRetriedOnce();
    void busRestoreFailureLeavesForwardingAsItWas_data();
    void busRestoreFailureLeavesForwardingAsItWas();
    void restoreChecksEveryStoredValue_data();
    void restoreChecksEveryStoredValue();
    void otherFirmwareDefinitionsRestored();
    void refusedWhenNotConnected();
    void diffAgainstBackupAndFile();

private:
    QTemporaryDir m_settingsDir;
};

void TestConfigBackup::initTestCase()
{
    // Test mode and a temporary settings path keep the tests away from real user settings. The
    // organisation and application names decide the settings file that QSettings opens.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.sim.debug=false"));
}

// Clearing before each test means stored backups never carry over. A test that needs a backup from
// an earlier session makes it within itself.
void TestConfigBackup::init() { QSettings().clear(); }

void TestConfigBackup::backupOneDevice()
{
    Simulator sim(defaultScenario());
    Session s;
    QVERIFY(s.connect(sim));
    // A second start while the first waits for a reply is refused and leaves the first intact.
    bool secondResult = true;
    // The lambda runs while the first backup is waiting for the firmware version. It disconnects
    // itself first so it fires only once. secondResult starts true, so the check below also fails
    // if the nested attempt never ran.
    QMetaObject::Connection nested = connect(s.zelk->commands(), &Commands::fwVersionReceived, this, [&]() {
        disconnect(nested);
        secondResult = s.zelk->confStoreBackup(false, QStringLiteral("second"));
    });
    QVERIFY(s.zelk->confStoreBackup(false, QStringLiteral("winter")));
    QVERIFY(!secondResult);
    QCOMPARE(s.zelk->backupRunner()->backedUp(), QStringList{kLocal});
    QCOMPARE(s.zelk->confListBackups(), QStringList{kLocal});
    const ConfigBackup b = s.zelk->backupStore()->get(kLocal);
    QCOMPARE(b.name, QStringLiteral("winter"));
    QVERIFY(!b.mcconf.isEmpty());
    QVERIFY(!b.appconf.isEmpty());
    QVERIFY(!b.customconf.isEmpty());
    QCOMPARE(b.firmware, QStringLiteral("6.06"));
    QCOMPARE(s.changed.size(), 1);
    QCOMPARE(s.texts(), QStringList{"Backup Configuration / Configuration backup successful for the following ZELK "
                                    "UUIDs:\n"
                                    + kLocal + "\n"});
    QCOMPARE(s.dialogs.at(0).at(2).toBool(), true);
    // Stored at once, in the array older versions read.
    QSettings stored;
    // QSettings arrays count from 1, so the single backup sits at index 1.
    QCOMPARE(stored.value("configurationBackups/size").toInt(), 1);
    QCOMPARE(stored.value("configurationBackups/1/uuid").toString(), kLocal);
    QCOMPARE(stored.value("configurationBackupHistory/size").toInt(), 1);
    // A single-device backup leaves CAN forwarding off afterwards.
    QVERIFY(!s.zelk->commands()->getSendCan());
}

void TestConfigBackup::backupWholeBusSkipsBms()
{
    Simulator sim(defaultScenario());
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(s.zelk->confStoreBackup(true));
    // The stored list is sorted before comparing. The runner's own list is expected in bus order:
    // the connected device first, then CAN id 2.
    QStringList uuids = s.zelk->confListBackups();
    uuids.sort();
    QCOMPARE(uuids, QStringList({kLocal, kCan2}));
    QCOMPARE(s.zelk->backupRunner()->backedUp(), QStringList({kLocal, kCan2}));
    QVERIFY(!s.zelk->backupStore()->contains(kBms));
    // The command set addresses the connected device again, and handshakes were not restarted.
    QVERIFY(!s.zelk->commands()->getSendCan());
    QVERIFY(!s.zelk->isIgnoringCanChanges());

    // Forwarding that was on before is back afterwards, too.
    QVERIFY(s.chooseCan(2));
    QVERIFY(s.zelk->confStoreBackup(true));
    QVERIFY(s.zelk->commands()->getSendCan());
    QCOMPARE(s.zelk->commands()->getCanSendId(), 2);
}

void TestConfigBackup::restoreBringsValuesBack()
{
    Simulator sim(defaultScenario());
    const double before = sim.controller(1)->mcConfig()->getDouble("l_current_max", 0);
    {
        // The session ends with this block, so the next Session has to find the backups in the
        // settings rather than in memory.
        Session s;
        QVERIFY(s.connect(sim));
        QVERIFY(s.zelk->confStoreBackup(true));
    }
    // Controller 2 is later compared against this value read from controller 1. This relies on
    // both controllers holding the same timeout_brake_current in the default scenario.
    const double brakeBefore = sim.controller(1)->appConfig()->getDouble("timeout_brake_current", 0);
    const double brightnessBefore = sim.controller(1)->customConfig(0)->getDouble("brightness", 0);
    // Every configuration of both controllers changes after the backup; a new session restores them from
    // the stored backups, not from what the devices hold now.
    sim.controller(1)->mcConfig()->setDouble("l_current_max", before + 7);
    sim.controller(1)->appConfig()->setDouble("timeout_brake_current", brakeBefore + 3);
    sim.controller(1)->customConfig(0)->setDouble("brightness", 0.25);
    sim.controller(2)->mcConfig()->setDouble("l_current_max", 33);
    sim.controller(2)->appConfig()->setDouble("timeout_brake_current", brakeBefore + 4);
    Session s;
    QVERIFY(s.connect(sim));
    QCOMPARE(s.zelk->confListBackups().size(), 2);
    QVERIFY(s.zelk->confRestoreBackup(true));
    QCOMPARE(sim.controller(1)->mcConfig()->getDouble("l_current_max", 0), before);
    QCOMPARE(sim.controller(1)->appConfig()->getDouble("timeout_brake_current", 0), brakeBefore);
    QCOMPARE(sim.controller(1)->customConfig(0)->getDouble("brightness", 0), brightnessBefore);
    // Controller 2's earlier l_current_max was not recorded, so the only check is that the value
    // written after the backup is gone.
    QVERIFY(sim.controller(2)->mcConfig()->getDouble("l_current_max", 0) != 33);
    QCOMPARE(sim.controller(2)->appConfig()->getDouble("timeout_brake_current", 0), brakeBefore);
    QCOMPARE(s.dialogs.last().at(0).toString(), QStringLiteral("Restore Configuration"));
    QVERIFY(s.dialogs.last().at(1).toString().startsWith("Configuration restoration successful"));
    QVERIFY(s.dialogs.last().at(1).toString().contains(kCan2 + "\n"));
    QVERIFY(!s.zelk->commands()->getSendCan());
}

void TestConfigBackup::restoreWithoutBackup()
{
    Simulator sim(defaultScenario());
    Session s;
    QVERIFY(s.connect(sim));
    const int writes = countRequests(sim.bus, COMM_SET_MCCONF);
    // The restore returns true even though nothing was restored; the dialog and the unchanged
    // write count show that no configuration was sent.
    QVERIFY(s.zelk->confRestoreBackup(false));
    QCOMPARE(s.texts(),
             QStringList{"Restore Configurations / The following UUIDs did not have any backups:\n" + kLocal + "\n"});
    QCOMPARE(countRequests(sim.bus, COMM_SET_MCCONF), writes);
}

void TestConfigBackup::unacknowledgedWritesRetriedOnce()
{
    Simulator sim(defaultScenario());
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(s.zelk->confStoreBackup(false));
    s.dialogs.clear();
    SimFaults refuse;
    // Controller 1 now ignores writes, so every configuration write of the restore goes
    // unanswered.
    refuse.refuseWrites = true;
    sim.controller(1)->setFaults(refuse);
    const int appWrites = countRequests(sim.bus, COMM_SET_APPCONF);
    QVERIFY(!s.zelk->confRestoreBackup(false));
    // The App config write was sent exactly kWriteAttempts times. The dialog for it appears only
    // once, and the Motor and custom configurations were still attempted after the first failure.
    QCOMPARE(countRequests(sim.bus, COMM_SET_APPCONF) - appWrites, ConfigBackupRunner::kWriteAttempts);
    QVERIFY(s.texts().contains("Restore Configuration / No response when writing Motor config to " + kLocal + "."));
    QVERIFY(s.texts().contains("Restore Configuration / No response when writing App config to " + kLocal + "."));
    QVERIFY(s.texts().contains("Restore Configuration / No response when writing Demo Lights configuration to " + kLocal
                               + "."));
    QCOMPARE(s.texts().count("Restore Configuration / No response when writing App config to " + kLocal + "."), 1);
    QVERIFY(s.zelk->backupRunner()->writeFailed());
    QVERIFY(!s.zelk->commands()->getSendCan());
    QVERIFY(!s.zelk->isIgnoringCanChanges());
}

void TestConfigBackup::busRestoreFailureLeavesForwardingAsItWas_data()
{
    QTest::addColumn<bool>("forwardingBefore");
    QTest::newRow("connected device addressed") << false;
    QTest::newRow("forwarding to the second controller") << true;
}

// The second controller refuses every write: the restore fails there, and the command set still
// addresses what it did before, with CAN changes heeded again.
void TestConfigBackup::busRestoreFailureLeavesForwardingAsItWas()
{
    QFETCH(bool, forwardingBefore);
    Simulator sim(defaultScenario());
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(s.zelk->confStoreBackup(true));
    SimFaults refuse;
    refuse.refuseWrites = true;
    sim.controller(2)->setFaults(refuse);
    if (forwardingBefore)
        QVERIFY(s.chooseCan(2));
    QVERIFY(!s.zelk->confRestoreBackup(true));
    QVERIFY(s.texts().contains("Restore Configuration / No response when writing Motor config to " + kCan2 + "."));
    QCOMPARE(s.zelk->commands()->getSendCan(), forwardingBefore);
    if (forwardingBefore)
        QCOMPARE(s.zelk->commands()->getCanSendId(), 2);
    QVERIFY(!s.zelk->isIgnoringCanChanges());
}

void TestConfigBackup::restoreChecksEveryStoredValue_data()
{
    QTest::addColumn<QString>("currentMax");
    QTest::addColumn<QString>("inputMax");
    QTest::addColumn<bool>("clamp");
    QTest::addColumn<double>("written"); // l_current_max afterwards; -1: nothing written
    QTest::addColumn<QString>("dialog");
    // The allowed range for l_current_max under this definition is 0 to 5000. When clamping is not
    // chosen, the whole motor configuration write is refused.
    QTest::newRow("out of range, refused")
        << "99999"
        << "" << false << -1.0 << "l_current_max: 99999 is outside the allowed range 0 to 5000";
    QTest::newRow("out of range, clamped") << "99999"
                                           << "" << true << 5000.0
                                           << "l_current_max: 99999 is outside the allowed range 0 to 5000; 5000 "
                                              "written instead";
    QTest::newRow("no number, refused") << ""
                                        << "nan" << false << -1.0 << "l_in_current_max: 'nan' is not a number";
    // Clamping does not help a value that is not a number: nothing is written, not even the
    // clamped l_current_max.
    QTest::newRow("no number, not clamped either")
        << "99999"
        << "nan" << true << -1.0 << "l_in_current_max: 'nan' is not a number";
    // -3 is below the range, so with clamping it becomes the lower bound, 0.
    QTest::newRow("negative below range") << "-3"
                                          << "" << true << 0.0 << "-3 is outside the allowed range 0 to 5000";
}

// A backup is a text that can be edited: every value passes the checks a value file passes before it is
// written, refused or clamped as the caller chose.
void TestConfigBackup::restoreChecksEveryStoredValue()
{
    QFETCH(QString, currentMax);
    QFETCH(QString, inputMax);
    QFETCH(bool, clamp);
    QFETCH(double, written);
    QFETCH(QString, dialog);
    Simulator sim(defaultScenario());
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(s.zelk->confStoreBackup(false));
    ConfigBackup b = s.zelk->backupStore()->get(kLocal);
    QHash<QString, QString> values;
    // An empty column leaves that value as the backup stored it.
    if (!currentMax.isEmpty())
        values.insert(QStringLiteral("l_current_max"), currentMax);
    if (!inputMax.isEmpty())
        values.insert(QStringLiteral("l_in_current_max"), inputMax);
    b.mcconf = editedValues(b.mcconf, values);
    QVERIFY(!b.mcconf.isEmpty());
    // The edited backup goes back under the same device, so the restore reads the edited text.
    s.zelk->backupStore()->insert(b);
    const double before = sim.controller(1)->mcConfig()->getDouble("l_current_max", 0);
    const double inputBefore = sim.controller(1)->mcConfig()->getDouble("l_in_current_max", 0);
    const int writes = countRequests(sim.bus, COMM_SET_MCCONF);
    s.dialogs.clear();

    // The restore succeeds exactly when something is written. On failure, QVERIFY2 prints every
    // dialog.
    QCOMPARE(s.zelk->confRestoreBackup(false, clamp), written >= 0);
    QVERIFY2(s.texts().join("\n").contains(dialog), qPrintable(s.texts().join("\n")));
    if (written < 0) {
        // A refused value stops the motor configuration write entirely, so the write count and the
        // device value stay as they were.
        QCOMPARE(countRequests(sim.bus, COMM_SET_MCCONF), writes);
        QCOMPARE(sim.controller(1)->mcConfig()->getDouble("l_current_max", 0), before);
        QVERIFY(s.zelk->backupRunner()->refusedValues());
    } else {
        QCOMPARE(sim.controller(1)->mcConfig()->getDouble("l_current_max", 0), written);
        // l_in_current_max was not edited in these rows, and the restore writes back the value the
        // device already held when the backup was taken.
        QCOMPARE(sim.controller(1)->mcConfig()->getDouble("l_in_current_max", 0), inputBefore);
    }
    QVERIFY(!s.zelk->commands()->getSendCan());
}

void TestConfigBackup::otherFirmwareDefinitionsRestored()
{
    Simulator sim(mixedFirmwareScenario());
    Session s;
    QVERIFY(s.connect(sim));
    // Captured before the backup, which has to load the other firmware's definitions for
    // controller 2 and then put the connected device's definitions back.
    const QStringList supported = s.zelk->getSupportedFirmwares();
    QVERIFY(s.zelk->confStoreBackup(true));
    QCOMPARE(s.zelk->backupStore()->get(kCan2).firmware, QStringLiteral("5.03"));
    // The connected device's definitions are back in place.
    QCOMPARE(s.zelk->getSupportedFirmwares(), supported);
    sim.controller(2)->mcConfig()->setDouble("l_current_max", 21);
    QVERIFY(s.zelk->confRestoreBackup(true));
    // The 5.03 controller is restored with its own definitions, so the value written after the
    // backup is replaced.
    QVERIFY(sim.controller(2)->mcConfig()->getDouble("l_current_max", 0) != 21);
    QCOMPARE(s.zelk->getSupportedFirmwares(), supported);
}

void TestConfigBackup::refusedWhenNotConnected()
{
    // No simulator is started, so both operations meet an unconnected session.
    Session s;
    QVERIFY(!s.zelk->confStoreBackup(true));
    QVERIFY(!s.zelk->confRestoreBackup(false));
    QCOMPARE(s.texts(), QStringList({"Backup Configuration / The ZELK must be connected to perform this operation.",
                                     "Restore Configuration / The ZELK must be connected to perform this operation."}));
}

void TestConfigBackup::diffAgainstBackupAndFile()
{
    Simulator sim(defaultScenario());
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(s.zelk->confStoreBackup(false));
    const double current = sim.controller(1)->mcConfig()->getDouble("l_current_max", 0);
    QTemporaryDir dir;
    const QString file = dir.filePath("mc.xml");
    // The session's copy of the motor configuration is saved right after the backup. Diffing
    // against this file later gives the same result as diffing against the backup.
    QVERIFY(s.zelk->mcConfig()->saveXml(file, "mcconf"));
    QCOMPARE(s.zelk->confDiffBackup(kLocal), QVariantList());

    // A change below the displayed precision does not count; a real one does.
    sim.controller(1)->mcConfig()->setDouble("l_current_max", current + 1e-6);
    QSignalSpy mc(s.zelk->mcConfig(), &ConfigParams::updated);
    s.zelk->commands()->getMcconf();
    QVERIFY(mc.wait(kWaitMs));
    QCOMPARE(s.zelk->confDiffBackup(kLocal), QVariantList());
    sim.controller(1)->mcConfig()->setDouble("l_current_max", current + 5);
    s.zelk->commands()->getMcconf();
    QVERIFY(mc.wait(kWaitMs));
    const QVariantList diff = s.zelk->confDiffBackup(kLocal);
    QCOMPARE(diff.size(), 1);
    const QVariantMap d = diff.at(0).toMap();
    QCOMPARE(d.value("name").toString(), QStringLiteral("l_current_max"));
    QCOMPARE(d.value("longName").toString(), s.zelk->mcConfig()->getLongName("l_current_max"));
    QCOMPARE(d.value("device").toDouble(), current + 5);
    QCOMPARE(d.value("other").toDouble(), current);
    QCOMPARE(d.value("unit").toString(), QStringLiteral("A"));
    QCOMPARE(s.zelk->confDiffFile(file), diff);
    // A file that cannot be read gives an empty list, the same as no differences.
    QCOMPARE(s.zelk->confDiffFile(dir.filePath("missing.xml")), QVariantList());
}

QTEST_MAIN(TestConfigBackup)
#include "tst_config_backup.moc"
