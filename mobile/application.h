#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

class QGuiApplication;
class QSettings;
class QmlUi;

// Process entry of the application: prepares the toolkit, theme and QML types, runs the event loop,
// and shuts down in order. Returns the event loop's exit code.
int runZelkTool(int argc, char *argv[]);

// The start-up steps, each usable on its own (the entry point runs them in this order).

// Organisation and application names used by the settings store and the platform.
void applyAppIdentity();

// Reads "darkMode" (default true) from the settings store, records it in Utility, selects the matching
// controls style file through QT_QUICK_CONTROLS_CONF and installs the theme colours. Must run before
// the QML engine exists. Returns the choice.
bool applyThemeChoice(QSettings &settings);

// Installs every theme colour of the mode, in theme order.
void installThemeColors(bool isDark);

// The application fonts carried as resources, in loading order.
QStringList applicationFontFiles();
// Adds the application fonts; a font that does not load is skipped. Returns how many loaded.
int loadApplicationFonts();
// Default font of every window.
void setDefaultAppFont();

// Hides the main window while the application is hidden and shows it in every other state.
void followApplicationState(QGuiApplication &app, QmlUi &ui);

struct StartOptions
{
    QString screenshotFile; // empty: run normally
    bool demo = false; // start the built-in demo device and connect to it
    QString connectAddress; // --connect: tcp://, udp://, serial:, hub:// (see StartConnection)
    QString passFile; // --pass-file: the hub password's file
    QString view; // page or dialog the main window shows first (for screenshots)
    QSize windowSize; // invalid: the window's own size
    bool showHelp = false;
    bool showVersion = false;
    QString helpText;
    QString versionText; // "ZELK Tool <version>"

    QString error; // non-empty: the command line could not be used
};

// Where no OpenGL context can be made current (the offscreen platform, a display without GLX), selects
// Qt Quick's software renderer and logs that it did. Leaves an explicit QT_QUICK_BACKEND alone. Must
// run after the application object exists and before the first Quick window. True when it fell back.
bool chooseSceneGraphBackend();

// Exit code of a --screenshot run whose --connect connection failed.
static constexpr int kExitNoConnection = 2;

// Reads the command line (program name first).
StartOptions parseStartOptions(const QStringList &arguments);
