#pragma once

#include <QPointer>
#include <QTimer>

#include "wire/job.h"

class PendingReply;
class ZelkInterface;

// Watches for a device to come back after a firmware update: connected (again, after an automatic
// disconnect) with its firmware read, and answering a firmware-version request once the new firmware
// runs. Started with start(timeoutMs), it ends Ok when the device is back, TimedOut when timeoutMs pass
// first and Disconnected when the session goes away. Nothing waits while the device is away; a check asks
// the device and waits for its reply from the event loop, at most kPingTimeoutMs.
class FwReturnWatch : public Job
{
    Q_OBJECT

public:
    static constexpr int kCheckEveryMs = 1000;
    static constexpr int kPingTimeoutMs = 1000;

    explicit FwReturnWatch(ZelkInterface *zelk, QObject *parent = nullptr);
    ~FwReturnWatch() override;

    // Starts a watch and waits for its outcome while events keep running; true when the device came back.
    // For the command-line tool's top level.
    static bool wait(ZelkInterface *zelk, int timeoutMs);

protected:
    void begin() override;
    void abort() override;

private:
    void check();

    QPointer<ZelkInterface> m_zelk;
    QTimer m_poll;
    PendingReply *m_pending;
};
