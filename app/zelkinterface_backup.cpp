// Configuration backups: the session's invokables forward to the backups service.

#include "app/zelkinterface.h"

#include "app/configbackups.h"

// Each backup invokable here forwards its arguments unchanged to m_backupService and returns
// whatever the service returns. This overload also passes a name; the one below leaves it out.
bool ZelkInterface::confStoreBackup(bool can, const QString &name) { return m_backupService->backup(can, name); }
bool ZelkInterface::confStoreBackup(bool can) { return m_backupService->backup(can); }
bool ZelkInterface::confRestoreBackup(bool can) { return m_backupService->restore(can); }
// Same as the one-argument restore, but also passes the clamp flag through to the service.
bool ZelkInterface::confRestoreBackup(bool can, bool clamp) { return m_backupService->restore(can, clamp); }

// Restores one entry picked by its id, passing the same can and clamp flags as confRestoreBackup.
bool ZelkInterface::confRestoreHistoryEntry(const QString &id, bool can, bool clamp)
{
    return m_backupService->restoreEntry(id, can, clamp);
}

bool ZelkInterface::confLoadBackup(const QString &uuid) { return m_backupService->load(uuid); }
// The uuids listed here are the keys that confLoadBackup, confBackupName and confDiffBackup
// accept.
QStringList ZelkInterface::confListBackups() const { return m_backupService->uuids(); }
void ZelkInterface::confClearBackups() { m_backupService->clear(); }
QString ZelkInterface::confBackupName(const QString &uuid) const { return m_backupService->name(uuid); }
QVariantList ZelkInterface::confBackupHistory() const { return m_backupService->history(); }
QVariantList ZelkInterface::confDiffBackup(const QString &uuid) const { return m_backupService->diff(uuid); }
QVariantList ZelkInterface::confDiffFile(const QString &file) const { return m_backupService->diffFile(file); }
QVariantMap ZelkInterface::confDiffEntry(const QString &id) const { return m_backupService->diffEntry(id); }
bool ZelkInterface::confReadCurrent() { return m_backupService->readCurrent(); }
// Hands out the service's store and runner pointers directly, so callers can use them without
// going through these wrappers.
ConfigBackupStore *ZelkInterface::backupStore() const { return m_backupService->store(); }
ConfigBackupRunner *ZelkInterface::backupRunner() const { return m_backupService->runner(); }
