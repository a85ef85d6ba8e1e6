#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

// The UUIDs of paired devices as they are kept in memory and in the settings array "pairedUuids":
// upper case, without spaces. The session holds the list; the command-line tool edits the stored array
// directly through the same functions.
namespace PairingList {

inline const QString kArray = QStringLiteral("pairedUuids");

// Removes every space and converts to upper case.
QString normalise(const QString &uuid);
// True for 24 hexadecimal characters (the 12-byte device UUID) after normalising.
bool isValid(const QString &uuid);
// Index of the first entry whose normal form equals uuid's, or -1.
int indexOf(const QStringList &list, const QString &uuid);

QStringList read(QSettings &settings);
// Writes over the stored array without removing it first: entries past the new size may stay in the
// file, and readers go by "size".
void write(QSettings &settings, const QStringList &list);

} // namespace PairingList
