// zelk-cli backup, restore, backups, diff, log and pair against the device simulator: backups reach
// the application's settings file (and nothing else there changes), restore reports unacknowledged
// writes with exit code 6, diff exits 7 with differences, log writes the realtime CSV, pair edits the
// paired UUIDs. The real program runs once to show it finds the application's file on its own.

#include "sessionresponder.h"

#include "app/configbackupstore.h"
#include "app/pairinglist.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "tools/cli/cli.h"
#include "tools/cli/cliexit.h"
#include "wire/lzo.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

namespace {

// One minute for the external zelk-cli program to finish; QTRY_VERIFY_WITH_TIMEOUT keeps
// processing events while it waits.
constexpr int kProcessWaitMs = 60000;
// The UUIDs that the default scenario's two controllers are expected to report. backupAllThenList
// checks that "backup --all" prints them in this order, kLocal first. They differ only in the last
// hex digit, so applicationAndToolStoreAtOnce can tell them apart by their last two characters, E3
// and E4.
const QString kLocal = QStringLiteral("3A0F5C1D2E4B6A7980C1D2E3");
const QString kCan2 = QStringLiteral("3A0F5C1D2E4B6A7980C1D2E4");

// Exit code and captured output of one in-process run. The code stays -1 until run() stores
// ZelkCli's result.
struct CliResult
{
    int code = -1;
    QString out;
    QString err;
};

// A simulated bus with a TCP server on it. bus is declared before server, so it is built first and
// outlives the server that holds its address.
struct Sim
{
    SimBus bus;
    SimServer server{&bus};

    // Loads the default scenario, then listens on port 0 so the system picks a free port. The &&
    // means nothing listens when the scenario fails to load, and any failure returns false.
    bool start()
    {
        return SimScenario::load(SimScenario::defaultScenarioJson(), &bus)
               && server.listenTcp(QHostAddress::LocalHost, 0);
    }
    // The host:port text for --tcp. The port is only known after start() succeeded.
    QString tcp() const { return QStringLiteral("127.0.0.1:%1").arg(server.tcpPort()); }
    // Unchecked static_cast: canId must name a motor controller in the scenario. Callers here pass
    // only 1, the local controller.
    SimConfigStore *mcconf(int canId) const { return static_cast<SimMotorController *>(bus.device(canId))->mcConfig(); }
};

// Resolves relative to the test binary's folder. For example, "/build/tests" +
// "/../tools/zelk-cli" cleans to "/build/tools/zelk-cli".
QString cliExecutable()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/zelk-cli"));
}

} // namespace

class TestCliBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void backupAllThenList();
    void restoreAndUnacknowledgedWrites();
    void restoreChecksValuesAsSetDoes();
    void diffExitCodes();
    void log();
    void pair();
    void commandLines_data();
    void commandLines();
    void programUsesApplicationStore();
    void applicationAndToolStoreAtOnce();

private:
    CliResult run(const QStringList &args);
    // The file the in-process CLI is pointed at through setAppSettingsFile. Its "ZELK/ZELK
    // Tool.conf" tail matches what the real program finds under XDG_CONFIG_HOME in
    // programUsesApplicationStore.
    QString appFile() const { return m_appDir.filePath("ZELK/ZELK Tool.conf"); }

    // Target of QSettings::setPath for user-scope native settings, so the test's own QSettings
    // never touch the user's real files.
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_appDir;
};

// Runs the CLI in the test process with both streams writing into r, and prepends "zelk-cli" as
// argv[0] so args start at the first option.
CliResult TestCliBackup::run(const QStringList &args)
{
    CliResult r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    ZelkCli cli(out, err);
    cli.setAppSettingsFile(appFile());
    r.code = cli.run(QStringList{QStringLiteral("zelk-cli")} + args);
    // QTextStream buffers its writes. Flushing here puts all text into r before it is returned,
    // since the streams' destructors would run only after the return value is formed.
    out.flush();
    err.flush();
    return r;
}

void TestCliBackup::initTestCase()
{
    // Test mode moves QStandardPaths locations away from the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
    // QSignalSpy on QProcess::finished needs ExitStatus registered as a metatype to store the
    // signal's arguments.
    qRegisterMetaType<QProcess::ExitStatus>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("zelk-cli-test"));
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.sim.debug=false"));
}

