#pragma once

#include "workflows/setupjob.h"

// Turns the motor of one controller briefly to show its direction: input applications off for the test,
// then a duty cycle ramping to `duty` over the first half of `ms` and held for the rest, sent every 40 ms,
// and current 0 at the end. Ends Ok ("Ok"), Failed ("FW not up to date", "Invalid duty cycle or time"),
// Disconnected ("ZELK disconnected.") or Cancelled (the motor gets current 0 at once).
class DirectionTestJob : public SetupJob
{
    Q_OBJECT

public:
    // canId -1 is the connected controller.
    DirectionTestJob(ZelkInterface *zelk, int canId, double duty, int ms, QObject *parent = nullptr);
    ~DirectionTestJob() override;

protected:
    void run() override;
    QString disconnectedText() const override;
    void stopMotors() override;

private:
    void spin();
    void tick();

    int m_canId;
    double m_duty;
    int m_ms;
    QTimer *m_run;
    QTimer *m_tick;
};
