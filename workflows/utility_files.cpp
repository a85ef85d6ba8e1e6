// File helpers and the change logs carried as resources.

#include "wire/boundedfile.h"
#include "workflows/utility.h"

#include "workflows/workflowslogging.h"

#include <QFile>
#include <QUrl>

namespace {

// Reads the whole resource as UTF-8. A resource that cannot be opened yields an empty string, so a
// missing change log shows as empty text.
QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString Utility::fwChangeLog() { return resourceText(QStringLiteral("://res/firmwares/CHANGELOG.md")); }

QString Utility::zelkToolChangeLog() { return resourceText(QStringLiteral("://res/CHANGELOG.md")); }

QByteArray Utility::readAllFromFile(const QString &filePath)
{
    // File dialogs in QML hand over "file:" URLs.
    const QString path = filePath.startsWith(QLatin1String("file:")) ? QUrl(filePath).toLocalFile() : filePath;
    if (path.isEmpty())
        return QByteArray();
    QByteArray bytes;
    QString error;
    // The read is capped at kMaxReadFileBytes. On failure the reason is logged and empty bytes are
    // returned, as for an empty path, so callers cannot tell a failure from an empty file.
    if (!BoundedFile::read(path, kMaxReadFileBytes, &bytes, &error)) {
        qCWarning(lcUtility).noquote() << error;
        return QByteArray();
    }
    return bytes;
}
