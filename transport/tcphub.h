#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include "transport/hubcluster.h"
#include "transport/hubhangupwatch.h"
#include "transport/hubloginguard.h"
#include "transport/hubrefusallog.h"
#include "transport/hubrelay.h"

// Relays bytes between devices that registered under an ID and password and the tools that name the
// same ID and password. Every connection starts with one connect line "TYPE:ID:PASSWORD\n".
//
// A registered device is either parked (no tool: the hub holds up to HubRelay::kBufferSize of what it
// sends, leaves the rest in the kernel and watches for its hang-up) or relayed (a HubRelay holds it
// and the one attached tool). When the tool leaves, the relay gives the device back to be parked.
// Strangers are held to budgets: connections, descriptors, and wrong passwords per address and ID.
//
// Several hubs can share their devices (setCluster): a device registers at one of them, which writes it
// into the cluster's registry; a tool or a ping that reaches another one is looked up there, and a
// tool is relayed to the owner over its peer port (one hop, bytes untouched, each side's relay
// holding back when the next one is full). Devices and tools held here keep relaying while the
// registry is away; only new registrations wait for it.
class TcpHub : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultPort = 65101;
    static constexpr int kConnectLineTimeoutMs = 5000;
    // A longer line is never a connect line; waiting for more would only let a peer grow our buffer.
    static constexpr int kMaxConnectLineLen = 256;
    static constexpr int kMinIdLen = 3;
    static constexpr int kPingConnectTimeoutMs = 1000;
    static constexpr int kPingReplyTimeoutMs = 1000;
    // Keep-alive probes on every connection: after this much silence, this many probes this far apart.
    // A device that vanished without closing (power cut, lost network) frees its ID within about a
    // minute, so that it can register again from its new address.
    static constexpr int kKeepAliveIdleS = 30;
    static constexpr int kKeepAliveIntervalS = 10;
    static constexpr int kKeepAliveProbes = 3;
    // Connections open at once (waiting for their line, registered devices, attached tools). A
    // connection beyond it is closed at once, so that a flood cannot use up the file descriptors.
    static constexpr int kDefaultMaxConnections = 10000;
    // Descriptors the hub's connections may use: each waiting connection and each device holds one,
    // an attached tool five more (its connection and the relay's two pipes). A new connection is taken
    // only while a tool could still attach with it; without a budget of its own the hub takes the
    // open-file limit less this many, left to the rest of the process.
    static constexpr int kDescriptorsPerTool = 5;
    static constexpr int kReservedDescriptors = 128;
    // When the system refuses to accept (no descriptor left), accepting pauses this long.
    static constexpr int kAcceptPauseMs = 200;

    explicit TcpHub(QObject *parent = nullptr);
    ~TcpHub() override;

    /// Listens on every address at port; returns whether listening started.
    Q_INVOKABLE bool start(int port);
    bool start(int port, const QHostAddress &address);
    /// Stops listening and drops every registered device, tool and pending connection.
    void stop();
    quint16 serverPort() const;
    QString errorString() const;
    int deviceCount() const;
    bool isDeviceRegistered(const QString &id) const;
    void setMaxConnections(int maxConnections);
    int maxConnections() const { return m_maxConnections; }
    // Connections open now: waiting for their line, registered devices and attached tools.
    int connectionCount() const;
    void setDescriptorBudget(int descriptors);
    int descriptorBudget() const;
    // Descriptors the connections hold now, by the counts above.
    int descriptorsInUse() const;
    // Connections closed because a limit was reached, registrations refused because their ID was
    // registered with another password, logins with a wrong password, and logins refused unread
    // because their address or ID had to wait after wrong passwords, since start.
    qint64 refusedConnections() const;
    qint64 refusedRegistrations() const;
    qint64 wrongPasswords() const;
    qint64 loginsMadeToWait() const;
    // Tools relayed now, here or through a hop to another instance; bytes delivered by every relay,
    // ended or not; tools relayed to another instance, since start.
    int toolsAttached() const { return m_toolCount + m_hops.size(); }
    qint64 bytesRelayed() const;
    qint64 peerHops() const { return m_hopsMade; }

    // Shares the registry of a cluster (the hub takes ownership; null to run alone). secret is the
    // cluster's shared secret, proven to the instance a tool is relayed to.
    void setCluster(HubCluster *cluster, const QByteArray &secret);
    HubCluster *cluster() const { return m_cluster; }
    // Applies the connection and descriptor budgets to a connection accepted elsewhere (the peer
    // port): false when it was refused, logged and discarded.
    bool admit(QTcpSocket *socket);
    // A tool relayed here by another instance, its secret proven: attaches it to the device held
    // here, writing "OK" first, or closes it. Never relayed further.
    void attachFromPeer(QTcpSocket *socket, const QByteArray &id, const QByteArray &password);

    /// Asks the hub at server:port whether a device with this ID is registered (blocks up to 2 s).
    Q_INVOKABLE static bool ping(const QString &server, int port, const QString &uuid);

    // Fields as bytes: they are compared as sent, never after a decoding that could make two
    // different byte strings equal.
    struct ConnectLine
    {
        QByteArray type; // normalised
        QByteArray id; // normalised
        QByteArray password; // exactly as sent
    };
    enum class LineCheck { Valid, Invalid, TooShortId };
    // Splits and normalises a connect line (without its "\n").
    static LineCheck parseConnectLine(const QByteArray &line, ConnectLine *out);
    // Given the first bytes of a connection: the index of the line's "\n", kNeedMore, or kTooLong.
    static constexpr int kNeedMore = -1;
    static constexpr int kTooLong = -2;
    static int findConnectLineEnd(const QByteArray &head);

    // Normalised form of the type and ID fields: upper case, without spaces. UTF-8 text is upper-cased
    // as text; bytes that are not UTF-8 keep their values, with only ASCII letters upper-cased.
    static QByteArray normaliseField(const QByteArray &field);
    // Compares in time that depends only on the lengths, so a wrong password reveals nothing.
    static bool passwordsEqual(const QByteArray &a, const QByteArray &b);
    // An ID as it may appear in the log: control characters and bytes that are not UTF-8 escaped.
    static QString printableId(const QByteArray &id);
    // Turns on keep-alive with the probe timing above; false when the system refused an option.
    static bool enableKeepAlive(qintptr socketDescriptor);

