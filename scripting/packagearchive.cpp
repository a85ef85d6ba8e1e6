/*
 * Keeps the package archive as a Qt resource file in the application data directory. download
 * fetches it from the package server into the local copy, and reload registers that copy and
 * decodes every package file under its root. download unregisters the archive before replacing it,
 * so its packages are visible again only after the next reload. Both run on the calling thread;
 * download keeps events running in a nested wait until the transfer ends.
 */
#include "scripting/packagearchive.h"

#include "scripting/scriptinglogging.h"
#include "scripting/zelkpackagefile.h"

#include "buildinfo.h"
#include "wire/eventwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QResource>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <climits>

namespace {
// Compared with each package file's absolute path in reload, so only files whose directory name
// begins with "lib_" match.
const QLatin1String kLibraryPrefix("://zelk_packages/lib_");
const QLatin1String kPackageSuffix(".zelkpkg");
// The archive is checked for an abort request this often while it downloads.
constexpr int kAbortPollMs = 100;

QString dataDir() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
} // namespace

namespace PackageArchive {

QString localPath() { return dataDir() + QLatin1Char('/') + QLatin1String(kFileName); }

QString serverAddress()
{
    const QSettings settings;
    return settings.value(QLatin1String(kServerKey), QStringLiteral(ZELK_PACKAGE_SERVER)).toString();
}

QList<ZelkPackage> reload()
{
    QList<ZelkPackage> packages;
    QDir().mkpath(dataDir());
    const QString archive = localPath();
    if (!QFile::exists(archive))
        return packages;
    // Unregistering first means repeated reloads leave a single registration of the file.
    QResource::unregisterResource(archive);
    if (!QResource::registerResource(archive)) {
        qCWarning(lcScripting) << "Package archive cannot be registered";
        return packages;
    }

    // Directories are sorted by name, and so are the files inside each, which keeps the package
    // list in a stable order.
    const QStringList dirs = QDir(QLatin1String(kRoot)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &dirName : dirs) {
        QDir dir(QLatin1String(kRoot) + QLatin1Char('/') + dirName);
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name)) {
            const QString path = info.absoluteFilePath();
            // The comparison ignores case: "A.ZELKPKG" counts as well.
            if (!path.toLower().endsWith(kPackageSuffix))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // A file that cannot be opened is skipped without a warning. decode gets the file's
            // whole content.
            ZelkPackage pkg = ZelkPackageFile::decode(file.readAll());
            pkg.isLibrary = path.startsWith(kLibraryPrefix);
            packages.append(pkg);
        }
    }
    return packages;
}

bool download(const std::function<void(qlonglong, qlonglong)> &progress, const bool *abort, QString *error)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(serverAddress() + QLatin1String(kServerPath)));
    // Redirects are followed, except one from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A stall of kStallTimeoutMs ends the reply with OperationCanceledError, which the error text
    // below turns into the stall message.
    request.setTransferTimeout(kStallTimeoutMs);
    QNetworkReply *reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, [&](qint64 received, qint64 total) {
        if (progress)
            progress(received, total);
    });
    QTimer abortPoll;
    // The reply is the context object, so the lambda runs only while the reply exists. The flag is
    // read every kAbortPollMs, so a cancel takes effect within about 100 ms.
    QObject::connect(&abortPoll, &QTimer::timeout, reply, [&]() {
        if (abort && *abort)
            reply->abort();
    });
    abortPoll.start(kAbortPollMs);
    // No limit on the whole transfer (the archive's size is the server's), only on a stall; a cancel ends
    // the wait (abort() finishes it).
    if (!reply->isFinished())
        EventWait::waitSignal(reply, SIGNAL(finished()), INT_MAX);
    abortPoll.stop();

    bool ok = reply->error() == QNetworkReply::NoError;
    if (!ok) {
        qCWarning(lcScripting) << "Package archive download failed:" << reply->errorString();
        if (error) {
            // A user abort also ends in OperationCanceledError. Reading *abort first keeps a
            // cancel from being reported as a stall, and leaves the text empty instead.
            const bool aborted = abort && *abort;
            *error = aborted ? QString()
                     : reply->error() == QNetworkReply::OperationCanceledError
                         ? QCoreApplication::translate("PackageArchive",
                                                       "The package server stopped sending data for %1 s.")
                               .arg(kStallTimeoutMs / 1000)
                         : reply->errorString();
        }
    }
    const QByteArray body = ok ? reply->readAll() : QByteArray();
    reply->abort();
    reply->deleteLater();
    if (!ok)
        return false;

    QDir().mkpath(dataDir());
    const QString archive = localPath();
    // The old registration is dropped before the file underneath it is replaced. reload registers
    // the new file.
    QResource::unregisterResource(archive);
    // Written aside and renamed, so that a failed write keeps the previous archive whole.
    QSaveFile file(archive);
    // Evaluation stops at the first failure, so commit runs only after a complete write. An
    // uncommitted QSaveFile discards its temporary file and leaves the archive untouched.
    ok = file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.commit();
    if (!ok && error)
        *error =
            QCoreApplication::translate("PackageArchive", "Could not write %1: %2").arg(archive, file.errorString());
    // The image cache is removed whether or not the write succeeded.
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1String("/img/")).removeRecursively();
    return ok;
}

} // namespace PackageArchive
