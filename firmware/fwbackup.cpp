#include "firmware/fwbackup.h"

#include "firmware/fwbackupjob.h"
#include "firmware/fwreturnwatch.h"

QString FwBackup::backupName() { return tr("Before firmware update"); }

FwBackup::Result FwBackup::backup(ZelkInterface *zelk, bool allCan)
{
    FwBackupJob job(zelk, allCan, FwBackupJob::OnFailure::Stop);
    job.waitForResult();
    return job.backup();
}

bool FwBackup::waitForDevice(ZelkInterface *zelk, int timeoutMs) { return FwReturnWatch::wait(zelk, timeoutMs); }

QString FwBackup::restoreAdvice(const Result &backup)
{
    if (backup.uuids.isEmpty())
        return QString();
    return tr("The device is back. If the new firmware reset the configuration, restore the backup \"%1\" of %2 "
              "from the configuration backup history.")
        .arg(backupName(), backup.uuids.join(QStringLiteral(", ")));
}

QString FwBackup::notBackText(const Result &backup, int timeoutMs)
{
    QString text = tr("The device did not come back within %1 s after the firmware update. Check its power and "
                      "connection and connect to it again.")
                       .arg(timeoutMs / 1000.0);
    if (!backup.uuids.isEmpty()) {
        text += QLatin1Char(' ')
                + tr("Its configuration was backed up before the update as \"%1\" (%2) in the configuration "
                     "backup history; restore it from there if the new firmware reset the configuration.")
                      .arg(backupName(), backup.uuids.join(QStringLiteral(", ")));
    }
    return text;
}