public slots:
    void newTcpHubConnection();

private:
    struct HubEntry
    {
        QByteArray password;
        // The parked device's connection; null while a relay holds it.
        QPointer<QTcpSocket> deviceSocket;
        // Bytes the parked device sent that an earlier tool did not receive; they go first.
        QByteArray pending;
        // Descriptor the hang-up watch knows the parked device by, or -1.
        int watchedFd = -1;
        QPointer<HubRelay> relay;
        bool toolAttached = false;
    };

    void refuse(QTcpSocket *socket, const QString &reason);
    void acceptFailed();
    void setToolAttached(HubEntry *entry, bool attached);
    void readConnectLine(QTcpSocket *socket);
    void handleConnectLine(QTcpSocket *socket, const QByteArray &line);
    void registerDevice(QTcpSocket *socket, const QByteArray &id, const QByteArray &password);
    // greeting: written just before relaying starts (the peer port's "OK").
    void attachTool(QTcpSocket *socket, const QByteArray &id, const QByteArray &password,
                    const QByteArray &greeting = QByteArray());
    // The registry's part of each kind of connect line, for an ID not held here.
    void registerInCluster(QTcpSocket *socket, const QByteArray &id, const QByteArray &password);
    void admitRegistration(QTcpSocket *socket, const QByteArray &id, const QByteArray &password);
    void attachThroughCluster(QTcpSocket *socket, const QByteArray &id, const QByteArray &password);
    void dialOwner(QTcpSocket *socket, const QByteArray &id, const QByteArray &password, const HubRegistryEntry &owner);
    void pingThroughCluster(QTcpSocket *socket, const QByteArray &id);
    void entryLost(const QByteArray &id);
    void endHop(HubRelay *relay);
    // A connection waiting on the registry is held here, counted against the budgets; false when
    // it is gone (closed, or the hub stopped) by the time the answer came.
    bool resume(const QPointer<QTcpSocket> &socket);
    // A login that must wait is refused here (logged, the socket discarded); a wrong password is
    // counted against the address and the ID, and left to the caller to refuse.
    enum class Login { Ok, MadeToWait, WrongPassword };
    Login checkLogin(QTcpSocket *socket, const QByteArray &id, const QByteArray &given, const QByteArray &stored);
    void answerPing(QTcpSocket *socket, const QByteArray &id);
    // Holds the device's connection while no tool is attached.
    void park(HubEntry *entry, const QByteArray &id);
    void unpark(HubEntry *entry);
    void toolLeft(HubRelay *relay, const QByteArray &id);
    void deviceDisconnected(QObject *device, const QByteArray &id);
    void removeEntry(const QByteArray &id);
    // Frees a removed entry with its socket or relay.
    void releaseEntry(HubEntry *entry);
    void discard(QTcpSocket *socket);
    HubEntry *entryOfDevice(QObject *device, const QByteArray &id) const;

    QTcpServer *m_server;
    QHash<QByteArray, HubEntry *> m_devices;
    // Removed entries whose release waits for the event loop; a hub stopped before then frees them itself.
    QList<HubEntry *> m_retired;
    // Connections still waiting for their connect line.
    QSet<QTcpSocket *> m_waiting;
    int m_toolCount = 0;
    int m_maxConnections = kDefaultMaxConnections;
    int m_descriptorBudget = -1; // -1: from the open-file limit at start
    HubHangUpWatch *m_hangUps;
    HubLoginGuard m_loginGuard;
    HubRefusalLog *m_overLimitLog;
    HubRefusalLog *m_takeoverLog;
    HubRefusalLog *m_passwordLog;
    HubRefusalLog *m_waitLog;
    HubCluster *m_cluster = nullptr;
    QByteArray m_clusterSecret;
    // The ID whose local entry is being replaced by the same device: its registry entry stays.
    QByteArray m_keepRegistryEntry;
    // Connections waiting for the registry or a peer.
    QSet<QTcpSocket *> m_inFlight;
    QSet<HubRelay *> m_hops;
    qint64 m_hopsMade = 0;
    // Bytes of relays already gone.
    qint64 m_bytesOfEndedRelays = 0;
};
