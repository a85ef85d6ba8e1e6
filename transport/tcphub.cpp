#include "transport/tcphub.h"
#include "wire/hubconnectline.h"

#include "transport/hostaddress.h"

#include <QTimer>

#include <limits>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include "transport/transportlogging.h"
#include "wire/eventwait.h"
#include "wire/printabletext.h"

TcpHub::TcpHub(QObject *parent)
    : QObject(parent),
      m_server(new QTcpServer(this)),
      m_hangUps(new HubHangUpWatch(this)),
      m_overLimitLog(new HubRefusalLog(QStringLiteral("Connection refused"), this)),
      m_takeoverLog(new HubRefusalLog(QStringLiteral("Registration refused"), this)),
      m_passwordLog(new HubRefusalLog(QStringLiteral("Invalid password"), this)),
      m_waitLog(new HubRefusalLog(QStringLiteral("Login refused"), this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TcpHub::newTcpHubConnection);
    connect(m_server, &QTcpServer::acceptError, this, &TcpHub::acceptFailed);
}

TcpHub::~TcpHub() { stop(); }

bool TcpHub::start(int port) { return start(port, QHostAddress::Any); }

bool TcpHub::start(int port, const QHostAddress &address)
{
    if (!m_server->listen(address, quint16(port))) {
        return false;
    }
    if (m_cluster) {
        m_cluster->start();
    }
    return true;
}

void TcpHub::stop()
{
    m_server->close();
    if (m_cluster) {
        // Answers still on their way are dropped; their connections go with the server's below.
        m_cluster->stop();
    }
    m_inFlight.clear();
    const QSet<HubRelay *> hops = std::exchange(m_hops, {});
    for (HubRelay *relay : hops) {
        relay->disconnect(this);
        delete relay;
    }
    const QList<QByteArray> ids = m_devices.keys();
    for (const QByteArray &id : ids) {
        HubEntry *entry = m_devices.take(id);
        unpark(entry);
        if (QTcpSocket *socket = entry->deviceSocket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        delete entry->relay; // closes both of its connections
        delete entry;
    }
    // Connections still waiting for their line are children of the server.
    const auto pending = m_server->findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTcpSocket *socket : pending) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    const QList<HubEntry *> retired = std::exchange(m_retired, {});
    for (HubEntry *entry : retired)
        releaseEntry(entry);
    m_waiting.clear();
    m_toolCount = 0;
}

quint16 TcpHub::serverPort() const { return m_server->serverPort(); }

QString TcpHub::errorString() const { return m_server->errorString(); }

int TcpHub::deviceCount() const { return m_devices.size(); }

bool TcpHub::isDeviceRegistered(const QString &id) const { return m_devices.contains(normaliseField(id.toUtf8())); }

void TcpHub::setMaxConnections(int maxConnections) { m_maxConnections = qMax(1, maxConnections); }

// A hop holds the tool's connection and the one to the owner.
int TcpHub::connectionCount() const
{
    return m_waiting.size() + m_inFlight.size() + m_devices.size() + m_toolCount + 2 * m_hops.size();
}

void TcpHub::setDescriptorBudget(int descriptors) { m_descriptorBudget = qMax(1, descriptors); }

int TcpHub::descriptorBudget() const
{
    if (m_descriptorBudget > 0) {
        return m_descriptorBudget;
    }
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<int>::max();
    }
    return int(qMax<rlim_t>(1, qMin<rlim_t>(limit.rlim_cur, std::numeric_limits<int>::max()) - kReservedDescriptors));
}

int TcpHub::descriptorsInUse() const
{
    return m_waiting.size() + m_inFlight.size() + m_devices.size() + m_toolCount * kDescriptorsPerTool
           + m_hops.size() * (kDescriptorsPerTool + 1);
}

qint64 TcpHub::refusedConnections() const { return m_overLimitLog->total(); }

qint64 TcpHub::refusedRegistrations() const { return m_takeoverLog->total(); }

qint64 TcpHub::wrongPasswords() const { return m_passwordLog->total(); }

qint64 TcpHub::loginsMadeToWait() const { return m_waitLog->total(); }

