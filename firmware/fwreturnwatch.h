#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class ZelkInterface;

// Watches for a device to come back after a firmware update: connected (again, after an automatic
// disconnect) with its firmware read, and answering a firmware-version request once the new firmware
// runs. Reports once through finished(), with false when timeoutMs pass first or the session goes away.
// Nothing blocks while the device is away; a check that asks the device waits at most kPingTimeoutMs.
class FwReturnWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCheckEveryMs = 1000;
    static constexpr int kPingTimeoutMs = 1000;

    FwReturnWatch(ZelkInterface *zelk, int timeoutMs, QObject *parent = nullptr);

    // Checks at once and then whenever the session's firmware state changes or kCheckEveryMs pass.
    void start();
    bool isFinished() const { return m_finished; }

    // Starts a watch and waits for its outcome while events keep running; true when the device came back.
    static bool wait(ZelkInterface *zelk, int timeoutMs);

signals:
    void finished(bool back);

private:
    void check();
    void finish(bool back);

    QPointer<ZelkInterface> m_zelk;
    int m_timeoutMs;
    QTimer m_deadline;
    QTimer m_poll;
    bool m_checking = false;
    bool m_finished = false;
};
