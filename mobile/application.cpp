/*
 * Starts the desktop and mobile application and, for scripted runs, drives it to a chosen view and
 * a screenshot. Identity and the stored theme come first, since the settings store and the
 * controls style depend on them; help and version are answered with only a core application, so
 * they need no display. After the widget application exists, the options are parsed again, fonts
 * and the renderer are set up, and the QML interface starts. An optional demo device or
 * `--connect` address then gives the session a device; the view and the screenshot wait for its
 * handshake, and a screenshot run ends the event loop itself. The interface is deleted before the
 * application object.
 */
#include "mobile/application.h"

#include "app/appidentity.h"
#include "app/zelkinterface.h"
#include "mobile/demodevice.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"
#include "mobile/startconnection.h"
#include "mobile/windowscreenshot.h"
#include "transport/link.h"
#include "wire/passwordfile.h"
#include "workflows/utility.h"

#include "buildinfo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Settings key read by applyThemeChoice; when it is absent or unreadable, the theme is dark.
constexpr const char *kDarkModeKey = "darkMode";
// Environment variable that points the Quick Controls style at one of the two configuration
// resources below.
constexpr const char *kStyleConfVariable = "QT_QUICK_CONTROLS_CONF";
constexpr const char *kDarkStyleConf = ":/qtquickcontrols2_dark.conf";
constexpr const char *kLightStyleConf = ":/qtquickcontrols2.conf";
// Applied by setDefaultAppFont after loadApplicationFonts, so the family is one of the bundled
// files.
constexpr const char *kDefaultFontFamily = "Roboto";
constexpr int kDefaultFontPointSize = 12;
// A screenshot of the demo waits this long at most for the handshake, so that it shows the device.
constexpr int kDemoHandshakeWaitMs = 10000;
// A device given with --connect answers within this time, or the screenshot run counts it as not there.
constexpr int kConnectHandshakeWaitMs = 20000;
// Longer than the window's slide and fade animations.
constexpr int kViewSettleMs = 1000;
// The upload view starts an upload with the demo answering this much later than usual: the backup before
// the update and the small sample image then take several seconds, and the shot, taken after the wizard
// steps' settle time, catches the image half-way.
constexpr int kDemoUploadAnswerDelayMs = 250;
// The one view name that both slows the demo's answers and gets the long settle time before a
// screenshot.
constexpr const char *kUploadView = "firmwareupload";
// A later wizard step is shown after the wizard's opening work (a CAN scan, a question): allow for that too.
constexpr int kWizardStepSettleMs = 3000;

// True only for a name that extends a wizard's name: "motorwizardbattery" and "inputwizardadc"
// match, while "motorwizard" alone does not, because its size equals the prefix's.
bool isWizardStepView(const QString &view)
{
    for (const char *wizard : {"motorwizard", "inputwizard", "imuwizard"}) {
        const QLatin1String name(wizard);
        if (view.startsWith(name) && view.size() > name.size())
            return true;
    }
    return false;
}

// Flushes after each line so that messages appear in order and before an early exit, even when the
// stream is a pipe.
void printLine(FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s\n", qUtf8Printable(text));
    std::fflush(stream);
}

// Category for start-up notes such as the switch to the software renderer.
Q_LOGGING_CATEGORY(lcStartup, "zelk.startup")

// Help and version need no display: they are answered before the widget application, which needs one.
bool wantsTextOnly(int argc, char *argv[])
{
    // Reads raw argv before any Qt application exists, skipping argv[0] and matching only these
    // exact spellings; any other problem with the arguments is found later by parseStartOptions.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "-v" || arg == "--version")
            return true;
    }
    return false;
}

// Used both as the version text and as the first line of the help description.
QString identityLine()
{
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(AppIdentity::kApplication), Utility::versionText());
}

} // namespace

// Must run before a default-constructed QSettings, which locates its store through the
// organisation and application names.
void applyAppIdentity()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::kOrganization));
    QCoreApplication::setOrganizationDomain(QStringLiteral(ZELK_ORG_DOMAIN));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::kApplication));
    QCoreApplication::setApplicationVersion(Utility::versionText());
}

