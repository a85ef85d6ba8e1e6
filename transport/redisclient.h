#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <functional>

class QSocketNotifier;
struct redisAsyncContext;
struct redisReply;

// A reply of the registry server, copied out of the client library's own record.
struct RedisReply
{
    enum class Type { Failed, Nil, Status, Error, Integer, String, Array };
    Type type = Type::Failed;
    qint64 integer = 0;
    QByteArray string; // status, error or string
    QList<RedisReply> elements;

    bool ok() const { return type != Type::Failed && type != Type::Error; }
    static RedisReply from(const redisReply *reply);
};

// A connection to a Redis server that never blocks the event loop: commands are queued and sent
// as the socket takes them, replies come back through callbacks in the order sent. The connection is
// made again by itself after it drops; a server that stops answering for kReplyTimeoutMs counts as
// dropped. While it is down, every command fails at once (on the next pass of the event loop).
class RedisClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReconnectMs = 500;
    static constexpr int kReplyTimeoutMs = 3000;
    static constexpr int kWatchdogMs = 500;

    using Callback = std::function<void(const RedisReply &)>;

    // host must be an address (names are resolved before, once); db is selected on every connection.
    RedisClient(const QHostAddress &host, quint16 port, int db, QObject *parent = nullptr);
    ~RedisClient() override;

    // Connects, and keeps connecting until stop().
    void start();
    void stop();
    bool isConnected() const { return m_ready; }
    // Sends one command of binary-safe arguments; callback may be empty.
    void command(const QByteArrayList &args, Callback callback = {});

signals:
    void connected();
    void disconnected();

private:
    struct Pending;
    static void onConnect(const redisAsyncContext *context, int status);
    static void onDisconnect(const redisAsyncContext *context, int status);
    static void onReply(redisAsyncContext *context, void *reply, void *privdata);
    static void addRead(void *data);
    static void delRead(void *data);
    static void addWrite(void *data);
    static void delWrite(void *data);
    static void cleanup(void *data);

    void connectNow();
    void lost(const char *why);
    void dropNow(const char *why);
    void checkReplies();
    void handleRead();
    void handleWrite();
    void failLater(Callback callback);

    QHostAddress m_host;
    quint16 m_port;
    int m_db;
    redisAsyncContext *m_context = nullptr;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    bool m_wanted = false;
    bool m_ready = false;
    bool m_closing = false;
    QTimer m_reconnect;
    QTimer m_watchdog;
    // When each command still waiting for its reply was sent, oldest first.
    QQueue<qint64> m_sentAt;
    QElapsedTimer m_clock;
};
