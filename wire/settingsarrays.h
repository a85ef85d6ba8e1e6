#pragma once

#include <QSettings>
#include <QString>
#include <QVector>

// Reading settings arrays that a damaged or hand-edited file may describe wrongly: a negative, huge or
// non-numeric "size", or a single entry at index two billion, must not make a reader loop over millions
// of absent entries. Arrays are read by the entries the file holds, never by the size it claims.
namespace SettingsArrays {

// No list the application keeps comes near this; a file with more is not one it wrote.
static constexpr int kMaxEntries = 10000;

// Opens the array for reading (as QSettings::beginReadArray) and returns the indices to read with
// setArrayIndex: those of the entries the file holds, in order, within the stored size and at most
// kMaxEntries of them.
QVector<int> beginRead(QSettings &settings, const QString &array);

} // namespace SettingsArrays
