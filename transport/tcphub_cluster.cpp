// The hub's part in a cluster: registrations, tools and pings for IDs that this instance does not hold.
#include "transport/tcphub.h"

#include "transport/hubpeerdial.h"
#include "transport/hubpeerprotocol.h"
#include "transport/transportlogging.h"

// Replacing a cluster first cuts the old one's signals to this hub, stops it and frees it on the
// event loop, so a late entryLost of the old registry cannot reach this hub; the new one is
// started here only while the hub is already listening.
void TcpHub::setCluster(HubCluster *cluster, const QByteArray &secret)
{
    if (m_cluster) {
        m_cluster->disconnect(this);
        m_cluster->stop();
        m_cluster->deleteLater();
    }
    m_cluster = cluster;
    m_clusterSecret = secret;
    if (cluster) {
        cluster->setParent(this);
        connect(cluster, &HubCluster::entryLost, this, &TcpHub::entryLost);
        if (m_server->isListening()) {
            cluster->start();
        }
    }
}

// Sums three sources: relays already gone, whose counts were folded into m_bytesOfEndedRelays,
// relays of local devices, and hop relays to other instances; a parked entry has no relay and adds
// nothing.
qint64 TcpHub::bytesRelayed() const
{
    qint64 total = m_bytesOfEndedRelays;
    for (const HubEntry *entry : m_devices) {
        if (entry->relay) {
            total += entry->relay->bytesRelayed();
        }
    }
    for (const HubRelay *relay : m_hops) {
        total += relay->bytesRelayed();
    }
    return total;
}

// Each asynchronous callback calls this first. It is true only for a socket that still exists, was
// still in m_inFlight (and is removed from it, so a caller that waits again must insert it again)
// and is still connected; a socket no longer connected is discarded here.
bool TcpHub::resume(const QPointer<QTcpSocket> &socket)
{
    if (!socket) {
        return false;
    }
    if (!m_inFlight.remove(socket)) {
        // Dropped while waiting (the hub stopped): the server's clean-up owns it.
        return false;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        discard(socket);
        return false;
    }
    return true;
}

// Passing the given password as the stored one leaves checkLogin only the wait budgets to test,
// since the two always match; a login made to wait is refused inside checkLogin.
void TcpHub::registerInCluster(QTcpSocket *socket, const QByteArray &id, const QByteArray &password)
{
    // An address or ID made to wait is refused before the registry is asked.
    if (checkLogin(socket, id, password, password) != Login::Ok) {
        return;
    }
    m_inFlight.insert(socket);
    const QPointer<QTcpSocket> guard(socket);
    // The socket is captured only through a QPointer, because the registry's answer may come after
    // the socket is gone.
    m_cluster->claim(id, password, [this, guard, id, password](HubCluster::Claim result) {
        if (!resume(guard)) {
            // A claim won for a connection that is gone would leave a registry entry with no
            // device, so it is released unless a local entry for the ID exists by now.
            if (result == HubCluster::Claim::Claimed && !m_devices.contains(id)) {
                m_cluster->release(id);
            }
            return;
        }
        QTcpSocket *device = guard;
        switch (result) {
        case HubCluster::Claim::Claimed:
            if (m_devices.contains(id)) {
                // Cannot happen while claims of one ID wait for each other; never two entries.
                discard(device);
                return;
            }
            admitRegistration(device, id, password);
            return;
        case HubCluster::Claim::WrongPassword:
            // A password refused by another instance counts against the address and ID as a local
            // wrong password would.
            m_loginGuard.recordFailure(device->peerAddress(), id);
            m_takeoverLog->count(
                QStringLiteral("ID %1 is registered at another instance with another password; it stays there")
                    .arg(printableId(id)));
            break;
        case HubCluster::Claim::Busy:
            m_takeoverLog->count(QStringLiteral("ID %1 is being registered at the same time").arg(printableId(id)));
            break;
        case HubCluster::Claim::Unavailable:
            break; // counted and logged by the cluster
        }
        // Every outcome but Claimed ends here with the device's connection discarded.
        discard(device);
    });
}

// A tool for an ID not held here goes through the wait budgets, a registry lookup, password
// verification against the owner's entry, then a dial to the owner; each stage puts the socket
// back in m_inFlight before waiting, because resume removed it.
void TcpHub::attachThroughCluster(QTcpSocket *socket, const QByteArray &id, const QByteArray &password)
{
    // Without a usable registry the tool is closed at once, before the login budgets are
    // consulted.
    if (!m_cluster->isUsable()) {
        qCWarning(lcHub).noquote()
            << QString("No ZELK with UUID %1 found here, and the registry cannot be asked").arg(printableId(id));
        discard(socket);
        return;
    }
    if (checkLogin(socket, id, password, password) != Login::Ok) {
        return;
    }
    m_inFlight.insert(socket);
    const QPointer<QTcpSocket> guard(socket);
    m_cluster->lookup(id, [this, guard, id, password](const HubCluster::Owner &owner) {
        if (!resume(guard)) {
            return;
        }
        QTcpSocket *tool = guard;
        // Only a live entry naming another instance is dialled; an entry naming this instance
        // means the ID is not here after all, so it is refused like an absent one.
        if (owner.state != HubCluster::Owner::State::Live || owner.self) {
            if (owner.state == HubCluster::Owner::State::Malformed) {
                qCWarning(lcHub).noquote()
                    << QString("Registry entry of ID %1 is not a hub's; ignored").arg(printableId(id));
            }
            qCWarning(lcHub).noquote() << QString("No ZELK with UUID %1 found").arg(printableId(id));
            discard(tool);
            return;
        }
        m_inFlight.insert(tool);
        // The entry is copied so that it outlives this callback's argument for the verify
        // callback.
        const HubRegistryEntry entry = owner.entry;
        m_cluster->verify(entry, password, [this, guard, id, password, entry](bool ok) {
            if (!resume(guard)) {
                return;
            }
            QTcpSocket *verified = guard;
            // A failed verification counts as a wrong password against the tool's address and ID,
            // like a local one.
            if (!ok) {
                m_loginGuard.recordFailure(verified->peerAddress(), id);
                m_passwordLog->count(QStringLiteral("for ID %1 from %2")
                                         .arg(printableId(id), HubLoginGuard::peerKey(verified->peerAddress())));
                discard(verified);
                return;
            }
            dialOwner(verified, id, password, entry);
        });
    });
}

