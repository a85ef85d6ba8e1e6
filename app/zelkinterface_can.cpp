// CAN forwarding helpers: scanning the bus and temporarily redirecting the command set without the poll
// timer treating the new target as a new device.

#include "app/zelkinterface.h"

#include "protocol/commands.h"

#include "wire/eventwait.h"

QVector<int> ZelkInterface::scanCan()
{
    QVector<int> res;
    if (!isPortConnected())
        return res;

    canTmpOverride(false, 0);

    bool timedOut = true;
    QVector<int> devs;
    // The command set ends the ping itself; the guard only bounds the wait should that never happen.
    // A reply that arrives while the request goes out ends the wait before it starts.
    Commands *c = m_commands;
    const bool gotReply = EventWait::request(
        c, &Commands::pingCanRx, [c]() { c->pingCan(); },
        [&](QVector<int> d, bool isTimeout) {
            devs = d;
            timedOut = isTimeout;
        },
        kScanCanGuardMs);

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

QVariantMap ZelkInterface::canAddressing() const
{
    // While a request to another device holds a temporary override, the addressing it gives back is the
    // one the user chose.
    const bool fwd = m_canTmpOverride ? m_canTmpFwdActive : m_commands->getSendCan();
    const int id = m_canTmpOverride ? m_canTmpId : m_commands->getCanSendId();
    return {{QStringLiteral("sendCan"), fwd}, {QStringLiteral("canId"), id}};
}
