#include "app/settingslock.h"

#include <QFile>
#include <QFileInfo>

#include "app/applogging.h"

void SettingsLock::clearAbandoned(const QString &settingsFile)
{
    const QString lockName = settingsFile + QStringLiteral(".lock");
    const QFileInfo lock(lockName);
    if (lock.exists() && lock.size() == 0 && QFile::remove(lockName))
        qCInfo(lcSession) << "Removed an abandoned settings lock:" << lockName;
}
