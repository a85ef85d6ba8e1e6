/*
 * Runs the pre-update backup as an asynchronous Job. begin() makes the same checks as
 * FwBackup::backup, then starts a ConfigBackupJob from the session's runner and forwards its
 * progress. backupEnded turns that job's result into this one's, and failed() applies the
 * OnFailure policy.
 */
#include "firmware/fwbackupjob.h"

#include "app/configbackupjob.h"
#include "app/configbackuprunner.h"
#include "app/zelkinterface.h"

FwBackupJob::FwBackupJob(ZelkInterface *zelk, bool allCan, OnFailure onFailure, QObject *parent)
    : Job(parent), m_zelk(zelk), m_allCan(allCan), m_onFailure(onFailure)
{ }

void FwBackupJob::begin()
{
    setStatus(tr("Backing up the configuration"));
    if (!m_zelk || !m_zelk->isPortConnected()) {
        failed(tr("the device is not connected"));
        return;
    }
    if (m_zelk->getLastFwRxParams().hwType != HW_TYPE_ZELK) {
        // A battery management system or another module keeps no motor or application configuration.
        m_res.ok = true;
        finish(JobResult::Ok);
        return;
    }
    if (!m_zelk->getFwSupportsConfiguration()) {
        failed(tr("the configurations of this firmware cannot be read by this version"));
        return;
    }
    m_job = m_zelk->backupRunner()->startBackup(m_allCan, FwBackup::backupName(), ConfigBackupRunner::Kind::Automatic);
    connect(m_job, &Job::progressChanged, this, &FwBackupJob::setProgress);
    // A backup job that is already done is handled at once instead of through its finished signal.
    if (m_job->isDone()) {
        backupEnded(m_job->result());
        return;
    }
    connect(m_job, &Job::finished, this, &FwBackupJob::backupEnded);
}

void FwBackupJob::backupEnded(const JobResult &res)
{
    switch (res.code) {
    case JobResult::Ok:
        m_res.uuids = m_job->backedUp();
        m_res.ids = m_job->backedUpIds();
        m_res.ok = true;
        finish(JobResult::Ok);
        return;
    // A lost link or a cancel passes through with its own code and text, bypassing the OnFailure
    // policy.
    case JobResult::Disconnected:
    case JobResult::Cancelled:
        m_res.error = res.text;
        finish(res.code, res.text);
        return;
    default:
        failed(tr("a device did not send its configuration"));
        return;
    }
}

void FwBackupJob::failed(const QString &error)
{
    m_res.error = error;
    // With GoAhead the job ends Ok so the upload continues, but m_res.ok stays false and
    // m_res.error holds the reason.
    finish(m_onFailure == OnFailure::GoAhead ? JobResult::Ok : JobResult::Failed, error);
}

void FwBackupJob::abort()
{
    // Only a running backup is cancelled; before one was started, or after it ended, nothing
    // happens.
    if (m_job && m_job->isRunning())
        m_job->cancel();
}
