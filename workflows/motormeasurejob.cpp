/*
 * Runs one motor measurement on the addressed controller and keeps its reply. run() picks, by
 * kind, the command, the reply signal, the reply's unpacking and the timeout, and hands them to
 * the inherited exchange(). Its send step sets m_sent just before the command goes out, its reply
 * step fills m_values, and its end step reaches done(). done() clears m_sent and completes Ok or
 * TimedOut. While m_sent is set, stopMotors() sends current 0 to the target.
 */
#include "workflows/motormeasurejob.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"

MotorMeasureJob::MotorMeasureJob(ZelkInterface *zelk, Kind kind, QObject *parent) : SetupJob(zelk, parent), m_kind(kind)
{ }

MotorMeasureJob::~MotorMeasureJob()
{
    // Here, while the motor can still be let go by this class.
    if (isRunning())
        cancel();
}

void MotorMeasureJob::setLinkageArguments(double erpmPerSec, double lowDuty, double resistance, double inductance)
{
    m_erpmPerSec = erpmPerSec;
    m_lowDuty = lowDuty;
    m_resistance = resistance;
    m_inductance = inductance;
}

void MotorMeasureJob::run()
{
    Commands *c = commands();
    // The stored list becomes values(); each reply handler below fills it in the order the header
    // documents.
    const auto store = [this](const QVariantList &v) { m_values = v; };
    // exchange() reports through this whether a reply came in time, and done() maps false to
    // TimedOut.
    const auto end = [this](bool got) { done(got); };
    setStatus(tr("Measuring..."));
    switch (m_kind) {
    case ResistanceInductance:
        exchange(
            c, &Commands::motorRLReceived,
            [this, c]() {
                // Set before the command goes out, so a cancel from this point on sends current 0
                // to the motor.
                m_sent = true;
                c->measureRL();
            },
            [store](double r, double l, double ldLqDiff) {
                store({r, l, ldLqDiff});
            },
            kRLTimeoutMs, end);
        break;
    case FluxLinkage:
        exchange(
            c, &Commands::motorLinkageReceived,
            [this, c]() {
                m_sent = true;
                // Sends the current from setCurrent() and the values from setLinkageArguments() as
                // they stand when the command is sent, not when run() starts.
                c->measureLinkageOpenloop(m_current, m_erpmPerSec, m_lowDuty, m_resistance, m_inductance);
            },
            [store](double linkage) { store({linkage}); }, kLinkageTimeoutMs, end);
        break;
    case HallSensors:
        exchange(
            c, &Commands::focHallTableReceived,
            [this, c]() {
                m_sent = true;
                c->measureHallFoc(m_current);
            },
            [store](const QVector<int> &table, int res) {
                // The result code goes first, then the hall table entries in order, so values()
                // reads [res, table...].
                QVariantList v{res};
                for (int t : table)
                    v.append(t);
                store(v);
            },
            kHallTimeoutMs, end);
        break;
    case Encoder:
        exchange(
            c, &Commands::encoderParamReceived,
            [this, c]() {
                m_sent = true;
                c->measureEncoder(m_current);
            },
            [store](const ENCODER_DETECT_RES &r) {
                store({r.offset, r.ratio, r.inverted});
            },
            kEncoderTimeoutMs, end);
        break;
    }
}

void MotorMeasureJob::done(bool got)
{
    // Cleared on either end, so a later stopMotors() sends nothing.
    m_sent = false;
    if (!got) {
        complete(JobResult::TimedOut, tr("No answer in time."));
        return;
    }
    setProgress(1.0);
    complete(JobResult::Ok);
}

void MotorMeasureJob::stopMotors()
{
    // Before the command is sent the motor has not been driven, so there is nothing to let go.
    if (!m_sent)
        return;
    Commands *c = commands();
    sendToTarget([c]() { c->setCurrent(0.0); });
}
