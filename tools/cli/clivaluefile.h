#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class ConfigParams;

// A value file read and checked before anything goes to the device: the whole file is parsed first,
// and then every entry is checked against the definitions of the connected device, so that a bad file
// is refused as a whole instead of being written in part.
class CliValueFile
{
public:
    // Reads `path` and checks the document structure: the root element must be `rootName`, every
    // child a leaf element, no name twice, and the XML well-formed. False with a reason in *error.
    bool read(const QString &path, const QString &rootName, QString *error);

    // Checks every entry against `set`: a known parameter that holds a value, a value that parses as
    // the parameter's type and fits its encoding. The problems, one line each, go to *problems.
    bool check(const ConfigParams &set, QStringList *problems) const;

    // The file's bytes, to be applied with ConfigParams::readValues once checked.
    QByteArray bytes() const { return m_bytes; }
    QString rootName() const { return m_root; }
    int entryCount() const { return m_entries.size(); }

private:
    QString m_root;
    QByteArray m_bytes;
    QList<QPair<QString, QString>> m_entries; // element name, text
};
