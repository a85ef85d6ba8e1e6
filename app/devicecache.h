#pragma once

#include <QByteArray>
#include <QString>

// What the session keeps of a device's own descriptions (custom configuration definitions, QML
// interfaces), so that the next connection of the same device need not fetch them again.
//
// An entry belongs to one device, by its UUID, and one hardware configuration, by the CRC that device
// reports: hw_cache/<UUID>/<CRC>/. Each file carries the SHA-256 of its content in its name
// ("qml_hw-<hex>.bin") and is used only while the content still matches it; another device reporting
// the same CRC never sees it. A device without UUID or with CRC 0 is not cached.
class DeviceCache
{
public:
    DeviceCache(const QString &uuidHex, quint32 hwConfCrc);

    bool isUsable() const { return !m_dir.isEmpty(); }
    QString dir() const { return m_dir; }
    static QString dirFor(const QString &uuidHex, quint32 hwConfCrc);

    // The cached content of `name` ("conf_custom_0", "qml_hw", "qml_app"); false when there is none or
    // it no longer matches its hash (then it is removed).
    bool read(const QString &name, QByteArray *out) const;
    // Keeps `data` as `name`, replacing an older copy. The file's path, or empty on failure.
    QString write(const QString &name, const QByteArray &data) const;
    // The path `name` with this content has (whether or not it exists).
    QString pathFor(const QString &name, const QByteArray &data) const;

private:
    QString m_dir;
};
