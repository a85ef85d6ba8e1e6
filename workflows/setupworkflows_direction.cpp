// Motor direction: the invert flag per controller, the spin test and waiting for the motor to stop.

#include "workflows/setupworkflows.h"

#include "app/sessionrequests.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "wire/eventwait.h"
#include "workflows/canaddressing.h"
#include "workflows/setupsteps.h"

#include <QTimer>

#include <cmath>

namespace {
// Name of the motor-configuration flag that the direction functions below read and write.
const QString kInvertDirection = QStringLiteral("m_invert_direction");
// The duty cycle a controller accepts at most.
constexpr double kMaxDuty = 1.0;
} // namespace

// Writes the flag on canId and reports success only when both the write and the later reload
// worked. When the firmware check or the first read fails, nothing is written and the result is
// false, yet the reload still runs.
bool SetupWorkflows::setInvertDirection(ZelkInterface *zelk, int canId, bool inverted)
{
    if (!zelk)
        return false;
    bool written = false;
    {
        CanAddressing addressing(zelk);
        addressing.target(canId);
        if (SetupSteps::firmwareSupported(zelk) && SetupSteps::readMcconf(zelk)) {
            zelk->mcConfig()->updateParamBool(kInvertDirection, inverted, nullptr);
            written = SetupSteps::writeMcconf(zelk);
        }
    }
    // The braces end the addressing before this read, so the reload runs outside the targeting of
    // canId.
    const bool reread = SetupSteps::readMcconf(zelk);
    return written && reread;
}

// Clears *ok first, so every early return reports failure, including the unsupported-firmware
// return inside the block. The return value is false in those cases too, which getInvertDirection
// cannot tell apart from a clear flag.
bool SetupWorkflows::readInvertDirection(ZelkInterface *zelk, int canId, bool *ok)
{
    if (ok)
        *ok = false;
    if (!zelk)
        return false;
    bool inverted = false;
    bool got = false;
    {
        CanAddressing addressing(zelk);
        addressing.target(canId);
        if (!SetupSteps::firmwareSupported(zelk))
            return false;
        got = SetupSteps::readMcconf(zelk);
        // Requiring got keeps a failed read from returning whatever flag the held configuration
        // had before.
        inverted = got && zelk->mcConfig()->getParamBool(kInvertDirection);
    }
    // Reloads after the addressing ends; the result of this read is not used.
    SetupSteps::readMcconf(zelk);
    if (ok)
        *ok = got;
    return inverted;
}

bool SetupWorkflows::getInvertDirection(ZelkInterface *zelk, int canId)
{
    return readInvertDirection(zelk, canId, nullptr);
}

// Rejects NaN, a |duty| above 1 and a non-positive time before touching the device. App output is
// disabled for the whole spin and given time to settle before the controller is targeted.
QString SetupWorkflows::testDirection(ZelkInterface *zelk, int canId, double duty, int ms)
{
    if (!zelk)
        return QString::fromLatin1(kDirectionDisconnected);
    if (!std::isfinite(duty) || std::fabs(duty) > kMaxDuty || ms <= 0)
        return QString::fromLatin1(kDirectionBadArguments);

    Commands *c = zelk->commands();
    c->disableAppOutput(ms, true);
    EventWait::sleep(kAppOutputSettleMs);
    CanAddressing addressing(zelk);
    addressing.target(canId);
    if (!SetupSteps::firmwareSupported(zelk))
        return QString::fromLatin1(kDirectionOldFirmware);

    QString result = QString::fromLatin1(kDirectionOk);
    bool disconnected = false;
    QTimer run;
    run.setSingleShot(true);
    // A coarse timer may end the spin up to 5 % early.
    run.setTimerType(Qt::PreciseTimer);
    QTimer tick;
    // A lost port only sets the flag and returns before any duty command; the wait below sees the
    // flag and ends.
    QObject::connect(&tick, &QTimer::timeout, [&]() {
        if (!zelk->isPortConnected()) {
            disconnected = true;
            return;
        }
        // Ramps to `duty` over the first half, then holds it.
        const double elapsed = ms - run.remainingTime();
        // With duty -0.2 and ms 1000, the value 250 ms in is -0.1. From 500 ms on, the clamp holds
        // -0.2; it is bounded by |duty| on both sides, so a negative duty works too.
        const double d = duty * 2.0 * elapsed / ms;
        c->setDutyCycle(qBound(-std::fabs(duty), d, std::fabs(duty)));
    });
    run.start(ms);
    tick.start(kDirectionTickMs);
    // Waits for the run timer to fire or for a disconnect; the two extra ticks in the limit leave
    // room for the final tick.
    EventWait::waitUntil(
        &run, &QTimer::timeout, [&]() { return disconnected || !run.isActive(); }, ms + kDirectionTickMs * 2,
        kDirectionTickMs);
    tick.stop();
    if (disconnected)
        result = QString::fromLatin1(kDirectionDisconnected);
    // A zero-current command follows on every path past the spin, including after a disconnect.
    c->setCurrent(0.0);
    return result;
}

// Polls the live values every kMotorStopPollMs until the absolute speed is at most erpmTres, then
// returns whether the time-out timer is still running. A motor already slow at the first reading
// returns at once without sleeping.
bool SetupWorkflows::waitMotorStop(ZelkInterface *zelk, double erpmTres, int timeoutMs)
{
    if (!zelk)
        return false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(timeoutMs);
    MC_VALUES values = SessionRequests::mcValues(zelk);
    while (timer.isActive() && std::fabs(values.rpm) > erpmTres) {
        values = SessionRequests::mcValues(zelk);
        EventWait::sleep(kMotorStopPollMs);
    }
    return timer.isActive();
}
