#include "firmware/fwreturnwatch.h"

#include "app/sessionrequests.h"
#include "app/zelkinterface.h"
#include "wire/eventwait.h"

FwReturnWatch::FwReturnWatch(ZelkInterface *zelk, int timeoutMs, QObject *parent)
    : QObject(parent), m_zelk(zelk), m_timeoutMs(timeoutMs)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this]() { finish(false); });
    m_poll.setInterval(kCheckEveryMs);
    connect(&m_poll, &QTimer::timeout, this, &FwReturnWatch::check);
    if (zelk) {
        // Queued: the change is announced from inside the session's handshake, which the check's
        // request must not run within.
        connect(zelk, &ZelkInterface::firmwareReceivedChanged, this, &FwReturnWatch::check, Qt::QueuedConnection);
    }
}

void FwReturnWatch::start()
{
    m_deadline.start(m_timeoutMs);
    m_poll.start();
    QTimer::singleShot(0, this, &FwReturnWatch::check);
}

void FwReturnWatch::check()
{
    if (m_finished || m_checking)
        return;
    if (!m_zelk) {
        finish(false);
        return;
    }
    // A reconnection counts once its handshake has read the firmware; a device that stayed connected
    // answers nothing while it reboots.
    if (!m_zelk->isPortConnected() || !m_zelk->fwRx())
        return;
    m_checking = true;
    // The request waits in a nested event loop, in which the watch's owner may delete it.
    const QPointer<FwReturnWatch> self(this);
    const bool answered = SessionRequests::pingConnectedDevice(m_zelk, kPingTimeoutMs);
    if (!self)
        return;
    m_checking = false;
    if (answered && m_zelk)
        finish(true);
}

void FwReturnWatch::finish(bool back)
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    m_poll.stop();
    emit finished(back);
}

bool FwReturnWatch::wait(ZelkInterface *zelk, int timeoutMs)
{
    FwReturnWatch watch(zelk, timeoutMs);
    bool back = false;
    // The watch ends itself by its deadline; the wait's own bound only guards against a check that
    // runs past it.
    EventWait::request(
        &watch, &FwReturnWatch::finished, [&watch]() { watch.start(); }, [&back](bool b) { back = b; },
        timeoutMs + 2 * kPingTimeoutMs);
    return back;
}
