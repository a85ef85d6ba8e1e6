#include "simulator/simmotorcontroller.h"

#include <QtMath>

#include "simulator/simconfigstore.h"

namespace {
constexpr double kTempMosTauS = 20.0;
constexpr double kTempMotorTauS = 60.0;
constexpr double kTempMosPerAmp2 = 0.02;
constexpr double kTempMotorPerAmp2 = 0.03;
constexpr double kMaxDuty = 0.95;
constexpr double kCellEmptyV = 3.0;
constexpr double kCellSpanV = 1.2;
constexpr double kPositionGainAmpPerDeg = 0.05;
} // namespace

void SimMotorController::command(ControlMode mode, double value)
{
    if (m_estopRemainingS > 0.0 && mode != ControlMode::Release) {
        return;
    }
    m_mode = mode;
    m_setpoint = value;
    m_commandAgeS = 0.0;
    m_hasTimeout = false;
}

double SimMotorController::currentLimitMax() const
{
    return m_mcconf->getDouble(QStringLiteral("l_current_max"), 60.0) * m_tempCurrentMaxScale;
}

double SimMotorController::currentLimitMin() const
{
    return m_mcconf->getDouble(QStringLiteral("l_current_min"), -60.0) * m_tempCurrentMinScale;
}

double SimMotorController::speedMs() const { return m_erpm / kMotorPolePairs / 60.0 * kWheelDiameterM * M_PI; }

void SimMotorController::stepPhysics(double dt)
{
    if (dt <= 0.0) {
        return;
    }
    m_timeS += dt;
    m_commandAgeS += dt;
    if (m_estopRemainingS > 0.0) {
        m_estopRemainingS = qMax(0.0, m_estopRemainingS - dt);
    }
    if (m_mode != ControlMode::Release && m_commandAgeS > kCommandTimeoutS) {
        m_mode = ControlMode::Release;
        m_hasTimeout = true;
    }

    const double openV = m_battery.cells * (kCellEmptyV + kCellSpanV * qBound(0.0, m_battery.soc, 1.0));
    const double maxErpm = qMax(1.0, m_vIn * kErpmPerVolt * kMaxDuty);

    double target = 0.0;
    switch (m_mode) {
    case ControlMode::Release:
        target = 0.0;
        break;
    case ControlMode::Current:
        target = m_setpoint;
        break;
    case ControlMode::Brake:
    case ControlMode::Handbrake:
        target = qAbs(m_erpm) < 10.0 ? 0.0 : (m_erpm > 0 ? -m_setpoint : m_setpoint);
        break;
    case ControlMode::Duty:
        target = (m_setpoint * m_vIn * kErpmPerVolt - m_erpm) * kSpeedGainAmpPerErpm;
        break;
    case ControlMode::Rpm:
        target = (m_setpoint - m_erpm) * kSpeedGainAmpPerErpm;
        break;
    case ControlMode::Position: {
        double err = std::fmod(m_setpoint - m_positionDeg + 540.0, 360.0) - 180.0;
        target = err * kPositionGainAmpPerDeg - m_erpm * kSpeedGainAmpPerErpm * 0.1;
        break;
    }
    }
    target = qBound(currentLimitMin(), target, currentLimitMax());
    // The motor cannot be driven beyond the speed the battery voltage allows.
    if ((m_erpm >= maxErpm && target > 0) || (m_erpm <= -maxErpm && target < 0)) {
        target = 0.0;
    }
    // Battery cut-off: the current fades to zero between the start and end voltages.
    if (m_batteryCutStart > 0.0 && m_batteryCutEnd > 0.0 && m_batteryCutStart > m_batteryCutEnd && target > 0) {
        const double f = qBound(0.0, (m_vIn - m_batteryCutEnd) / (m_batteryCutStart - m_batteryCutEnd), 1.0);
        target *= f;
    }
    m_currentMotor += (target - m_currentMotor) * qMin(1.0, dt / kCurrentTauS);

    const double accel = kAccelErpmPerAmpS * m_currentMotor - kDragPerS * m_erpm;
    m_erpm += accel * dt;
    if (m_mode == ControlMode::Release && qAbs(m_erpm) < 5.0) {
        m_erpm = 0.0;
    }
    m_duty = qBound(-1.0, m_erpm / qMax(1.0, m_vIn * kErpmPerVolt), 1.0);
    m_currentIn = m_currentMotor * qAbs(m_duty);

    // Battery
    const double resistance = m_battery.cells * m_battery.resistancePerCell;
    m_vIn = openV - m_currentIn * resistance;
    const double dAh = m_currentIn * dt / 3600.0;
    m_battery.soc = qBound(0.0, m_battery.soc - dAh / qMax(0.1, m_battery.capacityAh), 1.0);
    if (dAh >= 0) {
        m_ah += dAh;
        m_wh += dAh * m_vIn;
    } else {
        m_ahCharged -= dAh;
        m_whCharged -= dAh * m_vIn;
    }

    // Temperatures follow the losses with their thermal time constants.
    const double i2 = m_currentMotor * m_currentMotor;
    m_tempMos += (kAmbientTemp + kTempMosPerAmp2 * i2 - m_tempMos) * qMin(1.0, dt / kTempMosTauS);
    m_tempMotor += (kAmbientTemp + kTempMotorPerAmp2 * i2 - m_tempMotor) * qMin(1.0, dt / kTempMotorTauS);

    // Six commutation steps per electrical revolution.
    const double steps = m_erpm / 60.0 * 6.0 * dt;
    m_tacho += steps;
    m_tachoAbs += qAbs(steps);
    m_positionDeg = std::fmod(m_positionDeg + m_erpm / 60.0 * 360.0 * dt / kMotorPolePairs + 360.0, 360.0);
    const double speed = speedMs();
    m_odometerM += qAbs(speed) * dt;
    m_accel = (speed - m_prevSpeed) / dt;
    m_prevSpeed = speed;
    m_yawDeg = std::fmod(m_yawDeg + 2.0 * dt + 360.0, 360.0);

    // Statistics
    m_statTimeS += dt;
    const double power = m_currentIn * m_vIn;
    m_statSpeedSum += qAbs(speed) * dt;
    m_statSpeedMax = qMax(m_statSpeedMax, qAbs(speed));
    m_statPowerSum += power * dt;
    m_statPowerMax = qMax(m_statPowerMax, power);
    m_statCurrentSum += m_currentIn * dt;
    m_statCurrentMax = qMax(m_statCurrentMax, m_currentIn);
    m_statTempMosSum += m_tempMos * dt;
    m_statTempMosMax = qMax(m_statTempMosMax, m_tempMos);
    m_statTempMotorSum += m_tempMotor * dt;
    m_statTempMotorMax = qMax(m_statTempMotorMax, m_tempMotor);
}

void SimMotorController::tick(double dtSec)
{
    // Small steps keep the current loop stable when the timer runs late.
    constexpr double kMaxStepS = 0.005;
    while (dtSec > 0.0) {
        const double step = qMin(dtSec, kMaxStepS);
        stepPhysics(step);
        dtSec -= step;
    }
}
