/*
 * Lists the array entries that actually exist by reading the child groups of the opened array,
 * instead of counting up to the size it claims.
 */
#include "wire/settingsarrays.h"

#include <QStringList>

#include <algorithm>

namespace SettingsArrays {

QVector<int> beginRead(QSettings &settings, const QString &array)
{
    const int size = settings.beginReadArray(array);
    QVector<int> indices;
    if (size <= 0)
        return indices;
    // Entry i is the group "i + 1".
    const QStringList groups = settings.childGroups();
    for (const QString &g : groups) {
        bool ok = false;
        const int n = g.toInt(&ok);
        // Only canonical decimal names count: "01" and "+1" both parse as 1 but differ from
        // QString::number(1), so they are skipped.
        if (ok && n >= 1 && n <= size && g == QString::number(n))
            indices.append(n - 1);
    }
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (indices.size() > kMaxEntries)
        indices.resize(kMaxEntries);
    return indices;
}

} // namespace SettingsArrays
