// zelk-cli's script, package and QML commands against the device simulator on loopback: upload with
// imports and read back, run, stream, the REPL through the real program, package info and install,
// QML upload and erase, and the exit codes of bad files.

#include "clirun.h"
#include "scripting/scriptimage.h"
#include "scripting/zelkpackagefile.h"
#include "simulator/simbus.h"
#include "simulator/simdevice.h"
#include "simulator/simfaults.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "tools/cli/cli.h"
#include "tools/cli/cliexit.h"
#include "wire/commandcodes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

namespace {

// This is the upper bound for starting and finishing the separately run `zelk-cli` process.
constexpr int kProcessWaitMs = 60000;
// The scenario has one motor controller with CAN ID 1, and it is loaded by every `Sim`.
const QByteArray kScenario = R"({"devices":[{"type":"motor","can_id":1,"firmware":{"version":"6.06"}}]})";

// Returns true only when the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Returns an empty array when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// `bus` is declared before `server` so it is constructed first; the server is built with its
// address.
struct Sim
{
    SimBus bus;
    SimServer server{&bus};

    Sim()
    {
        QString error;
        // Port 0 lets the system choose a free port, and `tcp()` reads the chosen one back. A
        // simulator that fails to start aborts the whole run.
        if (!SimScenario::load(kScenario, &bus, &error) || !server.listenTcp(QHostAddress::LocalHost, 0))
            qFatal("simulator does not start: %s", qPrintable(error));
    }
    QString tcp() const { return QStringLiteral("127.0.0.1:%1").arg(server.tcpPort()); }
    SimDevice *device() const { return bus.localDevice(); }
    // Counts the requests the bus has recorded with the given command code, for example the stream
    // packets in `stream`.
    int count(int code) const
    {
        int n = 0;
        for (const SimRequest &r : bus.requests())
            n += r.code == code ? 1 : 0;
        return n;
    }
};

} // namespace

class TestCliScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badCommandLines_data();
    void badCommandLines();
    void uploadReadEraseRun();
    void importErrorConnectsNothing();
    void readBackOfEitherImageForm_data();
    void readBackOfEitherImageForm();
    void stream();
    void replThroughProgram();
    void packageInfo();
    void packageInstall();
    void qmlUploadAndErase();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_settingsDir;
};

// Two package files are written into `m_dir` once, for `packageInfo` and `packageInstall`: a valid
// one with a script, one import and a QML page, and one whose bytes are plain text.
void TestCliScript::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<QProcess::ExitStatus>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("zelk-cli-test"));
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.*.debug=false"));
    ZelkPackage pkg;
    pkg.name = QStringLiteral("Blinker");
    pkg.description_md = QStringLiteral("Blinks the lights.\nSecond line.");
    pkg.qmlFile = QStringLiteral("import QtQuick 2.7\nItem {}\n");
    // The single import is named "t" and its data ends in a NUL byte; it is what `packageInfo`
    // later reports as one script import.
    pkg.lispData = ScriptImage::build("(define blink 1)", {{"t", QByteArray("x") + '\0'}});
    QVERIFY(writeFile(m_dir.filePath("blinker.zelkpkg"), ZelkPackageFile::encode(pkg)));
    QVERIFY(writeFile(m_dir.filePath("broken.zelkpkg"), "not a package"));
}

void TestCliScript::badCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Each row must fail in the parser with `CliUsage`, and `message` is a fragment of standard
    // error.
    QTest::newRow("upload without file") << QStringList{"--tcp", "127.0.0.1", "lisp-upload"}
                                         << "lisp-upload: missing argument";
    QTest::newRow("erase with argument") << QStringList{"--tcp", "127.0.0.1", "lisp-erase", "x"}
                                         << "lisp-erase: unexpected argument 'x'";
    QTest::newRow("reduce elsewhere") << QStringList{"--tcp", "127.0.0.1", "--reduce", "lisp-erase"}
                                      << "--reduce belongs to lisp-upload";
    QTest::newRow("fullscreen on erase") << QStringList{"--tcp", "127.0.0.1", "--fullscreen", "qml-erase"}
                                         << "--fullscreen belongs to qml-upload";
    QTest::newRow("pkg-info with connection") << QStringList{"--tcp", "127.0.0.1", "pkg-info", "x.zelkpkg"}
                                              << "pkg-info works on the file alone and takes no connection";
    QTest::newRow("stream from stdin") << QStringList{"--tcp", "127.0.0.1", "lisp-stream", "-"}
                                       << "lisp-stream: needs a file, not standard input";
}

void TestCliScript::badCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const CliResult r = runCli(args);
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

