/*
 * Rides every motor controller on the bus by sending it current commands directly. Each step reads
 * the wanted speed from the loop time, then gives each controller a proportional-integral
 * throttle, a fixed brake, or zero current. The integral is kept per CAN id. start clears it and
 * resets the clock that step measures from.
 */
#include "simulator/simrider.h"

#include "simulator/simbus.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

#include <QtGlobal>
#include <cmath>

namespace {
// Below this speed braking ends and the rider stands.
constexpr double kStoppedMs = 0.3;

// The current is encoded as a 32-bit value scaled by 1000 and passed straight to handleRequest,
// bypassing the bus. The request record it fills is thrown away.
void send(SimMotorController *mc, quint8 code, double amps)
{
    VByteArray data;
    data.appendDouble32(amps, 1000.0);
    SimRequest req;
    mc->handleRequest(code, data, req, 0);
}
} // namespace

double SimRider::targetSpeed(double elapsedS)
{
    // Worked example: at 170 s, t is 70. That is at least kBrakeAtS and below kGoAtS, so the
    // wanted speed is 0.
    const double t = std::fmod(elapsedS, kLoopS);
    return t < kBrakeAtS || t >= kGoAtS ? kCruiseMs : 0.0;
}

void SimRider::start()
{
    m_lastS = 0.0;
    m_integral.clear();
    for (SimDevice *device : m_bus->devices()) {
        if (auto *mc = qobject_cast<SimMotorController *>(device))
            mc->setVehicleSpeed(kCruiseMs * 0.95);
    }
}

void SimRider::step(double elapsedS)
{
    // dt is held between 0 and 1 s, so a clock that jumps back or stalls cannot wind up the
    // integral.
    const double dt = qBound(0.0, elapsedS - m_lastS, 1.0);
    m_lastS = elapsedS;
    const double target = targetSpeed(elapsedS);
    for (SimDevice *device : m_bus->devices()) {
        auto *mc = qobject_cast<SimMotorController *>(device);
        if (!mc)
            continue;
        const double speed = mc->speedMs();
        double &integral = m_integral[mc->canId()];
        if (target > 0.0) {
            const double error = target - speed;
            // The cap is 22 / 2 = 11, so the integral term alone never asks for more than
            // kMaxThrottleA.
            integral = qBound(0.0, integral + error * dt, kMaxThrottleA / kIntegralGainA);
            const double throttle = qBound(0.0, kGainA * error + kIntegralGainA * integral, kMaxThrottleA);
            send(mc, COMM_SET_CURRENT, throttle);
        } else if (speed > kStoppedMs) {
            integral = 0.0;
            send(mc, COMM_SET_CURRENT_BRAKE, kBrakeA);
        } else {
            send(mc, COMM_SET_CURRENT, 0.0);
        }
    }
}
