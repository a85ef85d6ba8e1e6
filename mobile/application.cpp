#include "mobile/application.h"

#include "app/zelkinterface.h"
#include "mobile/demodevice.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"
#include "mobile/windowscreenshot.h"
#include "workflows/utility.h"

#include "buildinfo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QFontDatabase>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr const char *kOrganizationName = "ZELK";
constexpr const char *kApplicationName = "ZELK Tool";
constexpr const char *kDarkModeKey = "darkMode";
constexpr const char *kStyleConfVariable = "QT_QUICK_CONTROLS_CONF";
constexpr const char *kDarkStyleConf = ":/qtquickcontrols2_dark.conf";
constexpr const char *kLightStyleConf = ":/qtquickcontrols2.conf";
constexpr const char *kDefaultFontFamily = "Roboto";
constexpr int kDefaultFontPointSize = 12;
// A screenshot of the demo waits this long at most for the handshake, so that it shows the device.
constexpr int kDemoHandshakeWaitMs = 10000;

void printLine(FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s\n", qUtf8Printable(text));
    std::fflush(stream);
}

bool wantsHelp(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help")
            return true;
    }
    return false;
}

} // namespace

void applyAppIdentity()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setOrganizationDomain(QStringLiteral(ZELK_ORG_DOMAIN));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

bool applyThemeChoice(QSettings &settings)
{
    // An unreadable store yields no value, which means dark like a first start.
    const bool isDark = settings.value(QString::fromLatin1(kDarkModeKey), true).toBool();
    Utility::setDarkMode(isDark);
    // The controls style reads this once, when the first engine imports the controls.
    qputenv(kStyleConfVariable, isDark ? kDarkStyleConf : kLightStyleConf);
    installThemeColors(isDark);
    return isDark;
}

void installThemeColors(bool isDark)
{
    const auto colors = Utility::themeColors(isDark);
    for (const auto &color : colors)
        Utility::setAppQColor(color.first, color.second);
}

QStringList applicationFontFiles()
{
    return {
        QStringLiteral("://res/fonts/DejaVuSans.ttf"),
        QStringLiteral("://res/fonts/DejaVuSans-Bold.ttf"),
        QStringLiteral("://res/fonts/DejaVuSans-BoldOblique.ttf"),
        QStringLiteral("://res/fonts/DejaVuSans-Oblique.ttf"),
        QStringLiteral("://res/fonts/DejaVuSansMono.ttf"),
        QStringLiteral("://res/fonts/DejaVuSansMono-Bold.ttf"),
        QStringLiteral("://res/fonts/DejaVuSansMono-BoldOblique.ttf"),
        QStringLiteral("://res/fonts/DejaVuSansMono-Oblique.ttf"),
        QStringLiteral("://res/fonts/Roboto/Roboto-Regular.ttf"),
        QStringLiteral("://res/fonts/Roboto/Roboto-Medium.ttf"),
        QStringLiteral("://res/fonts/Roboto/Roboto-Bold.ttf"),
        QStringLiteral("://res/fonts/Roboto/Roboto-BoldItalic.ttf"),
        QStringLiteral("://res/fonts/Roboto/Roboto-Italic.ttf"),
        QStringLiteral(":/res/fonts/Roboto/RobotoMono-VariableFont_wght.ttf"),
        QStringLiteral("://res/fonts/Exan-Regular.ttf"),
    };
}

int loadApplicationFonts()
{
    int loaded = 0;
    for (const QString &file : applicationFontFiles()) {
        if (QFontDatabase::addApplicationFont(file) >= 0)
            ++loaded;
    }
    return loaded;
}

void setDefaultAppFont()
{
    QGuiApplication::setFont(QFont(QString::fromLatin1(kDefaultFontFamily), kDefaultFontPointSize));
}

void followApplicationState(QGuiApplication &app, QmlUi &ui)
{
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &ui,
                     [&ui](Qt::ApplicationState state) { ui.setWindowVisible(state != Qt::ApplicationHidden); });
}

