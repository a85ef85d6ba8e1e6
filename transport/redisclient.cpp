/*
 * Connects hiredis's asynchronous client to the Qt event loop and turns each reply into a
 * RedisReply passed to a callback. The library requests socket readiness through addRead, addWrite
 * and their counterparts, which drive two QSocketNotifiers whose signals call back into the
 * library. Each connection begins with SELECT of the configured database, and only its success
 * emits connected(). Every command's send time is queued; a watchdog drops the connection when the
 * oldest one goes unanswered too long. While start() is in effect, any loss arms a one-shot
 * reconnect.
 */
#include "transport/redisclient.h"

#include <QSocketNotifier>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <vector>

#include "transport/sigpipeguard.h"
#include "transport/transportlogging.h"

// Passed through the library as a command's private data so that the static reply callback can
// reach both the client and the caller's callback; onReply() deletes it.
struct RedisClient::Pending
{
    RedisClient *client;
    Callback callback;
};

// Copies the reply, recursing into array elements. A null reply, and any type not listed, come
// back as a default RedisReply.
RedisReply RedisReply::from(const redisReply *reply)
{
    RedisReply out;
    if (!reply) {
        return out;
    }
    switch (reply->type) {
    case REDIS_REPLY_NIL:
        out.type = Type::Nil;
        break;
    case REDIS_REPLY_STATUS:
        out.type = Type::Status;
        out.string = QByteArray(reply->str, int(reply->len));
        break;
    case REDIS_REPLY_ERROR:
        out.type = Type::Error;
        out.string = QByteArray(reply->str, int(reply->len));
        break;
    case REDIS_REPLY_INTEGER:
        out.type = Type::Integer;
        out.integer = reply->integer;
        break;
    case REDIS_REPLY_STRING:
        out.type = Type::String;
        out.string = QByteArray(reply->str, int(reply->len));
        break;
    case REDIS_REPLY_ARRAY:
        out.type = Type::Array;
        for (size_t i = 0; i < reply->elements; ++i) {
            out.elements.append(from(reply->element[i]));
        }
        break;
    default:
        break;
    }
    return out;
}

RedisClient::RedisClient(const QHostAddress &host, quint16 port, int db, QObject *parent)
    : QObject(parent), m_host(host), m_port(port), m_db(db)
{
    // m_clock times outstanding commands for the watchdog.
    m_clock.start();
    m_reconnect.setSingleShot(true);
    m_reconnect.setInterval(kReconnectMs);
    connect(&m_reconnect, &QTimer::timeout, this, &RedisClient::connectNow);
    m_watchdog.setInterval(kWatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, &RedisClient::checkReplies);
}

RedisClient::~RedisClient()
{
    // Set before stop() so that freeing the context neither runs waiting commands' callbacks nor
    // emits disconnected() or arms a reconnect.
    m_closing = true;
    stop();
}

void RedisClient::start()
{
    // m_wanted keeps reconnection going after every loss until stop().
    m_wanted = true;
    m_watchdog.start();
    if (!m_context) {
        connectNow();
    }
}

void RedisClient::stop()
{
    m_wanted = false;
    m_reconnect.stop();
    m_watchdog.stop();
    dropNow(nullptr);
}

void RedisClient::connectNow()
{
    // Also returns when a context already exists, so a reconnect timer firing during a live
    // connection does nothing.
    if (!m_wanted || m_context) {
        return;
    }
    // The host is an address: the library connects without a blocking name look-up.
    redisAsyncContext *context = redisAsyncConnect(m_host.toString().toLatin1().constData(), m_port);
    // A context that failed at once is freed here, and another attempt follows after kReconnectMs.
    if (!context || context->err) {
        if (context) {
            redisAsyncFree(context);
        }
        m_reconnect.start();
        return;
    }
    m_context = context;
    // Both back pointers let the static callbacks reach this object.
    context->data = this;
    context->ev.data = this;
    context->ev.addRead = &RedisClient::addRead;
    context->ev.delRead = &RedisClient::delRead;
    context->ev.addWrite = &RedisClient::addWrite;
    context->ev.delWrite = &RedisClient::delWrite;
    context->ev.cleanup = &RedisClient::cleanup;
    redisAsyncSetConnectCallback(context, &RedisClient::onConnect);
    redisAsyncSetDisconnectCallback(context, &RedisClient::onDisconnect);
    // The first command also starts the connection: the library connects on its first write.
    const redisAsyncContext *made = context;
    command({"SELECT", QByteArray::number(m_db)}, [this, made](const RedisReply &reply) {
        if (m_context != made) {
            return;
        }
        // An error reply from the server drops the connection; an empty reply means the connection
        // already failed, and lost() has handled it.
        if (!reply.ok()) {
            if (reply.type == RedisReply::Type::Error) {
                qCWarning(lcHub).noquote()
                    << "Registry refused database" << m_db << ":" << QString::fromUtf8(reply.string);
                dropNow("database refused");
            }
            return;
        }
        m_ready = true;
        emit connected();
    });
}

