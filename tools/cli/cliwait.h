#pragma once

#include <QEventLoop>
#include <QTimer>

// The one waiting helper of the command-line tool: a nested event loop that ends when finish() is
// called or the time-out passes. Callers connect the reply signals they wait for to finish(); a
// finish() that comes before exec() (a reply handled while sending) makes exec() return at once.
class CliWait
{
public:
    explicit CliWait(int timeoutMs)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(timeoutMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    }

    void finish()
    {
        m_finished = true;
        m_loop.quit();
    }

    // True when finish() came before the time-out.
    bool exec()
    {
        if (!m_finished) {
            m_timer.start();
            m_loop.exec();
            m_timer.stop();
        }
        return m_finished;
    }

    bool finished() const { return m_finished; }
    // Receiver for connections whose lambdas call finish(): they go with the wait.
    QObject *context() { return &m_loop; }

private:
    QEventLoop m_loop;
    QTimer m_timer;
    bool m_finished = false;
};
