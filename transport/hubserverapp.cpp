/*
 * Runs the hub as a server process. start() parses the command line, raises the open-file limit
 * and sizes the connection limit to it, and installs handlers for SIGTERM and SIGINT. It then
 * optionally joins a cluster through a Redis registry and a peer port, and finally starts the
 * TcpHub listening. Signals reach the event loop through a self-pipe: the handler writes the
 * signal number into one end, and a socket notifier on the other end calls onSignalPipe(), which
 * stops the hub and emits finished(). The pipe and the saved previous handlers are process-wide,
 * so one instance at a time owns signal handling.
 */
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

#include <QHostInfo>

#include "transport/hubcluster.h"
#include "transport/hubpeerport.h"
#include "transport/tcphub.h"
#include "transport/transportlogging.h"
#include "wire/passwordfile.h"

namespace {
// Self-pipe: the signal handler may only write to a descriptor; the event loop reads the other end.
// A signal handler cannot reach an object, so this pair is the one piece of process-wide state.
int g_signalPipe[2] = {-1, -1};
// The handlers in place before installSignalHandlers() ran; restoreSignalHandlers() puts them
// back.
struct sigaction g_previousTerm;
struct sigaction g_previousInt;

// Does one write of the signal number as a single byte, which is work a handler may do. SIGTERM
// and SIGINT both fit in a char. The pipe is non-blocking, so a full pipe drops the byte instead
// of blocking inside the handler. The result is discarded because a handler has no way to report
// it.
void onSignal(int signalNumber)
{
    const char byte = char(signalNumber);
    const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
}

// Writes one line per message: the UTC time with milliseconds, the level, the category (or
// "default" when none), then the text. kLevels follows the numeric order of QtMsgType (debug 0,
// warning 1, critical 2, fatal 3, info 4); any other value prints "log". The flush after each line
// keeps it visible even if the process dies right after.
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

// The hub is a child of this object, so it is destroyed with it.
HubServerApp::HubServerApp(QObject *parent) : QObject(parent), m_hub(new TcpHub(this)) { }

// Puts back the previous SIGTERM and SIGINT handlers if this instance still owns them; otherwise
// does nothing.
HubServerApp::~HubServerApp() { restoreSignalHandlers(); }

QString HubServerApp::usage()
{
    // Printed to standard output for --help, and to standard error after the error text when
    // parsing fails.
    return QStringLiteral("Usage: zelk-hub [--port N] [--listen ADDRESS] [--max-connections N] [--stats SECONDS]\n"
                          "               [--registry redis://HOST:PORT[/DB] --instance-id NAME\n"
                          "                --peer-listen ADDRESS:PORT --cluster-secret-file FILE]\n"
                          "Relays between devices and tools that connect with a connect line.\n"
                          "  --port N             TCP port to listen on (default 65101, 0 picks a free one)\n"
                          "  --listen ADDRESS     address to listen on (default: every address)\n"
                          "  --max-connections N  connections open at once, beyond which new ones are closed\n"
                          "                       (default 10000, lowered to what the open-file limit allows)\n"
                          "  --stats SECONDS      log a line of counters every SECONDS seconds\n"
                          "Several hubs share their devices through a registry in Redis:\n"
                          "  --registry URL       the registry, redis://HOST:PORT[/DB] (port 6379, database 0\n"
                          "                       by default)\n"
                          "  --instance-id NAME   this hub's name in the cluster (letters, digits, . - _)\n"
                          "  --peer-listen A:P    where the other hubs reach this one (an address they can\n"
                          "                       reach, [v6]:P for IPv6; port 0 picks a free one)\n"
                          "  --cluster-secret-file FILE  the cluster's shared secret: the first line of FILE\n"
                          "  --verifier-iterations N  cost of the password verifiers kept in the registry\n"
                          "                       (default 10000, 1000 at least)\n"
                          "  --help               show this text\n"
                          "Logs go to standard error; QT_LOGGING_RULES=\"zelk.hub.debug=false\" keeps only notices.\n");
}

// Checks each option as it is read and stops at the first bad one, leaving options partly filled,
// so options is only meaningful after a true return. --help is honoured before any value is
// checked, so "--help --port x" still succeeds with help set.
bool HubServerApp::parseArguments(const QStringList &arguments, Options *options, QString *error, bool *help)
{
    QCommandLineParser parser;
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port"), QStringLiteral("N"));
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Listen address"),
                                          QStringLiteral("ADDRESS"));
    const QCommandLineOption maxOption(QStringLiteral("max-connections"), QStringLiteral("Connection limit"),
                                       QStringLiteral("N"));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Help"));
    const QCommandLineOption statsOption(QStringLiteral("stats"), QStringLiteral("Stats"), QStringLiteral("N"));
    const QCommandLineOption registryOption(QStringLiteral("registry"), QStringLiteral("Registry"),
                                            QStringLiteral("URL"));
    const QCommandLineOption instanceOption(QStringLiteral("instance-id"), QStringLiteral("Instance"),
                                            QStringLiteral("NAME"));
    const QCommandLineOption peerOption(QStringLiteral("peer-listen"), QStringLiteral("Peer port"),
                                        QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption secretOption(QStringLiteral("cluster-secret-file"), QStringLiteral("Secret"),
                                          QStringLiteral("FILE"));
    const QCommandLineOption iterationsOption(QStringLiteral("verifier-iterations"), QStringLiteral("Iterations"),
                                              QStringLiteral("N"));
    parser.addOptions({statsOption, registryOption, instanceOption, peerOption, secretOption, iterationsOption});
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
    // The hub takes no positional arguments; the first stray one is named in the error.
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    if (parser.isSet(portOption)) {
        bool ok = false;
        const int port = parser.value(portOption).toInt(&ok);
        // Port 0 is accepted and lets the system pick a free port; the bound one is read back
        // later with serverPort().
        if (!ok || port < 0 || port > 65535) {
            *error = QStringLiteral("Invalid port: %1").arg(parser.value(portOption));
            return false;
        }
        options->port = port;
    }
    if (parser.isSet(maxOption)) {
        bool ok = false;
        const int max = parser.value(maxOption).toInt(&ok);
        // No upper bound here: start() lowers the value to what the open-file limit carries.
        if (!ok || max < 1) {
            *error = QStringLiteral("Invalid connection limit: %1").arg(parser.value(maxOption));
            return false;
        }
        options->maxConnections = max;
    }
    if (parser.isSet(listenOption)) {
        // Only a literal address is accepted; a host name yields a null QHostAddress and is
        // refused.
        const QHostAddress address(parser.value(listenOption));
        if (address.isNull()) {
            *error = QStringLiteral("Invalid listen address: %1").arg(parser.value(listenOption));
            return false;
        }
        options->address = address;
    }
    if (parser.isSet(statsOption)) {
        bool ok = false;
        const int seconds = parser.value(statsOption).toInt(&ok);
        // Bounded by kMaxStatsSeconds so that seconds * 1000 in start() stays within int: 86400
        // gives 86,400,000 ms.
        if (!ok || seconds < 1 || seconds > kMaxStatsSeconds) {
            *error = QStringLiteral("Invalid stats interval: %1").arg(parser.value(statsOption));
            return false;
        }
        options->statsSeconds = seconds;
    }
    const bool clustered = parser.isSet(registryOption);
    // The cluster options come as a set. With --registry, the instance id, peer address and secret
    // file are required, while verifier iterations stay optional. Without --registry, giving any
    // of the four is an error. For example, "--instance-id a" alone fails with "--instance-id
    // needs --registry".
    for (const QCommandLineOption *option : {&instanceOption, &peerOption, &secretOption, &iterationsOption}) {
        const bool needed = option != &iterationsOption;
        if (clustered && needed && !parser.isSet(*option)) {
            *error = QStringLiteral("--registry needs --%1").arg(option->names().first());
            return false;
        }
        if (!clustered && parser.isSet(*option)) {
            *error = QStringLiteral("--%1 needs --registry").arg(option->names().first());
            return false;
        }
    }
    if (!clustered) {
        return true;
    }
    RegistryUrl url;
    // Parsed here only to validate it; options keeps the text, and startCluster() parses it again.
    if (!RegistryUrl::parse(parser.value(registryOption), &url)) {
        *error = QStringLiteral("Invalid registry (redis://HOST:PORT[/DB]): %1").arg(parser.value(registryOption));
        return false;
    }
    options->registry = parser.value(registryOption);
    options->instanceId = parser.value(instanceOption);
    // Refuses names that isValidInstanceName() rejects, and every non-ASCII name: for any
    // character above 127 the Latin-1 and UTF-8 encodings differ, so the comparison fails.
    if (!HubRegistryEntry::isValidInstanceName(options->instanceId.toLatin1())
        || options->instanceId.toLatin1() != options->instanceId.toUtf8()) {
        *error = QStringLiteral("Invalid instance ID (letters, digits, '.', '-', '_', up to %1): %2")
                     .arg(HubRegistryEntry::kMaxInstanceLen)
                     .arg(options->instanceId);
        return false;
    }
    if (!parsePeerListen(parser.value(peerOption), &options->peerAddress, &options->peerPort)) {
        *error = QStringLiteral("Invalid peer address (an address the other instances reach, with its port): %1")
                     .arg(parser.value(peerOption));
        return false;
    }
    options->clusterSecretFile = parser.value(secretOption);
    // Iterations stay at kDefaultIterations unless given; a given value must lie within
    // HubRegistryEntry's minimum and maximum.
    if (parser.isSet(iterationsOption)) {
        bool ok = false;
        const int iterations = parser.value(iterationsOption).toInt(&ok);
        if (!ok || iterations < HubRegistryEntry::kMinIterations || iterations > HubRegistryEntry::kMaxIterations) {
            *error = QStringLiteral("Invalid verifier iterations: %1").arg(parser.value(iterationsOption));
            return false;
        }
        options->verifierIterations = iterations;
    }
    return true;
}

bool HubServerApp::parsePeerListen(const QString &text, QHostAddress *address, int *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    // 0 means an empty host, as in ":7000"; -1 means no colon at all.
    if (colon <= 0) {
        return false;
    }
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    } else if (host.contains(QLatin1Char(':'))) {
        return false; // an IPv6 address goes in brackets
    }
    const QHostAddress parsed(host);
    bool ok = false;
    const int number = text.mid(colon + 1).toInt(&ok);
    // The address goes into the registry for the others to dial: "every address" reaches nobody.
    if (parsed.isNull() || parsed == QHostAddress::AnyIPv4 || parsed == QHostAddress::AnyIPv6 || !ok || number < 0
        || number > 65535) {
        return false;
    }
    *address = parsed;
    *port = number;
    return true;
}

