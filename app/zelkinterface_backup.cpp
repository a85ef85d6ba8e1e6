// Configuration backups: the session's invokables forward to the backups service.

#include "app/zelkinterface.h"

#include "app/configbackuprunner.h"
#include "app/configbackups.h"
#include "app/configbackupstore.h"

bool ZelkInterface::confStoreBackup(bool can, const QString &name) { return m_backupService->backup(can, name); }
bool ZelkInterface::confStoreBackup(bool can) { return m_backupService->backup(can); }
bool ZelkInterface::confRestoreBackup(bool can) { return m_backupService->restore(can); }
bool ZelkInterface::confRestoreBackup(bool can, bool clamp) { return m_backupService->restore(can, clamp); }

bool ZelkInterface::confRestoreHistoryEntry(const QString &id, bool can, bool clamp)
{
    return m_backupService->restoreEntry(id, can, clamp);
}

Job *ZelkInterface::confStartBackup(bool can, const QString &name)
{
    return m_backupService->runner()->startBackup(can, name);
}

Job *ZelkInterface::confStartRestore(bool can, bool clamp)
{
    ConfigBackupRunner *runner = m_backupService->runner();
    runner->setOutOfRange(clamp ? ConfigBackupRunner::OutOfRange::Clamp : ConfigBackupRunner::OutOfRange::Refuse);
    return runner->startRestore(can);
}

Job *ZelkInterface::confStartRestoreHistoryEntry(const QString &id, bool can, bool clamp)
{
    ConfigBackup entry;
    if (!m_backupService->store()->find(id, &entry)) {
        emitMessageDialog(tr("Restore Configuration"), tr("There is no backup with the id %1.").arg(id), false);
        return nullptr;
    }
    ConfigBackupRunner *runner = m_backupService->runner();
    runner->setOutOfRange(clamp ? ConfigBackupRunner::OutOfRange::Clamp : ConfigBackupRunner::OutOfRange::Refuse);
    return runner->startRestore(can, {entry});
}

bool ZelkInterface::confLoadBackup(const QString &uuid) { return m_backupService->load(uuid); }
QStringList ZelkInterface::confListBackups() const { return m_backupService->uuids(); }
void ZelkInterface::confClearBackups() { m_backupService->clear(); }
QString ZelkInterface::confBackupName(const QString &uuid) const { return m_backupService->name(uuid); }
QVariantList ZelkInterface::confBackupHistory() const { return m_backupService->history(); }
QVariantList ZelkInterface::confDiffBackup(const QString &uuid) const { return m_backupService->diff(uuid); }
QVariantList ZelkInterface::confDiffFile(const QString &file) const { return m_backupService->diffFile(file); }
QVariantMap ZelkInterface::confDiffEntry(const QString &id) const { return m_backupService->diffEntry(id); }
bool ZelkInterface::confReadCurrent() { return m_backupService->readCurrent(); }
ConfigBackupStore *ZelkInterface::backupStore() const { return m_backupService->store(); }
ConfigBackupRunner *ZelkInterface::backupRunner() const { return m_backupService->runner(); }
