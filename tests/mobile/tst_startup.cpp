/*
 * Checks what the application sets up before its window exists and how the built tool behaves when
 * run from outside. The theme slots call applyThemeChoice on ini files in a temporary directory
 * and read back the process-wide dark-mode flag, QT_QUICK_CONTROLS_CONF and the colour map;
 * because that state is shared, they must run in declared order. Other slots check the bundled
 * style files, the font list, parseStartOptions and StartConnection::parse over tables of
 * arguments. Two slots launch the tool binary beside the test folder as a child process, one
 * against an in-process simulator and one against a closed port, and the last checks how
 * screenshots judge a window to be still.
 */
#include "mobile/application.h"
#include "mobile/startconnection.h"
#include "mobile/windowscreenshot.h"
#include "simulator/simbus.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "workflows/utility.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // The light choice runs before the dark one: the colour map is process-wide and a dark start
    // adds "zelkGreen", which nothing ever removes.
    void storedLightSelectsLightStyle();
    void firstStartSelectsDark();
    void unreadableSettingsFallBackToDark();
    void styleFiles_data();
    void styleFiles();
    void fonts();
    void startOptions_data();
    void startOptions();
    void versionAndSizeOptions();
    void connectOption_data();
    void connectOption();
    void connectedScreenshotShowsTheDevice();
    void failedConnectionEndsScreenshotRun();
    void stillWindow_data();
    void stillWindow();

private:
    // Holds the ini files, the fake home folder and the screenshots of every slot.
    QTemporaryDir m_dir;
};

void TestStartup::initTestCase()
{
    // Test mode points QStandardPaths' writable locations at test directories.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    applyAppIdentity();
    // These names also decide where the default QSettings file lives; the child process in
    // connectedScreenshotShowsTheDevice gets its configuration file at a path built from the same
    // two names.
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("ZELK"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("ZELK Tool"));
    QVERIFY(!QCoreApplication::organizationDomain().isEmpty());
}

void TestStartup::storedLightSelectsLightStyle()
{
    QSettings settings(m_dir.filePath("light.ini"), QSettings::IniFormat);
    settings.setValue("darkMode", false);
    settings.sync();

    // A stored false selects light: applyThemeChoice returns false, exports the light controls
    // configuration and uses the +theme_light resource folder.
    QVERIFY(!applyThemeChoice(settings));
    QVERIFY(!Utility::isDarkMode());
    QCOMPARE(qgetenv("QT_QUICK_CONTROLS_CONF"), QByteArray(":/qtquickcontrols2.conf"));
    QCOMPARE(Utility::getThemePath(), QStringLiteral(":/res/+theme_light/"));
    // Every entry of the light table must be what the colour map returns, so no dark value
    // survives.
    for (const auto &color : Utility::themeColors(false))
        QCOMPARE(Utility::getAppQColor(color.first), color.second);
    QCOMPARE(Utility::getAppHexColor("lightText"), QStringLiteral("#212121"));
    // The light table has no zelkGreen; the lookup warns and falls back to red, and ignoreMessage
    // keeps the expected warning from failing the test.
    QTest::ignoreMessage(QtWarningMsg, "zelkGreen not found in standard colors");
    QCOMPARE(Utility::getAppHexColor("zelkGreen"), QStringLiteral("#ff0000"));
}

void TestStartup::firstStartSelectsDark()
{
    QSettings settings(m_dir.filePath("first-start.ini"), QSettings::IniFormat);
    // A settings file without any keys stands for a first start.
    QVERIFY(settings.allKeys().isEmpty());

    // With nothing stored, dark is chosen, the dark controls configuration is exported and the
    // theme path is the plain resource folder.
    QVERIFY(applyThemeChoice(settings));
    QVERIFY(Utility::isDarkMode());
    QCOMPARE(qgetenv("QT_QUICK_CONTROLS_CONF"), QByteArray(":/qtquickcontrols2_dark.conf"));
    QCOMPARE(Utility::getThemePath(), QStringLiteral(":/res/"));
    for (const auto &color : Utility::themeColors(true))
        QCOMPARE(Utility::getAppQColor(color.first), color.second);
    QCOMPARE(Utility::getAppHexColor("lightText"), QStringLiteral("#d7d7d7"));
    QCOMPARE(Utility::getAppHexColor("zelkGreen"), QStringLiteral("#0db14b"));

    // The choice is read once: changing the stored value affects only the next start.
    settings.setValue("darkMode", false);
    QVERIFY(Utility::isDarkMode());
    QCOMPARE(qgetenv("QT_QUICK_CONTROLS_CONF"), QByteArray(":/qtquickcontrols2_dark.conf"));
}

