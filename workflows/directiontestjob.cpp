/*
 * Runs one timed spin. run checks the arguments, switches input applications off, waits for them
 * to settle, addresses the target and checks its firmware; spin then starts two timers. m_tick
 * sends a ramped duty cycle on each tick, while m_run, single-shot for the full time, ends the
 * test with current 0 and Ok. stopMotors makes the same release when the job is cancelled during
 * the spin.
 */
#include "workflows/directiontestjob.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "workflows/setupworkflows.h"

#include <QTimer>

#include <cmath>

namespace {
// The duty cycle a controller accepts at most.
constexpr double kMaxDuty = 1.0;
} // namespace

DirectionTestJob::DirectionTestJob(ZelkInterface *zelk, int canId, double duty, int ms, QObject *parent)
    : SetupJob(zelk, parent), m_canId(canId), m_duty(duty), m_ms(ms), m_run(new QTimer(this)), m_tick(new QTimer(this))
{
    m_run->setSingleShot(true);
    // A coarse timer may end the spin up to 5 % early.
    m_run->setTimerType(Qt::PreciseTimer);
    connect(m_run, &QTimer::timeout, this, [this]() {
        m_tick->stop();
        Commands *c = commands();
        sendToTarget([c]() { c->setCurrent(0.0); });
        complete(JobResult::Ok, QString::fromLatin1(SetupWorkflows::kDirectionOk));
    });
    connect(m_tick, &QTimer::timeout, this, &DirectionTestJob::tick);
}

DirectionTestJob::~DirectionTestJob()
{
    // Here, while the motor can still be let go by this class.
    if (isRunning())
        cancel();
}

QString DirectionTestJob::disconnectedText() const
{
    return QString::fromLatin1(SetupWorkflows::kDirectionDisconnected);
}

void DirectionTestJob::run()
{
    // A NaN or infinite duty, a magnitude above 1, or a time that is not positive fails before
    // anything is sent.
    if (!std::isfinite(m_duty) || std::fabs(m_duty) > kMaxDuty || m_ms <= 0) {
        complete(JobResult::Failed, QString::fromLatin1(SetupWorkflows::kDirectionBadArguments));
        return;
    }
    setStatus(tr("Spinning the motor..."));
    Commands *c = commands();
    sendToTarget([c, this]() { c->disableAppOutput(m_ms, true); });
    pause(SetupWorkflows::kAppOutputSettleMs, [this]() {
        address(m_canId);
        checkFirmware([this](bool supported) {
            if (!supported) {
                complete(JobResult::Failed, QString::fromLatin1(SetupWorkflows::kDirectionOldFirmware));
                return;
            }
            spin();
        });
    });
}

void DirectionTestJob::spin()
{
    m_run->start(m_ms);
    m_tick->start(SetupWorkflows::kDirectionTickMs);
}

void DirectionTestJob::tick()
{
    // Ramps to `duty` over the first half, then holds it.
    const double elapsed = m_ms - m_run->remainingTime();
    setProgress(qBound(0.0, elapsed / m_ms, 1.0));
    // Twice the elapsed share reaches duty at half time, and the bound then holds it. Duty 0.3
    // over 2000 ms gives 0.15 at 500 ms and 0.3 from 1000 ms on.
    const double d = m_duty * 2.0 * elapsed / m_ms;
    const double duty = qBound(-std::fabs(m_duty), d, std::fabs(m_duty));
    Commands *c = commands();
    sendToTarget([c, duty]() { c->setDutyCycle(duty); });
}

void DirectionTestJob::stopMotors()
{
    // Only a spin in progress has a motor to release; before the spin starts and after m_run
    // fires, nothing is sent.
    if (!m_run->isActive())
        return;
    m_run->stop();
    m_tick->stop();
    Commands *c = commands();
    sendToTarget([c]() { c->setCurrent(0.0); });
}
