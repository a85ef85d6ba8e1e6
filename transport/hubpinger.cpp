/*
 * Runs each ping as a chain of event-loop callbacks keyed by the caller's key. ping() records a
 * Request with a single-shot timeout and resolves the host unless it is a literal address.
 * connectTo() then opens a socket that writes the ping line once connected and reads one short
 * reply. Every path (timeout, bad input, failed lookup, reply, close or error) ends in finish(),
 * which removes the request from m_running before anything else. Any later callback for that key
 * therefore finds nothing and returns, while m_results keeps the last result per key until
 * clear().
 */
#include "transport/hubpinger.h"

#include "wire/hubconnectline.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

namespace {
// The hub answers with one short line; anything longer is not a hub.
constexpr int kMaxReplyLen = 64;
} // namespace

HubPinger::HubPinger(QObject *parent) : QObject(parent) { }

HubPinger::~HubPinger()
{
    // Only pending lookups need aborting: their callbacks capture this, while timers and sockets
    // are children of this object and go with it.
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (it->lookupId >= 0)
            QHostInfo::abortHostLookup(it->lookupId);
    }
}

void HubPinger::clear()
{
    // The keys are copied first because finish() erases from m_running while the loop runs.
    const QStringList keys = m_running.keys();
    for (const QString &key : keys)
        finish(key, Unreachable);
    // Cleared only after the loop, since finish() has just inserted Unreachable for each running
    // key.
    m_results.clear();
    emit resultsChanged();
}

void HubPinger::ping(const QString &key, const QString &server, int port, const QString &id)
{
    // The old request ends with its own finished(Unreachable) before the new one takes the key, so
    // each request still gets exactly one finished.
    if (m_running.contains(key))
        finish(key, Unreachable);
    Request req;
    req.id = id;
    req.port = port;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, key]() { finish(key, Unreachable); });
    // The timer starts before validation and lookup, so kPingTimeoutMs bounds the whole ping, the
    // name lookup included.
    timer->start(kPingTimeoutMs);
    req.timer = timer;
    m_running.insert(key, req);
    m_results.insert(key, Pending);
    emit resultsChanged();

    const QString host = server.trimmed();
    // Bad input still goes through Pending and then finish(), so callers see the same signals as
    // for any other failure.
    if (host.isEmpty() || port <= 0 || port > 65535) {
        finish(key, Unreachable);
        return;
    }
    QHostAddress literal;
    if (literal.setAddress(host)) {
        connectTo(key, literal);
        return;
    }
    // The callback may run after the timeout already finished the request, hence the lookup by
    // key; lookupId is reset so finish() does not abort a lookup that is done. A failed lookup or
    // an empty address list is Unreachable, and only the first address is tried.
    m_running[key].lookupId = QHostInfo::lookupHost(host, this, [this, key](const QHostInfo &info) {
        auto it = m_running.find(key);
        if (it == m_running.end())
            return;
        it->lookupId = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            finish(key, Unreachable);
            return;
        }
        connectTo(key, info.addresses().constFirst());
    });
}

void HubPinger::connectTo(const QString &key, const QHostAddress &address)
{
    auto it = m_running.find(key);
    if (it == m_running.end())
        return;
    auto *socket = new QTcpSocket(this);
    it->socket = socket;
    const QByteArray line = HubConnectLine::ping(it->id);
    connect(socket, &QTcpSocket::connected, this, [socket, line]() { socket->write(line); });
    connect(socket, &QTcpSocket::readyRead, this, [this, key, socket]() {
        auto req = m_running.find(key);
        if (req == m_running.end())
            return;
        // At most kMaxReplyLen bytes are taken per ready-read. "PONG\n" gives Online, any other
        // whole line gives NotRegistered, and 64 bytes without a newline give Unreachable.
        req->buffer += socket->read(kMaxReplyLen);
        const int nl = req->buffer.indexOf('\n');
        if (nl >= 0)
            finish(key, req->buffer.left(nl).trimmed() == "PONG" ? Online : NotRegistered);
        else if (req->buffer.size() >= kMaxReplyLen)
            finish(key, Unreachable);
    });
    // A hub closes after its answer; a close or an error before a whole line means no answer.
    connect(socket, &QTcpSocket::disconnected, this, [this, key]() {
        auto req = m_running.find(key);
        if (req == m_running.end())
            return;
        // A reply cut short by the close still counts: "PONG" without its newline is Online, any
        // other text is NotRegistered, and nothing at all is Unreachable.
        const QByteArray rest = req->buffer.trimmed();
        finish(key, rest == "PONG" ? Online : (rest.isEmpty() ? Unreachable : NotRegistered));
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, key](QAbstractSocket::SocketError) {
        // Once some reply bytes have arrived, an error does not end the request here; the
        // disconnected handler or the timeout decides.
        auto req = m_running.find(key);
        if (req != m_running.end() && req->buffer.trimmed().isEmpty())
            finish(key, Unreachable);
    });
    socket->connectToHost(address, quint16(it->port));
}

void HubPinger::finish(const QString &key, Result result)
{
    auto it = m_running.find(key);
    if (it == m_running.end())
        return;
    // The request is copied and erased before cleanup, so signals raised by aborting the socket
    // find no entry.
    Request req = *it;
    m_running.erase(it);
    if (req.lookupId >= 0)
        QHostInfo::abortHostLookup(req.lookupId);
    if (req.timer)
        req.timer->deleteLater();
    if (req.socket) {
        // Disconnecting first keeps abort() from running the disconnected and error handlers for a
        // request that is already over.
        req.socket->disconnect(this);
        req.socket->abort();
        req.socket->deleteLater();
    }
    m_results.insert(key, result);
    emit resultsChanged();
    emit finished(key, result);
}
