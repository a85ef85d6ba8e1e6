/*
 * Checks the version check and the about text of Utility against a local HttpServer that serves a
 * chosen answer for the version page and counts requests to it. initTestCase keeps QSettings under
 * test-mode paths and a test identity, and init resets the settings before every slot, so each
 * check reads the server address and download link from them. Results are checked right after
 * checkVersion returns, so it returns only once its request has ended.
 */
#include "app/zelkinterface.h"
#include "httpserver.h"
#include "workflows/utility.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

class TestUtilityVersion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void parseVersionPage_data();
    void parseVersionPage();
    void newerVersionIsAnnounced();
    void newerVersionWithoutSessionIsLogged();
    void sameOrOlderVersionIsQuiet_data();
    void sameOrOlderVersionIsQuiet();
    void pageWithoutMarkerIsLoggedOnly_data();
    void pageWithoutMarkerIsLoggedOnly();
    void unreachableServerIsQuiet();
    void serverSettingWithTrailingSlash();
    void aboutTextLinksAreSettings();

private:
    HttpServer m_server;
    // Path of the version page; answers and hit counts on the server are keyed by it.
    const QString m_page = QStringLiteral("/zelktool-version.html");
};

void TestUtilityVersion::initTestCase()
{
    // Test mode and the test names keep the settings apart from those of a real installation.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK-test"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_utility_version"));
    QVERIFY(m_server.listen());
}

void TestUtilityVersion::init()
{
    QSettings settings;
    // Clearing first drops whatever an earlier slot wrote, such as a changed server address or
    // project link.
    settings.clear();
    settings.setValue(QString::fromLatin1(Utility::kVersionServerKey), m_server.baseUrl());
    // The download link holds "&" so that its escaping in the dialog text can be checked.
    settings.setValue(QString::fromLatin1(Utility::kDownloadPageKey), QStringLiteral("https://dl.example/get?a=1&b=2"));
    settings.sync();
}

void TestUtilityVersion::parseVersionPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<double>("version");
    // Text after the closing marker, a missing closing marker, a zero byte and surrounding blanks
    // do not matter; a page that does not start with the lower-case marker, or whose version text
    // is empty or not a number, gives -1.
    QTest::newRow("marker, version, marker") << QByteArray("zelktoolversion6.07zelktoolversion") << 6.07;
    QTest::newRow("trailing text ignored") << QByteArray("zelktoolversion7.00zelktoolversion<html>junk") << 7.0;
    QTest::newRow("no closing marker") << QByteArray("zelktoolversion6.10\n") << 6.10;
    QTest::newRow("blanks around the number") << QByteArray("zelktoolversion 6.2 \r\nzelktoolversion") << 6.2;
    QTest::newRow("text after zero byte ignored")
        << QByteArray("zelktoolversion6.5", 18) + QByteArray("\0zelk", 5) << 6.5;
    QTest::newRow("no leading marker") << QByteArray("<html>zelktoolversion9.99zelktoolversion") << -1.0;
    QTest::newRow("marker upper case") << QByteArray("ZELKTOOLVERSION9.99ZELKTOOLVERSION") << -1.0;
    QTest::newRow("not a number") << QByteArray("zelktoolversionsix<b>zelktoolversion") << -1.0;
    QTest::newRow("empty version") << QByteArray("zelktoolversionzelktoolversion") << -1.0;
    QTest::newRow("empty page") << QByteArray() << -1.0;
    QTest::newRow("binary") << QByteArray::fromHex("ff00fe80") << -1.0;
}

void TestUtilityVersion::parseVersionPage()
{
    QFETCH(QByteArray, page);
    QFETCH(double, version);
    QCOMPARE(Utility::parseVersionPage(page), version);
}

void TestUtilityVersion::newerVersionIsAnnounced()
{
    // 6.07 is newer than the 6.06 this build reports in its version text, so exactly one status
    // message and one dialog are expected.
    m_server.setAnswer(m_page, "zelktoolversion6.07zelktoolversion");
    ZelkInterface zelk;
    QSignalSpy status(&zelk, &ZelkInterface::statusMessage);
    QSignalSpy dialog(&zelk, &ZelkInterface::messageDialog);
    const int before = m_server.hits(m_page);

    Utility::checkVersion(&zelk);

    QCOMPARE(m_server.hits(m_page), before + 1);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("A new version of ZELK Tool is available"));
    QCOMPARE(status.at(0).at(1).toBool(), true);
    QCOMPARE(dialog.count(), 1);
    QCOMPARE(dialog.at(0).at(0).toString(), QStringLiteral("New Software Available"));
    // In the dialog the link is HTML-escaped, "&" becoming "&amp;", both in the href and in the
    // shown text.
    QCOMPARE(dialog.at(0).at(1).toString(),
             QStringLiteral("A new version of ZELK Tool is available. Go to "
                            "<a href=\"https://dl.example/get?a=1&amp;b=2\">https://dl.example/get?a=1&amp;b=2</a>"
                            " to download it and get all the latest features."));
    QCOMPARE(dialog.at(0).at(2).toBool(), true);
    QCOMPARE(dialog.at(0).at(3).toBool(), true);
}

