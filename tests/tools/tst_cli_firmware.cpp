// zelk-cli fw-upload and fw-list against the device simulator on a loopback port: uploads of .bin and
// .hex files compared byte for byte with what the simulated device installed, the JSON summary, the
// configuration backup before an update, progress output, and the exit codes of failures.

#include "clirun.h"
#include "firmwareimages.h"

#include "app/configbackupstore.h"
#include "app/fwarchive.h"
#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simdevice.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "tools/cli/cli.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/cliprogress.h"
#include "wire/commandcodes.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <memory>

namespace {

// A bus with one motor controller on CAN id 1 running firmware 6.06. hw and faults are spliced
// into the scenario JSON unescaped. For example, Sim("60", R"({"refuse_chunk_at": 768})") ends in
// "hw_name":"60"},"faults":{"refuse_chunk_at": 768}}]}. qFatal aborts the whole test run if the
// simulator does not start.
struct Sim
{
    SimBus bus;
    SimServer server{&bus};

    explicit Sim(const QByteArray &hw = "60", const QByteArray &faults = "{}")
    {
        const QByteArray scenario = R"({"devices":[{"type":"motor","can_id":1,"firmware":{"version":"6.06","hw_name":")"
                                    + hw + R"("},"faults":)" + faults + "}]}";
        QString error;
        if (!SimScenario::load(scenario, &bus, &error) || !server.listenTcp(QHostAddress::LocalHost, 0)) {
            qFatal("simulator does not start: %s", qPrintable(error));
        }
    }
    QString tcp() const { return QStringLiteral("127.0.0.1:%1").arg(server.tcpPort()); }
    SimDevice *dev() const { return bus.device(1); }
};

// The backups in the application's settings, where the tool keeps them.
QVector<ConfigBackup> appBackups()
{
    QSettings app(QSettings::NativeFormat, QSettings::UserScope, "ZELK", "ZELK Tool");
    ConfigBackupStore store;
    store.read(app);
    return store.all();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // True only if the file opened and the whole buffer was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}
} // namespace

class TestCliFirmware : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void uploadBinWithJsonSummary();
    void uploadHexBacksUpFirst();
    void uploadBootloader();
    void refusedChunkExitCode();
    void badFilesNeedNoConnection_data();
    void badFilesNeedNoConnection();
    void optionsBelongToFwUpload();
    void listsCatalogueForTheHardware();
    void archiveFromTheApplicationsDataFolder();
    void progressTexts();
    void progressLooks_data();
    void progressLooks();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_settingsDir;
};

void TestCliFirmware::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("zelk-cli-fw-test"));
    // Two filter rules separated by a newline: all zelk debug output and the session's info
    // output.
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.*.debug=false\nzelk.session.info=false"));
}

// Clears the test's own settings (the default QSettings uses the names set in initTestCase) and
// the application's, so each test starts with no backups.
void TestCliFirmware::init()
{
    QSettings().clear();
    // The application's settings, where the tool keeps its backups.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "ZELK", "ZELK Tool").clear();
}

void TestCliFirmware::uploadBinWithJsonSummary()
{
    Sim sim;
    QByteArray image = firmwareLikeImage(30000, 21);
    // A run of 1600 bytes of 0xFF. However it falls on 384-byte chunks, at most 383 bytes are lost
    // at its start, which leaves 1217 bytes and so at least three whole chunks. That is why
    // "skipped" is at least 3.
    image.replace(5000, 1600, QByteArray(1600, char(0xFF)));
    const QString file = m_dir.filePath("fw.bin");
    QVERIFY(writeFile(file, image));

    const CliResult r = runCli({"--tcp", sim.tcp(), "--json", "fw-upload", file, "--no-backup"});

    QCOMPARE(r.code, int(CliOk));
    QVERIFY(sim.dev()->installed().image == image);
    const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(json.value("bytes").toInt(), image.size() + 6);
    QVERIFY(json.value("skipped").toInt() >= 3);
    // Every chunk of the uploaded data (the image plus 6 bytes) is either sent or skipped. For
    // example, 30000 + 6 = 30006 bytes gives (30006 + 383) / 384 = 79 chunks.
    QCOMPARE(json.value("chunks").toInt() + json.value("skipped").toInt(), (image.size() + 6 + 383) / 384);
    QVERIFY(json.value("lzo").toInt() > 0);
    QVERIFY(json.contains("seconds"));
    // Not a terminal: plain progress lines up to 100%.
    QVERIFY2(r.err.contains("100% ("), qPrintable(r.err));
    QVERIFY(!r.err.contains('\r'));
    QVERIFY(appBackups().isEmpty());
}

