/*
 * Connects outside clients to the simulated bus over TCP, UDP and one outgoing hub connection.
 * Each transport gets a link: an id plus a Packet framer. The framer's decoded payloads go to
 * SimBus::processPacket with that id, and its encoded frames come back through writeFrame. Replies
 * from the bus name a link id, or kBroadcastLink for all links. They are framed per link and
 * written either to the TCP socket or to the last UDP sender. The hub connection sends a
 * registration line, then works as an ordinary TCP link, and it reconnects after a delay for as
 * long as it is wanted.
 */
#include "simulator/simserver.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include "simulator/simbus.h"
#include "simulator/simlogging.h"
#include "wire/packet.h"

SimServer::SimServer(SimBus *bus, QObject *parent)
    : QObject(parent), m_bus(bus), m_tcpServer(new QTcpServer(this)), m_hubRetry(new QTimer(this))
{
    connect(m_tcpServer, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
    connect(m_bus, &SimBus::replyReady, this, &SimServer::onReply);
    connect(m_bus, &SimBus::disconnectRequested, this, &SimServer::onDisconnectRequested);
    // Single-shot, so each failure schedules exactly one new attempt.
    m_hubRetry->setSingleShot(true);
    m_hubRetry->setInterval(kHubRetryMs);
    connect(m_hubRetry, &QTimer::timeout, this, &SimServer::startHubConnection);
}

SimServer::~SimServer() { close(); }

bool SimServer::listenTcp(const QHostAddress &address, quint16 port)
{
    if (!m_tcpServer->listen(address, port)) {
        m_error = m_tcpServer->errorString();
        return false;
    }
    return true;
}

bool SimServer::bindUdp(const QHostAddress &address, quint16 port)
{
    // The socket is created once and reused by later calls.
    if (!m_udp) {
        m_udp = new QUdpSocket(this);
        connect(m_udp, &QUdpSocket::readyRead, this, &SimServer::onUdpReadyRead);
    }
    if (!m_udp->bind(address, port)) {
        m_error = m_udp->errorString();
        return false;
    }
    // All UDP senders share this one link, whose socket is null.
    m_udpLink = addLink(nullptr, true);
    return true;
}

quint16 SimServer::tcpPort() const { return m_tcpServer->serverPort(); }

quint16 SimServer::udpPort() const { return m_udp ? m_udp->localPort() : 0; }

int SimServer::tcpClientCount() const
{
    int n = 0;
    for (const Link &l : m_links) {
        // The hub link has a socket and is not UDP, so it is counted as a TCP client here.
        n += (!l.isUdp && l.socket) ? 1 : 0;
    }
    return n;
}

int SimServer::addLink(QTcpSocket *socket, bool isUdp)
{
    // Ids only ever increase, so a closed link's id is never handed to a new link by this server.
    const int linkId = m_nextLinkId++;
    Link link;
    link.socket = socket;
    link.isUdp = isUdp;
    link.framer = new Packet(this);
    connect(link.framer, &Packet::packetReceived, this,
            [this, linkId](QByteArray &payload) { m_bus->processPacket(payload, linkId); });
    connect(link.framer, &Packet::dataToSend, this, [this, linkId](QByteArray &frame) { writeFrame(linkId, frame); });
    m_links.insert(linkId, link);
    m_bus->linkOpened(linkId);
    return linkId;
}

void SimServer::removeLink(int linkId)
{
    if (!m_links.contains(linkId)) {
        return;
    }
    Link link = m_links.take(linkId);
    // deleteLater keeps the framer alive until control returns to the event loop, in case removal
    // was triggered from inside one of its own signals.
    link.framer->deleteLater();
    m_bus->linkClosed(linkId);
}

void SimServer::onNewConnection()
{
    // Loops until the queue is empty, because one newConnection signal can stand for several
    // pending sockets.
    while (QTcpSocket *socket = m_tcpServer->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const int linkId = addLink(socket, false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, linkId]() {
            // Data can still arrive after the link was removed. The check drops it instead of
            // creating an empty entry through operator[].
            if (m_links.contains(linkId)) {
                m_links[linkId].framer->processData(socket->readAll());
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, linkId]() {
            qCDebug(lcSim) << "Client" << linkId << "disconnected";
            removeLink(linkId);
            socket->deleteLater();
            emit clientDisconnected(linkId);
        });
        const QString peer = socket->peerAddress().toString();
        qCDebug(lcSim) << "Client" << linkId << "connected from" << peer;
        emit clientConnected(linkId, peer);
    }
}

void SimServer::onUdpReadyRead()
{
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram dg = m_udp->receiveDatagram();
        // The reply address follows the newest datagram. With several UDP senders, replies go to
        // whichever one sent last.
        m_udpPeer = dg.senderAddress();
        m_udpPeerPort = quint16(dg.senderPort());
        if (m_links.contains(m_udpLink)) {
            m_links[m_udpLink].framer->processData(dg.data());
        }
    }
}

void SimServer::onReply(int linkId, const QByteArray &payload, bool corrupt)
{
    if (linkId == SimBus::kBroadcastLink) {
        // Each link frames its own copy of the reply, and each link gets the same corrupt flag.
        for (auto it = m_links.keyBegin(); it != m_links.keyEnd(); ++it) {
            sendToLink(*it, payload, corrupt);
        }
    } else {
        sendToLink(linkId, payload, corrupt);
    }
}

void SimServer::sendToLink(int linkId, const QByteArray &payload, bool corrupt)
{
    auto it = m_links.find(linkId);
    if (it == m_links.end()) {
        return;
    }
    // writeFrame reads this flag and clears it when the framer hands back the encoded frame.
    it->corruptNext = corrupt;
    it->framer->sendPacket(payload);
}

