/*
 * Wraps a UDP socket as a link: open only sets a flag, each write is one datagram to the device,
 * and arriving datagrams and socket errors are passed on as link signals.
 */
#include "transport/udplink.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

UdpLink::UdpLink(const QHostAddress &address, quint16 port, QObject *parent)
    : Link(parent), m_address(address), m_port(port), m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpLink::readPending);
    connect(m_socket, &QUdpSocket::errorOccurred, this, &UdpLink::onError);
}

// Cuts the socket's connections first, so nothing it emits while being destroyed as a child
// reaches this half-destroyed object.
UdpLink::~UdpLink() { m_socket->disconnect(this); }

void UdpLink::open()
{
    m_open = true;
    emit opened();
}

void UdpLink::close()
{
    if (!m_open)
        return;
    m_socket->close();
    m_open = false;
    emit closed();
}

bool UdpLink::isOpen() const { return m_open; }

bool UdpLink::write(const QByteArray &data)
{
    // Writes before open() or after close() are refused without touching the socket.
    if (!m_open)
        return false;
    // The first datagram binds the socket to a free port; the device answers to it.
    return m_socket->writeDatagram(data, m_address, m_port) == data.size();
}

QString UdpLink::portName() const { return tr("Connected (UDP) to %1:%2").arg(m_address.toString()).arg(m_port); }

void UdpLink::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        emit bytesReceived(datagram.data());
    }
}

void UdpLink::onError(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
    emit errorOccurred(m_socket->errorString());
}