void TestCliFirmware::uploadHexBacksUpFirst()
{
    Sim sim;
    const QByteArray image = firmwareLikeImage(20000, 22);
    QVERIFY(writeFile(m_dir.filePath("fw2.bin"), image));
    // objcopy turns the binary into Intel HEX. QProcess::execute returns a negative value when the
    // program cannot be started or crashes, and the test is then skipped.
    const int res = QProcess::execute(
        "objcopy", {"-I", "binary", "-O", "ihex", m_dir.filePath("fw2.bin"), m_dir.filePath("fw2.hex")});
    if (res < 0) {
        QSKIP("objcopy is not installed");
    }

    // The user's own backup of the device, which the update must leave as it is.
    QCOMPARE(runCli({"--tcp", sim.tcp(), "backup", "--name", "mine"}).code, int(CliOk));
    SimConfigStore *mc = static_cast<SimMotorController *>(sim.dev())->mcConfig();
    // Lowering the limit by 3 gives the device a configuration the automatic backup must capture
    // and the restore must bring back.
    const double beforeUpdate = mc->getDouble("l_current_max", 0) - 3;
    mc->setDouble("l_current_max", beforeUpdate);

    const CliResult r = runCli({"--tcp", sim.tcp(), "fw-upload", m_dir.filePath("fw2.hex"), "--no-lzo"});

    QCOMPARE(r.code, int(CliOk));
    QVERIFY(sim.dev()->installed().image == image);
    // The device jumped to the new firmware once. The next loop counts LZO write requests, which
    // --no-lzo must prevent.
    QCOMPARE(sim.dev()->installed().jumps, 1);
    int lzo = 0;
    for (const SimRequest &req : sim.bus.requests()) {
        lzo += req.code == COMM_WRITE_NEW_APP_DATA_LZO ? 1 : 0;
    }
    QCOMPARE(lzo, 0);
    // The configurations were saved before the update in the history of the application's backup store,
    // beside the user's own backup, and once the device answered again the tool says how to restore them.
    const QVector<ConfigBackup> backups = appBackups();
    // The user's backup plus the automatic one made before the update, which comes last.
    QCOMPARE(backups.size(), 2);
    const ConfigBackup b = backups.last();
    QCOMPARE(b.name, QStringLiteral("Before firmware update"));
    QVERIFY(b.automatic);
    QVERIFY(!b.mcconf.isEmpty() && !b.appconf.isEmpty());
    QSettings app(QSettings::NativeFormat, QSettings::UserScope, "ZELK", "ZELK Tool");
    ConfigBackupStore store;
    store.read(app);
    // The automatic backup stays in the history; get() for the device still returns the user's
    // "mine".
    QCOMPARE(store.get(b.uuid).name, QStringLiteral("mine"));
    const QString restore = QStringLiteral("zelk-cli restore --entry %1").arg(b.id());
    QVERIFY2(r.err.contains("restore the backup \"Before firmware update\" with '" + restore + "'"), qPrintable(r.err));
    QVERIFY(r.out.contains("Uploaded"));

    // The new firmware reset the configuration: the printed command brings back what it held before.
    mc->setDouble("l_current_max", 1);
    const CliResult restored = runCli({"--tcp", sim.tcp(), "restore", "--entry", b.id()});
    QCOMPARE(restored.code, int(CliOk));
    QCOMPARE(mc->getDouble("l_current_max", 0), beforeUpdate);
    // An entry id that matches no stored backup is a usage error.
    QCOMPARE(runCli({"--tcp", sim.tcp(), "restore", "--entry", "0123456789abcdef"}).code, int(CliUsage));
}

void TestCliFirmware::uploadBootloader()
{
    Sim sim;
    const QByteArray loader = firmwareLikeImage(9000, 23);
    QVERIFY(writeFile(m_dir.filePath("bl.bin"), loader));
    const CliResult r = runCli({"--tcp", sim.tcp(), "fw-upload", m_dir.filePath("bl.bin"), "--bootloader"});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(sim.dev()->bootloaderBuffer(), loader);
    // No jump for a boot loader, and no backup even without --no-backup.
    QCOMPARE(sim.dev()->installed().jumps, 0);
    // No backup for a boot loader.
    QVERIFY(appBackups().isEmpty());
}

void TestCliFirmware::refusedChunkExitCode()
{
    // The faults object is passed straight into the scenario JSON. The refused write must end with
    // CliWriteFailed and no jump, so the old firmware stays.
    Sim sim("60", R"({"refuse_chunk_at": 768})");
    QVERIFY(writeFile(m_dir.filePath("fw3.bin"), randomImage(5000, 1)));
    const CliResult r = runCli({"--tcp", sim.tcp(), "fw-upload", m_dir.filePath("fw3.bin"), "--no-backup"});
    QCOMPARE(r.code, int(CliWriteFailed));
    QVERIFY2(r.err.contains("Write failed; the device keeps its current firmware"), qPrintable(r.err));
    QCOMPARE(sim.dev()->installed().jumps, 0);
}

