// CAN forwarding helpers: scanning the bus and temporarily redirecting the command set without the poll
// timer treating the new target as a new device.

#include "app/zelkinterface.h"

#include "protocol/commands.h"

#include <QEventLoop>
#include <QTimer>

QVector<int> ZelkInterface::scanCan()
{
    QVector<int> res;
    if (!isPortConnected())
        return res;

    canTmpOverride(false, 0);

    QEventLoop loop;
    bool gotReply = false;
    bool timedOut = true;
    QVector<int> devs;
    auto conn = connect(m_commands, &Commands::pingCanRx, &loop, [&](QVector<int> d, bool isTimeout) {
        gotReply = true;
        devs = d;
        timedOut = isTimeout;
        loop.quit();
    });
    // The command set ends the ping itself; this guard only bounds the loop should that never happen.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(kScanCanGuardMs);
    m_commands->pingCan();
    loop.exec();
    disconnect(conn);

    if (gotReply && !timedOut) {
        m_canDevsLast = devs;
        res = devs;
    }
    canTmpOverrideEnd();
    return res;
}

QVector<int> ZelkInterface::getCanDevsLast() const { return m_canDevsLast; }
void ZelkInterface::ignoreCanChange(bool ignore) { m_ignoreCanChange = ignore; }
bool ZelkInterface::isIgnoringCanChanges() const { return m_ignoreCanChange; }

void ZelkInterface::canTmpOverride(bool fwdCan, int canId)
{
    if (!m_canTmpOverride) {
        m_canTmpOverride = true;
        m_canTmpFwdActive = m_commands->getSendCan();
        m_canTmpId = m_commands->getCanSendId();
    }
    m_ignoreCanChange = true;
    m_commands->setSendCan(fwdCan, canId);
}

void ZelkInterface::canTmpOverrideEnd()
{
    if (m_canTmpOverride) {
        m_canTmpOverride = false;
        m_commands->setSendCan(m_canTmpFwdActive, m_canTmpId);
        m_ignoreCanChange = false;
    }
}