void TestUtilityVersion::newerVersionWithoutSessionIsLogged()
{
    m_server.setAnswer(m_page, "zelktoolversion6.07zelktoolversion");
    QTest::ignoreMessage(QtInfoMsg, "A new version of ZELK Tool is available. Go to https://dl.example/get?a=1&b=2 "
                                    "to download it and get all the latest features.");
    // Without an interface object the announcement goes to the info log instead, with the link
    // left unescaped.
    Utility::checkVersion();
}

void TestUtilityVersion::sameOrOlderVersionIsQuiet_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("same") << QByteArray("zelktoolversion6.06zelktoolversion");
    QTest::newRow("older") << QByteArray("zelktoolversion5.99zelktoolversion");
    // A version that does not parse counts like an old one: the server is asked once and nothing
    // is shown.
    QTest::newRow("garbage number") << QByteArray("zelktoolversion<script>alert(1)</script>zelktoolversion");
}

void TestUtilityVersion::sameOrOlderVersionIsQuiet()
{
    QFETCH(QByteArray, page);
    m_server.setAnswer(m_page, page);
    ZelkInterface zelk;
    QSignalSpy status(&zelk, &ZelkInterface::statusMessage);
    QSignalSpy dialog(&zelk, &ZelkInterface::messageDialog);
    const int before = m_server.hits(m_page);
    Utility::checkVersion(&zelk);
    QCOMPARE(m_server.hits(m_page), before + 1);
    QCOMPARE(status.count(), 0);
    QCOMPARE(dialog.count(), 0);
}

void TestUtilityVersion::pageWithoutMarkerIsLoggedOnly_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logged");
    // A page not starting with the marker, or an error status, is logged as a warning holding the
    // page body and shows nothing.
    QTest::newRow("html page") << QByteArray("<html>zelktoolversion9.00zelktoolversion</html>") << 200
                               << QStringLiteral("<html>zelktoolversion9.00zelktoolversion</html>");
    QTest::newRow("server error") << QByteArray("oops") << 500 << QStringLiteral("oops");
}

void TestUtilityVersion::pageWithoutMarkerIsLoggedOnly()
{
    QFETCH(QByteArray, page);
    QFETCH(int, status);
    QFETCH(QString, logged);
    m_server.setAnswer(m_page, page, status);
    ZelkInterface zelk;
    QSignalSpy statusSpy(&zelk, &ZelkInterface::statusMessage);
    QSignalSpy dialog(&zelk, &ZelkInterface::messageDialog);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(logged));
    Utility::checkVersion(&zelk);
    QCOMPARE(statusSpy.count(), 0);
    QCOMPARE(dialog.count(), 0);
}

void TestUtilityVersion::unreachableServerIsQuiet()
{
    // Listening on port 0 picks a free port; closing the listener again leaves a port where the
    // request is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    // Overrides the address written by init for this slot only, since init rewrites it before the
    // next one.
    QSettings().setValue(QString::fromLatin1(Utility::kVersionServerKey),
                         QStringLiteral("http://127.0.0.1:%1").arg(port));

    ZelkInterface zelk;
    QSignalSpy status(&zelk, &ZelkInterface::statusMessage);
    QSignalSpy dialog(&zelk, &ZelkInterface::messageDialog);
    QTest::ignoreMessage(QtWarningMsg, "");
    Utility::checkVersion(&zelk);
    QCOMPARE(status.count(), 0);
    QCOMPARE(dialog.count(), 0);
}

void TestUtilityVersion::serverSettingWithTrailingSlash()
{
    // A trailing slash on the server setting must still reach the same page path, as the hit count
    // shows.
    QSettings().setValue(QString::fromLatin1(Utility::kVersionServerKey), m_server.baseUrl() + QStringLiteral("/"));
    m_server.setAnswer(m_page, "zelktoolversion6.07zelktoolversion");
    ZelkInterface zelk;
    QSignalSpy status(&zelk, &ZelkInterface::statusMessage);
    const int before = m_server.hits(m_page);
    Utility::checkVersion(&zelk);
    QCOMPARE(m_server.hits(m_page), before + 1);
    QCOMPARE(status.count(), 1);
}

void TestUtilityVersion::aboutTextLinksAreSettings()
{
    QSettings settings;
    // The project link holds a quote and markup, which the about text must escape inside the href
    // instead of letting them end the attribute.
    settings.setValue(QString::fromLatin1(Utility::kProjectLinkKey), QStringLiteral("https://project.example/\"><b>"));
    settings.setValue(QString::fromLatin1(Utility::kContactLinkKey), QStringLiteral("mailto:team@project.example"));
    const QString about = Utility::aboutText();
    QVERIFY(about.contains(Utility::versionText()));
    QVERIFY(about.contains(QStringLiteral("<a href=\"https://project.example/&quot;&gt;&lt;b&gt;\">")));
    QVERIFY(about.contains(QStringLiteral("<a href=\"mailto:team@project.example\">mailto:team@project.example</a>")));
}

QTEST_MAIN(TestUtilityVersion)
#include "tst_utility_version.moc"