bool HubServerApp::startCluster(const Options &options)
{
    QString secret;
    QString error;
    if (!PasswordFile::read(options.clusterSecretFile, &secret, &error)) {
        qCCritical(lcHub).noquote() << QStringLiteral("Cluster secret: %1").arg(error);
        return false;
    }
    // A file whose first line is empty is refused rather than used as an empty secret.
    if (secret.isEmpty()) {
        qCCritical(lcHub).noquote()
            << QStringLiteral("Cluster secret: the first line of %1 is empty").arg(options.clusterSecretFile);
        return false;
    }
    RegistryUrl url;
    // The result is ignored because parseArguments() already accepted this text.
    RegistryUrl::parse(options.registry, &url);
    QHostAddress registryHost(url.host);
    if (registryHost.isNull()) {
        // Once, at start: the registry client itself never waits for a name service.
        const QHostInfo info = QHostInfo::fromName(url.host);
        if (info.addresses().isEmpty()) {
            qCCritical(lcHub).noquote() << QStringLiteral("Registry host %1 not found").arg(url.host);
            return false;
        }
        registryHost = info.addresses().first();
    }
    const QByteArray secretBytes = secret.toUtf8();
    // Each peer socket goes to the hub. The first callback passes it to TcpHub::admit() and
    // returns the answer; the second passes it with the id and password to attachFromPeer(). The
    // port is created and listening before the cluster so that its bound port is known.
    m_peerPort = new HubPeerPort(
        secretBytes, [this](QTcpSocket *socket) { return m_hub->admit(socket); },
        [this](QTcpSocket *socket, const QByteArray &id, const QByteArray &password) {
            m_hub->attachFromPeer(socket, id, password);
        },
        this);
    if (!m_peerPort->listen(options.peerAddress, quint16(options.peerPort))) {
        qCCritical(lcHub).noquote() << QStringLiteral("Could not listen for peers on %1:%2: %3")
                                           .arg(options.peerAddress.toString())
                                           .arg(options.peerPort)
                                           .arg(m_peerPort->errorString());
        return false;
    }
    HubCluster::Options clusterOptions;
    clusterOptions.registryHost = registryHost;
    clusterOptions.registryPort = url.port;
    clusterOptions.registryDb = url.db;
    clusterOptions.instance = options.instanceId.toLatin1();
    clusterOptions.peerAddress = options.peerAddress;
    // serverPort() rather than options.peerPort, so that a requested port 0 is published as the
    // port actually bound.
    clusterOptions.peerPort = m_peerPort->serverPort();
    clusterOptions.iterations = options.verifierIterations;
    // The cluster and the peer port are given the same secret bytes.
    m_hub->setCluster(new HubCluster(clusterOptions), secretBytes);
    qCInfo(lcHub).noquote() << QStringLiteral("Instance %1 with registry %2:%3/%4, peers on %5 port %6")
                                   .arg(options.instanceId, registryHost.toString())
                                   .arg(url.port)
                                   .arg(url.db)
                                   .arg(options.peerAddress.toString())
                                   .arg(m_peerPort->serverPort());
    return true;
}

