/*
 * Gives QML engines a network manager whose requests all fail. createRequest logs the URL without
 * its query and returns a RefusedReply, which reports ContentAccessDenied once control returns to
 * the event loop.
 */
#include "scripting/refusingnetwork.h"

#include "scripting/scriptinglogging.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

// A reply that fails at once.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(const QNetworkRequest &request, QObject *parent) : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOpenMode(QIODevice::ReadOnly);
        setError(ContentAccessDenied, QStringLiteral("Network access is off"));
        // Signals fire on a later event-loop turn, so a caller can connect to the reply after
        // receiving it; errorOccurred comes first, then finished.
        QTimer::singleShot(0, this, [this]() {
            emit errorOccurred(ContentAccessDenied);
            setFinished(true);
            emit finished();
        });
    }
    void abort() override { }

protected:
    // Returns -1: the reply never has data.
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace

QNetworkReply *RefusingNetworkManager::createRequest(Operation, const QNetworkRequest &request, QIODevice *)
{
    qCInfo(lcScripting) << "Network request refused:" << request.url().toDisplayString(QUrl::RemoveQuery);
    return new RefusedReply(request, this);
}
