#include "mobile/deviceqmlpolicy.h"

#include "mobile/devicelinkopener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcDeviceQml, "zelk.deviceqml")

namespace {

// Module prefixes a device page may import: drawing, layout, controls, effects and the application's
// modules made for device pages. A prefix covers the module and its sub-modules.
const QStringList &allowedPrefixes()
{
    static const QStringList prefixes = {
        QStringLiteral("QtQml"),
        QStringLiteral("QtQml.Models"),
        QStringLiteral("QtQml.WorkerScript"),
        QStringLiteral("QtQuick"),
        QStringLiteral("QtQuick.Window"),
        QStringLiteral("QtQuick.Layouts"),
        QStringLiteral("QtQuick.Controls"),
        QStringLiteral("QtQuick.Templates"),
        QStringLiteral("QtQuick.Shapes"),
        QStringLiteral("QtQuick.Particles"),
        QStringLiteral("QtQuick.Extras"),
        QStringLiteral("QtGraphicalEffects"),
        QStringLiteral("Drommel.zelk.zelkinterface"),
        QStringLiteral("Drommel.zelk.utility"),
        QStringLiteral("Drommel.zelk.logwriter"),
        QStringLiteral("Drommel.zelk.logreader"),
        QStringLiteral("Drommel.zelk.qminimp3"),
        QStringLiteral("Drommel.zelk.zelk3ditem"),
        QStringLiteral("Drommel.zelk.gaugearc"),
        QStringLiteral("Drommel.zelk.rtplot"),
        QStringLiteral("Drommel.zelk.viewportgate"),
        QStringLiteral("Drommel.zelk.paramtracker"),
        // The colour table behind the application's editors, which device pages use.
        QStringLiteral("Drommel.zelk.themecolors"),
    };
    return prefixes;
}

// Sub-modules of allowed ones that are not allowed themselves.
const QStringList &refusedPrefixes()
{
    static const QStringList prefixes = {
        QStringLiteral("QtQuick.Dialogs"),
        QStringLiteral("QtQuick.LocalStorage"),
        QStringLiteral("QtQuick.XmlListModel"),
        QStringLiteral("QtQuick.Controls.1"),
    };
    return prefixes;
}

// How much of a refused address a message repeats.
constexpr int kShownUrlLength = 120;

bool hasPrefix(const QString &uri, const QString &prefix)
{
    return uri == prefix || uri.startsWith(prefix + QLatin1Char('.'));
}

QString localPath(const QUrl &url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return QString();
}

} // namespace

namespace DeviceQmlPolicy {

bool moduleAllowed(const QString &uri)
{
    for (const QString &prefix : refusedPrefixes()) {
        if (hasPrefix(uri, prefix))
            return false;
    }
    // "QtQuick" alone would admit every QtQuick.* module; the list names the sub-modules it admits.
    for (const QString &prefix : allowedPrefixes()) {
        if (uri == prefix)
            return true;
        if (prefix != QLatin1String("QtQuick") && prefix != QLatin1String("QtQml") && hasPrefix(uri, prefix))
            return true;
    }
    return false;
}

QString moduleOfPath(const QString &relativeDir)
{
    static const QRegularExpression version(QStringLiteral("\\.\\d+(\\.\\d+)?$"));
    QStringList parts;
    for (QString part : relativeDir.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        part.remove(version);
        parts << part;
    }
    return parts.join(QLatin1Char('.'));
}

QString refusalReason(const QString &uri)
{
    if (uri.startsWith(QLatin1String("Qt.labs")) || uri == QLatin1String("QtQuick.LocalStorage"))
        return QObject::tr("the module \"%1\" reads or writes the application's settings or files").arg(uri);
    return QObject::tr("the module \"%1\" is not offered to device pages").arg(uri);
}

} // namespace DeviceQmlPolicy

DeviceUrlInterceptor::DeviceUrlInterceptor(const DeviceLinkOpener *links) : m_links(links)
{
    const QString qtModules = QDir(QLibraryInfo::location(QLibraryInfo::Qml2ImportsPath)).canonicalPath();
    if (!qtModules.isEmpty())
        m_importRoots << qtModules;
    m_importRoots << QStringLiteral(":/qt-project.org/imports");
}

bool DeviceUrlInterceptor::isModuleFile(const QUrl &url, QString *module) const
{
    QString path = localPath(url);
    if (path.isEmpty())
        return false;
    if (url.isLocalFile()) {
        const QFileInfo info(path);
        // A file that does not exist yet is judged by its directory (the engine asks before it looks).
        const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
        path = (dir.isEmpty() ? info.absolutePath() : dir) + QLatin1Char('/') + info.fileName();
    }
    for (const QString &root : m_importRoots) {
        if (path.startsWith(root + QLatin1Char('/'))) {
            const QString relative = QFileInfo(path.mid(root.size() + 1)).path();
            *module = DeviceQmlPolicy::moduleOfPath(relative == QLatin1String(".") ? QString() : relative);
            return true;
        }
    }
    return false;
}

void DeviceUrlInterceptor::note(const QString &line)
{
    qCWarning(lcDeviceQml).noquote() << "Device page:" << line;
    if (!m_refusals.contains(line))
        m_refusals << line;
}

void DeviceUrlInterceptor::noteNotLoaded(const QUrl &url)
{
    note(QObject::tr("\"%1\" is not loaded: device pages reach neither files nor the network")
             .arg(url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveFragment).left(kShownUrlLength)));
}

QUrl DeviceUrlInterceptor::intercept(const QUrl &url, DataType type)
{
    if (url.isEmpty())
        return url;
    if (url.scheme() == m_links->scheme()) {
        // Made below from an address the page named: it may only be handed to the browser.
        if (type == UrlString)
            return url;
        noteNotLoaded(m_links->unwrap(url));
        return QUrl(QString::fromLatin1(type == QmldirFile ? kRefusedQmldir : kRefusedUrl));
    }
    QString module;
    if (isModuleFile(url, &module)) {
        if (DeviceQmlPolicy::moduleAllowed(module))
            return url;
        if (type == QmldirFile) {
            note(DeviceQmlPolicy::refusalReason(module));
            return QUrl(QString::fromLatin1(kRefusedQmldir));
        }
        return QUrl(QString::fromLatin1(kRefusedUrl));
    }
    if (url.scheme() == QLatin1String("qrc")) {
        // The application's own resources (module directories in them were judged above).
        return url;
    }
    if (type == QmldirFile) {
        // A module looked for in another import directory (next to the program): judged by its name.
        const QString path = localPath(url);
        QString uri;
        if (!path.isEmpty()) {
            const QString appDir = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
            const QString dir = QFileInfo(path).absolutePath();
            if (!appDir.isEmpty() && dir.startsWith(appDir + QLatin1Char('/')))
                uri = DeviceQmlPolicy::moduleOfPath(dir.mid(appDir.size() + 1));
        }
        if (!uri.isEmpty() && DeviceQmlPolicy::moduleAllowed(uri))
            return QUrl(QString::fromLatin1(kRefusedUrl));
        note(uri.isEmpty() ? QObject::tr("a file outside the application (%1) is not read").arg(url.toDisplayString())
                           : DeviceQmlPolicy::refusalReason(uri));
        return QUrl(QString::fromLatin1(kRefusedQmldir));
    }
    if (type == UrlString) {
        // An address the page named (a picture, a request, a link): loaded, it fails (the page's network
        // refuses everything, its loaders refuse the link above); handed to the browser, the link opener asks.
        return m_links->wrap(url);
    }
    noteNotLoaded(url);
    return QUrl(QString::fromLatin1(kRefusedUrl));
}
