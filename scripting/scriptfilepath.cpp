/*
 * Resolves the directory a setting names, and file names inside it. directory reads the setting
 * (default "./log"), strips a "file:/" prefix and creates the folder. resolve rejects empty,
 * absolute, drive-letter and NUL-containing names and ".." components. It then compares canonical
 * paths, so a symbolic link leading out is refused.
 */
#include "scripting/scriptfilepath.h"

#include "scripting/scriptinglogging.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {
const QLatin1String kFilePrefix("file:/");

// The added slash keeps a sibling such as "/a/logs2" from counting as inside "/a/logs".
bool isInside(const QString &canonicalDir, const QString &canonicalPath)
{
    return canonicalPath == canonicalDir || canonicalPath.startsWith(canonicalDir + QLatin1Char('/'));
}
} // namespace

namespace ScriptFilePath {

QString directory(const char *key)
{
    const QSettings settings;
    QString dir = settings.value(QLatin1String(key), QLatin1String(kDefaultDir)).toString();
    if (dir.startsWith(kFilePrefix))
        dir.remove(0, kFilePrefix.size());
    if (!QDir(dir).exists())
        QDir().mkpath(dir);
    // mkpath can fail, so the directory is checked again before use.
    if (dir.isEmpty() || !QDir(dir).exists()) {
        qCWarning(lcScripting) << "Output directory does not exist";
        return QString();
    }
    return dir;
}

QString resolve(const QString &dir, const QString &fileName)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    if (dir.isEmpty() || fileName.isEmpty() || fileName.contains(QChar(0)) || QDir::isAbsolutePath(fileName)
        || fileName.startsWith(QLatin1Char('/')) || fileName.startsWith(QLatin1Char('\\'))
        || QRegularExpression(QStringLiteral("^[A-Za-z]:")).match(fileName).hasMatch()) {
        qCWarning(lcScripting) << "Refused script file name" << fileName;
        return QString();
    }
    // Splitting on both separators catches ".." in names such as "a\..\b" too.
    const QStringList parts = fileName.split(separators);
    if (parts.contains(QStringLiteral(".."))) {
        qCWarning(lcScripting) << "Refused script file name" << fileName;
        return QString();
    }

    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    const QString path = dir + QLatin1Char('/') + fileName;
    const QFileInfo info(path);
    // A link must lead to something inside; a dangling one would create its target wherever it points.
    if (info.isSymLink() && !info.exists()) {
        qCWarning(lcScripting) << "Refused script file name" << fileName;
        return QString();
    }
    // A missing file has no canonical path, so its parent folder is checked instead; if that
    // folder is missing too, the result is empty and the name is refused.
    const QString checked = info.exists() ? info.canonicalFilePath()
                                          : QFileInfo(info.absolutePath()).canonicalFilePath();
    if (canonicalDir.isEmpty() || checked.isEmpty() || !isInside(canonicalDir, checked)) {
        qCWarning(lcScripting) << "Refused script file name" << fileName;
        return QString();
    }
    // The returned path is dir plus the name as given, not the canonical form.
    return path;
}

} // namespace ScriptFilePath
