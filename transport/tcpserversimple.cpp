/*
 * Serves one remote tool over TCP, either by listening and taking the first connection or by
 * dialling a hub as a registered device; connectToHub stops the server first, so the two never run
 * together. Either way the single m_client socket feeds dataRx and, while setUsePacket is on, the
 * Packet parser, whose dataToSend output is written back to m_client. connectionChanged reports a
 * gain when m_client is set and a loss when it is cleared.
 */
#include "transport/tcpserversimple.h"
#include "wire/hubconnectline.h"

#include "transport/hostaddress.h"

#include "transport/transportlogging.h"
#include "wire/eventwait.h"

TcpServerSimple::TcpServerSimple(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_packet(new Packet(this))
{
    connect(m_packet, &Packet::dataToSend, this, &TcpServerSimple::dataToSend);
    connect(m_server, &QTcpServer::newConnection, this, &TcpServerSimple::newTcpConnection);
}

TcpServerSimple::~TcpServerSimple()
{
    // The client socket is a child; keep its handlers from running into a half-destroyed object.
    if (m_client) {
        m_client->disconnect(this);
    }
}

// m_lastPort records the requested port even when listening fails.
bool TcpServerSimple::startServer(int port, const QHostAddress &addr)
{
    m_lastPort = port;
    return m_server->listen(addr, quint16(port));
}

bool TcpServerSimple::startServer(int port) { return startServer(port, QHostAddress::Any); }

// The host is resolved and the old connection stopped before the dial, which blocks for up to
// kHubConnectTimeoutMs; the connect line is written only after the connection is made, and on
// time-out stopServer removes the half-made socket and false is returned.
bool TcpServerSimple::connectToHub(const QString &server, int port, const QString &id, const QString &pass)
{
    const QHostAddress address = resolveHostAddress(server);

    stopServer();

    m_client = new QTcpSocket(this);
    QTcpSocket *socket = m_client;
    const QByteArray line = HubConnectLine::device(id, pass);

    // Only a made connection ends the wait: a refused one is reported like an unanswered one, after the
    // time-out.
    const bool connected = EventWait::waitFor(
        socket, &QTcpSocket::connected,
        [socket, address, port]() { socket->connectToHost(address, quint16(port), QIODevice::ReadWrite); },
        []() { return EventWait::Verdict::Accept; }, kHubConnectTimeoutMs);
    if (!connected) {
        qCWarning(lcTransport) << "Connection timed out";
        stopServer();
        return false;
    }
    // No answer from the hub is awaited; whatever it sends afterwards reaches the same read
    // handler as relayed data.
    socket->write(line);

    connect(socket, &QTcpSocket::readyRead, this, &TcpServerSimple::tcpInputDataAvailable);
    connect(socket, &QTcpSocket::disconnected, this, &TcpServerSimple::tcpInputDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpServerSimple::tcpInputError);
    emit connectionChanged(true, peerText());
    // The hub may already have answered with relayed bytes while the wait above was ending.
    if (socket->bytesAvailable() > 0) {
        tcpInputDataAvailable();
    }
    return true;
}

void TcpServerSimple::stopServer()
{
    // Closes the listener and, if present, the client, whether it was accepted or dialled.
    m_server->close();
    if (m_client) {
        QTcpSocket *socket = m_client;
        m_client = nullptr;
        // Closing emits disconnected synchronously; that must not announce the loss a second time.
        socket->disconnect(this);
        emit connectionChanged(false, socket->peerAddress().toString());
        socket->close();
        delete socket;
    }
}

// Returns false only when there is no client.
bool TcpServerSimple::sendData(const QByteArray &data)
{
    if (!m_client) {
        return false;
    }
    m_client->write(data);
    return true;
}

QString TcpServerSimple::errorString() const { return m_server->errorString(); }

bool TcpServerSimple::isClientConnected() const { return m_client != nullptr; }

QString TcpServerSimple::getConnectedClientIp() const
{
    if (!m_client || m_client->peerAddress().isNull()) {
        return QString();
    }
    return m_client->peerAddress().toString();
}

bool TcpServerSimple::isServerRunning() const { return m_server->isListening(); }

void TcpServerSimple::setUsePacket(bool usePacket) { m_usePacket = usePacket; }

Packet *TcpServerSimple::packet() const { return m_packet; }

int TcpServerSimple::lastPort() const { return m_lastPort; }

quint16 TcpServerSimple::serverPort() const { return m_server->serverPort(); }

void TcpServerSimple::newTcpConnection()
{
    // Drains every pending connection in one call, since one newConnection signal can stand for
    // several; each gets low delay, even one refused next.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (m_client) {
            // One remote tool at a time; later ones are refused without notice.
            socket->close();
            delete socket;
            continue;
        }
        attachClient(socket);
    }
}

void TcpServerSimple::attachClient(QTcpSocket *socket)
{
    m_client = socket;
    connect(socket, &QTcpSocket::readyRead, this, &TcpServerSimple::tcpInputDataAvailable);
    connect(socket, &QTcpSocket::disconnected, this, &TcpServerSimple::tcpInputDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpServerSimple::tcpInputError);
    emit connectionChanged(true, peerText());
    // Bytes that arrived before the handlers were connected would otherwise wait for the next block.
    if (socket->bytesAvailable() > 0) {
        tcpInputDataAvailable();
    }
}

void TcpServerSimple::tcpInputDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    // Only the current client's disconnect clears m_client; a socket that is no longer current is
    // ignored. deleteLater is used because the socket is still emitting.
    if (!socket || socket != m_client) {
        return;
    }
    m_client = nullptr;
    socket->disconnect(this);
    emit connectionChanged(false, socket->peerAddress().toString());
    socket->deleteLater();
}

void TcpServerSimple::tcpInputDataAvailable()
{
    // m_client is checked again each round, since a dataRx handler may stop the server and clear
    // it.
    while (m_client && m_client->bytesAvailable() > 0) {
        QByteArray data = m_client->readAll();
        emit dataRx(data);
        if (m_usePacket) {
            m_packet->processData(data);
        }
    }
}

void TcpServerSimple::tcpInputError(QAbstractSocket::SocketError socketError)
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    qCDebug(lcTransport) << "TCP client socket error" << socketError;
    // Errors of any other socket are only logged; the current client is aborted.
    if (socket && socket == m_client) {
        socket->abort();
    }
}

void TcpServerSimple::dataToSend(QByteArray &data) { sendData(data); }

// Empty when there is no client.
QString TcpServerSimple::peerText() const { return m_client ? m_client->peerAddress().toString() : QString(); }
