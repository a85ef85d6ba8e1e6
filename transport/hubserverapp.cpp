#include "transport/hubserverapp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

#include "transport/tcphub.h"
#include "transport/transportlogging.h"

namespace {
// Self-pipe: the signal handler may only write to a descriptor; the event loop reads the other end.
// A signal handler cannot reach an object, so this pair is the one piece of process-wide state.
int g_signalPipe[2] = {-1, -1};
struct sigaction g_previousTerm;
struct sigaction g_previousInt;

void onSignal(int signalNumber)
{
    const char byte = char(signalNumber);
    const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
}

void stderrHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const char *const kLevels[] = {"debug", "warning", "critical", "fatal", "info"};
    const int level = int(type);
    const QByteArray line = QStringLiteral("%1 %2 %3: %4\n")
                                .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs),
                                     QString::fromLatin1(level >= 0 && level <= 4 ? kLevels[level] : "log"),
                                     QString::fromLatin1(context.category ? context.category : "default"), message)
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
}

HubServerApp::HubServerApp(QObject *parent) : QObject(parent), m_hub(new TcpHub(this)) { }

HubServerApp::~HubServerApp() { restoreSignalHandlers(); }

QString HubServerApp::usage()
{
    return QStringLiteral("Usage: zelk-hub [--port N] [--listen ADDRESS] [--max-connections N]\n"
                          "Relays between devices and tools that connect with a connect line.\n"
                          "  --port N             TCP port to listen on (default 65101, 0 picks a free one)\n"
                          "  --listen ADDRESS     address to listen on (default: every address)\n"
                          "  --max-connections N  connections open at once, beyond which new ones are closed\n"
                          "                       (default 10000, lowered to what the open-file limit allows)\n"
                          "  --help               show this text\n"
                          "Logs go to standard error; QT_LOGGING_RULES=\"zelk.hub.debug=false\" keeps only notices.\n");
}

bool HubServerApp::parseArguments(const QStringList &arguments, Options *options, QString *error, bool *help)
{
    QCommandLineParser parser;
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port"), QStringLiteral("N"));
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Listen address"),
                                          QStringLiteral("ADDRESS"));
    const QCommandLineOption maxOption(QStringLiteral("max-connections"), QStringLiteral("Connection limit"),
                                       QStringLiteral("N"));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Help"));
    parser.addOption(portOption);
    parser.addOption(maxOption);
    parser.addOption(listenOption);
    parser.addOption(helpOption);
    *help = false;
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet(helpOption)) {
        *help = true;
        return true;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    if (parser.isSet(portOption)) {
        bool ok = false;
        const int port = parser.value(portOption).toInt(&ok);
        if (!ok || port < 0 || port > 65535) {
            *error = QStringLiteral("Invalid port: %1").arg(parser.value(portOption));
            return false;
        }
        options->port = port;
    }
    if (parser.isSet(maxOption)) {
        bool ok = false;
        const int max = parser.value(maxOption).toInt(&ok);
        if (!ok || max < 1) {
            *error = QStringLiteral("Invalid connection limit: %1").arg(parser.value(maxOption));
            return false;
        }
        options->maxConnections = max;
    }
    if (parser.isSet(listenOption)) {
        const QHostAddress address(parser.value(listenOption));
        if (address.isNull()) {
            *error = QStringLiteral("Invalid listen address: %1").arg(parser.value(listenOption));
            return false;
        }
        options->address = address;
    }
    return true;
}

int HubServerApp::start(const QStringList &arguments)
{
    Options options;
    QString error;
    bool help = false;
    if (!parseArguments(arguments, &options, &error, &help)) {
        std::fprintf(stderr, "%s\n%s", qPrintable(error), qPrintable(usage()));
        return kExitUsage;
    }
    if (help) {
        std::fprintf(stdout, "%s", qPrintable(usage()));
        return 0;
    }

    const long files = raiseFileLimit();
    const int maxConnections = connectionLimitFor(options.maxConnections, files);
    if (maxConnections < options.maxConnections) {
        qCWarning(lcHub).noquote() << QStringLiteral("The open-file limit of %1 carries at most %2 connections, not %3")
                                          .arg(files)
                                          .arg(maxConnections)
                                          .arg(options.maxConnections);
    }
    m_hub->setMaxConnections(maxConnections);
    if (files > kReservedFiles) {
        m_hub->setDescriptorBudget(int(qMin<long>(files - kReservedFiles, std::numeric_limits<int>::max())));
    }
    if (!installSignalHandlers()) {
        qCCritical(lcHub) << "Could not install signal handlers";
        return kExitListenFailed;
    }
    if (!m_hub->start(options.port, options.address)) {
        qCCritical(lcHub).noquote() << QStringLiteral("Could not listen on %1:%2: %3")
                                           .arg(options.address.toString())
                                           .arg(options.port)
                                           .arg(m_hub->errorString());
        restoreSignalHandlers();
        return kExitListenFailed;
    }
    qCInfo(lcHub).noquote() << QStringLiteral("Hub listening on %1 port %2 (up to %3 open files, %4 connections)")
                                   .arg(options.address.toString())
                                   .arg(m_hub->serverPort())
                                   .arg(files)
                                   .arg(m_hub->maxConnections());
    return kRunning;
}

TcpHub *HubServerApp::hub() const { return m_hub; }

long HubServerApp::raiseFileLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return -1;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : long(limit.rlim_cur);
}

int HubServerApp::connectionLimitFor(int requested, long files)
{
    if (files < 0) {
        return requested;
    }
    const long carried = qMax(1L, (files - kReservedFiles) / kFilesPerConnection);
    return int(qMin(long(requested), carried));
}

void HubServerApp::logToStandardError() { qInstallMessageHandler(stderrHandler); }

bool HubServerApp::installSignalHandlers()
{
    if (m_handlersInstalled) {
        return true;
    }
    if (g_signalPipe[0] >= 0) {
        // Another instance owns the process's signal handling.
        return false;
    }
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    ::sigaction(SIGINT, &action, &g_previousInt);
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &HubServerApp::onSignalPipe);
    m_handlersInstalled = true;
    return true;
}

void HubServerApp::restoreSignalHandlers()
{
    if (!m_handlersInstalled) {
        return;
    }
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    delete m_signalNotifier;
    m_signalNotifier = nullptr;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
    m_handlersInstalled = false;
}

void HubServerApp::onSignalPipe()
{
    char byte = 0;
    int signalNumber = 0;
    while (::read(g_signalPipe[0], &byte, 1) == 1) {
        signalNumber = byte;
    }
    if (signalNumber == 0) {
        return;
    }
    qCInfo(lcHub).noquote() << QStringLiteral("Stopping on signal %1 with %2 registered devices")
                                   .arg(signalNumber)
                                   .arg(m_hub->deviceCount());
    m_hub->stop();
    restoreSignalHandlers();
    emit finished(0);
}
