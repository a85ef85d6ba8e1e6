#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>

#include "wire/packet.h"

// A UDP bridge endpoint: replies always go to whoever sent the most recent datagram.
class UdpServerSimple : public QObject
{
    Q_OBJECT
public:
    explicit UdpServerSimple(QObject *parent = nullptr);

    /// Binds to addr:port (after closing any earlier binding); returns the bind result.
    Q_INVOKABLE bool startServer(int port, const QHostAddress &addr);
    /// Binds to every address at port.
    Q_INVOKABLE bool startServer(int port);
    /// Binds to every address at port, sharing the port with other sockets.
    Q_INVOKABLE bool startServerBroadcast(int port);
    /// Closes the socket and forgets the last sender.
    Q_INVOKABLE void stopServer();
    /// Sends one datagram to the last sender; false when there is none or it was cut short.
    Q_INVOKABLE bool sendData(const QByteArray &data);
    Q_INVOKABLE bool isClientConnected() const;
    /// "address:port" of the last sender, or "" when there is none.
    Q_INVOKABLE QString getConnectedClientIp() const;
    Q_INVOKABLE bool isServerRunning() const;
    Q_INVOKABLE void setUsePacket(bool usePacket);
    Packet *packet() const;
    /// The port the socket is bound to (useful after binding port 0).
    quint16 serverPort() const;
    /// The socket's last error text, for the caller's failure dialog.
    Q_INVOKABLE QString errorString() const;

signals:
    void dataRx(QByteArray data);
    void connectionChanged(bool connected, QString address);

public slots:
    void udpInputDataAvailable();
    void dataToSend(QByteArray &data);

private:
    QUdpSocket *m_socket;
    QHostAddress m_lastHostAddress;
    quint16 m_lastPort = 0;
    Packet *m_packet;
    bool m_usePacket = false;
};