void TcpHub::dialOwner(QTcpSocket *socket, const QByteArray &id, const QByteArray &password,
                       const HubRegistryEntry &owner)
{
    // Inserted here because the caller has just resumed the socket, which removed it.
    m_inFlight.insert(socket);
    const QPointer<QTcpSocket> guard(socket);
    // The dial is owned by the hub and freed in its finished handler on success and failure alike.
    auto *dial = new HubPeerDial(m_clusterSecret, id, password, this);
    const QString instance = QString::fromLatin1(owner.instance);
    connect(dial, &HubPeerDial::finished, this, [this, dial, guard, id, instance](bool ok, const QString &reason) {
        dial->deleteLater();
        if (!resume(guard)) {
            return;
        }
        QTcpSocket *tool = guard;
        if (!ok) {
            qCWarning(lcHub).noquote() << QString("Cannot relay to ZELK with UUID %1 at instance %2: %3")
                                              .arg(printableId(id), instance, reason);
            discard(tool);
            return;
        }
        // The dialled peer takes the device's place in the relay, with no pending bytes; tracking
        // the relay in m_hops makes toolsAttached and bytesRelayed include it.
        QTcpSocket *peer = dial->takeSocket();
        peer->setParent(this);
        HubRelay *relay = HubRelay::create(peer, tool, QByteArray(), this);
        m_hops.insert(relay);
        ++m_hopsMade;
        // Either side leaving ends the hop; endHop ignores the second call because the relay is
        // already out of m_hops.
        connect(relay, &HubRelay::deviceDisconnected, this, [this, relay]() { endHop(relay); });
        connect(relay, &HubRelay::toolDisconnected, this, [this, relay]() { endHop(relay); });
        qCDebug(lcHub).noquote() << "ZELK Tool connected to" << printableId(id) << "through instance" << instance;
    });
    // An instance gone since it wrote the entry refuses the connection or lets the dial time out.
    dial->start(owner.address, owner.port);
}

void TcpHub::endHop(HubRelay *relay)
{
    // Only the first call for a relay counts its bytes and cuts its signals, so its count is
    // neither lost nor added twice.
    if (!m_hops.remove(relay)) {
        return;
    }
    m_bytesOfEndedRelays += relay->bytesRelayed();
    relay->disconnect(this);
    // Deleting the relay closes the tool's connection and the owner's, which frees its device.
    relay->deleteLater();
}

void TcpHub::attachFromPeer(QTcpSocket *socket, const QByteArray &id, const QByteArray &password)
{
    // The peer-port socket becomes the hub's child before either outcome. The "OK" greeting is
    // passed to attachTool; a missing device closes the socket without it.
    socket->setParent(this);
    if (!m_devices.contains(id)) {
        qCWarning(lcHub).noquote() << QString("No ZELK with UUID %1 found for a relayed tool").arg(printableId(id));
        discard(socket);
        return;
    }
    attachTool(socket, id, password, QByteArray(HubPeerProtocol::kOk) + '\n');
}

void TcpHub::pingThroughCluster(QTcpSocket *socket, const QByteArray &id)
{
    // PONG only for a Live registry entry; NULL for any other state and when the registry cannot
    // be asked. The connection is closed after each answer.
    if (!m_cluster->isUsable()) {
        socket->write("NULL\n");
        // Flushing pushes the reply out before discard closes the socket.
        socket->flush();
        discard(socket);
        return;
    }
    m_inFlight.insert(socket);
    const QPointer<QTcpSocket> guard(socket);
    m_cluster->lookup(id, [this, guard](const HubCluster::Owner &owner) {
        if (!resume(guard)) {
            return;
        }
        QTcpSocket *asker = guard;
        asker->write(owner.state == HubCluster::Owner::State::Live ? "PONG\n" : "NULL\n");
        asker->flush();
        discard(asker);
    });
}

void TcpHub::entryLost(const QByteArray &id)
{
    // Called when the cluster reports the ID registered again elsewhere; a local entry, if one
    // exists, is removed so that only the new owner holds the device.
    if (!m_devices.contains(id)) {
        return;
    }
    qCWarning(lcHub).noquote()
        << QString("ZELK with UUID %1 registered again at another instance; closed here").arg(printableId(id));
    removeEntry(id);
}