bool TcpHub::enableKeepAlive(qintptr socketDescriptor)
{
    const int fd = int(socketDescriptor);
    const int on = 1;
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) == 0;
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
    const int idle = kKeepAliveIdleS;
    const int interval = kKeepAliveIntervalS;
    const int probes = kKeepAliveProbes;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes)) == 0 && ok;
#endif
    return ok;
}

QByteArray TcpHub::normaliseField(const QByteArray &field)
{
    // Spaces go first: only then is it known whether the rest is text.
    QByteArray bytes = field;
    bytes.replace(' ', QByteArray());
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes) {
        QString upper = text.toUpper();
        upper.remove(QLatin1Char(' '));
        return upper.toUtf8();
    }
    for (char &c : bytes) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    return bytes;
}

bool TcpHub::passwordsEqual(const QByteArray &x, const QByteArray &y)
{
    const int n = qMax(x.size(), y.size());
    unsigned diff = unsigned(x.size() ^ y.size());
    for (int i = 0; i < n; ++i) {
        const unsigned char cx = i < x.size() ? uchar(x[i]) : 0;
        const unsigned char cy = i < y.size() ? uchar(y[i]) : 0;
        diff |= unsigned(cx ^ cy);
    }
    return diff == 0;
}

QString TcpHub::printableId(const QByteArray &id) { return PrintableText::fromBytes(id); }

void TcpHub::newTcpHubConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (!admit(socket)) {
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (!enableKeepAlive(socket->socketDescriptor())) {
            qCDebug(lcHub) << "Keep-alive not available on a connection";
        }
        m_waiting.insert(socket);
        // While waiting for the line Qt may hold no more than one line plus the byte that proves
        // it too long; the rest stays in the kernel.
        socket->setReadBufferSize(kMaxConnectLineLen + 1);

        // Each connection waits for its line on its own timer and its own ready-read, so many slow
        // or silent connections never hold each other up.
        auto *timer = new QTimer(socket);
        timer->setObjectName(QStringLiteral("connectLineTimer"));
        timer->setSingleShot(true);
        // A coarse timer may end the wait up to 5 % early; a peer is promised the full time.
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, socket]() {
            qCDebug(lcHub) << "Waiting for connect string timed out";
            discard(socket);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readConnectLine(socket); });
        // A peer that gives up before sending its line frees its slot at once.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() { discard(socket); });
        timer->start(kConnectLineTimeoutMs);
        if (socket->bytesAvailable() > 0) {
            readConnectLine(socket);
        }
    }
}

void TcpHub::acceptFailed()
{
    // Out of descriptors (something else in the process took them): Qt stopped accepting; try again
    // shortly instead of spinning on a listening socket that stays readable.
    m_overLimitLog->count(QStringLiteral("the system refused to accept: %1").arg(m_server->errorString()));
    QTimer::singleShot(kAcceptPauseMs, m_server, [server = m_server]() { server->resumeAccepting(); });
}

bool TcpHub::admit(QTcpSocket *socket)
{
    if (connectionCount() >= m_maxConnections) {
        refuse(socket, QStringLiteral("limit of %1 open connections reached").arg(m_maxConnections));
        return false;
    }
    // Room for this connection and, should it become a tool, for its relay; in a cluster the tool may
    // need one more, for its hop to the device's instance.
    if (descriptorsInUse() + (m_cluster ? 2 : 1) + kDescriptorsPerTool > descriptorBudget()) {
        refuse(socket, QStringLiteral("limit of %1 open files reached").arg(descriptorBudget()));
        return false;
    }
    return true;
}

int TcpHub::findConnectLineEnd(const QByteArray &head)
{
    const int newline = head.left(kMaxConnectLineLen + 1).indexOf('\n');
    if (newline >= 0) {
        return newline;
    }
    return head.size() > kMaxConnectLineLen ? kTooLong : kNeedMore;
}

TcpHub::LineCheck TcpHub::parseConnectLine(const QByteArray &line, ConnectLine *out)
{
    const QList<QByteArray> parts = line.split(':');
    if (parts.size() != 3) {
        return LineCheck::Invalid;
    }
    out->type = normaliseField(parts.at(0));
    out->id = normaliseField(parts.at(1));
    out->password = parts.at(2);
    // Counted in characters where the ID is text.
    return QString::fromUtf8(out->id).size() < kMinIdLen ? LineCheck::TooShortId : LineCheck::Valid;
}