void RedisClient::command(const QByteArrayList &args, Callback callback)
{
    // Without a connection the callback still runs, with an empty reply, on the next pass of the
    // event loop.
    if (!m_context) {
        failLater(std::move(callback));
        return;
    }
    // The pointers refer into args and are needed only during the library call, which formats the
    // command.
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const QByteArray &arg : args) {
        argv.push_back(arg.constData());
        lengths.push_back(size_t(arg.size()));
    }
    auto *pending = new Pending{this, std::move(callback)};
    if (redisAsyncCommandArgv(m_context, &RedisClient::onReply, pending, int(argv.size()), argv.data(), lengths.data())
        != REDIS_OK) {
        Callback failed = std::move(pending->callback);
        delete pending;
        failLater(std::move(failed));
        return;
    }
    // One time stamp per command sent; replies arrive in the order sent, so the head is the oldest
    // unanswered command.
    m_sentAt.enqueue(m_clock.elapsed());
}

void RedisClient::failLater(Callback callback)
{
    if (!callback) {
        return;
    }
    // Never from inside the caller: it may still be setting up what the answer needs.
    QTimer::singleShot(0, this, [callback = std::move(callback)]() { callback(RedisReply()); });
}

void RedisClient::onReply(redisAsyncContext *, void *reply, void *privdata)
{
    auto *pending = static_cast<Pending *>(privdata);
    RedisClient *client = pending->client;
    // Removes the send time matching this reply; the queue may already be empty if lost() cleared
    // it.
    if (!client->m_sentAt.isEmpty()) {
        client->m_sentAt.dequeue();
    }
    // The Pending is freed even when the callback is skipped during destruction.
    if (!client->m_closing && pending->callback) {
        pending->callback(RedisReply::from(static_cast<redisReply *>(reply)));
    }
    delete pending;
}

void RedisClient::onConnect(const redisAsyncContext *context, int status)
{
    auto *client = static_cast<RedisClient *>(context->data);
    // Only a failure of the current context counts; clearing the pointer keeps dropNow() from
    // freeing it a second time.
    if (status != REDIS_OK && client->m_context == context) {
        // The library frees the context after this returns.
        client->m_context = nullptr;
        client->lost("connect failed");
    }
}

void RedisClient::onDisconnect(const redisAsyncContext *context, int)
{
    auto *client = static_cast<RedisClient *>(context->data);
    if (client->m_context == context) {
        client->m_context = nullptr;
        client->lost("connection closed");
    }
}

void RedisClient::lost(const char *why)
{
    m_sentAt.clear();
    // Only a connection that had passed SELECT reports disconnected(), so failed attempts stay
    // silent while retrying.
    const bool wasReady = std::exchange(m_ready, false);
    if (m_closing) {
        return;
    }
    if (m_wanted) {
        m_reconnect.start();
    }
    if (wasReady) {
        qCDebug(lcHub) << "Registry connection lost:" << why;
        emit disconnected();
    }
}

void RedisClient::dropNow(const char *why)
{
    redisAsyncContext *context = m_context;
    if (!context) {
        return;
    }
    // Frees at once (or, inside one of the library's callbacks, when it returns); every command
    // waiting for a reply fails.
    redisAsyncFree(context);
    // Freeing may call onDisconnect(), which clears m_context and calls lost() itself; this check
    // keeps lost() from running twice.
    if (m_context == context) {
        m_context = nullptr;
        lost(why ? why : "stopped");
    }
}

void RedisClient::checkReplies()
{
    // Checks only the oldest command: if it is within kReplyTimeoutMs, every later one is too.
    if (!m_sentAt.isEmpty() && m_clock.elapsed() - m_sentAt.head() > kReplyTimeoutMs) {
        qCWarning(lcHub) << "Registry did not answer within" << kReplyTimeoutMs << "ms";
        dropNow("no answer");
    }
}

void RedisClient::handleRead()
{
    if (m_context) {
        redisAsyncHandleRead(m_context);
    }
}

void RedisClient::handleWrite()
{
    if (m_context) {
        SigPipeGuard guard;
        redisAsyncHandleWrite(m_context);
        guard.noteIfRaised();
    }
}

void RedisClient::addRead(void *data)
{
    auto *client = static_cast<RedisClient *>(data);
    // Created on the first request and only enabled or disabled after that, until cleanup()
    // removes it.
    if (!client->m_readNotifier) {
        client->m_readNotifier = new QSocketNotifier(client->m_context->c.fd, QSocketNotifier::Read, client);
        connect(client->m_readNotifier, &QSocketNotifier::activated, client, &RedisClient::handleRead);
    }
    client->m_readNotifier->setEnabled(true);
}

void RedisClient::delRead(void *data)
{
    auto *client = static_cast<RedisClient *>(data);
    if (client->m_readNotifier) {
        client->m_readNotifier->setEnabled(false);
    }
}

void RedisClient::addWrite(void *data)
{
    auto *client = static_cast<RedisClient *>(data);
    if (!client->m_writeNotifier) {
        client->m_writeNotifier = new QSocketNotifier(client->m_context->c.fd, QSocketNotifier::Write, client);
        connect(client->m_writeNotifier, &QSocketNotifier::activated, client, &RedisClient::handleWrite);
    }
    client->m_writeNotifier->setEnabled(true);
}

void RedisClient::delWrite(void *data)
{
    auto *client = static_cast<RedisClient *>(data);
    if (client->m_writeNotifier) {
        client->m_writeNotifier->setEnabled(false);
    }
}

void RedisClient::cleanup(void *data)
{
    auto *client = static_cast<RedisClient *>(data);
    // May run inside a notifier's own signal: the notifiers go on the next pass of the event loop.
    for (QSocketNotifier **notifier : {&client->m_readNotifier, &client->m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
}
