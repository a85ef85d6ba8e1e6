/*
 * Binds a shared UDP socket and turns each pending datagram into an announcement signal with its
 * text and sender. A one-second window caps how many pass, and the rest are counted as dropped.
 */
#include "transport/announcementlistener.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

AnnouncementListener::AnnouncementListener(QObject *parent) : QObject(parent), m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &AnnouncementListener::readPending);
}

bool AnnouncementListener::listen(int port)
{
    // Closing first lets listen() be called again to move to another port.
    m_socket->close();
    return m_socket->bind(QHostAddress::Any, quint16(port), QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
}

void AnnouncementListener::stop() { m_socket->close(); }

QString AnnouncementListener::errorString() const { return m_socket->errorString(); }

quint16 AnnouncementListener::port() const { return m_socket->localPort(); }

void AnnouncementListener::readPending()
{
    const int droppedBefore = m_dropped;
    while (m_socket->hasPendingDatagrams()) {
        // Reading one byte past the limit makes an oversized datagram arrive longer than
        // kMaxDatagramBytes, so it is dropped instead of passed on cut short.
        const QNetworkDatagram datagram = m_socket->receiveDatagram(kMaxDatagramBytes + 1);
        if (!datagram.isValid())
            break;
        // The window restarts on the first datagram at least kWindowMs after its start; within one
        // window the 21st datagram is dropped.
        if (!m_window.isValid() || m_window.elapsed() >= kWindowMs) {
            m_window.start();
            m_inWindow = 0;
        }
        const QByteArray data = datagram.data();
        if (data.size() > kMaxDatagramBytes || m_inWindow >= kMaxPerSecond) {
            ++m_dropped;
            continue;
        }
        ++m_inWindow;
        const int zero = data.indexOf('\0');
        QHostAddress sender = datagram.senderAddress();
        bool mapped = false;
        // IPv4 senders can arrive as IPv4-mapped IPv6 addresses; converting them back gives the
        // plain dotted form.
        const quint32 v4 = sender.toIPv4Address(&mapped);
        if (mapped)
            sender = QHostAddress(v4);
        emit announcement(QString::fromUtf8(zero < 0 ? data : data.left(zero)), sender.toString());
    }
    if (m_dropped != droppedBefore)
        emit droppedChanged();
}
