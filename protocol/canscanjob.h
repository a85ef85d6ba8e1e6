#pragma once

#include <QPointer>
#include <QVector>

#include "wire/job.h"

class DeviceRequest;
class DeviceRequests;

// The bus scan: the directly connected device pings its CAN bus and lists the ids that answered. Ends Ok
// with devices(), TimedOut when the device's own ping time-out ran out (or no answer came at all), or
// Disconnected.
class CanScanJob : public Job
{
    Q_OBJECT

public:
    // Bounds the wait should the command set's own ping time-out never end it.
    static constexpr int kGuardMs = 8000;

    explicit CanScanJob(DeviceRequests *requests, QObject *parent = nullptr);
    ~CanScanJob() override;

    // The CAN ids found, in the order the device gave them; empty unless the scan ended Ok.
    Q_INVOKABLE QVector<int> devices() const { return m_devices; }

protected:
    void begin() override;
    void abort() override;

private:
    QPointer<DeviceRequests> m_requests;
    QPointer<DeviceRequest> m_request;
    QVector<int> m_devices;
};
