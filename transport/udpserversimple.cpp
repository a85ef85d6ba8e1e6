/*
 * Binds a UDP socket and treats whoever sent the latest datagram as the client: each arrival
 * records its sender, is emitted raw and, in packet mode, fed to the framer. The framer's output
 * returns through dataToSend to that same sender, and nothing can be sent before a first datagram
 * has arrived.
 */
#include "transport/udpserversimple.h"

#include <QNetworkDatagram>

UdpServerSimple::UdpServerSimple(QObject *parent)
    : QObject(parent), m_socket(new QUdpSocket(this)), m_packet(new Packet(this))
{
    // Framer output takes the same path as sendData, so it also goes to the last sender.
    connect(m_packet, &Packet::dataToSend, this, &UdpServerSimple::dataToSend);
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpServerSimple::udpInputDataAvailable);
}

bool UdpServerSimple::startServer(int port, const QHostAddress &addr)
{
    // Closing first lets a second start rebind without failing on the earlier binding.
    m_socket->close();
    return m_socket->bind(addr, quint16(port));
}

bool UdpServerSimple::startServer(int port) { return startServer(port, QHostAddress::Any); }

bool UdpServerSimple::startServerBroadcast(int port)
{
    m_socket->close();
    // ShareAddress lets other sockets bind the same port, as broadcast listeners need.
    return m_socket->bind(QHostAddress::Any, quint16(port), QUdpSocket::ShareAddress);
}

void UdpServerSimple::stopServer()
{
    emit connectionChanged(false, m_socket->peerAddress().toString());
    m_socket->close();
    // With the sender cleared, sendData fails and isClientConnected returns false until a new
    // datagram arrives.
    m_lastHostAddress.clear();
}

bool UdpServerSimple::sendData(const QByteArray &data)
{
    if (m_lastHostAddress.isNull()) {
        return false;
    }
    // A short write counts as failure, and so does the -1 that writeDatagram returns on error.
    return m_socket->writeDatagram(data, m_lastHostAddress, m_lastPort) == data.size();
}

bool UdpServerSimple::isClientConnected() const { return !m_lastHostAddress.isNull(); }

QString UdpServerSimple::getConnectedClientIp() const
{
    if (m_lastHostAddress.isNull()) {
        return QString();
    }
    return m_lastHostAddress.toString() + ":" + QString::number(m_lastPort);
}

bool UdpServerSimple::isServerRunning() const { return m_socket->state() == QAbstractSocket::BoundState; }

void UdpServerSimple::setUsePacket(bool usePacket) { m_usePacket = usePacket; }

Packet *UdpServerSimple::packet() const { return m_packet; }

quint16 UdpServerSimple::serverPort() const { return m_socket->localPort(); }

QString UdpServerSimple::errorString() const { return m_socket->errorString(); }

void UdpServerSimple::udpInputDataAvailable()
{
    while (m_socket->hasPendingDatagrams()) {
        // No size limit: the whole datagram, however large, is one block.
        const QNetworkDatagram datagram = m_socket->receiveDatagram(-1);
        if (!datagram.isValid()) {
            break;
        }
        // The sender is replaced on every datagram, so with two peers replies follow whichever
        // spoke last.
        m_lastHostAddress = datagram.senderAddress();
        m_lastPort = quint16(datagram.senderPort());
        QByteArray data = datagram.data();
        emit dataRx(data);
        if (m_usePacket) {
            m_packet->processData(data);
        }
    }
}

void UdpServerSimple::dataToSend(QByteArray &data) { sendData(data); }