// Runs before each test. Removing the file first drops backups and pairings left by the previous
// test. The two unrelated keys are what backupAllThenList and pair check stay unchanged.
void TestCliBackup::init()
{
    QFile::remove(appFile());
    QSettings app(appFile(), QSettings::NativeFormat);
    app.setValue("keepScreenOn", false);
    app.setValue("tcp_server", "10.1.2.3");
    app.sync();
}

// Three backups result: both controllers from --all, then the local one again without --all. That
// is why uuids() has 2 entries while all() has 3.
void TestCliBackup::backupAllThenList()
{
    Sim sim;
    QVERIFY(sim.start());
    CliResult r = run({"--tcp", sim.tcp(), "backup", "--all", "--name", "spring"});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(r.out, kLocal + "\n" + kCan2 + "\n");
    r = run({"--tcp", sim.tcp(), "backup"});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(r.out, kLocal + "\n");

    // In the application's store, next to its other settings, which stay as they were.
    QSettings app(appFile(), QSettings::NativeFormat);
    QCOMPARE(app.value("keepScreenOn").toBool(), false);
    QCOMPARE(app.value("tcp_server").toString(), QStringLiteral("10.1.2.3"));
    // Only backup keys may be added; the CLI must not write other application settings such as
    // profiles or the connection type.
    QVERIFY(!app.contains("profiles/size"));
    QVERIFY(!app.contains("connection_type"));
    ConfigBackupStore store;
    store.read(app);
    QCOMPARE(store.uuids().size(), 2);
    QCOMPARE(store.all().size(), 3);

    // "backups" needs no connection: it lists what is stored in the file.
    r = run({"backups", "--json"});
    QCOMPARE(r.code, int(CliOk));
    const QJsonArray list = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).toObject().value("uuid").toString(), kLocal);
    QCOMPARE(list.at(0).toObject().value("name").toString(), QStringLiteral("spring"));
    QCOMPARE(list.at(0).toObject().value("firmware").toString(), QStringLiteral("6.06"));
    QVERIFY(!list.at(0).toObject().value("time").toString().isEmpty());
    r = run({"backups"});
    // Without --json the listing has one line per backup.
    QCOMPARE(r.out.count('\n'), 3);
}