void TestStartup::unreadableSettingsFallBackToDark()
{
    // A directory in place of the settings file cannot be read.
    QVERIFY(QDir(m_dir.path()).mkdir("not-a-file.ini"));
    QSettings settings(m_dir.filePath("not-a-file.ini"), QSettings::IniFormat);
    // Starting from light makes the check meaningful, since only applyThemeChoice can switch the
    // flag back to dark.
    Utility::setDarkMode(false);
    // An unreadable file is treated like a first start and gives dark.
    QVERIFY(applyThemeChoice(settings));
    QVERIFY(Utility::isDarkMode());
    QCOMPARE(qgetenv("QT_QUICK_CONTROLS_CONF"), QByteArray(":/qtquickcontrols2_dark.conf"));
}

void TestStartup::styleFiles_data()
{
    // Each row names one key of a bundled controls configuration and the value it must hold; both
    // files select Material with the same accent and differ in Material/Theme.
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("light style") << ":/qtquickcontrols2.conf"
                                 << "Controls/Style"
                                 << "Material";
    QTest::newRow("light universal") << ":/qtquickcontrols2.conf"
                                     << "Universal/Theme"
                                     << "Light";
    QTest::newRow("light theme") << ":/qtquickcontrols2.conf"
                                 << "Material/Theme"
                                 << "Light";
    QTest::newRow("light accent") << ":/qtquickcontrols2.conf"
                                  << "Material/Accent"
                                  << "#F15922";
    QTest::newRow("dark style") << ":/qtquickcontrols2_dark.conf"
                                << "Controls/Style"
                                << "Material";
    QTest::newRow("dark palette") << ":/qtquickcontrols2_dark.conf"
                                  << "Controls/Palette/Shadow"
                                  << "#FF0000";
    QTest::newRow("dark universal") << ":/qtquickcontrols2_dark.conf"
                                    << "Universal/Theme"
                                    << "Light";
    QTest::newRow("dark theme") << ":/qtquickcontrols2_dark.conf"
                                << "Material/Theme"
                                << "Dark";
    QTest::newRow("dark accent") << ":/qtquickcontrols2_dark.conf"
                                 << "Material/Accent"
                                 << "#F15922";
    QTest::newRow("dark material palette") << ":/qtquickcontrols2_dark.conf"
                                           << "Material/Palette/Shadow"
                                           << "#FF0000";
    QTest::newRow("dark shadow") << ":/qtquickcontrols2_dark.conf"
                                 << "Material/Shadow"
                                 << "#FF0000";
}

void TestStartup::styleFiles()
{
    QFETCH(QString, resource);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QVERIFY(QFile::exists(resource));
    // Reading the resource as ini also checks that it parses, because a malformed file would leave
    // status at an error.
    const QSettings conf(resource, QSettings::IniFormat);
    QCOMPARE(conf.status(), QSettings::NoError);
    QCOMPARE(conf.value(key).toString(), value);
}

void TestStartup::fonts()
{
    // The list holds 15 resource paths, not all of them bundled; the last one is expected to be
    // absent.
    const QStringList files = applicationFontFiles();
    QCOMPARE(files.size(), 15);
    QCOMPARE(files.first(), QStringLiteral("://res/fonts/DejaVuSans.ttf"));
    QCOMPARE(files.at(13), QStringLiteral(":/res/fonts/Roboto/RobotoMono-VariableFont_wght.ttf"));
    QCOMPARE(files.last(), QStringLiteral("://res/fonts/Exan-Regular.ttf"));

    // Fonts that are not carried are skipped silently; every carried one loads.
    int carried = 0;
    for (const QString &file : files)
        carried += QFile::exists(file) ? 1 : 0;
    QVERIFY(!QFile::exists(files.last()));
    // loadApplicationFonts returns how many fonts it loaded, which must equal the number of listed
    // files that exist, for example 14 when only the last of the 15 is missing.
    QCOMPARE(loadApplicationFonts(), carried);

    const QStringList families = QFontDatabase().families();
    // Family checks run only when the file is bundled, so a build without that font still passes.
    if (QFile::exists(files.first()))
        QVERIFY(families.contains("DejaVu Sans"));
    if (QFile::exists(files.at(8)))
        QVERIFY(families.contains("Roboto"));

    setDefaultAppFont();
    // After setDefaultAppFont, the application font is Roboto at 12 points.
    QCOMPARE(QGuiApplication::font().family(), QStringLiteral("Roboto"));
    QCOMPARE(QGuiApplication::font().pointSize(), 12);
}

