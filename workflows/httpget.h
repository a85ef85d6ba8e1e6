#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Result of one blocking GET: the body as received (an error page's body too) and whether it failed.
struct HttpGetResult
{
    QByteArray body;
    bool ok = false;
    QString errorString;
};

// Sends a GET and waits for it in a local event loop while events keep running (no time-out).
// Redirects are followed unless they go from HTTPS to plain HTTP.
HttpGetResult httpGetBlocking(const QUrl &url);
