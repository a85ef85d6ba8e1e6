/*
 * The first refusal is logged at once and starts the timer, and refusals while it runs only add to
 * m_pending. Each timeout logs their number and restarts the timer. An interval with no refusals
 * leaves the timer stopped, so the next refusal is again logged at once with its detail.
 */
#include "transport/hubrefusallog.h"

#include "transport/transportlogging.h"

HubRefusalLog::HubRefusalLog(const QString &what, QObject *parent) : QObject(parent), m_what(what)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &HubRefusalLog::flush);
}

void HubRefusalLog::count(const QString &detail)
{
    ++m_total;
    if (m_timer.isActive()) {
        ++m_pending;
        return;
    }
    qCWarning(lcHub).noquote() << QStringLiteral("%1: %2 (%3 so far)").arg(m_what, detail).arg(m_total);
    m_timer.start();
}

void HubRefusalLog::flush()
{
    if (m_pending == 0) {
        return;
    }
    qCWarning(lcHub).noquote() << QStringLiteral("%1: %2 more in the last %3 s (%4 so far)")
                                      .arg(m_what)
                                      .arg(m_pending)
                                      .arg(kIntervalMs / 1000)
                                      .arg(m_total);
    m_pending = 0;
    m_timer.start();
}
