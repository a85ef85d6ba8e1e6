#include "firmware/fwbackup.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "wire/eventwait.h"
#include "wire/uuidtext.h"

QString FwBackup::directory()
{
    const QString logs = QSettings()
                             .value(QLatin1String(kLogPathKey),
                                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                        + QStringLiteral("/logs"))
                             .toString();
    return logs + QLatin1String(kBackupFolder);
}

FwBackup::Result FwBackup::backup(ZelkInterface *zelk)
{
    Result res;
    if (!zelk || !zelk->getFwSupportsConfiguration()) {
        res.error = tr("the configurations of this firmware cannot be read by this version");
        return res;
    }
    const QString dir = directory();
    if (!QDir().mkpath(dir)) {
        res.error = tr("cannot create the folder %1").arg(dir);
        return res;
    }
    const FW_RX_PARAMS params = zelk->getLastFwRxParams();
    const QString stem = dir + QLatin1Char('/') + uuidText(params.uuid, false) + QLatin1Char('_')
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    Commands *c = zelk->commands();
    struct Part
    {
        ConfigParams *set;
        std::function<void()> request;
        const char *suffix;
        const char *configName;
    };
    const Part parts[] = {
        {zelk->mcConfig(), [c]() { c->getMcconf(); }, "_mcconf.xml", "MCConfiguration"},
        {zelk->appConfig(), [c]() { c->getAppConf(); }, "_appconf.xml", "APPConfiguration"},
    };
    for (const Part &p : parts) {
        if (!EventWait::request(
                p.set, &ConfigParams::updated, p.request, []() {}, kReadTimeoutMs)) {
            res.error = tr("the device did not send its configuration");
            return res;
        }
        const QString file = stem + QLatin1String(p.suffix);
        if (!p.set->saveXml(file, QLatin1String(p.configName))) {
            res.error = tr("cannot write %1").arg(file);
            return res;
        }
        res.files << file;
    }
    res.ok = true;
    return res;
}

QString FwBackup::restoreAdvice(const Result &backup)
{
    if (backup.files.size() < 2) {
        return QString();
    }
    return tr("If the new firmware reset the configuration, load the motor configuration from %1 and the "
              "application configuration from %2 and write them to the device.")
        .arg(backup.files.at(0), backup.files.at(1));
}
