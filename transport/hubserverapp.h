#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "transport/tcphub.h"

class HubPeerPort;
class QSocketNotifier;

// The hub as a stand-alone server process: parses the command line, raises the descriptor limit,
// logs to standard error and stops cleanly on SIGTERM or SIGINT.
class HubServerApp : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int port = 65101;
        QHostAddress address = QHostAddress(QHostAddress::Any);
        int maxConnections = TcpHub::kDefaultMaxConnections;
        // A cluster member when registry is set; then the three after it are set too.
        QString registry;
        QString instanceId;
        QHostAddress peerAddress;
        int peerPort = -1;
        QString clusterSecretFile;
        int verifierIterations = HubRegistryEntry::kDefaultIterations;
        // A stats line every this many seconds; 0: none.
        int statsSeconds = 0;
    };
    // Descriptors kept for the process itself (the listening socket, logs, the signal pipe).
    static constexpr long kReservedFiles = 64;
    // Descriptors per connection at worst: a relayed pair holds two sockets and two pipes of two ends.
    static constexpr long kFilesPerConnection = 3;
    // Returned by start() while the server runs; otherwise start() returns the exit code.
    static constexpr int kRunning = -1;
    static constexpr int kExitUsage = 2;
    static constexpr int kExitListenFailed = 1;
    static constexpr int kMaxStatsSeconds = 86400;

    explicit HubServerApp(QObject *parent = nullptr);
    ~HubServerApp() override;

    // Parses the options of usage(); on failure returns false with a message in error.
    // Sets help when --help was given.
    static bool parseArguments(const QStringList &arguments, Options *options, QString *error, bool *help);
    static QString usage();

    // Parses arguments and starts the hub. Returns kRunning, or the exit code to leave with.
    int start(const QStringList &arguments);
    TcpHub *hub() const;
    // The counters of the stats line.
    QString statsLine() const;
    // Parses "ADDRESS:PORT" ("[v6]:PORT" for IPv6) of a concrete address; port 0 picks a free one.
    static bool parsePeerListen(const QString &text, QHostAddress *address, int *port);

    // Raises the soft limit of open descriptors to the hard limit; returns the new soft limit (-1 when
    // unlimited or unknown).
    static long raiseFileLimit();
    // The connection limit that the descriptor limit `files` can carry, at most `requested`.
    static int connectionLimitFor(int requested, long files);
    // Sends every log message to standard error with a time stamp and its category.
    static void logToStandardError();

signals:
    // The server stopped on a signal; the process should leave with exitCode.
    void finished(int exitCode);

private:
    void onSignalPipe();
    // Sets up the registry and the peer port; false with the reason logged.
    bool startCluster(const Options &options);
    bool installSignalHandlers();
    void restoreSignalHandlers();

    TcpHub *m_hub;
    HubPeerPort *m_peerPort = nullptr;
    QTimer *m_statsTimer = nullptr;
    QSocketNotifier *m_signalNotifier = nullptr;
    bool m_handlersInstalled = false;
};
