/*
 * Runs one TCP connection behind the Link interface: open resolves the host and connects,
 * onConnected writes the subclass's greeting and reports opened, and incoming bytes leave as
 * bytesReceived. m_open is set only once the socket is connected and is cleared on the first
 * disconnect, so closed() follows only an opened(), and write refuses while it is false.
 */
#include "transport/tcplink.h"

#include "transport/hostaddress.h"

#include <QTcpSocket>

TcpLink::TcpLink(const QString &host, quint16 port, QObject *parent)
    : Link(parent), m_host(host), m_port(port), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpLink::readPending);
    connect(m_socket, &QTcpSocket::connected, this, &TcpLink::onConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &TcpLink::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TcpLink::onError);
}

TcpLink::~TcpLink()
{
    // No signals from a socket that goes away with its link.
    m_socket->disconnect(this);
    m_socket->abort();
}

// Any earlier connection or attempt is aborted before the new one starts, so open can be called
// again on the same link.
void TcpLink::open()
{
    const QHostAddress address = resolveHostAddress(m_host);
    m_socket->abort();
    m_socket->connectToHost(address, m_port, QIODevice::ReadWrite);
}

// A link not yet open is aborted instead, cancelling a lookup or connect in progress without a
// closed() report, since onDisconnected reports only for open links.
void TcpLink::close()
{
    if (m_open) {
        // closed() follows with the socket's disconnected notification.
        m_socket->close();
    } else if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->abort();
    }
}

bool TcpLink::isOpen() const { return m_open; }

bool TcpLink::write(const QByteArray &data)
{
    if (!m_open || !m_socket->isOpen())
        return false;
    // True only when the socket took every byte; a short or failed write returns false.
    return m_socket->write(data) == data.size();
}

QString TcpLink::portName() const { return tr("Connected (TCP) to %1:%2").arg(m_host).arg(m_port); }

void TcpLink::readPending()
{
    // Each readAll chunk is emitted on its own until nothing is buffered.
    while (m_socket->bytesAvailable() > 0)
        emit bytesReceived(m_socket->readAll());
}

void TcpLink::onConnected()
{
    // The greeting is queued before m_open is set and opened() is emitted, so it precedes anything
    // a listener writes in response.
    const QByteArray first = greeting();
    if (!first.isEmpty())
        m_socket->write(first);
    m_open = true;
    emit opened();
}

void TcpLink::onDisconnected()
{
    if (!m_open)
        return;
    m_open = false;
    emit closed();
}

void TcpLink::onError(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
    emit errorOccurred(m_socket->errorString());
}
