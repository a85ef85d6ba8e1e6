#pragma once

#include <QPointer>

#include "firmware/fwbackup.h"
#include "wire/job.h"

class ConfigBackupJob;
class ZelkInterface;

// The backup before a firmware update (see FwBackup) as the step an upload runs before its erase. With
// OnFailure::GoAhead a backup that cannot be taken ends Ok all the same (backup().ok false, with the
// reason), so that the update goes on without one; with OnFailure::Stop it ends Failed with the reason.
// A lost link ends it Disconnected and cancel() Cancelled either way.
class FwBackupJob : public Job
{
    Q_OBJECT

public:
    enum class OnFailure { GoAhead, Stop };

    FwBackupJob(ZelkInterface *zelk, bool allCan, OnFailure onFailure, QObject *parent = nullptr);

    FwBackup::Result backup() const { return m_res; }

protected:
    void begin() override;
    void abort() override;

private:
    void backupEnded(const JobResult &res);
    void failed(const QString &error);

    QPointer<ZelkInterface> m_zelk;
    bool m_allCan;
    OnFailure m_onFailure;
    QPointer<ConfigBackupJob> m_job;
    FwBackup::Result m_res;
};
