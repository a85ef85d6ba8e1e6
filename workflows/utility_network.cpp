// Network helpers: the blocking download and the machine's addresses.

#include "workflows/utility.h"
#include "workflows/workflowslogging.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

bool Utility::downloadUrlEventloop(const QString &path, const QString &dest)
{
    const QUrl url(path, QUrl::TolerantMode);
    if (!url.isValid())
        return false;

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Web servers move pages; follow redirects that do not downgrade to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    bool ok = false;
    if (reply->error() == QNetworkReply::NoError) {
        QFile file(dest);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QByteArray body = reply->readAll();
            // A short write (full disk) must not leave a truncated file that looks like a download.
            ok = file.write(body) == body.size();
            file.close();
            if (!ok)
                file.remove();
        }
    } else {
        qCDebug(lcUtility, "Download of %s failed: %s", qUtf8Printable(url.toDisplayString()),
                qUtf8Printable(reply->errorString()));
    }

    reply->abort();
    delete reply;
    return ok;
}

QVariantList Utility::getNetworkAddresses()
{
    QVariantList result;
    const auto addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            result.append(address.toString());
    }
    return result;
}
