#pragma once

#include "workflows/setupjob.h"

#include <QVariantList>

// One measurement of the motor on the addressed controller, as the manual detection dialogs run it:
// resistance and inductance, flux linkage, the hall sensor table or the encoder. Ends Ok with values():
// [r, l, ld_lq_diff]; [flux linkage]; [result code, hall table...]; [offset, ratio, inverted]. Without a
// reply in time it ends TimedOut; cancel() lets the motor go (current 0).
class MotorMeasureJob : public SetupJob
{
    Q_OBJECT
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QVariantList values READ values NOTIFY runningChanged)

public:
    enum Kind { ResistanceInductance, FluxLinkage, HallSensors, Encoder };
    Q_ENUM(Kind)

    // Per kind: the firmware's measurements take this long at most.
    static constexpr int kRLTimeoutMs = 8000;
    static constexpr int kLinkageTimeoutMs = 12000;
    static constexpr int kHallTimeoutMs = 25000;
    static constexpr int kEncoderTimeoutMs = 50000;

    MotorMeasureJob(ZelkInterface *zelk, Kind kind, QObject *parent = nullptr);
    ~MotorMeasureJob() override;

    Kind kind() const { return m_kind; }
    QVariantList values() const { return m_values; }

    // The measuring current (A); for the flux linkage also the speed ramp (ERPM/s), the duty and the motor's
    // resistance (ohm) and inductance (H).
    void setCurrent(double a) { m_current = a; }
    void setLinkageArguments(double erpmPerSec, double lowDuty, double resistance, double inductance);

protected:
    void run() override;
    void stopMotors() override;

private:
    void done(bool got);

    Kind m_kind;
    double m_current = 0.0;
    double m_erpmPerSec = 0.0;
    double m_lowDuty = 0.0;
    double m_resistance = 0.0;
    double m_inductance = 0.0;
    QVariantList m_values;
    bool m_sent = false;
};
