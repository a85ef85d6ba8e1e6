#pragma once

#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPair>
#include <QPointer>

#include <functional>

#include "protocol/commands.h"
#include "protocol/devicerequest.h"
#include "wire/eventwait.h"

class QTimer;

// Matches replies to the requests that asked for them. A reply forwarded from a CAN device carries no
// CAN id, so replies are matched by order: of the requests that expect the same reply signal only one is
// out at a time, and the next is written when it has ended. A reply nobody waits for is left to the
// ordinary listeners of the signal (they always see every reply); a reply to a request that was
// cancelled or timed out is swallowed during a short grace time instead of reaching the next request.
class DeviceRequests : public QObject
{
    Q_OBJECT

public:
    // How long a request that ended without its reply keeps its reply signal reserved, so that a late
    // reply is not taken for the answer to the next request.
    static constexpr int kLateReplyGraceMs = 1000;

    explicit DeviceRequests(Commands *commands, QObject *parent = nullptr);
    ~DeviceRequests() override;

    Commands *commands() const { return m_commands; }

    // A request to `target`: `encode` calls request slots of the command set (they are addressed to
    // `target`), `check` sees the arguments of each emission of `signal` of `sender` while the request is
    // out and returns Accept (the request ends Ok), Fail (it ends Failed) or Ignore (not its reply). The
    // request is not started; start() queues it. The caller owns it (parent, or deleteLater on finished).
    template <typename Sender, typename Signal, typename Check>
    DeviceRequest *request(const DeviceTarget &target, Sender *sender, Signal signal, std::function<void()> encode,
                           Check check, int timeoutMs, QObject *parent = nullptr)
    {
        const ReplyKey key{sender, QMetaMethod::fromSignal(signal).methodIndex()};
        // The check runs only when the queue hands the reply to a request that still waits.
        Listen listen = [sender, signal, check](QObject *context, const Deliver &deliver) mutable {
            return QObject::connect(sender, signal, context, [check, deliver](auto... args) mutable {
                deliver([&]() { return check(args...); });
            });
        };
        return create(target, key, std::move(encode), std::move(listen), timeoutMs, parent);
    }

    // Ends every queued and outstanding request Disconnected; the device is gone, no late reply is waited
    // for.
    void disconnectAll();
    // Requests queued or out, for diagnostics and tests.
    int pendingCount() const;

private:
    friend class DeviceRequest;
    using ReplyKey = QPair<const QObject *, int>;
    // Takes one emission of a reply signal; the function given runs the request's check on its arguments.
    using Deliver = std::function<void(const std::function<EventWait::Verdict()> &)>;
    // Connects the reply signal to a receiver that delivers each emission; the context object bounds the
    // connection.
    using Listen = std::function<QMetaObject::Connection(QObject *, const Deliver &)>;

    // The request out for one reply signal, or the place it held after it ended without its reply.
    struct Flight
    {
        QPointer<DeviceRequest> request;
        QMetaObject::Connection reply;
        QObject *context = nullptr;
        QTimer *grace = nullptr;
    };

    struct Entry
    {
        DeviceRequest *request;
        ReplyKey key;
        Listen listen;
    };

    DeviceRequest *create(const DeviceTarget &target, const ReplyKey &key, std::function<void()> encode, Listen listen,
                          int timeoutMs, QObject *parent);
    // From DeviceRequest.
    void enqueue(DeviceRequest *request);
    // A request ended without its reply (cancel, time-out) or is being destroyed.
    void requestEnded(DeviceRequest *request, bool destroyed);

    // Writes the next waiting request of `key` when none is out.
    void pump(const ReplyKey &key);
    void onReply(const ReplyKey &key, DeviceRequest *request, const std::function<EventWait::Verdict()> &check);
    // Frees the reply signal of `key` and writes the next request.
    void release(const ReplyKey &key);

    Commands *m_commands;
    QHash<DeviceRequest *, Entry> m_entries;
    QHash<ReplyKey, QList<DeviceRequest *>> m_waiting;
    QHash<ReplyKey, Flight> m_flights;
};