void TcpHub::refuse(QTcpSocket *socket, const QString &reason)
{
    socket->abort();
    socket->deleteLater();
    m_overLimitLog->count(reason);
}

void TcpHub::readConnectLine(QTcpSocket *socket)
{
    const int newline = findConnectLineEnd(socket->peek(kMaxConnectLineLen + 1));
    if (newline == kTooLong) {
        qCDebug(lcHub) << "Connect string too long";
        discard(socket);
        return;
    }
    if (newline == kNeedMore) {
        return;
    }
    // Only the line is consumed: what follows it belongs to the relayed stream.
    QByteArray line = socket->read(newline + 1);
    line.chop(1);
    m_waiting.remove(socket);
    socket->disconnect(this);
    delete socket->findChild<QTimer *>(QStringLiteral("connectLineTimer"), Qt::FindDirectChildrenOnly);
    handleConnectLine(socket, line);
}

void TcpHub::handleConnectLine(QTcpSocket *socket, const QByteArray &line)
{
    ConnectLine parsed;
    const LineCheck check = parseConnectLine(line, &parsed);
    if (check == LineCheck::Invalid) {
        qCDebug(lcHub) << "Invalid connect string";
        discard(socket);
        return;
    }
    if (check == LineCheck::TooShortId) {
        qCDebug(lcHub) << "Too short UUID";
        discard(socket);
        return;
    }
    if (parsed.type == HubConnectLine::kDevice) {
        registerDevice(socket, parsed.id, parsed.password);
    } else if (parsed.type == HubConnectLine::kTool) {
        attachTool(socket, parsed.id, parsed.password);
    } else if (parsed.type == HubConnectLine::kPing) {
        answerPing(socket, parsed.id);
    } else {
        qCDebug(lcHub) << "Invalid connect string";
        discard(socket);
    }
}

TcpHub::Login TcpHub::checkLogin(QTcpSocket *socket, const QByteArray &id, const QByteArray &given,
                                 const QByteArray &stored)
{
    const QHostAddress peer = socket->peerAddress();
    const HubLoginGuard::Verdict verdict = m_loginGuard.check(peer, id);
    if (verdict != HubLoginGuard::Verdict::Allowed) {
        const qint64 waitS = (m_loginGuard.waitLeftMs(peer, id) + 999) / 1000;
        m_waitLog->count(verdict == HubLoginGuard::Verdict::PeerWaits
                             ? QStringLiteral("%1 gave wrong passwords; it may try again in %2 s")
                                   .arg(HubLoginGuard::peerKey(peer))
                                   .arg(waitS)
                             : QStringLiteral("ID %1 was given wrong passwords; it may be tried again in %2 s")
                                   .arg(printableId(id))
                                   .arg(waitS));
        discard(socket);
        return Login::MadeToWait;
    }
    if (!passwordsEqual(given, stored)) {
        m_loginGuard.recordFailure(peer, id);
        return Login::WrongPassword;
    }
    return Login::Ok;
}

void TcpHub::registerDevice(QTcpSocket *socket, const QByteArray &id, const QByteArray &password)
{
    if (m_cluster && !m_devices.contains(id)) {
        registerInCluster(socket, id, password);
        return;
    }
    if (HubEntry *old = m_devices.value(id)) {
        // Knowing an ID must not be enough to take it over: only the device that registered it (the
        // same password, say after a change of network) replaces its entry.
        const Login login = checkLogin(socket, id, password, old->password);
        if (login == Login::WrongPassword) {
            m_takeoverLog->count(
                QStringLiteral("ID %1 is registered with another password; the registered device stays")
                    .arg(printableId(id)));
            discard(socket);
        }
        if (login != Login::Ok) {
            return;
        }
        // The registry's entry stays: the same device, here, with the same password.
        m_keepRegistryEntry = id;
        if (old->deviceSocket) {
            // Normally this disconnects at once and the handler below removes the old entry.
            unpark(old);
            old->deviceSocket->close();
        } else if (old->relay) {
            // The relay holds the device's connection; removing the entry closes it.
            deviceDisconnected(old->relay, id);
        }
        // A close that still has bytes to flush disconnects later; the old entry must not survive
        // until then, or its late handler would remove the new registration.
        if (m_devices.value(id) == old) {
            removeEntry(id);
        }
        m_keepRegistryEntry.clear();
    }
    admitRegistration(socket, id, password);
}

