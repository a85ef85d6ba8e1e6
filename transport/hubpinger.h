#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QHostAddress;
class QTcpSocket;
class QTimer;

// Asks TCP hubs, without blocking, whether devices are registered there now: the name lookup, the
// connection and the answer all run on the event loop, so the interface stays responsive while a hub
// that is far away or gone takes its time. Each request ends with exactly one `finished`.
class HubPinger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap results READ results NOTIFY resultsChanged)
    Q_PROPERTY(int pending READ pending NOTIFY resultsChanged)

public:
    enum Result { Pending = -2, Unreachable = -1, NotRegistered = 0, Online = 1 };
    Q_ENUM(Result)

    // Whole time one ping may take: lookup, connection and answer.
    static constexpr int kPingTimeoutMs = 3000;

    explicit HubPinger(QObject *parent = nullptr);
    ~HubPinger() override;

    /// Starts asking the hub at server:port about the device id; `key` names the request in `results`
    /// and `finished`. A running request with the same key is replaced.
    Q_INVOKABLE void ping(const QString &key, const QString &server, int port, const QString &id);
    /// key -> Result of every request since the last clear (Pending while it runs).
    QVariantMap results() const { return m_results; }
    int pending() const { return m_running.size(); }
    Q_INVOKABLE void clear();

signals:
    void finished(const QString &key, int result);
    void resultsChanged();

private:
    struct Request
    {
        QPointer<QTcpSocket> socket;
        QPointer<QTimer> timer;
        int lookupId = -1;
        QString id;
        int port = 0;
        QByteArray buffer;
    };

    void connectTo(const QString &key, const QHostAddress &address);
    void finish(const QString &key, Result result);

    QHash<QString, Request> m_running;
    QVariantMap m_results;
};
