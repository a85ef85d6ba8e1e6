/*
 * Accepts peer connections and runs the owner side of the handshake for each socket in
 * m_handshaking. A hello line is answered with the owner's nonce and proof, and both nonces are
 * kept as socket properties. A verified attach line hands the socket to m_attach. Refused sockets
 * leave the set and are aborted and deleted later. Wrong secrets from every peer also count under
 * one guard key, so the guard's ID limit applies to all of them together.
 */
#include "transport/hubpeerport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "transport/hubpeerprotocol.h"
#include "transport/hubregistryentry.h"
#include "transport/tcphub.h"

namespace {
// Wrong secrets are counted under this one key; it can never be a device's ID, which has no line end.
const QByteArray kPeerGuardKey("\npeer");
// Property names under which each socket carries its two nonces between lines; an empty relay
// nonce means no hello was taken yet.
const char *const kRelayNonce = "relayNonce";
const char *const kOwnerNonce = "ownerNonce";
}

HubPeerPort::HubPeerPort(const QByteArray &secret, Admit admit, Attach attach, QObject *parent)
    : QObject(parent),
      m_secret(secret),
      m_admit(std::move(admit)),
      m_attach(std::move(attach)),
      m_server(new QTcpServer(this)),
      m_refusals(new HubRefusalLog(QStringLiteral("Peer refused"), this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HubPeerPort::onNewConnection);
}

HubPeerPort::~HubPeerPort() { close(); }

bool HubPeerPort::listen(const QHostAddress &address, quint16 port) { return m_server->listen(address, port); }

void HubPeerPort::close()
{
    m_server->close();
    // The set is emptied first, so sockets closed here no longer count as handshaking.
    const QSet<QTcpSocket *> sockets = std::exchange(m_handshaking, {});
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

quint16 HubPeerPort::serverPort() const { return m_server->serverPort(); }

QString HubPeerPort::errorString() const { return m_server->errorString(); }

void HubPeerPort::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // A connection the admit callback turned down is not touched again here.
        if (!m_admit(socket)) {
            continue;
        }
        const QHostAddress peer = socket->peerAddress();
        // A waiting peer is refused before any handshake, and that refusal does not count as a
        // further failure.
        if (m_guard.check(peer, kPeerGuardKey) != HubLoginGuard::Verdict::Allowed) {
            refuse(socket,
                   QStringLiteral("%1 gave wrong cluster secrets; it may try again in %2 s")
                       .arg(HubLoginGuard::peerKey(peer))
                       .arg((m_guard.waitLeftMs(peer, kPeerGuardKey) + 999) / 1000),
                   false);
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        TcpHub::enableKeepAlive(socket->socketDescriptor());
        socket->setReadBufferSize(HubPeerProtocol::kMaxLineLen + 1);
        m_handshaking.insert(socket);
        // The timer is a child of the socket, so it goes when the socket is deleted.
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, socket]() {
            refuse(socket,
                   QStringLiteral("%1 did not finish its greeting in time")
                       .arg(HubLoginGuard::peerKey(socket->peerAddress())),
                   false);
        });
        timer->start(kHandshakeTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() { drop(socket); });
        // Bytes may have arrived before readyRead was connected and would otherwise wait for the
        // next signal.
        if (socket->bytesAvailable() > 0) {
            onReadyRead(socket);
        }
    }
}

void HubPeerPort::onReadyRead(QTcpSocket *socket)
{
    // Each pass takes one line; the loop ends once the socket leaves the set, by refusal or by
    // handover.
    while (m_handshaking.contains(socket)) {
        const int end = HubPeerProtocol::findLineEnd(socket->peek(HubPeerProtocol::kMaxLineLen + 1));
        if (end == -2) {
            refuse(socket, QStringLiteral("%1 sent a line too long").arg(HubLoginGuard::peerKey(socket->peerAddress())),
                   true);
            return;
        }
        if (end < 0) {
            return;
        }
        QByteArray line = socket->read(end + 1);
        line.chop(1);
        const QByteArray relayNonce = socket->property(kRelayNonce).toByteArray();
        if (relayNonce.isEmpty()) {
            QByteArray nonce;
            if (!HubPeerProtocol::parseHello(line, &nonce)) {
                refuse(socket,
                       QStringLiteral("%1 is not a hub instance").arg(HubLoginGuard::peerKey(socket->peerAddress())),
                       true);
                return;
            }
            const QByteArray ownerNonce = HubRegistryEntry::randomBytes(HubPeerProtocol::kNonceBytes);
            socket->setProperty(kRelayNonce, nonce);
            socket->setProperty(kOwnerNonce, ownerNonce);
            socket->write(HubPeerProtocol::ownerLine(m_secret, nonce, ownerNonce));
            continue;
        }
        const QByteArray ownerNonce = socket->property(kOwnerNonce).toByteArray();
        QByteArray proof;
        QByteArray id;
        QByteArray password;
        if (!HubPeerProtocol::parseAttachLine(line, &proof, &id, &password)) {
            refuse(socket,
                   QStringLiteral("%1 sent a malformed request").arg(HubLoginGuard::peerKey(socket->peerAddress())),
                   true);
            return;
        }
        if (!TcpHub::passwordsEqual(proof,
                                    HubPeerProtocol::relayProof(m_secret, relayNonce, ownerNonce, id, password))) {
            refuse(socket,
                   QStringLiteral("%1 does not know the cluster secret")
                       .arg(HubLoginGuard::peerKey(socket->peerAddress())),
                   true);
            return;
        }
        m_handshaking.remove(socket);
        socket->disconnect(this);
        // Deleting the handshake timer keeps it from refusing a socket that attach now owns.
        delete socket->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        socket->setProperty(kRelayNonce, QVariant());
        socket->setProperty(kOwnerNonce, QVariant());
        // The peer sends nothing more until "OK": what follows is the relayed stream.
        socket->setReadBufferSize(0);
        // From here m_attach owns the socket; this object keeps no link to it.
        m_attach(socket, id, password);
        return;
    }
}

void HubPeerPort::refuse(QTcpSocket *socket, const QString &why, bool countAgainstPeer)
{
    // Timeouts and guard refusals pass false, so only a bad or malformed exchange makes the peer
    // wait longer.
    if (countAgainstPeer) {
        m_guard.recordFailure(socket->peerAddress(), kPeerGuardKey);
    }
    m_refusals->count(why);
    drop(socket);
}

void HubPeerPort::drop(QTcpSocket *socket)
{
    m_handshaking.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
