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

QVariantList ZelkInterface::confDiffBackup(const QString &uuid) const
{
    if (!m_backups->contains(uuid))
        return {};
    const ConfigBackup b = m_backups->get(uuid);
    QVector<ConfigDifference> diffs;
    // Each backup text is read into a copy of the matching set, so the definitions are the same.
    const auto compareWith = [&diffs](const ConfigParams *device, const QString &text, const QString &configName) {
        if (!device || text.isEmpty())
            return;
        ConfigParams other;
        other = *device;
        if (other.setCompressedValues(text, configName))
            diffs += ConfigDiff::compare(*device, other);
    };
    compareWith(m_mcConfig, b.mcconf, QStringLiteral("mcconf"));
    compareWith(m_appConfig, b.appconf, QStringLiteral("appconf"));
    compareWith(customConfig(0), b.customconf, QStringLiteral("customconf"));
    return ConfigDiff::toVariantList(diffs);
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
