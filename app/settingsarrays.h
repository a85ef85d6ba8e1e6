#pragma once

#include <QSettings>
#include <QString>

// Reading settings arrays that a damaged or hand-edited file may describe wrongly: a negative, huge or
// non-numeric "size" must not make a reader loop over millions of absent entries.
namespace SettingsArrays {

// Opens the array for reading (as QSettings::beginReadArray) and returns how many entries to read: the
// stored size, but never more than the entries the file actually holds.
int beginRead(QSettings &settings, const QString &array);

} // namespace SettingsArrays