void TcpHub::admitRegistration(QTcpSocket *socket, const QByteArray &id, const QByteArray &password)
{
    auto *entry = new HubEntry;
    entry->password = password;
    entry->deviceSocket = socket;
    m_devices.insert(id, entry);
    qCDebug(lcHub).noquote() << QString("ZELK with UUID %1 connected").arg(printableId(id));
    park(entry, id);
}

void TcpHub::park(HubEntry *entry, const QByteArray &id)
{
    QTcpSocket *socket = entry->deviceSocket;
    // Until a tool attaches, what the device sends waits here and, beyond this, in the kernel.
    socket->setReadBufferSize(HubRelay::kBufferSize);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, id]() { deviceDisconnected(socket, id); });
    // Once the buffer is full the socket is not read, and only the watch sees the device hang up.
    const int fd = int(socket->socketDescriptor());
    if (m_hangUps->watch(fd, [this, socket, id]() { deviceDisconnected(socket, id); })) {
        entry->watchedFd = fd;
        return;
    }
    // Without a watch, a device that fills its buffer is closed rather than kept unread.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, id]() {
        if (socket->bytesAvailable() >= HubRelay::kBufferSize) {
            qCWarning(lcHub).noquote() << QString("ZELK with UUID %1 sent more than the hub keeps while no tool "
                                                  "is attached; closed")
                                              .arg(printableId(id));
            deviceDisconnected(socket, id);
        }
    });
}

void TcpHub::unpark(HubEntry *entry)
{
    if (entry->watchedFd >= 0) {
        m_hangUps->unwatch(entry->watchedFd);
        entry->watchedFd = -1;
    }
    if (entry->deviceSocket) {
        entry->deviceSocket->disconnect(this);
    }
}

// device is the device's socket or, once a tool attached, the relay that holds it.
void TcpHub::deviceDisconnected(QObject *device, const QByteArray &id)
{
    qCDebug(lcHub).noquote() << QString("ZELK with UUID %1 disconnected").arg(printableId(id));
    if (entryOfDevice(device, id)) {
        removeEntry(id);
    } else {
        // Already replaced by a newer registration; only the socket or relay is left to free.
        device->disconnect(this);
        device->deleteLater();
    }
}

void TcpHub::removeEntry(const QByteArray &id)
{
    HubEntry *entry = m_devices.take(id);
    if (!entry) {
        return;
    }
    if (m_cluster && m_keepRegistryEntry != id) {
        m_cluster->release(id);
    }
    unpark(entry);
    setToolAttached(entry, false);
    m_retired.append(entry);
    QTimer::singleShot(0, this, [this, entry]() {
        if (m_retired.removeOne(entry))
            releaseEntry(entry);
    });
}

