#pragma once

#include <QVector>

#include "simulator/simdevice.h"

class SimConfigStore;

// An emulated motor controller. A small physical model (a motor spun by the commanded current, duty
// cycle or speed against inertia and drag, fed by a battery that sags under load and discharges)
// drives its telemetry, so gauges move and commands have visible effects. It holds a motor and an
// application configuration built from the built-in definitions of the firmware it claims.
class SimMotorController : public SimDevice
{
    Q_OBJECT

public:
    enum class ControlMode { Release, Current, Brake, Duty, Rpm, Position, Handbrake };

    // A motor command holds this long unless repeated (or kept alive), as in the firmware.
    static constexpr double kCommandTimeoutS = 1.0;
    static constexpr double kErpmPerVolt = 1000.0;
    static constexpr double kAccelErpmPerAmpS = 600.0;
    static constexpr double kDragPerS = 0.3;
    static constexpr double kCurrentTauS = 0.05;
    static constexpr double kSpeedGainAmpPerErpm = 0.01;
    static constexpr double kAmbientTemp = 25.0;
    static constexpr int kMotorPolePairs = 7;
    static constexpr double kWheelDiameterM = 0.25;
    // Peak-to-peak noise on the gyro rates (deg/s), as a real sensor shows at rest.
    static constexpr double kGyroNoiseDegS = 0.1;

    struct Battery
    {
        int cells = 12;
        double capacityAh = 10.0;
        double soc = 0.9;
        double resistancePerCell = 0.004;
    };

    // The vehicle this controller drives (scenario "vehicle"). Without one the motor spins free against
    // inertia and drag. With one, the motor's torque (from its flux linkage and pole pairs in the motor
    // configuration) moves the share of the vehicle's mass this wheel carries against rolling and air
    // resistance and the grade of the road, and speeds, the duty cycle and the input current follow from
    // the motor configuration's wheel, gear and motor values, as on a vehicle.
    struct Vehicle
    {
        bool enabled = false;
        double massKg = 50.0; // rider and vehicle, this wheel's share
        double dragArea = 0.25; // drag coefficient x frontal area, this wheel's share, m^2
        double rollingResistance = 0.012;
        // The road: a loop of roadLengthM metres with a climb of hillGrade (rise per metre) and a descent
        // of three quarters of it; the ride starts roadStartM metres into it.
        double hillGrade = 0.0;
        double roadLengthM = 1500.0;
        double roadStartM = 0.0;
        // The odometer before this ride, and the temperatures after the ride so far.
        double odometerKm = 0.0;
        double tempMos = kAmbientTemp;
        double tempMotor = kAmbientTemp;
    };

    // The motor on this controller, as a detection measures it. Sensor mode as in foc_sensor_mode
    // (0 sensorless, 1 encoder, 2 hall sensors).
    struct Motor
    {
        double resistance = 0.012;
        double inductance = 12.5e-6;
        double ldLqDiff = 1.2e-6;
        double fluxLinkage = 0.0062;
        int sensorMode = 2;
    };

    explicit SimMotorController(int canId, QObject *parent = nullptr);
    ~SimMotorController() override;

    Kind kind() const override { return Kind::MotorController; }
    void handleRequest(quint8 code, VByteArray &data, SimRequest &req, int linkId) override;
    void tick(double dtSec) override;
    void restart() override;

    // Loads the built-in definitions of `version` ("6.06"); false when they are missing.
    bool loadDefinitions(const QString &version);
    QString definitionsVersion() const { return m_defsVersion; }
    SimConfigStore *mcConfig() const { return m_mcconf; }
    SimConfigStore *appConfig() const { return m_appconf; }
    void setClampToLimits(bool clamp);

    void setBattery(const Battery &battery);
    const Battery &battery() const { return m_battery; }
    // Detection replies come after realistic delays multiplied by this (tests make it small).
    void setDetectTimeScale(double scale) { m_detectTimeScale = scale; }
    void setMotor(const Motor &motor) { m_motor = motor; }
    const Motor &motor() const { return m_motor; }
    void setVehicle(const Vehicle &vehicle);
    const Vehicle &vehicle() const { return m_vehicle; }
    // Puts the vehicle in motion at this speed (a ride that is under way); no effect without a vehicle.
    void setVehicleSpeed(double metresPerSecond);
    // Ground speed from the motor's ERPM (through the wheel and gear of the motor configuration when
    // there is a vehicle).
    double speedMs() const;
    // Grade of the road under the vehicle now (rise per metre; 0 without a vehicle).
    double roadGrade() const;
    // Writes what a detection finds into the motor configuration: the motor's parameters, its sensors,
    // and current limits that keep the motor within maxPowerLoss.
    void applyDetection(double maxPowerLoss, double minCurrentIn, double maxCurrentIn, double openloopRpm,
                        double slErpm);

