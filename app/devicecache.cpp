/*
 * Maps a device, by its hex UUID and the hardware-configuration CRC it reports, to a directory
 * under the application data location, and stores named blobs there with the SHA-256 of their
 * content in each file name. write removes the same name's other copies before an atomic save.
 * read accepts a file only while its content still hashes to its name, and deletes it otherwise.
 * When no directory can be formed, both calls fail without touching the disk.
 */
#include "app/devicecache.h"

#include "app/applogging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// More than any description a device sends; a larger file is not read.
constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

QString hashHex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

DeviceCache::DeviceCache(const QString &uuidHex, quint32 hwConfCrc) : m_dir(dirFor(uuidHex, hwConfCrc)) { }

QString DeviceCache::dirFor(const QString &uuidHex, quint32 hwConfCrc)
{
    // Case is folded before matching, so "ab12" and "AB12" share one directory. A UUID outside 2
    // to 64 hex digits, or CRC 0, gives an empty directory and isUsable false; "ab12" with CRC 305
    // gives ".../hw_cache/AB12/305".
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{2,64}$"));
    const QString uuid = uuidHex.toUpper();
    if (hwConfCrc == 0 || !hex.match(uuid).hasMatch())
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hw_cache/") + uuid
           + QLatin1Char('/') + QString::number(hwConfCrc);
}

QString DeviceCache::pathFor(const QString &name, const QByteArray &data) const
{
    // toHex yields lowercase, so a name reads "qml_hw-" followed by 64 lowercase hex digits and
    // ".bin".
    return m_dir + QLatin1Char('/') + name + QLatin1Char('-') + hashHex(data) + QStringLiteral(".bin");
}

bool DeviceCache::read(const QString &name, QByteArray *out) const
{
    out->clear();
    if (!isUsable())
        return false;
    const QStringList files = QDir(m_dir).entryList({name + QStringLiteral("-*.bin")}, QDir::Files);
    for (const QString &fileName : files) {
        const QString path = m_dir + QLatin1Char('/') + fileName;
        QFile file(path);
        // Checking the size before opening keeps an oversized file from being read into memory.
        if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = file.readAll();
        file.close();
        // Recomputing the path from the content read is the integrity check.
        if (path == pathFor(name, data)) {
            *out = data;
            return true;
        }
        qCWarning(lcSession) << "Cached device data does not match its hash, fetching it again:" << path;
        QFile::remove(path);
    }
    return false;
}

QString DeviceCache::write(const QString &name, const QByteArray &data) const
{
    if (!isUsable() || !QDir().mkpath(m_dir))
        return QString();
    const QString path = pathFor(name, data);
    // The same content maps to the same path, which is kept and overwritten; other hashes of this
    // name are removed.
    for (const QString &old : QDir(m_dir).entryList({name + QStringLiteral("-*.bin")}, QDir::Files)) {
        if (m_dir + QLatin1Char('/') + old != path)
            QFile::remove(m_dir + QLatin1Char('/') + old);
    }
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return QString();
    return path;
}
