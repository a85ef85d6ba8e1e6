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
constexpr double kGravity = 9.81;
constexpr double kAirDensity = 1.2;
// Below this ground speed a vehicle that is not driven stands (its rider holds it).
constexpr double kStandStillMs = 0.1;
// Vehicle temperatures: a closed controller and a hub motor warm up slowly and stay warm.
constexpr double kVehicleTempMosTauS = 60.0;
constexpr double kVehicleTempMotorTauS = 180.0;
constexpr double kVehicleTempMosPerAmp2 = 0.03;
constexpr double kVehicleTempMotorPerAmp2 = 0.06;
// Where the road turns between level and slope, metres.
constexpr double kRoadRampM = 25.0;
} // namespace

double SimMotorController::erpmPerVolt() const
{
    if (!m_vehicle.enabled)
        return kErpmPerVolt;
    // The speed at which the back EMF reaches the supply at full modulation.
    const double lambda = m_mcconf->getDouble(QStringLiteral("foc_motor_flux_linkage"), 0.0);
    return lambda > 1e-5 ? 60.0 / (std::sqrt(3.0) * 2.0 * M_PI * lambda) : kErpmPerVolt;
}

double SimMotorController::metresPerSecondPerErpm() const
{
    const double poles = qMax(2.0, m_mcconf->getDouble(QStringLiteral("si_motor_poles"), 2.0 * kMotorPolePairs));
    const double gear = qMax(0.01, m_mcconf->getDouble(QStringLiteral("si_gear_ratio"), 1.0));
    const double wheel = qMax(0.01, m_mcconf->getDouble(QStringLiteral("si_wheel_diameter"), kWheelDiameterM));
    return wheel * M_PI / (poles / 2.0 * gear * 60.0);
}

double SimMotorController::roadGrade() const
{
    if (!m_vehicle.enabled || m_vehicle.hillGrade == 0.0)
        return 0.0;
    // Level, a climb, level at the top, a descent at three quarters of the climb's grade, level again;
    // each section starts with a short ramp from the grade before it.
    const double length = qMax(100.0, m_vehicle.roadLengthM);
    const double x = std::fmod(m_vehicle.roadStartM + m_odometerM, length);
    const double g = m_vehicle.hillGrade;
    const struct
    {
        double from; // share of the loop where the section starts
        double grade;
    } sections[] = {{0.0, 0.0}, {0.1, g}, {0.3, 0.0}, {0.4, -0.75 * g}, {0.6, 0.0}};
    constexpr int kSections = int(sizeof(sections) / sizeof(sections[0]));
    int i = kSections - 1;
    while (i > 0 && x < sections[i].from * length)
        --i;
    const double before = sections[(i + kSections - 1) % kSections].grade;
    const double into = x - sections[i].from * length;
    if (into >= kRoadRampM)
        return sections[i].grade;
    return before + (sections[i].grade - before) * into / kRoadRampM;
}

double SimMotorController::vehicleErpmAccel(double) const
{
    const double perErpm = metresPerSecondPerErpm();
    const double v = m_erpm * perErpm;
    const double poles = qMax(2.0, m_mcconf->getDouble(QStringLiteral("si_motor_poles"), 2.0 * kMotorPolePairs));
    const double gear = qMax(0.01, m_mcconf->getDouble(QStringLiteral("si_gear_ratio"), 1.0));
    const double wheel = qMax(0.01, m_mcconf->getDouble(QStringLiteral("si_wheel_diameter"), kWheelDiameterM));
    const double lambda = m_mcconf->getDouble(QStringLiteral("foc_motor_flux_linkage"), 0.0);
    const double torque = 1.5 * poles / 2.0 * lambda * m_currentMotor;
    const double drive = torque * gear / (wheel / 2.0);
    const double mass = qMax(1.0, m_vehicle.massKg);
    double resist = 0.5 * kAirDensity * m_vehicle.dragArea * v * std::fabs(v);
    if (std::fabs(v) > kStandStillMs)
        resist += (v > 0 ? 1.0 : -1.0) * m_vehicle.rollingResistance * mass * kGravity;
    resist += mass * kGravity * std::sin(std::atan(roadGrade()));
    return (drive - resist) / mass / perErpm;
}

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

