#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>
#include <QTimer>

// A progress line on standard error while a long command runs: "<what>... 12 s", rewritten once a
// second from the timers that keep running during the command's waits, and closed with the time taken.
class CliProgress
{
public:
    static constexpr int kUpdateMs = 1000;

    CliProgress(QTextStream &err, const QString &what) : m_err(err), m_what(what)
    {
        m_clock.start();
        m_err << m_what << "..." << Qt::flush;
        m_timer.setInterval(kUpdateMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() { show(); });
        m_timer.start();
    }
    ~CliProgress() { finish(); }
    CliProgress(const CliProgress &) = delete;
    CliProgress &operator=(const CliProgress &) = delete;

    void finish()
    {
        if (!m_timer.isActive())
            return;
        m_timer.stop();
        show();
        m_err << Qt::endl;
    }

private:
    void show() { m_err << '\r' << m_what << "... " << m_clock.elapsed() / 1000 << " s" << Qt::flush; }

    QTextStream &m_err;
    QString m_what;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