void TcpHub::releaseEntry(HubEntry *entry)
{
    if (QTcpSocket *socket = entry->deviceSocket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (HubRelay *relay = entry->relay) {
        m_bytesOfEndedRelays += relay->bytesRelayed();
        relay->disconnect(this);
        relay->deleteLater();
    }
    delete entry;
}

void TcpHub::attachTool(QTcpSocket *socket, const QByteArray &id, const QByteArray &password,
                        const QByteArray &greeting)
{
    HubEntry *entry = m_devices.value(id);
    if (!entry && m_cluster && greeting.isEmpty()) {
        attachThroughCluster(socket, id, password);
        return;
    }
    if (!entry) {
        qCWarning(lcHub).noquote() << QString("No ZELK with UUID %1 found").arg(printableId(id));
        discard(socket);
        return;
    }
    const Login login = checkLogin(socket, id, password, entry->password);
    if (login == Login::WrongPassword) {
        m_passwordLog->count(
            QStringLiteral("for ID %1 from %2").arg(printableId(id), HubLoginGuard::peerKey(socket->peerAddress())));
        discard(socket);
    }
    if (login != Login::Ok) {
        return;
    }

    if (!greeting.isEmpty()) {
        // A few bytes into an idle connection: they leave at once, before the relay takes it over.
        socket->write(greeting);
        socket->flush();
    }
    if (entry->relay) {
        if (!entry->relay->replaceTool(socket)) {
            qCWarning(lcHub) << "Cannot relay to another tool";
            discard(socket);
            return;
        }
    } else if (QTcpSocket *device = entry->deviceSocket) {
        unpark(entry);
        entry->deviceSocket = nullptr;
        HubRelay *relay = HubRelay::create(device, socket, std::exchange(entry->pending, {}), this);
        entry->relay = relay;
        connect(relay, &HubRelay::deviceDisconnected, this, [this, relay, id]() { deviceDisconnected(relay, id); });
        connect(relay, &HubRelay::toolDisconnected, this, [this, relay, id]() { toolLeft(relay, id); });
    } else {
        discard(socket); // the device is on its way out
        return;
    }
    setToolAttached(entry, true);
    qCDebug(lcHub).noquote() << "ZELK Tool connected to" << printableId(id);
}

void TcpHub::toolLeft(HubRelay *relay, const QByteArray &id)
{
    qCDebug(lcHub).noquote() << "ZELK Tool disconnected from" << printableId(id);
    HubEntry *entry = entryOfDevice(relay, id);
    if (!entry) {
        return;
    }
    // The device goes back to being parked, and the relay's pipes and its tool's slot are freed.
    QByteArray undelivered;
    QTcpSocket *device = relay->takeDevice(&undelivered);
    m_bytesOfEndedRelays += relay->bytesRelayed();
    relay->disconnect(this);
    relay->deleteLater();
    entry->relay = nullptr;
    setToolAttached(entry, false);
    if (!device) {
        removeEntry(id);
        return;
    }
    device->setParent(this);
    entry->deviceSocket = device;
    entry->pending = undelivered;
    park(entry, id);
}

void TcpHub::setToolAttached(HubEntry *entry, bool attached)
{
    if (entry->toolAttached != attached) {
        entry->toolAttached = attached;
        m_toolCount += attached ? 1 : -1;
    }
}

void TcpHub::answerPing(QTcpSocket *socket, const QByteArray &id)
{
    if (m_cluster && !m_devices.contains(id)) {
        pingThroughCluster(socket, id);
        return;
    }
    socket->write(m_devices.contains(id) ? "PONG\n" : "NULL\n");
    socket->flush();
    discard(socket);
}

void TcpHub::discard(QTcpSocket *socket)
{
    m_waiting.remove(socket);
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
}

TcpHub::HubEntry *TcpHub::entryOfDevice(QObject *device, const QByteArray &id) const
{
    HubEntry *entry = m_devices.value(id);
    if (!entry || !device) {
        return nullptr;
    }
    return (entry->deviceSocket == device || entry->relay == device) ? entry : nullptr;
}

bool TcpHub::ping(const QString &server, int port, const QString &uuid)
{
    const QHostAddress address = resolveHostAddress(server);
    if (address.isNull()) {
        return false;
    }

    QTcpSocket socket;
    socket.connectToHost(address, quint16(port));
    // A refused or failed connection ends in the unconnected state, a made one in the connected state.
    EventWait::waitUntil(
        &socket, &QAbstractSocket::stateChanged,
        [&socket]() {
            const QAbstractSocket::SocketState state = socket.state();
            return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState;
        },
        kPingConnectTimeoutMs);
    if (socket.state() != QAbstractSocket::ConnectedState) {
        return false;
    }

    socket.write(HubConnectLine::ping(uuid));
    socket.flush();
    // The hub closes the connection after its answer; a close without a line ends the wait too.
    EventWait::waitUntil(
        &socket, &QIODevice::readyRead,
        [&socket]() { return socket.canReadLine() || socket.state() != QAbstractSocket::ConnectedState; },
        kPingReplyTimeoutMs);
    if (!socket.canReadLine()) {
        return false;
    }
    return socket.readLine(kMaxConnectLineLen).trimmed() == "PONG";
}
