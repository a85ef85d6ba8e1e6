/*
 * Routes requests for an emulated motor controller and sets up its model. The constructor owns two
 * configuration stores, which loadDefinitions fills from built-in resource directories.
 * handleRequest first offers each code to the telemetry, configuration and detection handlers.
 * Only if none of them takes it are motor commands decoded into command() and other messages
 * recorded; anything left goes to SimDevice. restart returns control and physical state to rest,
 * and replyLater delays replies by the detection time scale.
 */
#include "simulator/simmotorcontroller.h"

#include <QDir>
#include <QTimer>

#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simlogging.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

SimMotorController::SimMotorController(int canId, QObject *parent)
    : SimDevice(canId, parent), m_mcconf(new SimConfigStore), m_appconf(new SimConfigStore)
{
    firmware().hwType = 0;
    restart();
}

SimMotorController::~SimMotorController()
{
    delete m_mcconf;
    delete m_appconf;
}

bool SimMotorController::loadDefinitions(const QString &version)
{
    // Definition directories may list several versions ("6.02_o_6.00"); take the first that names this one.
    QString dir;
    QFile probe;
    const QString root = QStringLiteral(":/res/config/");
    // Directories are tried in listing order and the first whose "_o_"-separated parts contain the
    // exact version wins. "6.02_o_6.00" matches "6.00" but not "6.0".
    for (const QString &entry : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.split(QStringLiteral("_o_")).contains(version)) {
            dir = root + entry;
            break;
        }
    }
    if (dir.isEmpty()) {
        qCWarning(lcSim) << "No built-in definitions for firmware" << version;
        return false;
    }
    // The && short-circuits: if the motor file fails, the app file is not loaded. m_defsVersion
    // changes only when both files load.
    const bool ok = m_mcconf->loadDefinitionsFile(dir + QStringLiteral("/parameters_mcconf.xml"))
                    && m_appconf->loadDefinitionsFile(dir + QStringLiteral("/parameters_appconf.xml"));
    if (ok) {
        m_defsVersion = version;
    }
    return ok;
}

void SimMotorController::setClampToLimits(bool clamp)
{
    m_mcconf->setClampToLimits(clamp);
    m_appconf->setClampToLimits(clamp);
}

void SimMotorController::setBattery(const Battery &battery)
{
    m_battery = battery;
    m_startBattery = battery;
    // Input voltage runs from 3.0 V per cell when empty to 4.2 V when full. For example, 12 cells
    // at 0.9 state of charge give 12 × 4.08 = 48.96 V.
    m_vIn = m_battery.cells * (3.0 + 1.2 * m_battery.soc);
}

// Leaves the odometer, the clock, the battery's state of charge and the statistics as they are;
// only control, limits and the physical state are reset.
void SimMotorController::restart()
{
    SimDevice::restart();
    m_mcconf->restart();
    m_appconf->restart();
    m_mode = ControlMode::Release;
    m_setpoint = 0.0;
    m_commandAgeS = 0.0;
    m_hasTimeout = false;
    m_estopRemainingS = 0.0;
    m_tempCurrentMinScale = 1.0;
    m_tempCurrentMaxScale = 1.0;
    m_batteryCutStart = -1.0;
    m_batteryCutEnd = -1.0;
    m_erpm = m_currentMotor = m_currentIn = m_duty = 0.0;
    m_ah = m_ahCharged = m_wh = m_whCharged = 0.0;
    m_tacho = m_tachoAbs = m_positionDeg = 0.0;
    m_fault = 0;
    m_vIn = m_battery.cells * (3.0 + 1.2 * m_battery.soc);
    m_currentD = 0.0;
    m_elevationM = 0.0;
    // With a vehicle, temperatures restart from its stored post-ride values, not ambient.
    m_tempMos = m_vehicle.enabled ? m_vehicle.tempMos : kAmbientTemp;
    m_tempMotor = m_vehicle.enabled ? m_vehicle.tempMotor : kAmbientTemp;
}

void SimMotorController::setVehicle(const Vehicle &vehicle)
{
    m_vehicle = vehicle;
    if (m_vehicle.enabled) {
        m_tempMos = m_vehicle.tempMos;
        m_tempMotor = m_vehicle.tempMotor;
    }
}