void TestStartup::startOptions_data()
{
    // --screenshot takes its value from the next argument or after '='; a missing or empty value,
    // a value given to --demo, an unknown option and any positional argument each produce an
    // error.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("screenshot");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("demo");
    QTest::newRow("plain") << QStringList{"zelk-tool"} << "" << false << false << false;
    QTest::newRow("screenshot") << QStringList{"zelk-tool", "--screenshot", "/tmp/a.png"} << "/tmp/a.png" << false
                                << false << false;
    QTest::newRow("screenshot=") << QStringList{"zelk-tool", "--screenshot=shot.png"} << "shot.png" << false << false
                                 << false;
    QTest::newRow("help") << QStringList{"zelk-tool", "--help"} << "" << true << false << false;
    QTest::newRow("short help") << QStringList{"zelk-tool", "-h"} << "" << true << false << false;
    QTest::newRow("demo") << QStringList{"zelk-tool", "--demo"} << "" << false << false << true;
    QTest::newRow("demo screenshot") << QStringList{"zelk-tool", "--demo", "--screenshot", "d.png"} << "d.png" << false
                                     << false << true;
    QTest::newRow("demo with value") << QStringList{"zelk-tool", "--demo=1"} << "" << false << true << false;
    QTest::newRow("missing file") << QStringList{"zelk-tool", "--screenshot"} << "" << false << true << false;
    QTest::newRow("empty file") << QStringList{"zelk-tool", "--screenshot="} << "" << false << true << false;
    QTest::newRow("unknown option") << QStringList{"zelk-tool", "--bogus"} << "" << false << true << false;
    QTest::newRow("positional") << QStringList{"zelk-tool", "extra"} << "" << false << true << false;
}

void TestStartup::startOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, screenshot);
    QFETCH(bool, help);
    QFETCH(bool, error);
    QFETCH(bool, demo);
    const StartOptions options = parseStartOptions(arguments);
    // An error shows as a non-empty message; the other fields are checked only when parsing
    // succeeded.
    QCOMPARE(options.error.isEmpty(), !error);
    if (!error) {
        QCOMPARE(options.screenshotFile, screenshot);
        QCOMPARE(options.showHelp, help);
        QCOMPARE(options.demo, demo);
    }
    // Help text is filled in for every row, errors included.
    QVERIFY(options.helpText.contains("--screenshot"));
    QVERIFY(options.helpText.contains("--demo"));
}

void TestStartup::versionAndSizeOptions()
{
    // The version text is built from the application name, so identity is applied before parsing.
    applyAppIdentity();
    const StartOptions version = parseStartOptions({"zelk-tool", "--version"});
    QVERIFY(version.error.isEmpty());
    QVERIFY(version.showVersion);
    QCOMPARE(version.versionText, QStringLiteral("ZELK Tool ") + Utility::versionText());
    QVERIFY(parseStartOptions({"zelk-tool", "-v"}).showVersion);
    // The help names the application and its version too.
    QVERIFY(version.helpText.contains(version.versionText));

    const StartOptions sized = parseStartOptions({"zelk-tool", "--window-size", "400x800", "--view", "rt2"});
    QVERIFY(sized.error.isEmpty());
    QCOMPARE(sized.windowSize, QSize(400, 800));
    QCOMPARE(sized.view, QStringLiteral("rt2"));
    // Each rejected size lacks a side, has a zero or non-numeric side, has a third part or is too
    // large, and each must set an error rather than fall back to a default.
    for (const char *bad : {"400", "x800", "400x", "0x0", "axb", "400x800x2", "99999x800"})
        QVERIFY2(!parseStartOptions({"zelk-tool", "--window-size", bad}).error.isEmpty(), bad);
}

