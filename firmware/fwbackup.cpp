#include "firmware/fwbackup.h"

#include "app/configbackuprunner.h"
#include "app/zelkinterface.h"
#include "wire/datatypes.h"

QString FwBackup::backupName() { return tr("Before firmware update"); }

FwBackup::Result FwBackup::backup(ZelkInterface *zelk, bool allCan)
{
    Result res;
    if (!zelk || !zelk->isPortConnected()) {
        res.error = tr("the device is not connected");
        return res;
    }
    if (zelk->getLastFwRxParams().hwType != HW_TYPE_ZELK) {
        // A battery management system or another module keeps no motor or application configuration.
        res.ok = true;
        return res;
    }
    if (!zelk->getFwSupportsConfiguration()) {
        res.error = tr("the configurations of this firmware cannot be read by this version");
        return res;
    }
    if (!zelk->confStoreBackup(allCan, backupName())) {
        res.error = tr("a device did not send its configuration");
        return res;
    }
    res.uuids = zelk->backupRunner()->backedUp();
    res.ok = true;
    return res;
}

QString FwBackup::restoreAdvice(const Result &backup)
{
    if (backup.uuids.isEmpty())
        return QString();
    return tr("If the new firmware reset the configuration, restore the backup \"%1\" of %2 "
              "(Restore Configuration).")
        .arg(backupName(), backup.uuids.join(QStringLiteral(", ")));
}