void SimMotorController::setVehicleSpeed(double metresPerSecond)
{
    if (!m_vehicle.enabled)
        return;
    // ERPM is derived from the speed through metres per second per ERPM, which comes from the
    // configuration's poles, gear and wheel.
    m_erpm = metresPerSecond / metresPerSecondPerErpm();
    m_prevSpeed = metresPerSecond;
}

void SimMotorController::handleRequest(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    // Each handler returns true when it consumed the code, so the order decides which one owns a
    // code.
    if (handleTelemetry(code, data, req, linkId) || handleConfig(code, data, req, linkId)
        || handleDetect(code, data, req, linkId)) {
        return;
    }
    switch (code) {
    case COMM_SET_DUTY_CYCLE: {
        // Duty travels scaled by 100000, so a raw value of 50000 becomes 0.5.
        const double v = data.popDouble32(100000.0);
        req.fields.insert("duty", v);
        command(ControlMode::Duty, v);
        break;
    }
    case COMM_SET_CURRENT: {
        const double v = data.popDouble32(1000.0);
        req.fields.insert("current", v);
        // A current of zero releases the motor instead of holding it at 0 A.
        command(v == 0.0 ? ControlMode::Release : ControlMode::Current, v);
        break;
    }
    case COMM_SET_CURRENT_REL: {
        const double v = data.popDouble32(100000.0);
        req.fields.insert("current_rel", v);
        // A positive fraction scales currentLimitMax() and a negative one scales currentLimitMin()
        // with its sign flipped. For example, 0.25 with a maximum of 40 A commands 10 A.
        command(ControlMode::Current, v >= 0 ? v * currentLimitMax() : -v * currentLimitMin());
        break;
    }
    case COMM_SET_CURRENT_BRAKE: {
        const double v = data.popDouble32(1000.0);
        req.fields.insert("current", v);
        // Brake and handbrake use the magnitude, so a negative value brakes like a positive one.
        command(ControlMode::Brake, qAbs(v));
        break;
    }
    case COMM_SET_RPM: {
        const int v = data.popInt32();
        req.fields.insert("rpm", v);
        command(ControlMode::Rpm, v);
        break;
    }
    case COMM_SET_POS: {
        const double v = data.popDouble32(1000000.0);
        req.fields.insert("pos", v);
        command(ControlMode::Position, v);
        break;
    }
    case COMM_SET_HANDBRAKE: {
        const double v = data.popDouble32(1000.0);
        req.fields.insert("current", v);
        command(ControlMode::Handbrake, qAbs(v));
        break;
    }
    // Servo position, detect mode, app output disabling, sample printing and nunchuk data are only
    // recorded; the model does not change.
    case COMM_SET_SERVO_POS:
        req.fields.insert("pos", data.popDouble16(1000.0));
        break;
    case COMM_SET_DETECT:
        req.fields.insert("mode", data.popInt8());
        break;
    case COMM_ALIVE:
        // Resets the command age, so the last command keeps holding past kCommandTimeoutS.
        m_commandAgeS = 0.0;
        break;
    case COMM_DISABLE_APP_OUTPUT:
        req.fields.insert("fwd_can", data.popInt8() != 0);
        req.fields.insert("time_ms", data.popInt32());
        break;
    case COMM_MOTOR_ESTOP: {
        const int ms = data.popUint16();
        req.fields.insert("stop_ms", ms);
        // The stop time arrives in milliseconds, so 1500 becomes 1.5 s; the motor is released at
        // once.
        m_estopRemainingS = ms / 1000.0;
        command(ControlMode::Release, 0.0);
        break;
    }
    case COMM_SET_ODOMETER: {
        const quint32 m = data.popUint32();
        req.fields.insert("odometer", m);
        m_odometerM = m;
        break;
    }
    case COMM_SET_CHUK_DATA: {
        req.fields.insert("js_x", data.popUint8());
        req.fields.insert("js_y", data.popUint8());
        req.fields.insert("bt_c", data.popUint8());
        req.fields.insert("bt_z", data.popUint8());
        req.fields.insert("acc_x", data.popInt16());
        req.fields.insert("acc_y", data.popInt16());
        req.fields.insert("acc_z", data.popInt16());
        break;
    }
    case COMM_PAIR_NRF: {
        req.fields.insert("ms", data.popInt32());
        // Answers with a fixed payload and changes no state.
        reply(linkId, QByteArray::fromHex("2501"));
        break;
    }
    case COMM_CAN_UPDATE_BAUD_ALL: {
        req.fields.insert("baud", data.popInt16());
        req.fields.insert("delay_ms", data.popInt16());
        reply(linkId, QByteArray::fromHex("9e01"));
        break;
    }
    case COMM_CAN_FWD_FRAME: {
        // Frames sent onto the bus are seen on it again, which is what a listening tool shows.
        const quint32 id = data.popUint32();
        const bool ext = data.popInt8() != 0;
        req.fields.insert("id", id);
        req.fields.insert("extended", ext);
        req.fields.insert("data", QString::fromLatin1(data.toHex()));
        VByteArray r;
        r.appendUint8(COMM_CAN_FWD_FRAME);
        r.appendUint32(id);
        r.appendInt8(ext ? 1 : 0);
        // After the pops, data holds only the frame payload, which is echoed unchanged.
        r.append(data);
        reply(linkId, r);
        break;
    }
    case COMM_SAMPLE_PRINT:
        req.fields.insert("mode", data.popInt8());
        req.fields.insert("sample_len", data.popUint16());
        req.fields.insert("dec", data.popUint8());
        req.fields.insert("raw", data.popInt8() != 0);
        break;
    case COMM_GPD_BUFFER_SIZE_LEFT:
        reply(linkId, QByteArray::fromHex("280200"));
        break;
    case COMM_GPD_SET_FSW:
    case COMM_GPD_FILL_BUFFER:
    case COMM_GPD_OUTPUT_SAMPLE:
    case COMM_GPD_SET_MODE:
    case COMM_GPD_FILL_BUFFER_INT8:
    case COMM_GPD_FILL_BUFFER_INT16:
    case COMM_GPD_SET_BUFFER_INT_SCALE:
        // Only the payload length of these generator messages is recorded.
        req.fields.insert("len", data.size());
        break;
    default:
        SimDevice::handleRequest(code, data, req, linkId);
        break;
    }
}

