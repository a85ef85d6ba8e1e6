#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// The one outstanding request of a job: a handler for the reply signal and a time-out, whichever comes
// first. The handler calls drop() when the reply is the one it waits for (a handler may ignore a reply and
// keep waiting); drop() also runs when the job is cancelled, so a reply that comes later changes nothing.
class PendingReply : public QObject
{
public:
    explicit PendingReply(QObject *parent = nullptr) : QObject(parent)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            const std::function<void()> onTimeout = std::move(m_onTimeout);
            drop();
            if (onTimeout)
                onTimeout();
        });
    }

    // Sends nothing itself: the caller sends the request right after (or before, when the reply cannot
    // arrive within the same call).
    template <typename Sender, typename Signal, typename Handler>
    void expect(Sender *sender, Signal signal, Handler handler, int timeoutMs, std::function<void()> onTimeout)
    {
        drop();
        m_onTimeout = std::move(onTimeout);
        m_connection = connect(sender, signal, this, std::move(handler));
        m_timer.start(timeoutMs);
    }

    // Stops waiting without calling anything.
    void drop()
    {
        disconnect(m_connection);
        m_connection = QMetaObject::Connection();
        m_timer.stop();
        m_onTimeout = nullptr;
    }

    bool isPending() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
    QMetaObject::Connection m_connection;
    std::function<void()> m_onTimeout;
};