void TestStartup::connectOption_data()
{
    // Rows pair an address with the kind it must parse to and its canonical description; defaults
    // are filled in, so a serial address without a baud rate describes itself with 115200, a hub
    // address without a port gains 65101, and IPv6 brackets are dropped.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("kind"); // StartConnection::Kind; None: refused
    QTest::addColumn<QString>("described");
    using K = StartConnection::Kind;
    const QString c = QStringLiteral("--connect");
    QTest::newRow("tcp") << QStringList{"zelk-tool", c, "tcp://127.0.0.1:65102"} << int(K::Tcp)
                         << "tcp://127.0.0.1:65102";
    QTest::newRow("udp name") << QStringList{"zelk-tool", c, "udp://bench.local:7"} << int(K::Udp)
                              << "udp://bench.local:7";
    QTest::newRow("tcp ipv6") << QStringList{"zelk-tool", c, "tcp://[::1]:9"} << int(K::Tcp) << "tcp://::1:9";
    QTest::newRow("serial") << QStringList{"zelk-tool", c, "serial:/dev/ttyACM0"} << int(K::Serial)
                            << "serial:/dev/ttyACM0:115200";
    QTest::newRow("serial baud") << QStringList{"zelk-tool", c, "serial:/dev/ttyUSB1:9600"} << int(K::Serial)
                                 << "serial:/dev/ttyUSB1:9600";
    QTest::newRow("hub") << QStringList{"zelk-tool", c, "hub://my-bench@hub.example", "--pass-file", "/p"}
                         << int(K::Hub) << "hub://my-bench@hub.example:65101";
    QTest::newRow("hub port") << QStringList{"zelk-tool", c, "hub://a@b:7000", "--pass-file", "/p"} << int(K::Hub)
                              << "hub://a@b:7000";
    QTest::newRow("with a view") << QStringList{"zelk-tool", c, "tcp://h:1", "--view", "firmware"} << int(K::Tcp)
                                 << "tcp://h:1";
    QTest::newRow("tcp without port") << QStringList{"zelk-tool", c, "tcp://127.0.0.1"} << int(K::None) << "";
    QTest::newRow("port out of range") << QStringList{"zelk-tool", c, "tcp://h:70000"} << int(K::None) << "";
    QTest::newRow("no scheme") << QStringList{"zelk-tool", c, "127.0.0.1:65102"} << int(K::None) << "";
    QTest::newRow("serial without path") << QStringList{"zelk-tool", c, "serial:"} << int(K::None) << "";
    QTest::newRow("serial bad baud") << QStringList{"zelk-tool", c, "serial:/dev/x:fast"} << int(K::None) << "";
    QTest::newRow("hub without id") << QStringList{"zelk-tool", c, "hub://host", "--pass-file", "/p"} << int(K::None)
                                    << "";
    // A hub address is refused without --pass-file; --pass-file without --connect and --connect
    // together with --demo are refused too.
    QTest::newRow("hub without pass file") << QStringList{"zelk-tool", c, "hub://a@b"} << int(K::None) << "";
    QTest::newRow("pass file alone") << QStringList{"zelk-tool", "--pass-file", "/p"} << int(K::None) << "";
    QTest::newRow("with the demo") << QStringList{"zelk-tool", "--demo", c, "tcp://h:1"} << int(K::None) << "";
}

void TestStartup::connectOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, kind);
    QFETCH(QString, described);
    const StartOptions options = parseStartOptions(arguments);
    // Refused rows only need an error message; their address is never parsed.
    if (kind == int(StartConnection::Kind::None)) {
        QVERIFY(!options.error.isEmpty());
        return;
    }
    QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
    // StartConnection::parse reads the address string that parseStartOptions kept, so both parsers
    // must accept it.
    const StartConnection target = StartConnection::parse(options.connectAddress);
    QCOMPARE(int(target.kind), kind);
    QCOMPARE(target.describe(), described);
    QVERIFY(options.helpText.contains("--connect"));
}

