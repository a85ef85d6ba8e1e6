#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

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

public slots:
    void newTcpHubConnection();

private:
    struct HubEntry
    {
        QString password;
        // The device's connection until the first tool attaches; then the relay holds both ends.
        QPointer<QTcpSocket> deviceSocket;
        QPointer<HubRelay> relay;
    };

    void readConnectLine(QTcpSocket *socket);
    void handleConnectLine(QTcpSocket *socket, const QByteArray &line);
    void registerDevice(QTcpSocket *socket, const QString &id, const QString &password);
    void attachTool(QTcpSocket *socket, const QString &id, const QString &password);
    void answerPing(QTcpSocket *socket, const QString &id);
    void deviceDisconnected(QObject *device, const QString &id);
    void removeEntry(const QString &id);
    void discard(QTcpSocket *socket);
    HubEntry *entryOfDevice(QObject *device, const QString &id) const;

    QTcpServer *m_server;
    QHash<QString, HubEntry *> m_devices;
};
