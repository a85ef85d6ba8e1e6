#pragma once

#include <QVector>

#include "simulator/simdevice.h"

// An emulated IO board: eight analogue inputs that drift slowly, 64 digital inputs of which the first
// ones mirror the digital outputs, and PWM outputs. Reached through the connected device by its id.
class SimIoBoard : public SimDevice
{
    Q_OBJECT

public:
    static constexpr int kAdcChannels = 8;
    static constexpr int kOutputs = 8;

    explicit SimIoBoard(int canId, QObject *parent = nullptr);

    Kind kind() const override { return Kind::IoBoard; }
    void handleRequest(quint8 code, VByteArray &data, SimRequest &req, int linkId) override;
    void tick(double dtSec) override;
    void restart() override;

    bool digitalOut(int channel) const { return m_digitalOut.value(channel); }
    double pwmOut(int channel) const { return m_pwmOut.value(channel); }

private:
    double adc(int channel) const;

    QVector<bool> m_digitalOut;
    QVector<double> m_pwmOut;
    double m_timeS = 0.0;
};