// zelk-tool --connect to a simulated controller: the page is saved once the device has answered, and the
// address given on the command line is not stored as the last connection.
void TestStartup::connectedScreenshotShowsTheDevice()
{
    SimBus bus;
    QString error;
    QVERIFY2(SimScenario::load(SimScenario::defaultScenarioJson(), &bus, &error), qPrintable(error));
    SimServer server(&bus);
    // Port 0 lets the system choose a free port, which tcpPort reads back for the command line.
    QVERIFY(server.listenTcp(QHostAddress::LocalHost, 0));
    QSignalSpy clients(&server, &SimServer::clientConnected);

    // A separate home with a prepared configuration file keeps the child away from the user's
    // settings and gives it a stored connection to compare against afterwards.
    const QString home = m_dir.filePath(QStringLiteral("connect-home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/ZELK")));
    const QString conf = home + QStringLiteral("/.config/ZELK/ZELK Tool.conf");
    {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The stored values skip the introduction and the load prompt and hold a different last
        // connection, which must survive the run unchanged.
        f.write(
            "[General]\naskQmlLoad=false\nintro_done=true\nintroVersion=1\nconnection_type=4\ntcp_server=192.0.2.7\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // Setting XDG_CONFIG_HOME as well as HOME makes the child find the prepared file under either
    // lookup.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    const QString shot = m_dir.filePath(QStringLiteral("firmware.png"));
    QProcess tool;
    tool.setProcessEnvironment(env);
    // The simulator answers from this process's event loop: wait with QTRY, not waitForFinished.
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../zelk-tool"),
               {"--connect", QStringLiteral("tcp://127.0.0.1:%1").arg(server.tcpPort()), "--view", "firmware",
                "--screenshot", shot});
    QTRY_VERIFY_WITH_TIMEOUT(tool.state() == QProcess::NotRunning, 90000);
    // On a non-zero exit, the child's standard error becomes the failure text.
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    // A single client shows that the tool opened one connection to the simulator.
    QCOMPARE(clients.size(), 1);
    QVERIFY(!QImage(shot).isNull());
    QSettings stored(conf, QSettings::IniFormat);
    // The address given with --connect was not written back: the stored server and connection type
    // are still the prepared ones.
    QCOMPARE(stored.value(QStringLiteral("tcp_server")).toString(), QStringLiteral("192.0.2.7"));
    QCOMPARE(stored.value(QStringLiteral("connection_type")).toInt(), 4);
}

// A device that cannot be reached ends a screenshot run with exit code 2 and says why, before any
// picture is taken.
void TestStartup::failedConnectionEndsScreenshotRun()
{
    // Listening and closing again yields a local port with, most likely, no one listening on it.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.start(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../zelk-tool"),
        {"--connect", QStringLiteral("tcp://127.0.0.1:%1").arg(port), "--screenshot", m_dir.filePath("never.png")});
    // Blocking is acceptable here because nothing in this process has to answer the child.
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), kExitNoConnection);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("Could not connect to tcp://127.0.0.1:%1").arg(port)), qPrintable(err));
    // The run ended before any picture was taken.
    QVERIFY(!QFile::exists(m_dir.filePath("never.png")));
}

void TestStartup::stillWindow_data()
{
    QTest::addColumn<int>("changed"); // pixels changed out of 100x100
    QTest::addColumn<bool>("still");
    // Against 10000 pixels, 100 changed is 0.01 and must be within kStillFraction, while 2000 is
    // 0.2 and must exceed it.
    QTest::newRow("same") << 0 << true;
    QTest::newRow("a live value") << 100 << true;
    QTest::newRow("a page sliding in") << 2000 << false;
}

void TestStartup::stillWindow()
{
    QFETCH(int, changed);
    QFETCH(bool, still);
    QImage a(100, 100, QImage::Format_RGB32);
    a.fill(Qt::black);
    QImage b = a;
    // Changed pixels fill rows from the top left: 100 turns the first row white, 2000 the first 20
    // rows.
    for (int i = 0; i < changed; ++i)
        b.setPixel(i % 100, i / 100, qRgb(255, 255, 255));
    QCOMPARE(WindowScreenshot::differingFraction(a, b) <= WindowScreenshot::kStillFraction, still);
    // Images of different sizes count as wholly different, a fraction of 1.0.
    QCOMPARE(WindowScreenshot::differingFraction(a, a.scaled(50, 50)), 1.0);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