void SimServer::writeFrame(int linkId, QByteArray &frame)
{
    auto it = m_links.find(linkId);
    if (it == m_links.end()) {
        return;
    }
    QByteArray out = frame;
    // XOR with the nonzero 0x5A always changes the byte. A frame shorter than 3 bytes goes out
    // unchanged and keeps the flag set.
    if (it->corruptNext && out.size() >= 3) {
        // Damage the CRC, so the receiver's framer drops the frame as a line fault would.
        out[out.size() - 3] = char(out.at(out.size() - 3) ^ 0x5A);
        it->corruptNext = false;
    }
    if (it->isUdp) {
        // Nothing can be sent over UDP until a datagram has arrived, because until then no peer
        // address is known.
        if (m_udp && !m_udpPeer.isNull()) {
            m_udp->writeDatagram(out, m_udpPeer, m_udpPeerPort);
        }
    } else if (it->socket && it->socket->state() == QAbstractSocket::ConnectedState) {
        it->socket->write(out);
    }
}

void SimServer::onDisconnectRequested(int linkId)
{
    auto it = m_links.find(linkId);
    if (it == m_links.end() || it->isUdp) {
        return; // datagrams have no connection to close
    }
    if (it->socket) {
        // Let the replies of the last packet leave first.
        QPointer<QTcpSocket> socket = it->socket;
        // The QPointer guards against the socket being deleted before the zero-delay timer fires.
        QTimer::singleShot(0, this, [socket]() {
            if (socket) {
                socket->disconnectFromHost();
            }
        });
    }
}

void SimServer::connectToHub(const QString &host, quint16 port, const QString &id, const QString &pass)
{
    m_hubWanted = true;
    m_hubHost = host;
    m_hubPort = port;
    m_hubId = id;
    m_hubPass = pass;
    startHubConnection();
}

void SimServer::startHubConnection()
{
    // m_hubSocket is set from the start of an attempt until it ends, so this guard stops two
    // attempts from running at once.
    if (!m_hubWanted || m_hubSocket) {
        return;
    }
    auto *socket = new QTcpSocket(this);
    m_hubSocket = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket]() {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The registration line is written before the link exists, so no framed data can come
        // before it.
        socket->write(QStringLiteral("ZELK:%1:%2\n").arg(m_hubId, m_hubPass).toLocal8Bit());
        m_hubLink = addLink(socket, false);
        const int linkId = m_hubLink;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, linkId]() {
            if (m_links.contains(linkId)) {
                m_links[linkId].framer->processData(socket->readAll());
            }
        });
        qCInfo(lcSim) << "Registered with hub" << m_hubHost << m_hubPort << "as" << m_hubId;
        emit hubConnected();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
        // m_hubLink is set only once the connected state was reached. Failures before that are
        // handled by errorOccurred or the timeout.
        if (m_hubLink >= 0) {
            removeLink(m_hubLink);
            m_hubLink = -1;
            emit hubDisconnected();
        }
        if (m_hubSocket == socket) {
            m_hubSocket = nullptr;
        }
        socket->deleteLater();
        if (m_hubWanted) {
            m_hubRetry->start();
        }
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        // Errors on a socket that is already connected are left to the disconnected handler.
        if (socket->state() != QAbstractSocket::ConnectedState && m_hubSocket == socket) {
            qCWarning(lcSim) << "Hub connection failed:" << socket->errorString();
            m_hubSocket = nullptr;
            socket->deleteLater();
            if (m_hubWanted) {
                m_hubRetry->start();
            }
        }
    });
    socket->connectToHost(m_hubHost, m_hubPort);
    // The timer has the socket as context, so it is dropped if the socket is destroyed first.
    QTimer::singleShot(kHubConnectTimeoutMs, socket, [this, socket]() {
        if (socket->state() != QAbstractSocket::ConnectedState && m_hubSocket == socket) {
            qCWarning(lcSim) << "Hub connection timed out";
            m_hubSocket = nullptr;
            // Removing this object's handlers first keeps the abort from also running the error or
            // disconnected handlers and starting a second retry.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            if (m_hubWanted) {
                m_hubRetry->start();
            }
        }
    });
}

void SimServer::disconnectFromHub()
{
    m_hubWanted = false;
    // Clearing the flag and stopping the timer ensures that no retry fires after this call.
    m_hubRetry->stop();
    if (m_hubSocket) {
        QTcpSocket *socket = m_hubSocket;
        m_hubSocket = nullptr;
        if (m_hubLink >= 0) {
            removeLink(m_hubLink);
            m_hubLink = -1;
            emit hubDisconnected();
        }
        // The link is already removed and the flag cleared, so the handlers are cut off before
        // abort to avoid reacting to it a second time.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool SimServer::isHubConnected() const { return m_hubLink >= 0; }

void SimServer::close()
{
    // Runs first so the hub link is gone before the loop below goes over what is left.
    disconnectFromHub();
    m_tcpServer->close();
    const QList<int> ids = m_links.keys();
    for (int id : ids) {
        // The socket pointer is read before removeLink drops the entry. The QPointer becomes null
        // if the socket was already deleted.
        QPointer<QTcpSocket> socket = m_links.value(id).socket;
        removeLink(id);
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }
    if (m_udp) {
        m_udp->close();
    }
    // The UDP link was removed in the loop above. Its socket is null, so nothing was aborted for
    // it.
    m_udpLink = -1;
}