void TestCliFirmware::badFilesNeedNoConnection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // An empty name means no file is written, so the path does not exist.
    QTest::newRow("missing") << "" << QByteArray() << "is neither a file nor an entry of the firmware archive";
    QTest::newRow("other extension") << "fw.txt" << QByteArray("x") << "The selected file name seems to be invalid.";
    // An Intel HEX end-of-file record whose checksum is FE, while its bytes need FF.
    QTest::newRow("bad hex") << "bad.hex" << QByteArray(":00000001FE\n") << "not a valid Intel HEX file";
    QTest::newRow("too large") << "big.bin" << QByteArray(1600001, 'x')
                               << "The selected file is too large to be a firmware.";
    QTest::newRow("empty") << "empty.bin" << QByteArray() << "The selected file is too small to be a firmware.";
    QTest::newRow("one byte") << "one.bin" << QByteArray(1, '\x01')
                              << "The selected file is too small to be a firmware.";
    // One data record with the two bytes 01 02, then the end-of-file record: a valid file whose
    // image is too small.
    QTest::newRow("hex with two bytes") << "two.hex" << QByteArray(":020000000102FB\n:00000001FF\n")
                                        << "The selected file is too small to be a firmware.";
}

void TestCliFirmware::badFilesNeedNoConnection()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(name.isEmpty() ? "missing.bin" : name);
    if (!name.isEmpty()) {
        QVERIFY(writeFile(path, content));
    }
    // Port 1 is closed: a file error must come before any connection attempt.
    const CliResult r = runCli({"--tcp", "127.0.0.1:1", "fw-upload", path});
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

void TestCliFirmware::optionsBelongToFwUpload()
{
    // --no-lzo and --all-can are refused with any command other than fw-upload. fw-upload without
    // a file is refused as well.
    const CliResult r = runCli({"--tcp", "127.0.0.1:1", "--no-lzo", "info"});
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY(r.err.contains("belong to the fw-upload command"));
    // --all-can is shared with the setup commands, and still refused elsewhere.
    const CliResult all = runCli({"--tcp", "127.0.0.1:1", "--all-can", "info"});
    QCOMPARE(all.code, int(CliUsage));
    QVERIFY2(all.err.contains("fw-upload"), qPrintable(all.err));
    QCOMPARE(runCli({"--tcp", "127.0.0.1:1", "fw-upload"}).code, int(CliUsage));
}

void TestCliFirmware::listsCatalogueForTheHardware()
{
    // The hardware name given to the simulator selects what fw-list offers: one firmware and one
    // boot loader for Z75_300.
    Sim sim("Z75_300");
    const CliResult r = runCli({"--tcp", sim.tcp(), "--json", "fw-list"});
    QCOMPARE(r.code, int(CliOk));
    const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(json.value("hardware").toString(), QStringLiteral("Z75_300"));
    const QJsonArray fws = json.value("firmwares").toArray();
    QCOMPARE(fws.size(), 1);
    QCOMPARE(fws.at(0).toObject().value("name").toString(), QStringLiteral("Z75_300: zelk_default.bin"));
    const QJsonArray bls = json.value("bootloaders").toArray();
    QCOMPARE(bls.size(), 1);
    QCOMPARE(bls.at(0).toObject().value("name").toString(), QStringLiteral("Z75_300"));

    // The listed path uploads as it is.
    const CliResult up = runCli(
        {"--tcp", sim.tcp(), "fw-upload", fws.at(0).toObject().value("path").toString(), "--no-backup"});
    QCOMPARE(up.code, int(CliOk));
    QFile f(fws.at(0).toObject().value("path").toString());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(sim.dev()->installed().image == f.readAll());
}