// Returns true only when it switched to the software renderer. A QT_QUICK_BACKEND already set in
// the environment is left alone. Otherwise OpenGL counts as usable only if a context can be made
// current on an offscreen surface, and that context is released again.
bool chooseSceneGraphBackend()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        return false;
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    const bool usable = context.create() && surface.isValid() && context.makeCurrent(&surface);
    if (usable) {
        context.doneCurrent();
        return false;
    }
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    qCInfo(lcStartup) << "No OpenGL context available: drawing with the software renderer"
                      << "(the 3D orientation view stays empty).";
    return true;
}

// Sets the dark-mode flag, the style configuration and the theme colours from one stored value,
// and returns it.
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

// Each entry pairs a colour name with its colour, and each is installed under that name.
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

// Counts the files that loaded; a file that cannot be added is skipped without a message.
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

// Any state other than hidden shows the window, so a suspended or inactive state keeps it visible;
// the connection uses ui as its context, so it ends when ui is deleted.
void followApplicationState(QGuiApplication &app, QmlUi &ui)
{
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &ui,
                     [&ui](Qt::ApplicationState state) { ui.setWindowVisible(state != Qt::ApplicationHidden); });
}

// Help and version texts are filled before parsing, so every error path can still print them. The
// checks return at the first error and leave later fields at their defaults.
StartOptions parseStartOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        identityLine() + QLatin1Char('\n')
        + QCoreApplication::translate("StartOptions",
                                      "Configures and monitors motor controllers and the devices on their CAN bus."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QCoreApplication::translate("StartOptions", "Show this help and exit."));
    const QCommandLineOption versionOption(
        {QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("StartOptions", "Show the application's name and version and exit."));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"),
        QCoreApplication::translate("StartOptions",
                                    "Save what the main window shows after start-up to FILE, then exit."),
        QStringLiteral("FILE"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QCoreApplication::translate("StartOptions", "Start a built-in demo device and connect to it."));
    const QCommandLineOption viewOption(
        QStringLiteral("view"),
        QCoreApplication::translate(
            "StartOptions",
            "Open NAME first: a page (start, hwui, rt0..rt3, rtplot, bms, profiles, terminal, mccfg, appcfg, "
            "customcfg) "
            "or a view (connect, leftdrawer, rightdrawer, about, hubdialog, tcpdialog, blemodule, "
            "pairing, startbottom, controls, nrfpair, settings, profileedit, logbox, mccfgfoc, mccfgsearch, mccfgmenu, "
            "multisettings, intro, motorwizard, motorwizardbattery, motorwizardsetup, inputwizard, inputwizardtype, "
            "inputwizardadc, inputwizardnrf, imuwizard, imuwizardgyro, imuwizarddetector, direction, detectbldc, "
            "detectfocparam, detectfochall, detectfocencoder, logs, logreview, logplot, logtrack, logcompare, "
            "rtreplay, firmware, firmwarecustom, firmwarebootloader, firmwarearchive, firmwareupload, packages, "
            "packagedialog, backups, backupsdiff)."),
        QStringLiteral("NAME"));
    const QCommandLineOption connectOption(
        QStringLiteral("connect"),
        QCoreApplication::translate("StartOptions",
                                    "Connect to ADDRESS at start-up, as the connection screen would, without storing "
                                    "it: tcp://HOST:PORT, udp://HOST:PORT, serial:PATH[:BAUD] or hub://ID@HOST[:PORT] "
                                    "(with --pass-file)."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption passFileOption(
        QStringLiteral("pass-file"),
        QCoreApplication::translate("StartOptions",
                                    "The hub password for --connect hub://...: the first line of FILE."),
        QStringLiteral("FILE"));
    const QCommandLineOption sizeOption(
        QStringLiteral("window-size"),
        QCoreApplication::translate("StartOptions", "Size of the main window in logical pixels, e.g. 400x800."),
        QStringLiteral("WxH"));
    // The order of these calls is the order the options appear in the help text.
    parser.addOption(helpOption);
    parser.addOption(viewOption);
    parser.addOption(sizeOption);
    parser.addOption(versionOption);
    parser.addOption(screenshotOption);
    parser.addOption(demoOption);
    parser.addOption(connectOption);
    parser.addOption(passFileOption);

    StartOptions options;
    options.helpText = parser.helpText();
    options.versionText = identityLine();
    // parse(), not process(): errors and `--help` come back to the caller instead of ending the
    // process.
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
    options.showVersion = parser.isSet(versionOption);
    options.demo = parser.isSet(demoOption);
    options.connectAddress = parser.value(connectOption);
    options.passFile = parser.value(passFileOption);
    // The address is checked for syntax here and parsed again in runZelkTool, where the link is
    // built.
    if (parser.isSet(connectOption)) {
        const StartConnection c = StartConnection::parse(options.connectAddress);
        if (!c.error.isEmpty()) {
            options.error = c.error;
            return options;
        }
        if (options.demo) {
            options.error = QCoreApplication::translate("StartOptions", "--connect and --demo exclude each other.");
            return options;
        }
        if (c.needsPassword() && options.passFile.isEmpty()) {
            options.error = QCoreApplication::translate(
                "StartOptions", "A hub connection needs --pass-file FILE with the password on its first line.");
            return options;
        }
    }
    // A password file without `--connect` is an error even when a demo is requested.
    if (parser.isSet(passFileOption) && !parser.isSet(connectOption)) {
        options.error = QCoreApplication::translate("StartOptions", "--pass-file goes with --connect hub://...");
        return options;
    }
    options.screenshotFile = parser.value(screenshotOption);
    options.view = parser.value(viewOption);
    // "400x800" gives 400 by 800. "150x800" fails the lower bound, and "400x800x2" splits into
    // three parts, so both ok flags stay false and it is refused.
    if (parser.isSet(sizeOption)) {
        const QStringList parts = parser.value(sizeOption).split(QLatin1Char('x'));
        bool okW = false;
        bool okH = false;
        const int w = parts.size() == 2 ? parts.at(0).toInt(&okW) : 0;
        const int h = parts.size() == 2 ? parts.at(1).toInt(&okH) : 0;
        if (!okW || !okH || w < 200 || h < 200 || w > 10000 || h > 10000) {
            options.error = QCoreApplication::translate("StartOptions",
                                                        "--window-size needs WIDTHxHEIGHT, e.g. 400x800.");
            return options;
        }
        options.windowSize = QSize(w, h);
    }
    // Catches an explicitly empty name such as `--screenshot=`. This is the last check, so it
    // needs no return.
    if (parser.isSet(screenshotOption) && options.screenshotFile.isEmpty())
        options.error = QCoreApplication::translate("StartOptions", "--screenshot needs a file name.");
    return options;
}

int runZelkTool(int argc, char *argv[])
{
    // Identity first, so that the QSettings below opens the application's own store.
    applyAppIdentity();
    {
        QSettings settings;
        // The theme is chosen before any QML engine exists, because the style configuration is
        // read only once.
        applyThemeChoice(settings);
    }
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    registerQmlTypes();
    registerMetaTypes();
    // Only effective before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    // A core application suffices for parsing, and it needs no display. A bad argument prints the
    // error and the help and exits with 1; otherwise help is printed when asked for, else the
    // version.
    if (wantsTextOnly(argc, argv)) {
        QCoreApplication textApp(argc, argv);
        const StartOptions options = parseStartOptions(QCoreApplication::arguments());
        if (!options.error.isEmpty()) {
            printLine(stderr, options.error);
            printLine(stderr, options.helpText);
            return 1;
        }
        printLine(stdout, options.showHelp ? options.helpText : options.versionText);
        return 0;
    }

    // Created on the heap so that it can be deleted explicitly, after the interface, at the end
    // and on the early exits.
    auto *app = new QApplication(argc, argv);
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/mobile/logo.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("zelk-tool"));

    const StartOptions options = parseStartOptions(QCoreApplication::arguments());
    // The arguments are parsed again, because a help or version flag could only be missed if the
    // earlier scan did not see it; in this branch the version text is printed when `--version` is
    // set without an error.
    if (!options.error.isEmpty() || options.showHelp || options.showVersion) {
        const bool failed = !options.error.isEmpty();
        if (failed)
            printLine(stderr, options.error);
        printLine(failed ? stderr : stdout, options.showVersion && !failed ? options.versionText : options.helpText);
        delete app;
        return failed ? 1 : 0;
    }

    // Fonts and the default font are in place before the interface starts, so the first layout
    // already uses them.
    loadApplicationFonts();
    setDefaultAppFont();
    chooseSceneGraphBackend();

    // A main document that fails to load leaves no window; the event loop still runs and QML errors
    // are already in the log.
    auto *ui = new QmlUi();
    ui->startUi();
    followApplicationState(*app, *ui);

    // Left null when the demo cannot start, so that nothing later waits for a demo handshake.
    ZelkInterface *demoSession = nullptr;
    if (options.demo) {
        demoSession = ui->session();
        if (!demoSession) {
            printLine(stderr,
                      QCoreApplication::translate("StartOptions", "Demo device: the session is not available."));
        } else if (!ui->demoDevice()->startAndConnect(demoSession)) {
            printLine(
                stderr,
                QCoreApplication::translate("StartOptions", "Demo device: %1").arg(ui->demoDevice()->errorString()));
            demoSession = nullptr;
        } else {
            ui->demoDevice()->setRiding(true);
        }
    }

    // The device the window waits for before showing a view or taking the screenshot.
    ZelkInterface *waitSession = demoSession;
    bool connectFailed = false;
    QString connectError;
    QPointer<Link> startLink;
    if (!options.connectAddress.isEmpty()) {
        const StartConnection target = StartConnection::parse(options.connectAddress);
        QString password;
        QString error;
        Link *link = nullptr;
        // PasswordFile::read fills error when it fails; the link then stays null and the failure
        // path below reports it.
        if (target.needsPassword() && !PasswordFile::read(options.passFile, &password, &error)) {
            link = nullptr;
        } else {
            link = target.makeLink(password, &error);
        }
        ZelkInterface *session = ui->session();
        // Without a session the link has no owner, so it is deleted here and the run counts as a
        // failed connection.
        if (!session) {
            error = QCoreApplication::translate("StartOptions", "the session is not available.");
            delete link;
            link = nullptr;
        }
        // connectFailed makes a screenshot run exit at once with kExitNoConnection. The message
        // goes both to stderr and to the window's dialog.
        if (!link) {
            connectFailed = true;
            connectError = QCoreApplication::translate("StartOptions", "Could not connect to %1: %2")
                               .arg(options.connectAddress, error);
            printLine(stderr, connectError);
            if (session)
                session->emitMessageDialog(QCoreApplication::translate("StartOptions", "Connect"), connectError, false,
                                           false);
        } else {
            const QString where = target.describe();
            // Writes connectError, which noDevice reads to avoid printing a second, time-out
            // message for the same failure.
            QObject::connect(link, &Link::errorOccurred, session, [session, where, &connectError](const QString &why) {
                connectError =
                    QCoreApplication::translate("StartOptions", "Could not connect to %1: %2").arg(where, why);
                printLine(stderr, connectError);
                session->emitMessageDialog(
                    QCoreApplication::translate("StartOptions", "Connect"),
                    connectError + QLatin1Char('\n')
                        + QCoreApplication::translate("StartOptions",
                                                      "Check that the device is on and reachable at this address, then "
                                                      "connect from this screen."),
                    false, false);
            });
            // A QPointer, so that a link deleted by the session reads as null when the screenshot
            // setup checks it.
            startLink = link;
            // From here the session waits for this device, both for the view and for the
            // screenshot.
            session->connectLink(link, false);
            waitSession = session;
        }
    }

    if (QQuickWindow *window = ui->mainWindow()) {
        if (options.windowSize.isValid())
            window->resize(options.windowSize);
        // Without a window manager (a bare X server) nobody else gives the window the focus, and an
        // application without a focused window counts as inactive: the orientation view would not draw.
        window->requestActivate();
        if (!options.view.isEmpty()) {
            // After the handshake when there is a device, so that the pages it adds exist.
            const QString view = options.view;
            // Only the demo's upload view gets the slower answers, and they are set just before
            // the view opens.
            DemoDevice *slowDemo = demoSession && view == QLatin1String(kUploadView) ? ui->demoDevice() : nullptr;
            // showView is a function of the QML window; a false result means the name matched no
            // page or view.
            const auto show = [window, view, slowDemo]() {
                if (slowDemo)
                    slowDemo->setAnswerDelayMs(kDemoUploadAnswerDelayMs);
                QVariant shown;
                QMetaObject::invokeMethod(window, "showView", Q_RETURN_ARG(QVariant, shown), Q_ARG(QVariant, view));
                if (!shown.toBool())
                    printLine(stderr, QCoreApplication::translate("StartOptions", "Unknown view '%1'.").arg(view));
            };
            // With a device that has not finished its handshake, the view waits for fwRx to turn
            // true, then opens on the next event pass.
            if (waitSession && !waitSession->fwRx()) {
                QObject::connect(waitSession, &ZelkInterface::fwRxChanged, window, [show](bool rx, bool) {
                    if (rx)
                        QTimer::singleShot(0, show);
                });
            } else {
                // A zero-time timer runs inside the event loop, after the window's QML has
                // finished starting.
                QTimer::singleShot(0, window, show);
            }
        }
    }

    if (!options.screenshotFile.isEmpty()) {
        // Owned by the application, and it reports through finished, which ends the event loop
        // with 0 or 1.
        auto *shot = new WindowScreenshot(ui->mainWindow(), options.screenshotFile, app);
        QObject::connect(shot, &WindowScreenshot::finished, app, [](bool ok, const QString &message) {
            printLine(ok ? stdout : stderr, message);
            QCoreApplication::exit(ok ? 0 : 1);
        });
        // A chosen view is shown first; its slide-in animations end before the shot.
        const bool longSettle = isWizardStepView(options.view) || options.view == QLatin1String(kUploadView);
        // No view gives 0 ms; a wizard step or the upload view gives kWizardStepSettleMs; any
        // other view gives kViewSettleMs.
        const int settleMs = options.view.isEmpty() ? 0 : longSettle ? kWizardStepSettleMs : kViewSettleMs;
        if (connectFailed) {
            // The address could not even be tried: nothing to show.
            QTimer::singleShot(0, app, []() { QCoreApplication::exit(kExitNoConnection); });
        } else if (waitSession && !waitSession->fwRx()) {
            // Shows the connected device: the shot starts after the handshake, or after a bounded wait.
            auto started = std::make_shared<bool>(false);
            // The shared flag lets only the first of the handshake timer, the fallback timer and
            // noDevice act; each one after it returns at once.
            const auto startShot = [shot, started]() {
                if (*started)
                    return;
                *started = true;
                shot->start();
            };
            // The settle delay counts from the handshake, so the view that opened on the same
            // signal has finished its animations first.
            QObject::connect(waitSession, &ZelkInterface::fwRxChanged, shot,
                             [startShot, settleMs, shot](bool rx, bool) {
                                 if (rx)
                                     QTimer::singleShot(settleMs, shot, startShot);
                             });
            // A demo that does not finish its handshake within kDemoHandshakeWaitMs is
            // photographed as it stands.
            if (waitSession == demoSession) {
                QTimer::singleShot(kDemoHandshakeWaitMs, shot, startShot);
            } else {
                // A device given on the command line that fails or stays silent ends the run with exit code 2.
                const QString where = options.connectAddress;
                // Exits with kExitNoConnection in place of a screenshot. The time-out message is
                // printed only when no link error has been printed already.
                const auto noDevice = [started, &connectError, where]() {
                    if (*started)
                        return;
                    *started = true;
                    if (connectError.isEmpty())
                        printLine(stderr, QCoreApplication::translate("StartOptions",
                                                                      "No answer from a device at %1 within %2 s.")
                                              .arg(where)
                                              .arg(kConnectHandshakeWaitMs / 1000));
                    QCoreApplication::exit(kExitNoConnection);
                };
                // Queued, so the direct error handler above has already set connectError when
                // noDevice checks it.
                if (startLink)
                    QObject::connect(startLink.data(), &Link::errorOccurred, shot, noDevice, Qt::QueuedConnection);
                // The same exit follows when the device stays silent for kConnectHandshakeWaitMs.
                QTimer::singleShot(kConnectHandshakeWaitMs, shot, noDevice);
            }
        } else {
            // Inside the event loop, so that an immediate failure can still end it.
            QTimer::singleShot(settleMs, shot, &WindowScreenshot::start);
        }
    }

    // A screenshot run ends this loop through QCoreApplication::exit; otherwise the loop ends when
    // the user quits.
    const int exitCode = app->exec();

    // The engine, and with it the session that stores its settings, goes before the application.
    delete ui;
    // Deleted after ui, whose objects need the application while they are destroyed.
    delete app;
    return exitCode;
}