QString HubServerApp::statsLine() const
{
    // Folds every kind of refusal into one number; the cluster and peer-port counters are added
    // only when those objects exist.
    const qint64 refusals = m_hub->refusedConnections() + m_hub->refusedRegistrations() + m_hub->wrongPasswords()
                            + m_hub->loginsMadeToWait()
                            + (m_hub->cluster() ? m_hub->cluster()->unavailableRefusals() : 0)
                            + (m_peerPort ? m_peerPort->refusedPeers() : 0);
    return QStringLiteral("Stats: %1 devices held, %2 tools attached, %3 bytes relayed, %4 peer hops, %5 refusals")
        .arg(m_hub->deviceCount())
        .arg(m_hub->toolsAttached())
        .arg(m_hub->bytesRelayed())
        .arg(m_hub->peerHops())
        .arg(refusals);
}

// Order matters. The file limit is raised before the connection limit is derived from it. Signal
// handlers go in before anything listens, and setCluster() is done before the hub accepts
// connections. Every failure after the handlers are installed restores them. Returns kRunning (-1)
// when the caller should run the event loop.
int HubServerApp::start(const QStringList &arguments)
{
    Options options;
    QString error;
    bool help = false;
    if (!parseArguments(arguments, &options, &error, &help)) {
        // On a usage error the reason and then the full usage text go to standard error, with exit
        // code 2.
        std::fprintf(stderr, "%s\n%s", qPrintable(error), qPrintable(usage()));
        return kExitUsage;
    }
    if (help) {
        std::fprintf(stdout, "%s", qPrintable(usage()));
        return 0;
    }

    // files is -1 when the limit is unlimited or unknown; then the requested limit stands and no
    // descriptor budget is set.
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
        // The budget is what remains after the reserve, clamped to int: a limit of 1024 leaves the
        // hub 960 descriptors.
        m_hub->setDescriptorBudget(int(qMin<long>(files - kReservedFiles, std::numeric_limits<int>::max())));
    }
    if (!installSignalHandlers()) {
        qCCritical(lcHub) << "Could not install signal handlers";
        return kExitListenFailed;
    }
    if (!options.registry.isEmpty() && !startCluster(options)) {
        restoreSignalHandlers();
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
    // A stats interval of 0, the default, creates no timer.
    if (options.statsSeconds > 0) {
        m_statsTimer = new QTimer(this);
        connect(m_statsTimer, &QTimer::timeout, this, [this]() { qCInfo(lcHub).noquote() << statsLine(); });
        m_statsTimer->start(options.statsSeconds * 1000);
    }
    return kRunning;
}