void TestCliFirmware::archiveFromTheApplicationsDataFolder()
{
    // The application's data folder, as the application names it.
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    const QString archive = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/res_fw.rcc";
    // The tool starts under its own name and takes the application's.
    QCoreApplication::setApplicationName(QString::fromLatin1(ZelkCli::kProgramName));
    ZelkCli::adoptAppIdentity();
    // Unregisters the archive, deletes it and restores the test's name, also when a check fails on
    // the way.
    const auto cleanUp = qScopeGuard([archive]() {
        FwArchive::unregisterLocal();
        QFile::remove(archive);
        QCoreApplication::setApplicationName(QStringLiteral("zelk-cli-fw-test"));
    });

    QTemporaryDir src;
    QVERIFY(QDir().mkpath(src.filePath("fw_archive/6.05/60")));
    QVERIFY(writeFile(src.filePath("fw_archive/6.05/60/zelk_default.bin"), firmwareLikeImage(4000, 24)));
    QVERIFY(writeFile(src.filePath("archive.qrc"), "<RCC><qresource prefix=\"/\"><file>fw_archive/6.05/60/"
                                                   "zelk_default.bin</file></qresource></RCC>"));
    QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
    const QString rcc = QLibraryInfo::location(QLibraryInfo::BinariesPath) + "/rcc";
    // Qt's rcc builds a binary resource file holding one firmware under fw_archive/6.05/60.
    QCOMPARE(QProcess::execute(rcc, {"-binary", src.filePath("archive.qrc"), "-o", archive}), 0);

    Sim sim;
    const CliResult r = runCli({"--tcp", sim.tcp(), "fw-list"});
    QCOMPARE(r.code, int(CliOk));
    // Each fw-list line holds the source, a label built from version, hardware and file name, and
    // the path within the archive, separated by tabs.
    QVERIFY2(r.out.contains("archive\t6.05 HW 60: zelk_default.bin\t6.05/60/zelk_default.bin"), qPrintable(r.out));
}

void TestCliFirmware::progressTexts()
{
    // A fraction of 0.5 fills 15 of the 30 cells. 12345 B/s shows as 12.3 kB/s, 2.5e6 as 2.5 MB/s,
    // 4.4 s as 0:04 and 75 s as 1:15.
    QCOMPARE(CliProgress::transferBarText(0.5, 12345, 4.4),
             QStringLiteral("[###############...............]  50%  12.3 kB/s  0:04 left"));
    QCOMPARE(CliProgress::transferBarText(1.0, 2.5e6, 0),
             QStringLiteral("[##############################] 100%  2.5 MB/s  0:00 left"));
    QCOMPARE(CliProgress::transferLineText(0.25, 1000, 75), QStringLiteral("25% (1.0 kB/s, 1:15 left)"));
}

void TestCliFirmware::progressLooks_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("pattern");
    // Whole patterns are built with the bar width, so they follow kBarWidth. An empty pattern
    // means the style must print nothing at all.
    const QString full = QString(CliProgress::kBarWidth, '#');
    const QString quarter = QString(CliProgress::kBarWidth / 4, '#') + QString(CliProgress::kBarWidth * 3 / 4, ' ');
    // The elapsed style ignores the counts: its label, then one final line with the seconds.
    QTest::newRow("elapsed") << int(CliProgress::Style::Elapsed) << false
                             << QRegularExpression::escape("Working...\rWorking... 0 s\n");
    // The updates at 250 and 259 both round to 25%, so the bar is drawn once for that value and
    // once at 100%.
    QTest::newRow("bar on a terminal, each percentage once")
        << int(CliProgress::Style::Bar) << true
        << QRegularExpression::escape("\rWorking [" + quarter + "] 25%\rWorking [" + full + "] 100%\n");
    QTest::newRow("bar elsewhere") << int(CliProgress::Style::Bar) << false << QString();
    // Without a terminal, the transfer style prints one line when a new tenth is reached, so 259
    // adds no line.
    QTest::newRow("transfer elsewhere, each tenth once")
        << int(CliProgress::Style::Transfer) << false << R"(25% \(.* left\)\n100% \(.* left\)\n)";
    // On a terminal the transfer bar is redrawn on every update, so 25% appears twice while its
    // speed and time text may change.
    QTest::newRow("transfer on a terminal")
        << int(CliProgress::Style::Transfer) << true
        << R"(\r\[#{7}\.{23}\]  25%  .* left\r\[#{7}\.{23}\]  25%  .* left\r\[#{30}\] 100%  .* left\n)";
}

void TestCliFirmware::progressLooks()
{
    QFETCH(int, style);
    QFETCH(bool, terminal);
    QFETCH(QString, pattern);
    QString text;
    QTextStream err(&text);
    {
        const auto s = CliProgress::Style(style);
        std::unique_ptr<CliProgress> p = s == CliProgress::Style::Elapsed
                                             ? std::make_unique<CliProgress>(err, QStringLiteral("Working"))
                                             : std::make_unique<CliProgress>(err, s, terminal, "Working", 1000);
        p->update(250, 1000);
        p->update(259, 1000);
        p->update(1000, 1000);
    }
    err.flush();
    // \A and \z anchor the pattern to the whole text, so extra output before or after fails the
    // check.
    QVERIFY2(QRegularExpression("\\A" + pattern + "\\z").match(text).hasMatch(), qPrintable(text));
}

QTEST_MAIN(TestCliFirmware)
#include "tst_cli_firmware.moc"
