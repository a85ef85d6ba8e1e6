#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSet>

#include <functional>

#include "transport/hubloginguard.h"
#include "transport/hubrefusallog.h"

class QTcpServer;
class QTcpSocket;

// The port where the other instances of a cluster bring the tools that reached them for a device
// held here. A connection must go through the exchange of HubPeerProtocol within kHandshakeTimeoutMs,
// proving the cluster's secret; one that does not is closed and logged, and an address that keeps
// failing is made to wait like a stranger guessing passwords. A connection that proved the secret is
// handed to attach(), which relays it as a tool of the named device or refuses it.
class HubPeerPort : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHandshakeTimeoutMs = 5000;

    // admit: whether the hub's budgets take one more connection (it refuses and logs when not).
    // attach: relay the connection as a tool of id, after writing "OK", or close it; it owns the socket.
    using Admit = std::function<bool(QTcpSocket *)>;
    using Attach = std::function<void(QTcpSocket *, const QByteArray &id, const QByteArray &password)>;

    HubPeerPort(const QByteArray &secret, Admit admit, Attach attach, QObject *parent = nullptr);
    ~HubPeerPort() override;

    bool listen(const QHostAddress &address, quint16 port);
    void close();
    quint16 serverPort() const;
    QString errorString() const;
    int handshakesInProgress() const { return m_handshaking.size(); }
    // Peers refused for a wrong secret or a malformed exchange, since start.
    qint64 refusedPeers() const { return m_refusals->total(); }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void refuse(QTcpSocket *socket, const QString &why, bool countAgainstPeer);
    void drop(QTcpSocket *socket);

    QByteArray m_secret;
    Admit m_admit;
    Attach m_attach;
    QTcpServer *m_server;
    QSet<QTcpSocket *> m_handshaking;
    HubLoginGuard m_guard;
    HubRefusalLog *m_refusals;
};
