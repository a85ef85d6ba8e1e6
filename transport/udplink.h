#pragma once

#include "transport/link.h"

#include <QAbstractSocket>
#include <QHostAddress>

class QUdpSocket;

// Datagrams to a device's UDP bridge. There is no connection to make: the link is open as soon as it
// is asked to be, every write is one datagram to the device, and every datagram that arrives is
// reported as it came.
class UdpLink : public Link
{
    Q_OBJECT

public:
    UdpLink(const QHostAddress &address, quint16 port, QObject *parent = nullptr);
    ~UdpLink() override;

    Kind kind() const override { return Kind::Udp; }
    void open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &data) override;
    QString portName() const override;
    void readPending() override;

private:
    void onError(QAbstractSocket::SocketError error);

    QHostAddress m_address;
    quint16 m_port;
    QUdpSocket *m_socket;
    bool m_open = false;
};
