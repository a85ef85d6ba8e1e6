/*
 * Runs the CAN bus scan as a Job. begin() sends pingCan through DeviceRequests and waits for
 * pingCanRx, and the request's result becomes this job's result.
 */
#include "protocol/canscanjob.h"

#include "protocol/devicerequests.h"

CanScanJob::CanScanJob(DeviceRequests *requests, QObject *parent) : Job(parent), m_requests(requests) { }

CanScanJob::~CanScanJob() = default;

void CanScanJob::begin()
{
    if (!m_requests) {
        finish(JobResult::Disconnected, tr("Device not connected"));
        return;
    }
    setStatus(tr("Scanning CAN bus..."));
    Commands *c = m_requests->commands();
    // Shared with both lambdas so the reply outlives the reply callback; a timed-out reply is
    // written as well but is only read on Ok.
    auto found = std::make_shared<QVector<int>>();
    m_request = m_requests->request(
        DeviceTarget::connectedDevice(), c, &Commands::pingCanRx, [c]() { c->pingCan(); },
        [found](QVector<int> devs, bool isTimeout) {
            *found = devs;
            // Commands emits pingCanRx with the timeout flag when its own ping counter runs out,
            // and that is turned into a failure here.
            return isTimeout ? EventWait::Verdict::Fail : EventWait::Verdict::Accept;
        },
        kGuardMs, this);
    connect(m_request, &Job::finished, this, [this, found](const JobResult &r) {
        // Deleted later rather than at once, because the request is still emitting finished.
        m_request->deleteLater();
        switch (r.code) {
        case JobResult::Ok:
            m_devices = *found;
            setProgress(1.0);
            finish(JobResult::Ok, tr("CAN Scan Finished"));
            break;
        // Failed only comes from the Fail verdict on a timed-out ping, so both report TimedOut.
        case JobResult::Failed:
        case JobResult::TimedOut:
            finish(JobResult::TimedOut, tr("CAN Scan Timed Out"));
            break;
        default:
            finish(r.code, r.text);
            break;
        }
    });
    m_request->start();
}

void CanScanJob::abort()
{
    if (m_request)
        m_request->cancel();
}
