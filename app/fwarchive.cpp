/*
 * Locates, fetches and mounts the firmware archive. serverUrl builds the download address from a
 * setting or the build's default. download streams the archive into the data directory through a
 * QSaveFile, and registerLocal maps that file onto the resource root so that archive paths become
 * readable. The archive is unregistered before download replaces it and must be registered again
 * afterwards before its new contents can be read.
 */
#include "app/fwarchive.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QResource>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <climits>

#include "app/applogging.h"
#include "buildinfo.h"
#include "wire/eventwait.h"

QString FwArchive::dataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

QString FwArchive::localFile() { return dataDir() + QLatin1String(kLocalName); }

QString FwArchive::serverUrl()
{
    QString base = QSettings().value(QLatin1String(kServerKey), QStringLiteral(ZELK_VERSION_SERVER)).toString();
    // Every trailing slash is stripped so that kServerPath, which starts with one, is not doubled;
    // a base ending in "//" loses both.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + QLatin1String(kServerPath);
}

void FwArchive::unregisterLocal() { QResource::unregisterResource(localFile(), QStringLiteral("/")); }

bool FwArchive::registerLocal()
{
    const QString file = localFile();
    if (!QFile::exists(file)) {
        return false;
    }
    // Unregistering first lets a freshly downloaded file be mapped in place of an earlier
    // registration of the same path.
    unregisterLocal();
    return QResource::registerResource(file, QStringLiteral("/"));
}

bool FwArchive::download()
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(serverUrl(), QUrl::TolerantMode));
    // Redirects are followed only when they do not go from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kStallTimeoutMs);
    QNetworkReply *reply = manager.get(request);

    // A registered resource file may not be overwritten. The download goes to a temporary file that
    // replaces the archive only when complete: a broken transfer keeps the previous archive, and a
    // truncated resource file is never registered.
    unregisterLocal();
    QSaveFile file(localFile());
    if (!file.open(QIODevice::WriteOnly)) {
        emit progress(tr("Could not open local file"), 0.0);
        reply->abort();
        delete reply;
        return false;
    }

    // Data is written to the file as it arrives rather than held in the reply. The lambda captures
    // file and reply by reference, so it must not run after this function returns.
    connect(reply, &QNetworkReply::downloadProgress, this, [&](qint64 received, qint64 total) {
        emit progress(tr("Downloading..."), total > 0 ? double(received) / double(total) : 0.0);
        file.write(reply->readAll());
    });
    if (!reply->isFinished()) {
        // Sets no limit of its own: the transfer timeout ends a stalled download with an error,
        // which finishes the reply.
        EventWait::waitSignal(reply, SIGNAL(finished()), INT_MAX);
    }

    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcSession) << "Firmware archive download failed:" << reply->errorString();
        emit progress(tr("Download Failed"), 0.0);
    } else {
        file.write(reply->readAll());
        if (file.commit()) {
            emit progress(tr("Download Done"), 1.0);
        } else {
            emit progress(tr("Download Failed"), 0.0);
        }
    }
    // An uncommitted QSaveFile removes its temporary file.
    reply->disconnect(this);
    reply->abort();
    delete reply;
    return true;
}
