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

// Longest a GET may take as a whole, and the largest body it accepts: a server that never finishes or
// sends without end must not hold the caller (and its event loop) forever or fill the memory.
constexpr int kHttpGetTimeoutMs = 30000;
constexpr qint64 kHttpGetMaxBytes = 32 * 1024 * 1024;

// Sends a GET and waits for it while events keep running. Redirects are followed unless they go from
// HTTPS to plain HTTP. A GET that takes longer than timeoutMs or whose body grows beyond maxBytes is
// aborted and fails with an error text that says which limit it hit.
HttpGetResult httpGetBlocking(const QUrl &url, int timeoutMs = kHttpGetTimeoutMs, qint64 maxBytes = kHttpGetMaxBytes);