double SimMotorController::speedMs() const
{
    if (m_vehicle.enabled)
        return m_erpm * metresPerSecondPerErpm();
    return m_erpm / kMotorPolePairs / 60.0 * kWheelDiameterM * M_PI;
}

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
    const double maxErpm = qMax(1.0, m_vIn * erpmPerVolt() * kMaxDuty);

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
        target = (m_setpoint * m_vIn * erpmPerVolt() - m_erpm) * kSpeedGainAmpPerErpm;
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

    const double resistance = m_battery.cells * m_battery.resistancePerCell;
    if (m_vehicle.enabled) {
        const double before = m_erpm;
        m_erpm += vehicleErpmAccel(dt) * dt;
        // Braking ends at a standstill, and a vehicle that is not driven stands where it stopped.
        const bool braking = m_mode == ControlMode::Brake || m_mode == ControlMode::Handbrake;
        if ((braking && before * m_erpm <= 0.0)
            || (m_mode == ControlMode::Release && qAbs(speedMs()) < kStandStillMs)) {
            m_erpm = 0.0;
        }
        // FOC on a surface magnet motor: the d axis current stays near zero, with the ripple of the
        // current loop.
        m_currentD = -0.03 * qAbs(m_currentMotor) + 0.08 * std::sin(m_timeS * 37.0);
        const double rMotor = m_mcconf->getDouble(QStringLiteral("foc_motor_r"), 0.0);
        const double lambda = m_mcconf->getDouble(QStringLiteral("foc_motor_flux_linkage"), 0.0);
        const double omega = m_erpm * 2.0 * M_PI / 60.0;
        const double vIn = qMax(1.0, m_vIn);
        m_duty = qBound(-kMaxDuty, (m_erpm / erpmPerVolt() + m_currentMotor * rMotor) / vIn, kMaxDuty);
        // Mechanical power and the copper losses, drawn from (or fed back into) the battery.
        m_currentIn = 1.5 * (lambda * omega * m_currentMotor + rMotor * m_currentMotor * m_currentMotor) / vIn;
    } else {
        const double accel = kAccelErpmPerAmpS * m_currentMotor - kDragPerS * m_erpm;
        m_erpm += accel * dt;
        if (m_mode == ControlMode::Release && qAbs(m_erpm) < 5.0) {
            m_erpm = 0.0;
        }
        m_duty = qBound(-1.0, m_erpm / qMax(1.0, m_vIn * kErpmPerVolt), 1.0);
        m_currentIn = m_currentMotor * qAbs(m_duty);
        m_currentD = 0.0;
    }

    // Battery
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
    if (m_vehicle.enabled) {
        m_tempMos += (kAmbientTemp + kVehicleTempMosPerAmp2 * i2 - m_tempMos) * qMin(1.0, dt / kVehicleTempMosTauS);
        m_tempMotor += (kAmbientTemp + kVehicleTempMotorPerAmp2 * i2 - m_tempMotor)
                       * qMin(1.0, dt / kVehicleTempMotorTauS);
    } else {
        m_tempMos += (kAmbientTemp + kTempMosPerAmp2 * i2 - m_tempMos) * qMin(1.0, dt / kTempMosTauS);
        m_tempMotor += (kAmbientTemp + kTempMotorPerAmp2 * i2 - m_tempMotor) * qMin(1.0, dt / kTempMotorTauS);
    }

    // Six commutation steps per electrical revolution.
    const double steps = m_erpm / 60.0 * 6.0 * dt;
    m_tacho += steps;
    m_tachoAbs += qAbs(steps);
    m_positionDeg = std::fmod(m_positionDeg + m_erpm / 60.0 * 360.0 * dt / kMotorPolePairs + 360.0, 360.0);
    const double speed = speedMs();
    m_elevationM += roadGrade() * qAbs(speed) * dt;
    m_odometerM += qAbs(speed) * dt;
    m_accel = (speed - m_prevSpeed) / dt;
    m_prevSpeed = speed;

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
