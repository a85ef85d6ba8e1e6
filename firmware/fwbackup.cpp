/*
 * Implements the pre-update backup as blocking calls. backup() checks the link and the device
 * type, then waits on the session's ConfigBackupRunner and copies out the backed-up UUIDs and
 * history ids. waitForDevice hands over to FwReturnWatch. The two text helpers turn a Result into
 * what the user reads once the update is over.
 */
#include "firmware/fwbackup.h"

#include "app/configbackuprunner.h"
#include "app/zelkinterface.h"
#include "firmware/fwreturnwatch.h"
#include "wire/datatypes.h"

QString FwBackup::backupName() { return tr("Before firmware update"); }

FwBackup::Result FwBackup::backup(ZelkInterface *zelk, bool allCan)
{
    Result res;
    if (!zelk || !zelk->isPortConnected()) {
        res.error = tr("the device is not connected");
        return res;
    }
    // Not a motor controller: ok with empty uuids, so restoreAdvice later gives an empty text and
    // notBackText adds no backup sentence.
    if (zelk->getLastFwRxParams().hwType != HW_TYPE_ZELK) {
        // A battery management system or another module keeps no motor or application configuration.
        res.ok = true;
        return res;
    }
    if (!zelk->getFwSupportsConfiguration()) {
        res.error = tr("the configurations of this firmware cannot be read by this version");
        return res;
    }
    ConfigBackupRunner *runner = zelk->backupRunner();
    if (!runner->backup(allCan, backupName(), ConfigBackupRunner::Kind::Automatic)) {
        res.error = tr("a device did not send its configuration");
        return res;
    }
    res.uuids = runner->backedUp();
    res.ids = runner->backedUpIds();
    res.ok = true;
    return res;
}

bool FwBackup::waitForDevice(ZelkInterface *zelk, int timeoutMs) { return FwReturnWatch::wait(zelk, timeoutMs); }

QString FwBackup::restoreAdvice(const Result &backup)
{
    // Nothing was backed up, so there is nothing to restore; the empty text tells the caller there
    // is no advice.
    if (backup.uuids.isEmpty())
        return QString();
    return tr("The device is back. If the new firmware reset the configuration, restore the backup \"%1\" of %2 "
              "from the configuration backup history.")
        .arg(backupName(), backup.uuids.join(QStringLiteral(", ")));
}

QString FwBackup::notBackText(const Result &backup, int timeoutMs)
{
    // timeoutMs / 1000.0 gives seconds as a real number, e.g. 60000 shows as 60 and 2500 as 2.5.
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
