// Network helpers: the blocking download and the machine's addresses.

#include "workflows/httpget.h"
#include "workflows/utility.h"
#include "workflows/workflowslogging.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QUrl>

bool Utility::downloadUrlEventloop(const QString &path, const QString &dest)
{
    const QUrl url(path, QUrl::TolerantMode);
    if (!url.isValid())
        return false;

    const HttpGetResult reply = httpGetBlocking(url);
    bool ok = false;
    if (reply.ok) {
        QFile file(dest);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // A short write (full disk) must not leave a truncated file that looks like a download.
            ok = file.write(reply.body) == reply.body.size();
            file.close();
            if (!ok)
                file.remove();
        }
    } else {
        qCWarning(lcUtility, "Download of %s failed: %s", qUtf8Printable(url.toDisplayString()),
                  qUtf8Printable(reply.errorString));
    }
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
