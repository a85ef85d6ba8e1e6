#pragma once

#include <QObject>

#include "wire/eventwait.h"

// The command-line tool's wait for one of several replies: callers connect the reply signals they wait
// for to finish() (with context() as the receiver, so the connections go with the wait) and call
// exec(). A finish() that comes before exec() (a reply handled while sending) makes exec() return at
// once. The waiting itself is EventWait's.
class CliWait : public QObject
{
    Q_OBJECT

public:
    explicit CliWait(int timeoutMs) : m_timeoutMs(timeoutMs) { }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        emit ended();
    }

    // True when finish() came before the time-out.
    bool exec()
    {
        // Only finish() ends the wait, so the condition needs no polling in between.
        return EventWait::waitUntil(
            this, &CliWait::ended, [this]() { return m_finished; }, m_timeoutMs, m_timeoutMs);
    }

    bool finished() const { return m_finished; }
    QObject *context() { return this; }

signals:
    void ended();

private:
    int m_timeoutMs;
    bool m_finished = false;
};
