#include "mobile/application.h"
#include "workflows/utility.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSettings>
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

private:
    QTemporaryDir m_dir;
};

void TestStartup::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    applyAppIdentity();
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("ZELK"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("ZELK Tool"));
    QVERIFY(!QCoreApplication::organizationDomain().isEmpty());
}

void TestStartup::storedLightSelectsLightStyle()
{
    QSettings settings(m_dir.filePath("light.ini"), QSettings::IniFormat);
    settings.setValue("darkMode", false);
    settings.sync();

    QVERIFY(!applyThemeChoice(settings));
    QVERIFY(!Utility::isDarkMode());
    QCOMPARE(qgetenv("QT_QUICK_CONTROLS_CONF"), QByteArray(":/qtquickcontrols2.conf"));
    QCOMPARE(Utility::getThemePath(), QStringLiteral(":/res/+theme_light/"));
    for (const auto &color : Utility::themeColors(false))
        QCOMPARE(Utility::getAppQColor(color.first), color.second);
    QCOMPARE(Utility::getAppHexColor("lightText"), QStringLiteral("#212121"));
    QTest::ignoreMessage(QtWarningMsg, "zelkGreen not found in standard colors");
    QCOMPARE(Utility::getAppHexColor("zelkGreen"), QStringLiteral("#ff0000"));
}

void TestStartup::firstStartSelectsDark()
{
    QSettings settings(m_dir.filePath("first-start.ini"), QSettings::IniFormat);
    QVERIFY(settings.allKeys().isEmpty());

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
    Utility::setDarkMode(false);
    QVERIFY(applyThemeChoice(settings));
    QVERIFY(Utility::isDarkMode());
    QCOMPARE(qgetenv("QT_QUICK_CONTROLS_CONF"), QByteArray(":/qtquickcontrols2_dark.conf"));
}

void TestStartup::styleFiles_data()
{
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
    const QSettings conf(resource, QSettings::IniFormat);
    QCOMPARE(conf.status(), QSettings::NoError);
    QCOMPARE(conf.value(key).toString(), value);
}

void TestStartup::fonts()
{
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
    QCOMPARE(loadApplicationFonts(), carried);

    const QStringList families = QFontDatabase().families();
    if (QFile::exists(files.first()))
        QVERIFY(families.contains("DejaVu Sans"));
    if (QFile::exists(files.at(8)))
        QVERIFY(families.contains("Roboto"));

    setDefaultAppFont();
    QCOMPARE(QGuiApplication::font().family(), QStringLiteral("Roboto"));
    QCOMPARE(QGuiApplication::font().pointSize(), 12);
}

void TestStartup::startOptions_data()
{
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
    QCOMPARE(options.error.isEmpty(), !error);
    if (!error) {
        QCOMPARE(options.screenshotFile, screenshot);
        QCOMPARE(options.showHelp, help);
        QCOMPARE(options.demo, demo);
    }
    QVERIFY(options.helpText.contains("--screenshot"));
    QVERIFY(options.helpText.contains("--demo"));
}

void TestStartup::versionAndSizeOptions()
{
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
    for (const char *bad : {"400", "x800", "400x", "0x0", "axb", "400x800x2", "99999x800"})
        QVERIFY2(!parseStartOptions({"zelk-tool", "--window-size", bad}).error.isEmpty(), bad);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
