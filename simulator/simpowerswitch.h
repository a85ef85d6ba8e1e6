#pragma once

#include "simulator/simdevice.h"

// An emulated power switch: switching on precharges the output before the main switch closes, so the
// output voltage rises over a fraction of a second. Reached through the connected device.
class SimPowerSwitch : public SimDevice
{
    Q_OBJECT

public:
    static constexpr double kPrechargeTauS = 0.15;
    static constexpr double kInputVoltage = 50.0;

    explicit SimPowerSwitch(int canId, QObject *parent = nullptr);

    Kind kind() const override { return Kind::PowerSwitch; }
    void handleRequest(quint8 code, VByteArray &data, SimRequest &req, int linkId) override;
    void tick(double dtSec) override;
    void restart() override;

    bool isOn() const { return m_on; }
    double outputVoltage() const { return m_vOut; }

private:
    bool m_on = false;
    double m_vOut = 0.0;
};
