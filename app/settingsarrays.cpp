#include "app/settingsarrays.h"

#include <QStringList>

#include <algorithm>

namespace SettingsArrays {

int beginRead(QSettings &settings, const QString &array)
{
    const int size = settings.beginReadArray(array);
    if (size <= 0)
        return 0;
    // Entries are the groups "1" to "size"; anything past the last stored group would read defaults.
    int last = 0;
    const QStringList groups = settings.childGroups();
    for (const QString &g : groups) {
        bool ok = false;
        const int n = g.toInt(&ok);
        if (ok && n > last)
            last = n;
    }
    return std::min(size, last);
}

} // namespace SettingsArrays
