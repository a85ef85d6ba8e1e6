/*
 * Removes empty lock files left beside the settings file and holds the merge lock for the lifetime
 * of a MergeSection. clearAbandoned checks both the write lock and the merge lock, each with its
 * removal lock.
 */
#include "app/settingslock.h"

#include <QFile>
#include <QFileInfo>

#include "app/applogging.h"

void SettingsLock::clearAbandoned(const QString &settingsFile)
{
    // The locks themselves, and the ones a writer takes while it removes a stale lock.
    for (const QString &lockName : {settingsFile + QStringLiteral(".lock"), MergeSection::lockFileName(settingsFile)}) {
        for (const QString &name : {lockName, lockName + QStringLiteral(".rmlock")}) {
            const QFileInfo lock(name);
            // Only a zero-byte file counts as abandoned; one that names its owner is left in
            // place.
            if (lock.exists() && lock.size() == 0 && QFile::remove(name))
                qCInfo(lcSession) << "Removed an abandoned settings lock:" << name;
        }
    }
}

QString SettingsLock::MergeSection::lockFileName(const QString &settingsFile)
{
    return settingsFile + QStringLiteral(".merge.lock");
}

SettingsLock::MergeSection::MergeSection(const QString &settingsFile) : m_lock(lockFileName(settingsFile))
{
    m_lock.setStaleLockTime(kStaleMs);
    if (!m_lock.tryLock(kWaitMs))
        qCWarning(lcSession) << "Settings merge lock not taken, storing without it:" << lockFileName(settingsFile);
}

SettingsLock::MergeSection::~MergeSection()
{
    // Unlocks only if the constructor's tryLock succeeded.
    if (m_lock.isLocked())
        m_lock.unlock();
}
