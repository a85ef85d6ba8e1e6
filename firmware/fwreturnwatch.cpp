#include "firmware/fwreturnwatch.h"

#include "app/pendingreply.h"
#include "app/zelkinterface.h"
#include "protocol/commands.h"

FwReturnWatch::FwReturnWatch(ZelkInterface *zelk, QObject *parent)
    : Job(parent), m_zelk(zelk), m_pending(new PendingReply(this))
{
    m_poll.setInterval(kCheckEveryMs);
    connect(&m_poll, &QTimer::timeout, this, &FwReturnWatch::check);
}

FwReturnWatch::~FwReturnWatch() = default;

void FwReturnWatch::begin()
{
    if (!m_zelk) {
        finish(JobResult::Disconnected);
        return;
    }
    // Queued: the change is announced from inside the session's handshake, which the check's request
    // must not run within.
    connect(m_zelk, &ZelkInterface::firmwareReceivedChanged, this, &FwReturnWatch::check, Qt::QueuedConnection);
    connect(m_zelk, &QObject::destroyed, this, [this]() {
        m_pending->drop();
        m_poll.stop();
        finish(JobResult::Disconnected);
    });
    m_poll.start();
    QTimer::singleShot(0, this, &FwReturnWatch::check);
}

void FwReturnWatch::check()
{
    if (isDone() || !m_zelk || m_pending->isPending())
        return;
    // A reconnection counts once its handshake has read the firmware; a device that stayed connected
    // answers nothing while it reboots.
    if (!m_zelk->isPortConnected() || !m_zelk->fwRx())
        return;
    Commands *c = m_zelk->commands();
    // The session's handshake takes a version reply only while it waits for its own request.
    m_pending->expect(
        c, &Commands::fwVersionReceived,
        [this](FW_RX_PARAMS) {
            m_pending->drop();
            m_poll.stop();
            finish(JobResult::Ok);
        },
        kPingTimeoutMs, []() {});
    c->getFwVersion();
}

void FwReturnWatch::abort()
{
    m_poll.stop();
    m_pending->drop();
}

bool FwReturnWatch::wait(ZelkInterface *zelk, int timeoutMs)
{
    FwReturnWatch watch(zelk);
    watch.start(timeoutMs);
    return watch.waitForResult().ok();
}
