#include "app/settingslock.h"

#include <QFile>
#include <QFileInfo>

#include "app/applogging.h"

void SettingsLock::clearAbandoned(const QString &settingsFile)
{
    // The lock itself, and the one a writer takes while it removes a stale lock.
    const QString lockName = settingsFile + QStringLiteral(".lock");
    for (const QString &name : {lockName, lockName + QStringLiteral(".rmlock")}) {
        const QFileInfo lock(name);
        if (lock.exists() && lock.size() == 0 && QFile::remove(name))
            qCInfo(lcSession) << "Removed an abandoned settings lock:" << name;
    }
}
