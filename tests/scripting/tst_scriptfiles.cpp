// LogWriter and LogReader: writing and reading script files in their directories, and the names that
// would leave those directories.

#include "scripting/logreader.h"
#include "scripting/logwriter.h"
#include "scripting/scriptfilepath.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestScriptFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void writeThenRead();
    void writeBeforeOpen();
    void writerTruncates();
    void readStopsAtZero();
    void refusedNames_data();
    void refusedNames();
    void fileUrlDirectoryAndCreation();

private:
    // Root for the settings file and the log directory; m_out and m_in are set from it in init.
    QTemporaryDir m_root;
    QString m_out;
    QString m_in;
};

void TestScriptFiles::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Settings go under m_root/settings, so the directory keys written by the tests stay in the
    // temporary tree.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root.filePath("settings"));
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
}

void TestScriptFiles::init()
{
    // Writer and reader share one directory, so what one writes the other reads.
    m_out = m_root.filePath("logs");
    m_in = m_out;
    QDir().mkpath(m_out);
    QSettings s;
    s.setValue(QLatin1String(ScriptFilePath::kOutputDirKey), m_out);
    s.setValue(QLatin1String(ScriptFilePath::kInputDirKey), m_in);
}

void TestScriptFiles::writeThenRead()
{
    {
        LogWriter w;
        // The name is resolved against the output directory, giving m_out/run.csv.
        QVERIFY(w.openLogFile(QStringLiteral("run.csv")));
        QVERIFY(w.isLogOpen());
        QVERIFY(w.writeToLogFile(QStringLiteral("t,v\n")));
        QVERIFY(w.writeToLogFile(QStringLiteral("1,ü\n2,3")));
        // Complete on disk without closing.
        QFile f(m_out + "/run.csv");
        QVERIFY(f.open(QIODevice::ReadOnly));
        // "ü" is two UTF-8 bytes, and each write is expected to reach the file without a close or
        // a flush.
        QCOMPARE(f.readAll(), QStringLiteral("t,v\n1,ü\n2,3").toUtf8());
    }
    LogReader r;
    // Before any open the reader reports atEnd and readLine gives a null string.
    QVERIFY(r.atEnd());
    QCOMPARE(r.readLine(), QString());
    QVERIFY(r.openLogFile(QStringLiteral("run.csv")));
    // readLine keeps the trailing newline; the last line, which has none, comes from readAll.
    QCOMPARE(r.readLine(), QStringLiteral("t,v\n"));
    QCOMPARE(r.readLine(), QStringLiteral("1,ü\n"));
    QVERIFY(!r.atEnd());
    QCOMPARE(r.readAll(), QStringLiteral("2,3"));
    QVERIFY(r.atEnd());
    QCOMPARE(r.readLine(), QString());
    r.closeLogFile();
    QVERIFY(!r.isLogOpen());
    // After closing, readAll gives an empty string rather than reading on.
    QCOMPARE(r.readAll(), QString());
}

void TestScriptFiles::writeBeforeOpen()
{
    LogWriter w;
    QVERIFY(!w.isLogOpen());
    // Writing before any open fails and creates no file.
    QVERIFY(!w.writeToLogFile(QStringLiteral("x")));
    QCOMPARE(QDir(m_out).entryList(QDir::Files).contains("x"), false);
}

void TestScriptFiles::writerTruncates()
{
    QFile f(m_out + "/old.txt");
    // The old content is longer than the new, so any leftover bytes would show if opening did not
    // truncate.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("a long old content\n");
    f.close();
    LogWriter w;
    QVERIFY(w.openLogFile(QStringLiteral("old.txt")));
    QVERIFY(w.writeToLogFile(QStringLiteral("new")));
    w.closeLogFile();
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new"));
}

