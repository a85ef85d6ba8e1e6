#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "config/valuecheck.h"

class ConfigParams;
class QIODevice;

// A value file read and checked before anything goes to the device: the whole file is parsed first,
// and then every entry is checked against the definitions of the connected device, so that a bad file
// is refused as a whole instead of being written in part.
class CliValueFile
{
public:
    // Reads `path` and checks the document structure: the root element must be `rootName`, every
    // child a leaf element, no name twice, and the XML well-formed. False with a reason in *error.
    bool read(const QString &path, const QString &rootName, QString *error);

    // A value outside its parameter's limits that --clamp replaced by the nearest allowed one.
    using Clamp = ValueCheck::Clamp;

    // Checks every entry against `set`, which holds the device's current values: a known parameter
    // that holds a value, a value that parses as the parameter's type, fits its encoding and lies
    // within the parameter's limits (or its choices). A value the device already holds is accepted
    // whatever the limits say, so that a file this tool wrote always goes back unchanged. Values
    // outside the limits go to *clamps with the nearest allowed value; without `clamp` they are
    // problems as well. The problems, one line each, go to *problems.
    bool check(const ConfigParams &set, bool clamp, QStringList *problems, QList<Clamp> *clamps) const;

    // Writes the values of `set` as a value file with root `rootName`, in the app's format. Reals are
    // written with as many digits as it takes to read back the same number, so that writing the file
    // back sends the device the same bytes.
    static bool write(const ConfigParams &set, const QString &rootName, QIODevice *out);

    // The file's bytes, to be applied with ConfigParams::readValues once checked.
    QByteArray bytes() const { return m_bytes; }
    QString rootName() const { return m_root; }
    int entryCount() const { return m_entries.size(); }

private:
    QString m_root;
    QByteArray m_bytes;
    ValueCheck::Entries m_entries;
};
