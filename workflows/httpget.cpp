#include "workflows/httpget.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

HttpGetResult httpGetBlocking(const QUrl &url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Web servers move pages; follow redirects that do not downgrade to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    HttpGetResult result;
    result.ok = reply->error() == QNetworkReply::NoError;
    result.errorString = reply->errorString();
    result.body = reply->readAll();
    reply->abort();
    delete reply;
    return result;
}