QString SimMotorController::terminalCommand(const QString &cmd)
{
    // The first space-separated word selects the command; arguments are ignored here, and unknown
    // names fall back to SimDevice.
    const QString name = cmd.section(' ', 0, 0);
    if (name == QLatin1String("help")) {
        return SimDevice::terminalCommand(cmd)
               + QStringLiteral("\nfaults\n  Print the current fault\nmotor_status\n  Print the motor state");
    }
    if (name == QLatin1String("faults")) {
        // A fault code of 0 means none.
        return m_fault == 0 ? QStringLiteral("No faults registered since startup")
                            : QStringLiteral("Fault %1").arg(m_fault);
    }
    if (name == QLatin1String("motor_status")) {
        // Duty is shown as a percentage, so 0.42 prints as 42.0 %.
        return QStringLiteral("ERPM: %1\nMotor current: %2 A\nInput current: %3 A\nInput voltage: %4 V\nDuty: %5 %")
            .arg(m_erpm, 0, 'f', 0)
            .arg(m_currentMotor, 0, 'f', 2)
            .arg(m_currentIn, 0, 'f', 2)
            .arg(m_vIn, 0, 'f', 2)
            .arg(m_duty * 100.0, 0, 'f', 1);
    }
    return SimDevice::terminalCommand(cmd);
}

void SimMotorController::replyLater(int linkId, int delayMs, const QByteArray &payload)
{
    // The delay is scaled, truncated to whole milliseconds and clamped at 0; 6000 ms at scale
    // 0.001 becomes 6 ms. Binding the timer to this means no reply is sent after the controller is
    // destroyed.
    QTimer::singleShot(qMax(0, int(delayMs * m_detectTimeScale)), this,
                       [this, linkId, payload]() { reply(linkId, payload); });
}
