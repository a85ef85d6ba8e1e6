// Configuration backups: the session's invokables forward to the backup store (the records and their
// history), the runner (backup and restore against the devices) and the diff.

#include "app/zelkinterface.h"

#include "app/configbackuprunner.h"
#include "app/configbackupstore.h"
#include "app/configdiff.h"
#include "config/configparams.h"

#include <QVariantMap>

bool ZelkInterface::confStoreBackup(bool can, const QString &name) { return m_backupRunner->backup(can, name); }

bool ZelkInterface::confStoreBackup(bool can) { return m_backupRunner->backup(can, QString()); }

bool ZelkInterface::confRestoreBackup(bool can) { return confRestoreBackup(can, false); }

bool ZelkInterface::confRestoreBackup(bool can, bool clamp)
{
    m_backupRunner->setOutOfRange(clamp ? ConfigBackupRunner::OutOfRange::Clamp
                                        : ConfigBackupRunner::OutOfRange::Refuse);
    return m_backupRunner->restore(can);
}

bool ZelkInterface::confRestoreHistoryEntry(const QString &id, bool can, bool clamp)
{
    ConfigBackup entry;
    if (!m_backups->find(id, &entry)) {
        emitMessageDialog(tr("Restore Configuration"), tr("There is no backup with the id %1.").arg(id), false);
        return false;
    }
    m_backupRunner->setOutOfRange(clamp ? ConfigBackupRunner::OutOfRange::Clamp
                                        : ConfigBackupRunner::OutOfRange::Refuse);
    return m_backupRunner->restoreEntries(can, {entry});
}

Job *ZelkInterface::confStartBackup(bool can, const QString &name) { return m_backupRunner->startBackup(can, name); }

Job *ZelkInterface::confStartRestore(bool can, bool clamp)
{
    m_backupRunner->setOutOfRange(clamp ? ConfigBackupRunner::OutOfRange::Clamp
                                        : ConfigBackupRunner::OutOfRange::Refuse);
    return m_backupRunner->startRestore(can);
}

Job *ZelkInterface::confStartRestoreHistoryEntry(const QString &id, bool can, bool clamp)
{
    ConfigBackup entry;
    if (!m_backups->find(id, &entry)) {
        emitMessageDialog(tr("Restore Configuration"), tr("There is no backup with the id %1.").arg(id), false);
        return nullptr;
    }
    m_backupRunner->setOutOfRange(clamp ? ConfigBackupRunner::OutOfRange::Clamp
                                        : ConfigBackupRunner::OutOfRange::Refuse);
    return m_backupRunner->startRestore(can, {entry});
}

bool ZelkInterface::confLoadBackup(const QString &uuid)
{
    if (!m_backups->contains(uuid))
        return false;
    const ConfigBackup b = m_backups->get(uuid);
    m_mcConfig->setCompressedValues(b.mcconf, QStringLiteral("mcconf"));
    m_appConfig->setCompressedValues(b.appconf, QStringLiteral("appconf"));
    return true;
}

QStringList ZelkInterface::confListBackups() const { return m_backups->uuids(); }

void ZelkInterface::confClearBackups()
{
    m_backups->clear();
    storeSettings();
    emit configurationBackupsChanged();
}

QString ZelkInterface::confBackupName(const QString &uuid) const { return m_backups->get(uuid).name; }

QVariantList ZelkInterface::confBackupHistory() const
{
    QVariantList res;
    const QVector<ConfigBackup> all = m_backups->all();
    for (int i = 0; i < all.size(); ++i) {
        const ConfigBackup &b = all.at(i);
        res.append(QVariantMap{{QStringLiteral("index"), i},
                               {QStringLiteral("id"), b.id()},
                               {QStringLiteral("uuid"), b.uuid},
                               {QStringLiteral("name"), b.name},
                               {QStringLiteral("time"), b.time},
                               {QStringLiteral("firmware"), b.firmware},
                               {QStringLiteral("automatic"), b.automatic}});
    }
    return res;
}

namespace {

// Differences between the local sets (the device's values, read first) and a backup's texts; false when a
// text does not decode. Each text is read into a copy of the matching set, so the definitions are the same.
bool diffBackup(const ConfigBackup &b, const ConfigParams *mc, const ConfigParams *app, const ConfigParams *custom,
                QVector<ConfigDifference> *diffs)
{
    bool ok = true;
    const auto compareWith = [&](const ConfigParams *device, const QString &text, const QString &configName) {
        if (!device || text.isEmpty())
            return;
        ConfigParams other;
        other = *device;
        if (other.setCompressedValues(text, configName))
            *diffs += ConfigDiff::compare(*device, other);
        else
            ok = false;
    };
    compareWith(mc, b.mcconf, QStringLiteral("mcconf"));
    compareWith(app, b.appconf, QStringLiteral("appconf"));
    compareWith(custom, b.customconf, QStringLiteral("customconf"));
    return ok;
}

} // namespace

QVariantList ZelkInterface::confDiffBackup(const QString &uuid) const
{
    if (!m_backups->contains(uuid))
        return {};
    QVector<ConfigDifference> diffs;
    diffBackup(m_backups->get(uuid), m_mcConfig, m_appConfig, customConfig(0), &diffs);
    return ConfigDiff::toVariantList(diffs);
}

QVariantMap ZelkInterface::confDiffEntry(const QString &id) const
{
    ConfigBackup b;
    if (!m_backups->find(id, &b))
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"), tr("There is no backup with the id %1.").arg(id)}};
    QVector<ConfigDifference> diffs;
    if (!diffBackup(b, m_mcConfig, m_appConfig, customConfig(0), &diffs)) {
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"),
                 tr("This backup cannot be read any more (its stored data is damaged or from another firmware's "
                    "layout), so it cannot be compared. The other backups are not affected.")}};
    }
    return {{QStringLiteral("ok"), true}, {QStringLiteral("diffs"), ConfigDiff::toVariantList(diffs)}};
}

bool ZelkInterface::confReadCurrent()
{
    if (!isPortConnected()) {
        emitMessageDialog(tr("Compare Configuration"), tr("The ZELK must be connected to perform this operation."),
                          false);
        return false;
    }
    if (!m_backupRunner->readCurrent()) {
        emitMessageDialog(tr("Compare Configuration"),
                          tr("Reading configuration timed out. Check the connection and try again."), false);
        return false;
    }
    return true;
}

QVariantList ZelkInterface::confDiffFile(const QString &file) const
{
    QString path = file;
    if (path.startsWith(QLatin1String("file:/")))
        path.remove(0, 6);
    const QString root = ConfigDiff::valueFileRoot(path);
    const ConfigParams *device = nullptr;
    switch (ConfigDiff::valueFileKind(root)) {
    case ConfigDiff::ValueFileKind::Motor:
        device = m_mcConfig;
        break;
    case ConfigDiff::ValueFileKind::App:
        device = m_appConfig;
        break;
    case ConfigDiff::ValueFileKind::Custom:
        device = customConfig(0);
        break;
    case ConfigDiff::ValueFileKind::None:
        break;
    }
    if (!device)
        return {};
    ConfigParams other;
    other = *device;
    if (!other.loadXml(path, root))
        return {};
    return ConfigDiff::toVariantList(ConfigDiff::compare(*device, other));
}

ConfigBackupStore *ZelkInterface::backupStore() const { return m_backups.get(); }
ConfigBackupRunner *ZelkInterface::backupRunner() const { return m_backupRunner.get(); }
