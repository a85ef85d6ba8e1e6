#pragma once

#include <QLockFile>
#include <QString>

// The locks beside the settings file.
namespace SettingsLock {

// A writer killed between creating the lock and writing its owner into it leaves an empty lock. The
// lock code can tell such a lock is abandoned only by its age, so every later write would wait half a
// minute for it. An empty lock is removed; a lock that names its owner is left to the lock code, which
// checks whether that owner still runs.
void clearAbandoned(const QString &settingsFile);

// Held by a process from reading what others stored until its own write has reached the file: the
// application and the command-line tool both merge the backup arrays under it, so neither writes over
// entries the other stored in between. QSettings locks the file only while it writes, so this is a lock
// file of its own ("<settings file>.merge.lock"). A lock that cannot be had within kWaitMs (its holder
// hangs) is given up on with a warning: storing then goes ahead as it would without the lock.
class MergeSection
{
public:
    static constexpr int kWaitMs = 10000;
    static constexpr int kStaleMs = 30000;

    explicit MergeSection(const QString &settingsFile);
    ~MergeSection();
    MergeSection(const MergeSection &) = delete;
    MergeSection &operator=(const MergeSection &) = delete;

    bool isLocked() const { return m_lock.isLocked(); }
    static QString lockFileName(const QString &settingsFile);

private:
    QLockFile m_lock;
};

} // namespace SettingsLock
