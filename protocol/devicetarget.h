#pragma once

#include <QMetaType>
#include <QString>

// The device a request goes to: the directly connected one, or a device on its CAN bus reached by
// forwarding. A request carries its target itself, so it reaches that device whatever the user has chosen
// for the session's own requests.
class DeviceTarget
{
public:
    DeviceTarget() = default;

    static DeviceTarget connectedDevice() { return DeviceTarget(); }
    static DeviceTarget canDevice(int canId) { return DeviceTarget(canId < 0 ? -1 : canId); }
    // The form the blocking calls take: -1 is the connected device, any other value a CAN id.
    static DeviceTarget fromCanId(int canId) { return canDevice(canId); }

    bool isCan() const { return m_canId >= 0; }
    // The CAN id, -1 for the connected device.
    int canId() const { return m_canId; }

    bool operator==(const DeviceTarget &o) const { return m_canId == o.m_canId; }
    bool operator!=(const DeviceTarget &o) const { return !(*this == o); }

    QString toString() const
    {
        return isCan() ? QStringLiteral("CAN %1").arg(m_canId) : QStringLiteral("connected device");
    }

private:
    explicit DeviceTarget(int canId) : m_canId(canId) { }
    int m_canId = -1;
};
Q_DECLARE_METATYPE(DeviceTarget)