TcpHub *HubServerApp::hub() const { return m_hub; }

// A failing getrlimit returns -1, the same as an unlimited limit. A failing setrlimit leaves the
// soft limit where it was, and that value is returned. For example, soft 1024 and hard 4096 give
// 4096 when the raise succeeds.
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
    // Takes off the reserve and divides by the descriptors per connection, never going below one.
    // Files 1024 gives (1024 - 64) / 3 = 320, so a request of 10000 becomes 320. Files 50 gives a
    // negative quotient, and the floor of 1 applies.
    const long carried = qMax(1L, (files - kReservedFiles) / kFilesPerConnection);
    return int(qMin(long(requested), carried));
}

// Process-wide: replaces Qt's message handler for every logging call from any thread.
void HubServerApp::logToStandardError() { qInstallMessageHandler(stderrHandler); }

bool HubServerApp::installSignalHandlers()
{
    // A second call on the same instance changes nothing.
    if (m_handlersInstalled) {
        return true;
    }
    // An open read end means some instance already holds the pipe.
    if (g_signalPipe[0] >= 0) {
        // Another instance owns the process's signal handling.
        return false;
    }
    // Non-blocking on both ends: the handler's write never hangs, and the read loop in
    // onSignalPipe() ends when the pipe is empty. Close-on-exec keeps the ends out of child
    // processes.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals restart instead of failing with
    // EINTR.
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
    // Marks the pipe free so that a later installSignalHandlers(), on any instance, can succeed.
    g_signalPipe[0] = g_signalPipe[1] = -1;
    m_handlersInstalled = false;
}

void HubServerApp::onSignalPipe()
{
    char byte = 0;
    int signalNumber = 0;
    // Reads until the non-blocking pipe is empty, so several signals queued together cause a
    // single stop; the last one read is the one logged.
    while (::read(g_signalPipe[0], &byte, 1) == 1) {
        signalNumber = byte;
    }
    // A wake-up that found no byte waiting.
    if (signalNumber == 0) {
        return;
    }
    qCInfo(lcHub).noquote() << QStringLiteral("Stopping on signal %1 with %2 registered devices")
                                   .arg(signalNumber)
                                   .arg(m_hub->deviceCount());
    m_hub->stop();
    if (m_peerPort) {
        m_peerPort->close();
    }
    // From here on the previous handlers take over, so a second SIGTERM or SIGINT is handled as it
    // was before this instance installed its own.
    restoreSignalHandlers();
    // Exit code 0: stopping on a signal counts as a normal end.
    emit finished(0);
}
