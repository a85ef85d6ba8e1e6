// zelk-cli: the command-line front end over the device session, for scripts and support.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/cli/cli.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/cliterminaloutput.h"

namespace {

// The shell's convention for a process ended by SIGINT.
constexpr int kInterruptedExit = 130;
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // Nothing else is safe in a signal handler; the event loop picks the byte up.
    const ssize_t n = ::write(g_signalPipe[1], &c, 1);
    (void)n;
}

} // namespace

int main(int argc, char *argv[])
{
    // The session needs no window system: it runs on a plain core application object. Drawing a plot
    // needs fonts, so log-plot runs on the graphics application of the offscreen platform.
    bool drawing = false;
    for (int i = 1; i < argc; ++i)
        drawing = drawing || std::strcmp(argv[i], "log-plot") == 0;
    if (drawing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> appHolder(drawing ? new QGuiApplication(argc, argv)
                                                        : new QCoreApplication(argc, argv));
    QCoreApplication &app = *appHolder;
    ZelkCli::adoptAppIdentity();
    // The library's diagnostics stay quiet unless QT_LOGGING_RULES asks for them: the tool reports
    // what matters to the command in its own messages, and a warning of the library (a credential
    // store that is not there, a blob of another layout) would only be noise on every run. Whoever
    // sets QT_LOGGING_RULES wants diagnostics, warnings included.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        QLoggingCategory::setFilterRules(QStringLiteral("zelk.*.debug=false\n"
                                                        "zelk.*.info=false\n"
                                                        "zelk.*.warning=false"));
    } else {
        QLoggingCategory::setFilterRules(QStringLiteral("zelk.*.debug=false"));
    }

    // Backups and pairings go to the application's own settings file (only those entries change).
    const QString appSettingsFile = QSettings().fileName();

    // The session keeps its connection settings (last server, port, hub id, known hub devices) in the
    // settings store and hub passwords in a credential store; CliSession gives it one in memory. The
    // tool must neither leave a password behind nor change what the app remembers, so the settings
    // store is one that lives only as long as the process.
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) {
        std::fprintf(stderr, "%s: cannot create a temporary folder\n", ZelkCli::kProgramName);
        return CliUsage;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

    // On a terminal, what devices and files sent is shown with its control characters escaped. The
    // devices outlive the streams that flush into them.
    CliTerminalOutput terminalOut(STDOUT_FILENO);
    CliTerminalOutput terminalErr(STDERR_FILENO);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (::isatty(STDOUT_FILENO)) {
        out.setDevice(&terminalOut);
        out.setCodec("UTF-8");
    }
    if (::isatty(STDERR_FILENO)) {
        err.setDevice(&terminalErr);
        err.setCodec("UTF-8");
    }
    ZelkCli cli(out, err);
    cli.setAppSettingsFile(appSettingsFile);
    cli.setProgressOnTerminal(::isatty(STDERR_FILENO) != 0);

    // Ctrl-C or SIGTERM end a values stream cleanly; at any other time they end the process after
    // removing the temporary store.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &cli, [&cli, &settingsDir]() {
            char c;
            const ssize_t n = ::read(g_signalPipe[0], &c, 1);
            (void)n;
            if (cli.requestStop())
                return;
            // Anything else is cut short. A configuration travels in one packet, so the device has it
            // whole or not at all; say so, since which of the two is not known.
            std::fprintf(stderr,
                         "%s: interrupted; a configuration write in progress may or may not have "
                         "reached the device\n",
                         ZelkCli::kProgramName);
            settingsDir.remove();
            std::_Exit(kInterruptedExit);
        });
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    return cli.run(QCoreApplication::arguments());
}
