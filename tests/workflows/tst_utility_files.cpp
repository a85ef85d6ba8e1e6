/*
 * Tests Utility's file reading, change-log resources and URL downloads, and httpGetBlocking's time
 * and size limits, against a local HttpServer and a QTcpServer that accepts connections but never
 * answers. initTestCase starts both servers once for all cases, and each case sets the path
 * answers it needs on m_server before fetching. Downloads are checked both ways: a success
 * replaces the whole content of the destination file, and a failure leaves its earlier content as
 * it was.
 */
#include "httpserver.h"
#include "workflows/httpget.h"
#include "workflows/utility.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

class TestUtilityFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void changeLogs();
    void readAllFromFile();
    void downloadWritesBody();
    void downloadFailures_data();
    void downloadFailures();
    void downloadToUnwritablePathFails();
    void getStopsAtItsLimits_data();
    void getStopsAtItsLimits();

private:
    // True only if the file opens and every byte is written; a short write counts as failure.
    static bool writeFile(const QString &path, const QByteArray &data);

    HttpServer m_server;
    // Accepts connections and never answers.
    QTcpServer m_silent;
    QTemporaryDir m_dir;
};

bool TestUtilityFiles::writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

void TestUtilityFiles::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.listen());
    // Port 0 lets the system pick a free port, which serverPort() reads back later.
    QVERIFY(m_silent.listen(QHostAddress::LocalHost, 0));
}

void TestUtilityFiles::changeLogs()
{
    const QString app = Utility::zelkToolChangeLog();
    QVERIFY(app.startsWith(QStringLiteral("# ZELK Tool change log\n")));
    QVERIFY(app.contains(QStringLiteral("### 6.06\n")));
    const QString fw = Utility::fwChangeLog();
    QVERIFY(fw.startsWith(QStringLiteral("# Firmware change log\n")));
    QVERIFY(fw.contains(QStringLiteral("### 6.06\n")));
    QVERIFY(fw.contains(QStringLiteral("### 5.02\n")));
    // Both are markdown documents the renderer turns into headings.
    QVERIFY(Utility::md2html(app).contains(QStringLiteral("<h3>6.06</h3>")));
}

void TestUtilityFiles::readAllFromFile()
{
    const QString path = m_dir.filePath(QStringLiteral("data.bin"));
    // 70003 bytes starting with 0x00, 0xff and 0x10, so binary bytes and a file larger than 64 KiB
    // are both read back.
    const QByteArray data = QByteArray::fromHex("00ff10") + QByteArray(70000, 'x');
    QVERIFY(writeFile(path, data));
    QCOMPARE(Utility::readAllFromFile(path), data);
    QCOMPARE(Utility::readAllFromFile(QUrl::fromLocalFile(path).toString()), data);
    // A missing file, a directory and an empty path each give an empty array.
    QCOMPARE(Utility::readAllFromFile(m_dir.filePath(QStringLiteral("missing"))), QByteArray());
    QCOMPARE(Utility::readAllFromFile(m_dir.path()), QByteArray());
    QCOMPARE(Utility::readAllFromFile(QString()), QByteArray());
    QVERIFY(Utility::readAllFromFile(QStringLiteral(":/res/CHANGELOG.md")).startsWith("# ZELK Tool"));
}

void TestUtilityFiles::downloadWritesBody()
{
    const QByteArray body = QByteArray::fromHex("0001027f80feff") + QByteArray(100000, 'a');
    m_server.setAnswer(QStringLiteral("/files/pkg.bin"), body);
    const QString dest = m_dir.filePath(QStringLiteral("pkg.bin"));
    // An existing, longer file is truncated.
    QVERIFY(writeFile(dest, QByteArray(200000, 'z')));

    // The 200000-byte file must end up holding exactly the 100007-byte body.
    QVERIFY(Utility::downloadUrlEventloop(m_server.baseUrl() + QStringLiteral("/files/pkg.bin"), dest));
    QCOMPARE(Utility::readAllFromFile(dest), body);

    m_server.setAnswer(QStringLiteral("/empty"), QByteArray());
    // An empty body still counts as a success and leaves a zero-length file.
    QVERIFY(Utility::downloadUrlEventloop(m_server.baseUrl() + QStringLiteral("/empty"), dest));
    QCOMPARE(QFileInfo(dest).size(), 0);
}

void TestUtilityFiles::downloadFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("not found") << QStringLiteral("%1/nothing-here");
    QTest::newRow("server error") << QStringLiteral("%1/broken");
    QTest::newRow("invalid url") << QStringLiteral("http://[::1");
    QTest::newRow("empty") << QString();
    QTest::newRow("unknown scheme") << QStringLiteral("gopher://127.0.0.1/x");
}

void TestUtilityFiles::downloadFailures()
{
    QFETCH(QString, url);
    // A 500 answer with the body "partial"; this body must not reach the destination file.
    m_server.setAnswer(QStringLiteral("/broken"), "partial", 500);
    const QString dest = m_dir.filePath(QStringLiteral("kept.txt"));
    QVERIFY(writeFile(dest, "previous"));
    QVERIFY(
        !Utility::downloadUrlEventloop(url.contains(QLatin1String("%1")) ? url.arg(m_server.baseUrl()) : url, dest));
    QCOMPARE(Utility::readAllFromFile(dest), QByteArray("previous"));
}

void TestUtilityFiles::downloadToUnwritablePathFails()
{
    m_server.setAnswer(QStringLiteral("/ok"), "body");
    // The parent directory does not exist here; the second call targets a directory itself.
    QVERIFY(!Utility::downloadUrlEventloop(m_server.baseUrl() + QStringLiteral("/ok"),
                                           m_dir.filePath(QStringLiteral("no/such/dir/file"))));
    QVERIFY(!Utility::downloadUrlEventloop(m_server.baseUrl() + QStringLiteral("/ok"), m_dir.path()));
}

void TestUtilityFiles::getStopsAtItsLimits_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("error");
    // m_silent never replies, so the 300 ms timeout ends the request, and the text gives it as 0.3
    // s.
    QTest::newRow("server never answers") << true << 0 << qint64(1000) << "did not finish within 0.3 s";
    // 5000 bytes against a cap of 4999 fails; the next row shows that a body exactly at the cap
    // passes.
    QTest::newRow("body over the cap") << false << 5000 << qint64(4999) << "is larger than 4999 bytes";
    QTest::newRow("body at the cap") << false << 5000 << qint64(5000) << "";
}

void TestUtilityFiles::getStopsAtItsLimits()
{
    QFETCH(bool, silent);
    QFETCH(int, bodySize);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, error);
    m_server.setAnswer(QStringLiteral("/sized"), QByteArray(bodySize, 'b'));
    const QUrl url = silent ? QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(m_silent.serverPort()))
                            : QUrl(m_server.baseUrl() + QStringLiteral("/sized"));

    const HttpGetResult r = httpGetBlocking(url, 300, maxBytes);

    // An empty expected error marks the one row that should succeed.
    QCOMPARE(r.ok, error.isEmpty());
    QVERIFY2(r.errorString.contains(error), qPrintable(r.errorString));
    // On failure no partial body is returned.
    QCOMPARE(r.body.size(), r.ok ? bodySize : 0);
    if (!r.ok) {
        // The text names the address, so a log line says what could not be fetched.
        QVERIFY(r.errorString.contains(url.toDisplayString()));
    }
}

QTEST_MAIN(TestUtilityFiles)
#include "tst_utility_files.moc"