    // The direction flag of the motor configuration: the shaft turns against the commanded direction.
    bool invertDirection() const;
    // Speed of the shaft as an observer sees it (the reported ERPM follows the command instead).
    double shaftErpm() const { return invertDirection() ? -m_erpm : m_erpm; }

    ControlMode controlMode() const { return m_mode; }
    double erpm() const { return m_erpm; }
    double motorCurrent() const { return m_currentMotor; }
    double inputCurrent() const { return m_currentIn; }
    double inputVoltage() const { return m_vIn; }
    double dutyCycle() const { return m_duty; }

protected:
    QString terminalCommand(const QString &cmd) override;

private:
    // simmotorcontroller_physics.cpp
    void stepPhysics(double dt);
    void command(ControlMode mode, double value);
    double currentLimitMax() const;
    double currentLimitMin() const;
    // ERPM per volt at full duty: from the flux linkage with a vehicle, else kErpmPerVolt.
    double erpmPerVolt() const;
    // Metres per second per ERPM, from the motor configuration's poles, gear ratio and wheel.
    double metresPerSecondPerErpm() const;
    // The acceleration of the vehicle's ERPM for the motor current now (vehicle model).
    double vehicleErpmAccel(double dt) const;
    // simmotorcontroller_telemetry.cpp
    bool handleTelemetry(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    QByteArray valuesReply(quint8 code, quint32 mask) const;
    QByteArray setupValuesReply(quint8 code, quint32 mask) const;
    QByteArray imuReply(quint16 mask) const;
    QByteArray statsReply(quint32 mask) const;
    QByteArray gnssReply(quint32 mask) const;
    // simmotorcontroller_config.cpp
    bool handleConfig(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    // simmotorcontroller_detect.cpp
    bool handleDetect(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void replyLater(int linkId, int delayMs, const QByteArray &payload);

    SimConfigStore *m_mcconf;
    SimConfigStore *m_appconf;
    QString m_defsVersion;
    Battery m_battery;
    Battery m_startBattery;
    double m_detectTimeScale = 1.0;
    Motor m_motor;
    Vehicle m_vehicle;

    // Control
    ControlMode m_mode = ControlMode::Release;
    double m_setpoint = 0.0;
    double m_commandAgeS = 0.0;
    bool m_hasTimeout = false;
    double m_estopRemainingS = 0.0;

    // Temporary limits (message 48/49) and battery cut-off (86), until a restart.
    double m_tempCurrentMinScale = 1.0;
    double m_tempCurrentMaxScale = 1.0;
    double m_batteryCutStart = -1.0;
    double m_batteryCutEnd = -1.0;

    // Physical state
    double m_erpm = 0.0;
    double m_currentMotor = 0.0;
    double m_currentD = 0.0;
    double m_currentIn = 0.0;
    double m_duty = 0.0;
    double m_vIn = 0.0;
    double m_tempMos = kAmbientTemp;
    double m_tempMotor = kAmbientTemp;
    double m_ah = 0.0;
    double m_ahCharged = 0.0;
    double m_wh = 0.0;
    double m_whCharged = 0.0;
    double m_tacho = 0.0;
    double m_tachoAbs = 0.0;
    double m_positionDeg = 0.0;
    double m_odometerM = 0.0;
    double m_timeS = 0.0;
    double m_prevSpeed = 0.0;
    double m_accel = 0.0;
    double m_elevationM = 0.0;
    int m_fault = 0;
    // Counts IMU replies: each one carries its own sensor noise.
    mutable quint32 m_imuSamples = 0;

    // Statistics since the last reset
    double m_statTimeS = 0.0;
    double m_statSpeedSum = 0.0, m_statSpeedMax = 0.0;
    double m_statPowerSum = 0.0, m_statPowerMax = 0.0;
    double m_statCurrentSum = 0.0, m_statCurrentMax = 0.0;
    double m_statTempMosSum = 0.0, m_statTempMosMax = 0.0;
    double m_statTempMotorSum = 0.0, m_statTempMotorMax = 0.0;
};