StartOptions parseStartOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "StartOptions", "Configures and monitors motor controllers and the devices on their CAN bus."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QCoreApplication::translate("StartOptions", "Show this help and exit."));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QCoreApplication::translate("StartOptions",
                                    "Save what the main window shows after start-up to FILE, then exit."),
        QStringLiteral("FILE"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QCoreApplication::translate("StartOptions", "Start a built-in demo device and connect to it."));
    parser.addOption(helpOption);
    parser.addOption(screenshotOption);
    parser.addOption(demoOption);

    StartOptions options;
    options.helpText = parser.helpText();
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QCoreApplication::translate("StartOptions", "Unexpected argument '%1'.")
                            .arg(parser.positionalArguments().first());
        return options;
    }
    options.showHelp = parser.isSet(helpOption);
    options.demo = parser.isSet(demoOption);
    options.screenshotFile = parser.value(screenshotOption);
    if (parser.isSet(screenshotOption) && options.screenshotFile.isEmpty())
        options.error = QCoreApplication::translate("StartOptions", "--screenshot needs a file name.");
    return options;
}

int runZelkTool(int argc, char *argv[])
{
    applyAppIdentity();
    {
        QSettings settings;
        applyThemeChoice(settings);
    }
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    registerQmlTypes();
    registerMetaTypes();
    // Only effective before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    // Help needs no display: answer it before the widget application, which requires one.
    if (wantsHelp(argc, argv)) {
        QCoreApplication helpApp(argc, argv);
        printLine(stdout, parseStartOptions(QCoreApplication::arguments()).helpText);
        return 0;
    }

    auto *app = new QApplication(argc, argv);

    const StartOptions options = parseStartOptions(QCoreApplication::arguments());
    if (!options.error.isEmpty() || options.showHelp) {
        const bool failed = !options.error.isEmpty();
        if (failed)
            printLine(stderr, options.error);
        printLine(failed ? stderr : stdout, options.helpText);
        delete app;
        return failed ? 1 : 0;
    }

    loadApplicationFonts();
    setDefaultAppFont();

    // A main document that fails to load leaves no window; the event loop still runs and QML errors
    // are already in the log.
    auto *ui = new QmlUi();
    ui->startUi();
    followApplicationState(*app, *ui);

    // The demo device lives as long as the application object; the session connects once the main
    // document has created it.
    ZelkInterface *demoSession = nullptr;
    if (options.demo) {
        auto *demo = new DemoDevice(app);
        QString error;
        demoSession = ui->session();
        if (!demoSession) {
            printLine(stderr,
                      QCoreApplication::translate("StartOptions", "Demo device: the session is not available."));
        } else if (!demo->start(&error)) {
            printLine(stderr, QCoreApplication::translate("StartOptions", "Demo device: %1").arg(error));
            demoSession = nullptr;
        } else {
            demo->connectSession(demoSession);
        }
    }

    if (!options.screenshotFile.isEmpty()) {
        auto *shot = new WindowScreenshot(ui->mainWindow(), options.screenshotFile, app);
        QObject::connect(shot, &WindowScreenshot::finished, app, [](bool ok, const QString &message) {
            printLine(ok ? stdout : stderr, message);
            QCoreApplication::exit(ok ? 0 : 1);
        });
        if (demoSession && !demoSession->fwRx()) {
            // Shows the connected device: the shot starts after the handshake, or after a bounded wait.
            auto started = std::make_shared<bool>(false);
            const auto startShot = [shot, started]() {
                if (*started)
                    return;
                *started = true;
                shot->start();
            };
            QObject::connect(demoSession, &ZelkInterface::fwRxChanged, shot, [startShot](bool rx, bool) {
                if (rx)
                    startShot();
            });
            QTimer::singleShot(kDemoHandshakeWaitMs, shot, startShot);
        } else {
            // Inside the event loop, so that an immediate failure can still end it.
            QTimer::singleShot(0, shot, &WindowScreenshot::start);
        }
    }

    const int exitCode = app->exec();

    // The engine, and with it the session that stores its settings, goes before the application.
    delete ui;
    delete app;
    return exitCode;
}
