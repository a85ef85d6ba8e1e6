// CAN forwarding helpers: the bus scan, and the temporary redirection that device-supplied pages may still
// use (the application's own requests carry their target instead).

#include "app/zelkinterface.h"

#include "protocol/canscanjob.h"
#include "protocol/commands.h"
#include "protocol/devicerequests.h"

CanScanJob *ZelkInterface::makeCanScan(QObject *parent)
{
    auto *job = new CanScanJob(isPortConnected() ? m_requests : nullptr, parent);
    connect(job, &Job::finished, this, [this, job](const JobResult &r) {
        if (r.code == JobResult::Ok)
            m_canDevsLast = job->devices();
    });
    return job;
}

QVector<int> ZelkInterface::scanCan()
{
    if (!isPortConnected())
        return {};
    const std::unique_ptr<CanScanJob> job(makeCanScan(nullptr));
    job->waitForResult();
    return job->devices();
}

CanScanJob *ZelkInterface::startCanScan()
{
    CanScanJob *job = makeCanScan(this);
    connect(job, &Job::finished, job, &QObject::deleteLater);
    job->start();
    return job;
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
