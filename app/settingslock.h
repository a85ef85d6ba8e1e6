#pragma once

#include <QString>

// The lock QSettings takes beside the settings file while it writes it.
namespace SettingsLock {

// A writer killed between creating the lock and writing its owner into it leaves an empty lock. The
// lock code can tell such a lock is abandoned only by its age, so every later write would wait half a
// minute for it. An empty lock is removed; a lock that names its owner is left to the lock code, which
// checks whether that owner still runs.
void clearAbandoned(const QString &settingsFile);

} // namespace SettingsLock
