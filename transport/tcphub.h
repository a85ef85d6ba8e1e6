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

#include "transport/hubrefusallog.h"
#include "transport/hubrelay.h"

// Relays bytes between devices that registered under an ID and password and the tools that name the
// same ID and password. Every connection starts with one connect line "TYPE:ID:PASSWORD\n".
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
    // Connections closed because the limit was reached, and registrations refused because their ID
    // was registered with another password, since start.
    qint64 refusedConnections() const;
    qint64 refusedRegistrations() const;

    /// Asks the hub at server:port whether a device with this ID is registered (blocks up to 2 s).
    Q_INVOKABLE static bool ping(const QString &server, int port, const QString &uuid);

    struct ConnectLine
    {
        QString type; // normalised
        QString id; // normalised
        QString password; // exactly as sent
    };
    enum class LineCheck { Valid, Invalid, TooShortId };
    // Splits and normalises a connect line (without its "\n").
    static LineCheck parseConnectLine(const QByteArray &line, ConnectLine *out);
    // Given the first bytes of a connection: the index of the line's "\n", kNeedMore, or kTooLong.
    static constexpr int kNeedMore = -1;
    static constexpr int kTooLong = -2;
    static int findConnectLineEnd(const QByteArray &head);

    // Normalised form of the type and ID fields: upper case, without spaces.
    static QString normaliseField(const QString &field);
    // Compares in time that depends only on the lengths, so a wrong password reveals nothing.
    static bool passwordsEqual(const QString &a, const QString &b);
    // Turns on keep-alive with the probe timing above; false when the system refused an option.
    static bool enableKeepAlive(qintptr socketDescriptor);

public slots:
    void newTcpHubConnection();

private:
    struct HubEntry
    {
        QString password;
        // The device's connection until the first tool attaches; then the relay holds both ends.
        QPointer<QTcpSocket> deviceSocket;
        QPointer<HubRelay> relay;
        bool toolAttached = false;
    };

    void refuseOverLimit(QTcpSocket *socket);
    void setToolAttached(HubEntry *entry, bool attached);
    void readConnectLine(QTcpSocket *socket);
    void handleConnectLine(QTcpSocket *socket, const QByteArray &line);
    void registerDevice(QTcpSocket *socket, const QString &id, const QString &password);
    void attachTool(QTcpSocket *socket, const QString &id, const QString &password);
    void answerPing(QTcpSocket *socket, const QString &id);
    void deviceDisconnected(QObject *device, const QString &id);
    void removeEntry(const QString &id);
    // Frees a removed entry with its socket or relay.
    void releaseEntry(HubEntry *entry);
    void discard(QTcpSocket *socket);
    HubEntry *entryOfDevice(QObject *device, const QString &id) const;

    QTcpServer *m_server;
    QHash<QString, HubEntry *> m_devices;
    // Removed entries whose release waits for the event loop; a hub stopped before then frees them itself.
    QList<HubEntry *> m_retired;
    // Connections still waiting for their connect line.
    QSet<QTcpSocket *> m_waiting;
    int m_toolCount = 0;
    int m_maxConnections = kDefaultMaxConnections;
    HubRefusalLog *m_overLimitLog;
    HubRefusalLog *m_takeoverLog;
};
