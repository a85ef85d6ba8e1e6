#pragma once

#include <QPointer>

#include <functional>

#include "protocol/devicetarget.h"
#include "wire/job.h"

class DeviceRequests;
class QTimer;

// One request to one device: a payload addressed to its target and the one reply that answers it. It
// waits in its queue (DeviceRequests) while an earlier request expects the same reply, is written once,
// and ends exactly once: Ok or Failed as its reply check decides, TimedOut when no reply came within its
// time-out (counted from the moment it was sent), Cancelled, or Disconnected. Made by DeviceRequests.
class DeviceRequest : public Job
{
    Q_OBJECT

public:
    ~DeviceRequest() override;

    DeviceTarget target() const { return m_target; }
    int timeoutMs() const { return m_timeoutMs; }
    // True once the payload went out.
    bool isSent() const { return m_sent; }

protected:
    void begin() override;
    void abort() override;

private:
    friend class DeviceRequests;
    DeviceRequest(DeviceRequests *queue, const DeviceTarget &target, int timeoutMs, std::function<void()> encode,
                  QObject *parent);

    // Called by the queue when the payload goes out (armed before the write, so that a reply that
    // arrives during the write finds the time-out already running).
    void markSent();
    // Called by the queue with the verdict of the reply check, or at a disconnection.
    void end(JobResult::Code code, const QString &text);

    QPointer<DeviceRequests> m_queue;
    DeviceTarget m_target;
    int m_timeoutMs;
    std::function<void()> m_encode;
    QTimer *m_replyTimer;
    bool m_sent = false;
};