void TestScriptFiles::readStopsAtZero()
{
    QFile f(m_in + "/z.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The explicit length 11 keeps the embedded zero byte. The reader is expected to end the line
    // at the zero, drop "cd\n", and go on at "next".
    f.write(QByteArray("ab\0cd\nnext\n", 11));
    f.close();
    LogReader r;
    QVERIFY(r.openLogFile(QStringLiteral("z.txt")));
    QCOMPARE(r.readLine(), QStringLiteral("ab"));
    QCOMPARE(r.readLine(), QStringLiteral("next\n"));
}

void TestScriptFiles::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    // Rows cover an absolute path, ".." at the front, in the middle and with a backslash, an empty
    // name, and three links made in refusedNames.
    QTest::newRow("absolute") << m_root.filePath("outside.txt");
    QTest::newRow("parent") << QStringLiteral("../outside.txt");
    QTest::newRow("parent inside") << QStringLiteral("sub/../../outside.txt");
    QTest::newRow("backslash parent") << QStringLiteral("..\\outside.txt");
    QTest::newRow("empty") << QString();
    QTest::newRow("link to outside dir") << QStringLiteral("escape/outside.txt");
    QTest::newRow("link to outside file") << QStringLiteral("passwd-link");
    QTest::newRow("dangling link") << QStringLiteral("dangling");
}

void TestScriptFiles::refusedNames()
{
    QFETCH(QString, name);
    QTemporaryDir outside;
    // Links from the previous data row are removed first, because QFile::link fails when the name
    // already exists.
    QFile::remove(m_out + "/escape");
    QFile::remove(m_out + "/passwd-link");
    QFile::remove(m_out + "/dangling");
    QVERIFY(QFile::link(outside.path(), m_out + "/escape"));
    QFile secret(outside.filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret\n");
    secret.close();
    QVERIFY(QFile::link(outside.filePath("secret.txt"), m_out + "/passwd-link"));
    // The dangling link points to a file that does not exist yet; following it on open would
    // create that file outside the directory.
    QVERIFY(QFile::link(outside.filePath("created-by-link.txt"), m_out + "/dangling"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refused script file name"));
    LogWriter w;
    QVERIFY(!w.openLogFile(name));
    QVERIFY(!w.isLogOpen());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refused script file name"));
    LogReader r;
    QVERIFY(!r.openLogFile(name));
    // "secret\n" is 7 bytes, so an unchanged size shows that nothing was written or truncated
    // through the link.
    QVERIFY(QFile(outside.filePath("secret.txt")).size() == 7);
    QVERIFY(!QFile::exists(outside.filePath("outside.txt")));
    QVERIFY(!QFile::exists(outside.filePath("created-by-link.txt")));
    QVERIFY(!QFile::exists(m_root.filePath("outside.txt")));
}

void TestScriptFiles::fileUrlDirectoryAndCreation()
{
    const QString fresh = m_root.filePath("fresh/deeper");
    // The output directory is given as a file URL to a directory that does not exist yet; opening
    // a file is expected to create it.
    QSettings().setValue(QLatin1String(ScriptFilePath::kOutputDirKey), QStringLiteral("file:/") + fresh);
    LogWriter w;
    // "file:/" + an absolute path keeps its leading slash after the six characters go.
    QVERIFY(w.openLogFile(QStringLiteral("a.txt")));
    QVERIFY(QFile::exists(fresh + "/a.txt"));
    // A subdirectory inside is fine once it exists.
    QVERIFY(QDir().mkpath(fresh + "/sub"));
    // Subdirectories are not created for names; this one was made just above.
    QVERIFY(w.openLogFile(QStringLiteral("sub/b.txt")));

    // A directory that does not exist and cannot be created makes the open fail with a warning.
    QSettings().setValue(QLatin1String(ScriptFilePath::kOutputDirKey), QStringLiteral("/proc/forbidden"));
    QTest::ignoreMessage(QtWarningMsg, "Output directory does not exist");
    QVERIFY(!w.openLogFile(QStringLiteral("a.txt")));
}

QTEST_GUILESS_MAIN(TestScriptFiles)
#include "tst_scriptfiles.moc"
