#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include "wire/packet.h"

// A TCP endpoint for one remote tool at a time: either a listening bridge server or an outgoing
// registration at a TCP hub. In packet mode every received block is also fed to the own framer.
class TcpServerSimple : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHubConnectTimeoutMs = 3000;

    explicit TcpServerSimple(QObject *parent = nullptr);
    ~TcpServerSimple() override;

    /// Listens on addr:port for one remote tool; returns whether listening started.
    Q_INVOKABLE bool startServer(int port, const QHostAddress &addr);
    /// Listens on every address at port.
    Q_INVOKABLE bool startServer(int port);
    /// Connects out to a TCP hub and registers under id with pass; blocks up to 3 s.
    Q_INVOKABLE bool connectToHub(const QString &server, int port, const QString &id, const QString &pass);
    /// Stops listening and drops the client or hub connection.
    Q_INVOKABLE void stopServer();
    /// Writes data to the client; false when there is none.
    Q_INVOKABLE bool sendData(const QByteArray &data);
    Q_INVOKABLE QString errorString() const;
    Q_INVOKABLE bool isClientConnected() const;
    /// Peer address of the client without port, or "" when there is none.
    Q_INVOKABLE QString getConnectedClientIp() const;
    Q_INVOKABLE bool isServerRunning() const;
    Q_INVOKABLE void setUsePacket(bool usePacket);
    Packet *packet() const;
    Q_INVOKABLE int lastPort() const;
    /// The port actually listened on (differs from lastPort() after listening on port 0).
    quint16 serverPort() const;

signals:
    void dataRx(QByteArray data);
    void connectionChanged(bool connected, QString address);

public slots:
    void newTcpConnection();
    void tcpInputDisconnected();
    void tcpInputDataAvailable();
    void tcpInputError(QAbstractSocket::SocketError socketError);
    void dataToSend(QByteArray &data);

private:
    void attachClient(QTcpSocket *socket);
    QString peerText() const;

    QTcpServer *m_server;
    QTcpSocket *m_client = nullptr;
    Packet *m_packet;
    bool m_usePacket = false;
    int m_lastPort = -1;
};
