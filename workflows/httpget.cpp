#include "workflows/httpget.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "wire/eventwait.h"

namespace {

enum class Limit { None, Time, Size };

QString limitText(Limit limit, const QUrl &url, int timeoutMs, qint64 maxBytes)
{
    const QString where = url.toDisplayString();
    if (limit == Limit::Time)
        return QCoreApplication::translate("HttpGet", "The download of %1 did not finish within %2 s.")
            .arg(where)
            .arg(timeoutMs / 1000.0);
    return QCoreApplication::translate("HttpGet", "The download of %1 is larger than %2 bytes.")
        .arg(where)
        .arg(maxBytes);
}

} // namespace

HttpGetResult httpGetBlocking(const QUrl &url, int timeoutMs, qint64 maxBytes)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Web servers move pages; follow redirects that do not downgrade to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager.get(request);

    Limit hit = Limit::None;
    // The announced size and the bytes received so far both count, so a large body is refused as early
    // as its length is known.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64 total) {
        if (hit == Limit::None && (received > maxBytes || total > maxBytes)) {
            hit = Limit::Size;
            reply->abort();
        }
    });
    if (!reply->isFinished() && !EventWait::waitSignal(reply, SIGNAL(finished()), timeoutMs) && hit == Limit::None) {
        hit = Limit::Time;
        reply->abort();
    }

    HttpGetResult result;
    result.ok = hit == Limit::None && reply->error() == QNetworkReply::NoError;
    result.errorString = hit == Limit::None ? reply->errorString() : limitText(hit, url, timeoutMs, maxBytes);
    if (hit == Limit::None)
        result.body = reply->readAll();
    reply->abort();
    delete reply;
    return result;
}
