#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Counts the hub's refusals of one kind and logs them without letting a flood of them flood the log:
// the first refusal at once with its detail, then at most one line per interval with the number
// refused since.
class HubRefusalLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 10000;

    // `what` starts every line, e.g. "Connection refused".
    explicit HubRefusalLog(const QString &what, QObject *parent = nullptr);

    // One more refusal; `detail` is logged when this refusal gets a line of its own.
    void count(const QString &detail);
    // Refusals since construction.
    qint64 total() const { return m_total; }

private:
    void flush();

    QString m_what;
    QTimer m_timer;
    int m_pending = 0;
    qint64 m_total = 0;
};