void TestCliBackup::restoreAndUnacknowledgedWrites()
{
    Sim sim;
    QVERIFY(sim.start());
    const double before = sim.mcconf(1)->getDouble("l_current_max", 0);
    QCOMPARE(run({"--tcp", sim.tcp(), "backup"}).code, int(CliOk));
    // Changes the device after the backup, so the restore has something to bring back.
    sim.mcconf(1)->setDouble("l_current_max", before + 9);
    CliResult r = run({"--tcp", sim.tcp(), "restore"});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(r.out, kLocal + "\n");
    QCOMPARE(sim.mcconf(1)->getDouble("l_current_max", 0), before);

    // The second controller has no backup: reported, not a failure.
    r = run({"--tcp", sim.tcp(), "restore", "--all"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(r.err.contains(kCan2 + ": no backup"));

    // refuseWrites makes device 1 leave writes unacknowledged, which restore turns into
    // CliWriteFailed.
    SimFaults refuse;
    refuse.refuseWrites = true;
    sim.bus.device(1)->setFaults(refuse);
    r = run({"--tcp", sim.tcp(), "restore"});
    QCOMPARE(r.code, int(CliWriteFailed));
}

// A backup edited to a current limit of 99999 A and a battery limit that is no number: restore refuses it
// as "mcconf set" refuses such a file, and --clamp writes the nearest allowed value of what is a number.
void TestCliBackup::restoreChecksValuesAsSetDoes()
{
    Sim sim;
    QVERIFY(sim.start());
    QCOMPARE(run({"--tcp", sim.tcp(), "backup"}).code, int(CliOk));
    // Rewrites the stored local backup in place. The mcconf field is read as base64 of
    // LZO-compressed XML, decompressed, edited by regex, then packed back the same way. For
    // example, key l_current_max with value 99999 turns "<l_current_max>…</l_current_max>" into
    // "<l_current_max>99999</l_current_max>". [^<]* only matches elements holding plain text.
    const auto editStored = [&](const QHash<QString, QString> &values) {
        QSettings app(appFile(), QSettings::NativeFormat);
        ConfigBackupStore store;
        store.read(app);
        ConfigBackup b = store.get(kLocal);
        QByteArray xml;
        QVERIFY(ConfigParams::decompressValues(b.mcconf, &xml));
        QString text = QString::fromUtf8(xml);
        for (auto it = values.begin(); it != values.end(); ++it)
            text.replace(QRegularExpression(QStringLiteral("<%1>[^<]*</%1>").arg(it.key())),
                         QStringLiteral("<%1>%2</%1>").arg(it.key(), it.value()));
        QByteArray packed;
        // Lzo::compress signals success by returning 0.
        QCOMPARE(Lzo::compress(text.toUtf8(), &packed), 0);
        b.mcconf = QString::fromLatin1(packed.toBase64());
        store.insert(b);
        store.write(app);
    };
    const double before = sim.mcconf(1)->getDouble("l_current_max", 0);
    const double inputBefore = sim.mcconf(1)->getDouble("l_in_current_max", 0);

    // Both bad values are stored together, to show that one non-number blocks the whole restore.
    editStored({{"l_current_max", "99999"}, {"l_in_current_max", "nan"}});
    // Runs twice, once plain and once with --clamp. "nan" cannot be clamped, so both runs refuse,
    // and neither value on the device changes: no parameter is written before all are checked.
    for (const QStringList &extra : {QStringList(), QStringList{"--clamp"}}) {
        const CliResult r = run(QStringList{"--tcp", sim.tcp(), "restore"} + extra);
        QCOMPARE(r.code, int(CliUsage));
        QVERIFY2(r.err.contains("l_in_current_max: 'nan' is not a number"), qPrintable(r.err));
        QCOMPARE(sim.mcconf(1)->getDouble("l_current_max", 0), before);
        QCOMPARE(sim.mcconf(1)->getDouble("l_in_current_max", 0), inputBefore);
    }
    // Without --clamp the message also gives the allowed range of the numeric value and names
    // --clamp as the way out.
    CliResult r = run({"--tcp", sim.tcp(), "restore"});
    QVERIFY2(r.err.contains("l_current_max: 99999 is outside the allowed range 0 to 5000"), qPrintable(r.err));
    QVERIFY2(r.err.contains("--clamp"), qPrintable(r.err));

    // Puts a valid battery limit back, so only the out-of-range current remains. --clamp then
    // writes the upper bound 5000 and says so on stderr.
    editStored({{"l_in_current_max", QString::number(inputBefore)}});
    r = run({"--tcp", sim.tcp(), "restore", "--clamp"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY2(r.err.contains("l_current_max: 99999 is outside the allowed range 0 to 5000; 5000 written instead"),
             qPrintable(r.err));
    QCOMPARE(sim.mcconf(1)->getDouble("l_current_max", 0), 5000.0);
}

void TestCliBackup::diffExitCodes()
{
    Sim sim;
    QVERIFY(sim.start());
    QCOMPARE(run({"--tcp", sim.tcp(), "backup"}).code, int(CliOk));
    QTemporaryDir dir;
    const QString file = dir.filePath("mc.xml");
    // Saves the device's current mcconf to a file, giving diff a second source besides the backup.
    QCOMPARE(run({"--tcp", sim.tcp(), "mcconf", "get", file}).code, int(CliOk));

    // Device and backup are equal: no output and CliOk.
    CliResult r = run({"--tcp", sim.tcp(), "diff", "--backup"});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(r.out, QString());
    QCOMPARE(run({"--tcp", sim.tcp(), "diff", file}).code, int(CliOk));

    const double before = sim.mcconf(1)->getDouble("l_current_max", 0);
    // Raises one parameter by 4, so exactly one difference is expected.
    sim.mcconf(1)->setDouble("l_current_max", before + 4);
    // The lower-case UUID still finds the backup, and --json is given before the command here.
    r = run({"--tcp", sim.tcp(), "--json", "diff", "--backup", kLocal.toLower()});
    QCOMPARE(r.code, int(CliDiffers));
    const QJsonArray list = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(list.size(), 1);
    const QJsonObject d = list.at(0).toObject();
    QCOMPARE(d.value("name").toString(), QStringLiteral("l_current_max"));
    // "device" is the live value and "other" the backup's value. Both arrive as strings and are
    // compared as numbers.
    QCOMPARE(d.value("device").toString().toDouble(), before + 4);
    QCOMPARE(d.value("other").toString().toDouble(), before);
    QCOMPARE(d.value("unit").toString(), QStringLiteral("A"));
    QVERIFY(d.contains("longName"));
    r = run({"--tcp", sim.tcp(), "diff", file});
    QCOMPARE(r.code, int(CliDiffers));
    // The text form begins each difference with the parameter name followed by " (".
    QVERIFY(r.out.startsWith("l_current_max ("));

    // An unknown backup UUID and a missing file are both usage errors, not differences.
    QCOMPARE(run({"--tcp", sim.tcp(), "diff", "--backup", "FFFFFFFFFFFFFFFFFFFFFFFF"}).code, int(CliUsage));
    QCOMPARE(run({"--tcp", sim.tcp(), "diff", dir.filePath("none.xml")}).code, int(CliUsage));
}

void TestCliBackup::log()
{
    Sim sim;
    QVERIFY(sim.start());
    QTemporaryDir dir;
    // One second at 20 Hz. The CLI prints the path of the CSV it created inside --out.
    const CliResult r = run({"--tcp", sim.tcp(), "log", "--out", dir.path(), "--seconds", "1", "--rate", "20"});
    QCOMPARE(r.code, int(CliOk));
    const QString path = r.out.trimmed();
    QVERIFY(path.startsWith(dir.path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QVERIFY(lines.at(0).startsWith("ms_today;input_voltage;"));
    // A second at 20 Hz; the first replies take part of it.
    QVERIFY2(lines.size() >= 5, qPrintable(QString::number(lines.size())));
    // 55 separators mean 56 fields per data row.
    QCOMPARE(lines.at(1).count(';'), 55);
}

void TestCliBackup::pair()
{
    // Spaces and lower case are accepted. The next line adds the same UUID in compact form, and
    // the later listing shows it once, so a repeated add succeeds without a second entry.
    QCOMPARE(run({"pair", "add", "00 1a 2b 3c 4d 5e 6f 70 81 92 a3 b4"}).code, int(CliOk));
    QCOMPARE(run({"pair", "add", "001A2B3C4D5E6F708192A3B4"}).code, int(CliOk));
    // 22 hex characters, two short of a UUID.
    CliResult r = run({"pair", "add", "001A2B3C4D5E6F708192A3"});
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY(r.err.contains("24 hexadecimal characters"));
    QCOMPARE(run({"pair", "add", "FFFFFFFFFFFFFFFFFFFFFFFF"}).code, int(CliOk));
    r = run({"pair", "list"});
    // Listed in upper case, in the order they were added.
    QCOMPARE(r.out, QStringLiteral("001A2B3C4D5E6F708192A3B4\nFFFFFFFFFFFFFFFFFFFFFFFF\n"));
    QCOMPARE(run({"pair", "remove", "001a2b3c4d5e6f708192a3b4"}).code, int(CliOk));
    // Removing a UUID that is no longer paired is a usage error. The match is case-insensitive, as
    // the removal before it shows.
    QCOMPARE(run({"pair", "remove", "001a2b3c4d5e6f708192a3b4"}).code, int(CliUsage));
    QSettings app(appFile(), QSettings::NativeFormat);
    QCOMPARE(PairingList::read(app), QStringList{"FFFFFFFFFFFFFFFFFFFFFFFF"});
    // Editing pairings leaves the application's other settings as they were.
    QCOMPARE(app.value("tcp_server").toString(), QStringLiteral("10.1.2.3"));
}

// Each row is a command line the CLI must refuse with CliUsage, together with a fragment of the
// expected message. The "--tcp=host:port" spelling is used throughout.
void TestCliBackup::commandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString tcp = QStringLiteral("--tcp=127.0.0.1:1");
    QTest::newRow("log without out") << QStringList{tcp, "log"} << "needs --out";
    QTest::newRow("log bad seconds") << QStringList{tcp, "log", "--out", "/tmp", "--seconds", "0"} << "--seconds";
    QTest::newRow("all on diff") << QStringList{tcp, "diff", "--all", "x"} << "--all belongs";
    QTest::newRow("diff nothing") << QStringList{tcp, "diff"} << "diff: give --backup";
    // pair works only on the settings file and refuses any connection option.
    QTest::newRow("pair connection") << QStringList{tcp, "pair", "list"} << "takes no connection";
    QTest::newRow("pair bad action") << QStringList{"pair", "show"} << "expected add, remove or list";
    QTest::newRow("name on restore") << QStringList{tcp, "restore", "--name", "x"} << "--name belongs";
    QTest::newRow("count on log") << QStringList{tcp, "log", "--out", "/tmp", "--count", "3"} << "--count";
}

void TestCliBackup::commandLines()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const CliResult r = run(args);
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

// Runs the real binary without setAppSettingsFile. HOME and XDG_CONFIG_HOME point into a temporary
// folder, so the file it writes must appear at config/ZELK/ZELK Tool.conf there.
void TestCliBackup::programUsesApplicationStore()
{
    const QString program = cliExecutable();
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    process.setProcessEnvironment(env);
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(program, {"pair", "add", "001A2B3C4D5E6F708192A3B4"});
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, kProcessWaitMs);
    QCOMPARE(process.exitCode(), int(CliOk));
    // On Unix, Qt's native format is the INI format, so IniFormat reads the same file.
    QSettings app(home.filePath("config/ZELK/ZELK Tool.conf"), QSettings::IniFormat);
    // QSettings arrays are stored with 1-based indexes, so the first pairing is under
    // pairedUuids/1.
    QCOMPARE(app.value("pairedUuids/1/uuid").toString(), QStringLiteral("001A2B3C4D5E6F708192A3B4"));
}

// The application stores its settings again and again while the real program stores backups into the
// same file: afterwards the file and the application hold both processes' backups.
void TestCliBackup::applicationAndToolStoreAtOnce()
{
    Sim sim;
    QVERIFY(sim.start());
    QTemporaryDir home;
    const QString configDir = home.filePath("config");
    // The application's session writes the file the program finds on its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir);
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    // Undoes the path and name on every exit, including an early return from a failed QVERIFY,
    // since later tests rely on them.
    const auto restoreNames = qScopeGuard([this]() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QCoreApplication::setApplicationName(QStringLiteral("zelk-cli-test"));
    });
    auto zelk = makeSession();
    QSignalSpy loaded(zelk.get(), &ZelkInterface::customConfigLoadDone);
    zelk->connectTcp(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
    // Backups are made only after the session's configuration load finishes.
    QTRY_VERIFY_WITH_TIMEOUT(loaded.size() > 0, 15000);
    QVERIFY(zelk->confStoreBackup(false, QStringLiteral("app before")));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", configDir);
    process.setProcessEnvironment(env);
    process.start(cliExecutable(), {"--tcp", sim.tcp(), "backup", "--all", "--name", "tool"});
    QVERIFY(process.waitForStarted());
    int stores = 0;
    // While the program runs, the session flips keepScreenOn and stores its settings every 20 ms,
    // so both processes write the file at the same time. qWait keeps the session's events flowing.
    while (process.state() != QProcess::NotRunning) {
        zelk->setKeepScreenOn(stores % 2 == 0);
        zelk->storeSettings();
        ++stores;
        QTest::qWait(20);
    }
    QCOMPARE(process.exitCode(), int(CliOk));
    QVERIFY(zelk->confStoreBackup(false, QStringLiteral("app after")));
    // More than three stores show that the writes really overlapped the program's run.
    QVERIFY(stores > 3);

    QSettings file(QDir(configDir).filePath("ZELK/ZELK Tool.conf"), QSettings::NativeFormat);
    ConfigBackupStore stored;
    stored.read(file);
    // Checks both the session's in-memory store and the file on disk; each must hold all four
    // backups.
    for (const ConfigBackupStore *store :
         std::initializer_list<const ConfigBackupStore *>{zelk->backupStore(), &stored}) {
        QStringList names;
        for (const ConfigBackup &b : store->history())
            names << b.uuid.right(2) + QLatin1Char(' ') + b.name;
        names.sort();
        QCOMPARE(names, QStringList({"E3 app after", "E3 app before", "E3 tool", "E4 tool"}));
        // The newest backup of each device is its backup.
        QCOMPARE(store->get(kLocal).name, QStringLiteral("app after"));
        QCOMPARE(store->get(kCan2).name, QStringLiteral("tool"));
    }
}

// QTEST_MAIN supplies main(), which creates the application object that initTestCase configures.
QTEST_MAIN(TestCliBackup)
#include "tst_cli_backup.moc"
