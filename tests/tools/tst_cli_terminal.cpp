// zelk-cli writing to a real terminal (a pseudo-terminal): names and texts from devices, files and the
// settings reach it with their control characters escaped.
#include "scripting/zelkpackagefile.h"
#include "simfixture.h"
#include "tools/cli/cliterminaloutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {
// Upper bound in milliseconds for starting the tool, for its whole run on the terminal, and for it
// to finish when its output goes to a pipe.
constexpr int kWaitMs = 20000;
// A clipboard write, a window title and a screen clear, with the single-byte introducer of a control
// sequence as well.
const QString kHostile = QStringLiteral("\u001b]52;c;ZXZpbA==\u0007\u001b]0;pwned\u0007\u001b[2J\u009b1A");
const QString kShown = QStringLiteral("\\x1b]52;c;ZXZpbA==\\x07\\x1b]0;pwned\\x07\\x1b[2J\\u009b1A");

// True only if the file opened and every byte was written; a short write also counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace

class TestCliTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controlCharactersEscaped_data();
    void controlCharactersEscaped();
    void pipesGetTheBytes();
    void escapeAcrossWrites();

private:
    QTemporaryDir m_dir;
    QString m_cli;
};

void TestCliTerminal::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The tool is looked up relative to the test binary's directory; if it is not there, QSKIP
    // here skips every test in the class instead of failing them.
    m_cli = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tools/zelk-cli");
    if (!QFileInfo(m_cli).isExecutable())
        QSKIP("zelk-cli is not built next to the tests");
    ZelkPackage pkg;
    // The hostile text goes into both the name and the description, so pkg-info has to escape it
    // in both fields.
    pkg.name = QStringLiteral("Lights ") + kHostile;
    pkg.description_md = QStringLiteral("line one ") + kHostile;
    // The explicit length of 15 keeps the embedded NULs: two before "(define x 1)" (12 bytes) and
    // one after, 2 + 12 + 1 = 15.
    pkg.lispData = QByteArray("\0\0(define x 1)\0", 15);
    QVERIFY(writeFile(m_dir.filePath("evil.zelkpkg"), ZelkPackageFile::encode(pkg)));
    // A backup in the application's settings, under the name a device gave.
    QVERIFY(QDir(m_dir.path()).mkpath("config/ZELK"));
    {
        // The tool finds this file once XDG_CONFIG_HOME points at m_dir/config. The inner scope
        // destroys the QSettings object, which writes it to disk before any test starts the tool.
        QSettings settings(m_dir.filePath("config/ZELK/ZELK Tool.conf"), QSettings::IniFormat);
        settings.beginWriteArray("configurationBackups");
        settings.setArrayIndex(0);
        settings.setValue("uuid", "001A2B3C4D5E6F708192A3B4");
        settings.setValue("name", kHostile);
        settings.setValue("mcconf", "x");
        settings.endArray();
    }
}

void TestCliTerminal::controlCharactersEscaped_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("device");
    // Rows marked as device rows start the simulator and replace %SIM% with its TCP address; the
    // other rows use only the files and settings in m_dir.
    QTest::newRow("hardware and firmware names") << QStringList{"--tcp", "%SIM%", "info"} << true;
    QTest::newRow("terminal answer") << QStringList{"--tcp", "%SIM%", "terminal", "hw_status"} << true;
    QTest::newRow("package name and description") << QStringList{"pkg-info", m_dir.filePath("evil.zelkpkg")} << false;
    QTest::newRow("backup name") << QStringList{"backups"} << false;
    // The hostile text sits in a path that does not exist, so it reaches the screen only through
    // the tool's error message.
    QTest::newRow("file name in a message")
        << QStringList{"pkg-info", m_dir.filePath(QStringLiteral("missing") + kHostile + ".zelkpkg")} << false;
}

void TestCliTerminal::controlCharactersEscaped()
{
    QFETCH(QStringList, args);
    QFETCH(bool, device);
    SimFixture sim;
    if (device) {
        // The simulated motor reports the hostile text as both its hardware name and its firmware
        // name.
        QJsonObject firmware{{"version", "6.06"}, {"hw_name", kHostile}, {"fw_name", kHostile}};
        QVERIFY(sim.start(QJsonObject{{"devices", QJsonArray{SimFixture::motor(1, {{"firmware", firmware}})}}}));
        args.replaceInStrings("%SIM%", sim.tcp());
    }

    // A pseudo-terminal pair: the tool writes to the slave side, so its output goes to a terminal,
    // and the test reads that output from the master side. O_NOCTTY keeps the pty from becoming
    // the test's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    cli.setProcessEnvironment(env);
    // Both streams go to the same terminal, so error messages such as the missing-file one are
    // checked as well.
    cli.setStandardOutputFile(slave);
    cli.setStandardErrorFile(slave);
    cli.start(m_cli, args);
    QVERIFY(cli.waitForStarted(kWaitMs));
    QByteArray screen;
    // Reads everything available right now. The master is non-blocking, so read returns -1 once
    // the pty is empty instead of stalling the event loop.
    const auto drain = [&]() {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof(buf))) > 0)
            screen.append(buf, int(n));
    };
    // The simulator answers from this event loop while the tool runs.
    QTRY_VERIFY_WITH_TIMEOUT((drain(), cli.state() == QProcess::NotRunning), kWaitMs);
    // One last read picks up any output written just before the tool exited.
    drain();
    ::close(master);

    const QString text = QString::fromUtf8(screen);
    QVERIFY2(text.contains(kShown), qPrintable(text));
    // Apart from newline, carriage return and tab, no C0 control, DEL or C1 control may appear on
    // the screen.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        QVERIFY2(u >= 0x20 || u == '\n' || u == '\r' || u == '\t', qPrintable(text));
        QVERIFY2(u != 0x7f && (u < 0x80 || u > 0x9f), qPrintable(text));
    }
}

void TestCliTerminal::pipesGetTheBytes()
{
    // A script that reads the output gets what the package holds, unchanged.
    QProcess cli;
    // With --json and output to a pipe, nothing is escaped: the name must equal the raw hostile
    // text.
    cli.start(m_cli, {"--json", "pkg-info", m_dir.filePath("evil.zelkpkg")});
    QVERIFY(cli.waitForFinished(kWaitMs));
    QCOMPARE(cli.exitCode(), 0);
    const QJsonObject obj = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QCOMPARE(obj.value("name").toString(), QStringLiteral("Lights ") + kHostile);
}

void TestCliTerminal::escapeAcrossWrites()
{
    // The tool's streams may cut a character between two writes; it is escaped once whole.
    const QByteArray bytes = QString(QStringLiteral("a\u009bb\u00e4\u20ac\U0001F6B2\u001b")).toUtf8();
    // Every split point from 0 to the full length, including points inside the two-, three- and
    // four-byte UTF-8 sequences. pending must carry the partial sequence between the two calls and
    // be empty after the second.
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        QByteArray pending;
        QByteArray out = CliTerminalOutput::escape(&pending, bytes.left(cut));
        out += CliTerminalOutput::escape(&pending, bytes.mid(cut));
        QCOMPARE(pending, QByteArray());
        QCOMPARE(QString::fromUtf8(out), QString::fromUtf8("a\\u009bb\xc3\xa4\xe2\x82\xac\xf0\x9f\x9a\xb2\\x1b"));
    }
}

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "tst_cli_terminal.moc"