// `--reduce` drops the comments, from `util.lisp` as well. The import line leaves the stored
// source and becomes an entry in the import list, and `--run` starts the script.
void TestCliScript::uploadReadEraseRun()
{
    Sim sim;
    QVERIFY(QDir(m_dir.path()).mkpath("up/lib"));
    QVERIFY(writeFile(m_dir.filePath("up/lib/util.lisp"), "(define u 2) ; util\n"));
    const QByteArray source = "(import \"lib/util.lisp\" 'util)\n(define speed 3) ; comment\n(print \"hello\")\n";
    QVERIFY(writeFile(m_dir.filePath("up/main.lisp"), source));

    CliResult r = runCli({"--tcp", sim.tcp(), "lisp-upload", m_dir.filePath("up/main.lisp"), "--reduce", "--run"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(sim.device()->lispRunning());
    // The device's code area holds the image without its first two bytes. Two zero bytes are put
    // back in front so `ScriptImage::parse` sees a whole image, matching how the data test stores
    // it with `mid(2)`.
    const ScriptImage::Parsed stored = ScriptImage::parse(QByteArray(2, '\0') + sim.device()->codeArea().content());
    QCOMPARE(stored.source, QStringLiteral("(define speed 3)\n(print \"hello\")\n"));
    QCOMPARE(stored.imports.size(), 1);
    QCOMPARE(stored.imports.at(0).data, QByteArray("(define u 2)\n"));

    r = runCli({"--tcp", sim.tcp(), "lisp-read", m_dir.filePath("up/back.lisp")});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(readFile(m_dir.filePath("up/back.lisp")), QByteArray("(define speed 3)\n(print \"hello\")\n"));
    // "-" writes the read-back source to standard output instead of a file.
    r = runCli({"--tcp", sim.tcp(), "lisp-read", "-"});
    QCOMPARE(r.out, QStringLiteral("(define speed 3)\n(print \"hello\")\n"));

    r = runCli({"--tcp", sim.tcp(), "lisp-erase"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(!sim.device()->codeArea().isValid());
    r = runCli({"--tcp", sim.tcp(), "lisp-read", "-"});
    // Once the code area is erased, reading finds nothing and ends with `CliTimeout`.
    QCOMPARE(r.code, int(CliTimeout));
}

void TestCliScript::readBackOfEitherImageForm_data()
{
    QTest::addColumn<bool>("withPrefix");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("code");
    QTest::newRow("image after its prefix") << false << QByteArray("(define a 1)\n") << int(CliOk);
    QTest::newRow("image with its prefix") << true << QByteArray("(define a 1)\n") << int(CliOk);
    // Imports only: nothing to write out, and no success either.
    QTest::newRow("no source") << true << QByteArray() << int(CliTimeout);
}

// The `readCodeWithPrefix` fault makes the simulated device return the stored code either with or
// without its two leading bytes. `lisp-read` must recover the same source from both.
void TestCliScript::readBackOfEitherImageForm()
{
    QFETCH(bool, withPrefix);
    QFETCH(QByteArray, source);
    QFETCH(int, code);
    Sim sim;
    SimFaults faults;
    faults.readCodeWithPrefix = withPrefix;
    sim.device()->setFaults(faults);
    const QByteArray image = ScriptImage::build(source, {{"lib", QByteArray("(define b 2)") + '\0'}});
    // The image is stored from byte 2 on, the same layout that `uploadReadEraseRun` reads back.
    sim.device()->codeArea().store(0, image.mid(2));

    const QString out = m_dir.filePath("read-back.lisp");
    // The file is removed first so the existence check below reflects only this run.
    QFile::remove(out);
    const CliResult r = runCli({"--tcp", sim.tcp(), "lisp-read", out});
    QCOMPARE(r.code, code);
    if (code == CliOk) {
        QCOMPARE(readFile(out), source);
    } else {
        QVERIFY2(r.err.contains("holds no readable source"), qPrintable(r.err));
        QVERIFY(!QFile::exists(out));
    }
}

// The bad import is found while the upload is prepared, before any connection: the bus records no
// request at all.
void TestCliScript::importErrorConnectsNothing()
{
    Sim sim;
    QVERIFY(writeFile(m_dir.filePath("bad.lisp"), "(import \"missing.lisp\" 'm)\n"));
    const CliResult r = runCli({"--tcp", sim.tcp(), "lisp-upload", m_dir.filePath("bad.lisp")});
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY2(r.err.contains("Append Imports: Line: 1: Imported file not found"), qPrintable(r.err));
    QVERIFY(sim.bus.requests().isEmpty());
}

void TestCliScript::stream()
{
    Sim sim;
    // 600 spaces of padding make the file large enough that this test expects it to go out in
    // exactly two stream requests.
    QVERIFY(writeFile(m_dir.filePath("s.lisp"), QByteArray("(define streamed 5)\n") + QByteArray(600, ' ')));
    const CliResult r = runCli({"--tcp", sim.tcp(), "lisp-stream", m_dir.filePath("s.lisp")});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(sim.count(COMM_LISP_STREAM_CODE), 2);
    QVERIFY(sim.device()->streamedSource().startsWith("(define streamed 5)"));
}

// This runs the built executable, found next to the test's directory, so the REPL reads real
// standard input. "rpm" evaluates to 1234 from the stored source, and the empty line prints
// nothing. The sum is something the simulator answers that it cannot evaluate, and closing the
// write channel ends the REPL. `QTRY_VERIFY` keeps this process's event loop turning so the
// in-process simulator can answer.
void TestCliScript::replThroughProgram()
{
    Sim sim;
    sim.device()->setLispSource(QStringLiteral("(define rpm 1234)"), true);
    QProcess p;
    p.start(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/zelk-cli")),
            {"--tcp", sim.tcp(), "lisp-repl"});
    QVERIFY(p.waitForStarted(kProcessWaitMs));
    p.write("rpm\n\n(+ 1 2)\n");
    p.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, kProcessWaitMs);
    QCOMPARE(p.exitCode(), int(CliOk));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.startsWith("1234\nCannot evaluate in the simulator: (+ 1 2)\n"), qPrintable(out));
}

void TestCliScript::packageInfo()
{
    // `pkg-info` reads the file alone; the labels are padded to one column width.
    CliResult r = runCli({"pkg-info", m_dir.filePath("blinker.zelkpkg")});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(r.out.contains("Name:          Blinker"));
    QVERIFY(r.out.contains("Description:   Blinks the lights.\n"));
    QVERIFY(r.out.contains("QML interface: yes"));

    r = runCli({"pkg-info", m_dir.filePath("blinker.zelkpkg"), "--json"});
    QCOMPARE(r.code, int(CliOk));
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("name").toString(), QStringLiteral("Blinker"));
    QCOMPARE(o.value("has_script").toBool(), true);
    QCOMPARE(o.value("has_qml").toBool(), true);
    QCOMPARE(o.value("script_imports").toInt(), 1);
    // 27 is the length of the QML text given in `initTestCase`: 19 bytes for "import QtQuick
    // 2.7\n" and 8 for "Item {}\n".
    QCOMPARE(o.value("qml_size").toInt(), 27);

    r = runCli({"pkg-info", m_dir.filePath("broken.zelkpkg")});
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY(r.err.contains("is not a valid package file"));
}

void TestCliScript::packageInstall()
{
    Sim sim;
    // The broken package is refused before anything is sent to the device.
    CliResult r = runCli({"--tcp", sim.tcp(), "pkg-install", m_dir.filePath("broken.zelkpkg")});
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY(sim.bus.requests().isEmpty());

    // Installing writes both the code and QML areas and starts the script.
    r = runCli({"--tcp", sim.tcp(), "pkg-install", m_dir.filePath("blinker.zelkpkg")});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(sim.device()->codeArea().isValid());
    QVERIFY(sim.device()->qmlArea().isValid());
    QVERIFY(sim.device()->lispRunning());
}

void TestCliScript::qmlUploadAndErase()
{
    Sim sim;
    QVERIFY(writeFile(m_dir.filePath("page.qml"), "import QtQuick 2.7\nRectangle {}\n"));
    CliResult r = runCli({"--tcp", sim.tcp(), "qml-upload", m_dir.filePath("page.qml"), "--app", "--fullscreen"});
    QCOMPARE(r.code, int(CliOk));
    // After `--app --fullscreen` the area's field reads 2.
    QCOMPARE(sim.device()->qmlArea().field(), quint16(2));
    // The area holds compressed data; after `qUncompress` the CLI's import lines stand in front of
    // the page's own text.
    QCOMPARE(
        qUncompress(sim.device()->qmlArea().content()),
        QByteArray("import Drommel.zelk.zelkinterface 1.0;import \"qrc:/mobile\";import QtQuick 2.7\nRectangle {}\n"));
    r = runCli({"--tcp", sim.tcp(), "qml-erase", "--app"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(!sim.device()->qmlArea().isValid());

    // Too large for the area: refused before anything is written.
    QByteArray big;
    // A fixed seed keeps the 300000 random letters the same on every run. Random letters also
    // compress far less than repeated text would, so the upload still does not fit.
    QRandomGenerator random(42);
    for (int i = 0; i < 300000; ++i)
        big += char('a' + random.bounded(26));
    QVERIFY(writeFile(m_dir.filePath("big.qml"), big));
    // The request log is cleared so the count below covers only the oversized upload.
    sim.bus.clearRequests();
    r = runCli({"--tcp", sim.tcp(), "qml-upload", m_dir.filePath("big.qml")});
    QCOMPARE(r.code, int(CliWriteFailed));
    QVERIFY2(r.err.contains("Upload Qml: Not enough space"), qPrintable(r.err));
    QCOMPARE(sim.count(COMM_QMLUI_WRITE), 0);
}

QTEST_GUILESS_MAIN(TestCliScript)
#include "tst_cli_script.moc"
