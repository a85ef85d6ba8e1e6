/*
 * Answers the telemetry requests of an emulated motor controller from the state its physics step
 * keeps: handleTelemetry pops each request's arguments, records them in the request's fields and
 * sends the reply built by one of the reply functions. Each reply starts with its command code
 * and, for masked requests, the mask, then appends only the fields whose mask bits are set, in bit
 * order. Setup values and BMS values reach the other devices on the bus; without a bus the setup
 * values cover only this controller. The IMU and GNSS records are derived from time, speed,
 * odometer and road grade.
 */
#include "simulator/simmotorcontroller.h"

#include <QtMath>
#include <cstdint>

#include "simulator/simbms.h"
#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
// Every bit set, so the full requests run through the same builders as the selective ones and
// carry every field.
constexpr quint32 kAllFields = 0xFFFFFFFFu;
// Where the emulated vehicle starts, in degrees.
constexpr double kStartLat = 57.7089;
constexpr double kStartLon = 11.9746;
// Metres per degree of latitude: 11,132 m of odometer moves the latitude by 0.1 degree.
constexpr double kMetersPerDegLat = 111320.0;
constexpr double kWrapDistanceM = 1000000.0;

// Writes a 64-bit value as two 32-bit words, high word first; the bits are reinterpreted as
// unsigned, so a negative value keeps its two's-complement pattern.
void appendInt64(VByteArray &vb, qint64 v)
{
    vb.appendUint32(quint32(quint64(v) >> 32));
    vb.appendUint32(quint32(quint64(v) & 0xFFFFFFFFu));
}

// True when bit n of the mask is set, counting the lowest bit as 0.
bool bit(quint32 mask, int n) { return (mask >> n) & 1u; }

// Counters that run long (tachometer, odometer) saturate instead of wrapping through undefined casts.
qint32 sat32(double v) { return qint32(qBound(double(INT32_MIN), v, double(INT32_MAX))); }
// Unsigned variant: 5e9 gives 4294967295 and -3 gives 0.
quint32 satU32(double v) { return quint32(qBound(0.0, v, double(UINT32_MAX))); }
} // namespace

// Returns true when the code is one of the telemetry requests handled here, whether or not a reply
// was wanted; false for any other code and for BMS values when no BMS answers. The popped
// arguments go into the request's fields so that the request can be inspected after it is handled.
bool SimMotorController::handleTelemetry(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    switch (code) {
    case COMM_GET_VALUES:
        reply(linkId, valuesReply(code, kAllFields));
        return true;
    case COMM_GET_VALUES_SELECTIVE: {
        // The selective requests carry a 32-bit mask, which the reply echoes right after the code
        // byte.
        const quint32 mask = data.popUint32();
        req.fields.insert("mask", mask);
        reply(linkId, valuesReply(code, mask));
        return true;
    }
    case COMM_GET_VALUES_SETUP:
        reply(linkId, setupValuesReply(code, kAllFields));
        return true;
    case COMM_GET_VALUES_SETUP_SELECTIVE: {
        const quint32 mask = data.popUint32();
        req.fields.insert("mask", mask);
        reply(linkId, setupValuesReply(code, mask));
        return true;
    }
    case COMM_GET_IMU_DATA: {
        const quint16 mask = data.popUint16();
        req.fields.insert("mask", mask);
        reply(linkId, imuReply(mask));
        return true;
    }
    case COMM_GET_STATS: {
        const quint16 mask = data.popUint16();
        req.fields.insert("mask", mask);
        reply(linkId, statsReply(mask));
        return true;
    }
    case COMM_RESET_STATS: {
        // A nonzero byte asks for an acknowledgement, which is the command code alone.
        const bool ack = data.popInt8() != 0;
        req.fields.insert("send_ack", ack);
        // Zeroing the elapsed time and every sum and maximum starts a new averaging window;
        // statsReply reports zeros until stepPhysics accumulates again.
        m_statTimeS = m_statSpeedSum = m_statSpeedMax = m_statPowerSum = m_statPowerMax = 0.0;
        m_statCurrentSum = m_statCurrentMax = m_statTempMosSum = m_statTempMosMax = 0.0;
        m_statTempMotorSum = m_statTempMotorMax = 0.0;
        if (ack) {
            reply(linkId, QByteArray(1, char(COMM_RESET_STATS)));
        }
        return true;
    }
    case COMM_GET_GNSS: {
        const quint16 mask = data.popUint16();
        req.fields.insert("mask", mask);
        reply(linkId, gnssReply(mask));
        return true;
    }
    case COMM_BMS_GET_VALUES: {
        // The values of the battery management system on the bus, as the firmware keeps them from the
        // BMS's status messages and answers for it.
        if (bus()) {
            // The first BMS found answers; with no bus or no BMS nothing is sent and false is
            // returned.
            for (SimDevice *d : bus()->devices()) {
                if (d->kind() == Kind::Bms) {
                    reply(linkId, static_cast<SimBms *>(d)->valuesReply());
                    return true;
                }
            }
        }
        return false;
    }
    case COMM_GET_DECODED_PPM: {
        VByteArray r;
        r.appendUint8(code);
        // The first value swings between -1 and 1 over time; the second follows it between 1 and
        // 2.
        const double v = std::sin(m_timeS * 0.5);
        r.appendDouble32(v, 1000000.0);
        r.appendDouble32(1.5 + 0.5 * v, 1000000.0);
        reply(linkId, r);
        return true;
    }
    case COMM_GET_DECODED_ADC: {
        VByteArray r;
        r.appendUint8(code);
        // Two channels in quadrature, each between 0 and 1, each followed by the same value
        // multiplied by 3.3.
        const double v = 0.5 + 0.5 * std::sin(m_timeS * 0.3);
        const double v2 = 0.5 + 0.5 * std::cos(m_timeS * 0.3);
        r.appendDouble32(v, 1000000.0);
        r.appendDouble32(v * 3.3, 1000000.0);
        r.appendDouble32(v2, 1000000.0);
        r.appendDouble32(v2 * 3.3, 1000000.0);
        reply(linkId, r);
        return true;
    }
    case COMM_GET_DECODED_CHUK: {
        VByteArray r;
        r.appendUint8(code);
        r.appendDouble32(std::sin(m_timeS * 0.7), 1000000.0);
        reply(linkId, r);
        return true;
    }
    default:
        return false;
    }
}

// With COMM_GET_VALUES the mask is kAllFields, so all 22 fields (bits 0 to 21) are written and no
// mask is echoed; with the selective code the mask follows the code byte. Fields 2 and 5 both
// carry the motor current.
QByteArray SimMotorController::valuesReply(quint8 code, quint32 mask) const
{
    VByteArray r;
    r.appendUint8(code);
    if (code == COMM_GET_VALUES_SELECTIVE) {
        r.appendUint32(mask);
    }
    if (bit(mask, 0))
        r.appendDouble16(m_tempMos, 10.0);
    if (bit(mask, 1))
        r.appendDouble16(m_tempMotor, 10.0);
    if (bit(mask, 2))
        r.appendDouble32(m_currentMotor, 100.0);
    if (bit(mask, 3))
        r.appendDouble32(m_currentIn, 100.0);
    if (bit(mask, 4))
        r.appendDouble32(m_currentD, 100.0);
    if (bit(mask, 5))
        r.appendDouble32(m_currentMotor, 100.0);
    if (bit(mask, 6))
        r.appendDouble16(m_duty, 1000.0);
    // The ERPM is a double and can grow past the 32-bit range; sat32 clamps it instead of casting
    // out of range.
    if (bit(mask, 7))
        r.appendInt32(sat32(m_erpm));
    if (bit(mask, 8))
        r.appendDouble16(m_vIn, 10.0);
    if (bit(mask, 9))
        r.appendDouble32(m_ah, 10000.0);
    if (bit(mask, 10))
        r.appendDouble32(m_ahCharged, 10000.0);
    if (bit(mask, 11))
        r.appendDouble32(m_wh, 10000.0);
    if (bit(mask, 12))
        r.appendDouble32(m_whCharged, 10000.0);
    if (bit(mask, 13))
        r.appendInt32(sat32(m_tacho));
    if (bit(mask, 14))
        r.appendInt32(sat32(m_tachoAbs));
    if (bit(mask, 15))
        r.appendInt8(qint8(m_fault));
    if (bit(mask, 16))
        r.appendDouble32(m_positionDeg, 1000000.0);
    if (bit(mask, 17))
        r.appendUint8(quint8(canId()));
    // Three MOS temperatures, derived from the one simulated value with fixed offsets of +0.3 and
    // -0.2 degrees.
    if (bit(mask, 18)) {
        r.appendDouble16(m_tempMos, 10.0);
        r.appendDouble16(m_tempMos + 0.3, 10.0);
        r.appendDouble16(m_tempMos - 0.2, 10.0);
    }
    if (bit(mask, 19)) {
        // The d axis voltage that holds the d current against the q current at this speed.
        const double l = m_vehicle.enabled ? m_mcconf->getDouble(QStringLiteral("foc_motor_l"), 0.0) : 0.0;
        // With 6000 ERPM, L of 0.0001 H and 20 A this gives -(628.3 × 0.0001 × 20) ≈ -1.26 V;
        // outside vehicle mode L is 0 and so is the field.
        r.appendDouble32(-m_erpm * 2.0 * M_PI / 60.0 * l * m_currentMotor, 1000.0);
    }
    // The q axis voltage, taken as the duty cycle times the input voltage.
    if (bit(mask, 20))
        r.appendDouble32(m_duty * m_vIn, 1000.0);
    // 1 once the last command has lapsed and stepPhysics has fallen back to Release; the next
    // command clears it.
    if (bit(mask, 21))
        r.appendUint8(quint8(m_hasTimeout ? 1 : 0));
    return std::move(r);
}

// Currents and the charge and energy counters are summed over the motor controllers and
// temperatures take the highest value, while duty, ERPM, speed, voltage and state of charge stay
// this controller's own.
QByteArray SimMotorController::setupValuesReply(quint8 code, quint32 mask) const
{
    // Setup values add up every motor controller on the bus, as the firmware does over CAN.
    double currentMotor = 0, currentIn = 0, ah = 0, ahCharged = 0, wh = 0, whCharged = 0;
    // The maxima start from this controller's own temperatures.
    double tempMos = m_tempMos, tempMotor = m_tempMotor;
    int count = 0;
    // Without a bus the list holds only this controller, so the sums equal its own values and the
    // count is 1.
    const QList<SimDevice *> all = bus() ? bus()->devices()
                                         : QList<SimDevice *>{const_cast<SimMotorController *>(this)};
    for (SimDevice *d : all) {
        if (d->kind() != Kind::MotorController) {
            continue;
        }
        const auto *mc = static_cast<const SimMotorController *>(d);
        ++count;
        currentMotor += mc->m_currentMotor;
        currentIn += mc->m_currentIn;
        ah += mc->m_ah;
        ahCharged += mc->m_ahCharged;
        wh += mc->m_wh;
        whCharged += mc->m_whCharged;
        tempMos = qMax(tempMos, mc->m_tempMos);
        tempMotor = qMax(tempMotor, mc->m_tempMotor);
    }
    // Nominal pack voltage at 3.7 V per cell, used only for the remaining-energy field.
    const double nominalV = m_battery.cells * 3.7;

    VByteArray r;
    r.appendUint8(code);
    if (code == COMM_GET_VALUES_SETUP_SELECTIVE) {
        r.appendUint32(mask);
    }
    if (bit(mask, 0))
        r.appendDouble16(tempMos, 10.0);
    if (bit(mask, 1))
        r.appendDouble16(tempMotor, 10.0);
    if (bit(mask, 2))
        r.appendDouble32(currentMotor, 100.0);
    if (bit(mask, 3))
        r.appendDouble32(currentIn, 100.0);
    if (bit(mask, 4))
        r.appendDouble16(m_duty, 1000.0);
    if (bit(mask, 5))
        r.appendInt32(sat32(m_erpm));
    if (bit(mask, 6))
        r.appendDouble32(speedMs(), 1000.0);
    if (bit(mask, 7))
        r.appendDouble16(m_vIn, 10.0);
    if (bit(mask, 8))
        r.appendDouble16(m_battery.soc, 1000.0);
    if (bit(mask, 9))
        r.appendDouble32(ah, 10000.0);
    if (bit(mask, 10))
        r.appendDouble32(ahCharged, 10000.0);
    if (bit(mask, 11))
        r.appendDouble32(wh, 10000.0);
    if (bit(mask, 12))
        r.appendDouble32(whCharged, 10000.0);
    if (bit(mask, 13))
        r.appendDouble32(m_odometerM, 1000.0);
    if (bit(mask, 14))
        r.appendDouble32(m_odometerM, 1000.0);
    if (bit(mask, 15))
        r.appendDouble32(m_positionDeg, 1000000.0);
    if (bit(mask, 16))
        r.appendInt8(qint8(m_fault));
    if (bit(mask, 17))
        r.appendUint8(quint8(canId()));
    if (bit(mask, 18))
        r.appendUint8(quint8(count));
    // Remaining energy in Wh: 12 cells, 10 Ah and half charge give 0.5 × 10 × 44.4 = 222 Wh.
    if (bit(mask, 19))
        r.appendDouble32(m_battery.soc * m_battery.capacityAh * nominalV, 1000.0);
    // Total distance in metres, the trip odometer plus the vehicle's stored kilometres, clamped to
    // the unsigned 32-bit range.
    if (bit(mask, 20))
        r.appendUint32(satU32(m_odometerM + m_vehicle.odometerKm * 1000.0));
    // Uptime in milliseconds from the bus, or from the controller's own simulated time when it has
    // no bus.
    if (bit(mask, 21))
        r.appendUint32(quint32(bus() ? bus()->uptimeMs() : qint64(m_timeS * 1000.0)));
    return std::move(r);
}

QByteArray SimMotorController::imuReply(quint16 mask) const
{
    // The record carries the angles in radians, the accelerations in g and the rates in degrees per
    // second, as the firmware sends them. The board follows the road (its grade and the squat of
    // accelerating), sways a little from side to side and heads along a winding road.
    const double accel = qBound(-10.0, m_accel, 10.0);
    // Roll sways by ±0.02 rad with a period of about 7.9 s.
    const double roll = 0.02 * std::sin(m_timeS * 0.8);
    // Pitch is the road's slope angle plus 0.004 rad per m/s² of acceleration, which is clamped to
    // ±10 m/s² first.
    const double pitch = std::atan(roadGrade()) + 0.004 * accel;
    // The heading swings between 10 and 70 degrees.
    const double headingDeg = 40.0 + 30.0 * std::sin(m_timeS / 25.0);
    const double yaw = qDegreesToRadians(headingDeg > 180.0 ? headingDeg - 360.0 : headingDeg);
    // The time derivative of the heading above, in degrees per second.
    const double yawRateDegS = 30.0 / 25.0 * std::cos(m_timeS / 25.0);
    // Half angles for the usual conversion from roll, pitch and yaw to the unit quaternion q0 to
    // q3.
    const double r = roll / 2, p = pitch / 2, y = yaw / 2;
    const double q0 = std::cos(r) * std::cos(p) * std::cos(y) + std::sin(r) * std::sin(p) * std::sin(y);
    const double q1 = std::sin(r) * std::cos(p) * std::cos(y) - std::cos(r) * std::sin(p) * std::sin(y);
    const double q2 = std::cos(r) * std::sin(p) * std::cos(y) + std::sin(r) * std::cos(p) * std::sin(y);
    const double q3 = std::cos(r) * std::cos(p) * std::sin(y) - std::sin(r) * std::sin(p) * std::cos(y);
    // A fixed pseudo-random sequence (the same in every run), so that tests can rely on it.
    const auto noise = [this](int axis) {
        // Mixes the sample counter and the axis number into 32 bits; (h >> 8) % 1001 gives 0 to
        // 1000, mapped to -0.5 to 0.5 and scaled by kGyroNoiseDegS.
        const quint32 h = (m_imuSamples * 2654435761u) ^ (quint32(axis) * 40503u);
        return kGyroNoiseDegS * (double((h >> 8) % 1001) / 1000.0 - 0.5);
    };
    // The counter advances before the noise is drawn in the array below, so each reply uses the
    // next sample of the sequence and each axis its own value.
    ++m_imuSamples;
    const double g = 9.81;
    // The sixteen entries follow mask bits 0 to 15: angles, accelerations in g (slope and squat
    // along x, the turn's centripetal part along y, gravity along z), rates, three fixed values
    // and the quaternion.
    const double values[16] = {roll,
                               pitch,
                               yaw,
                               accel / g + std::sin(pitch),
                               speedMs() * qDegreesToRadians(yawRateDegS) / g,
                               std::cos(pitch) * std::cos(roll),
                               qRadiansToDegrees(0.02 * 0.8 * std::cos(m_timeS * 0.8)) + noise(0),
                               noise(1),
                               yawRateDegS + noise(2),
                               0.2,
                               0.0,
                               0.4,
                               q0,
                               q1,
                               q2,
                               q3};
    VByteArray vb;
    vb.appendUint8(COMM_GET_IMU_DATA);
    vb.appendUint16(mask);
    for (int i = 0; i < 16; ++i) {
        if (bit(mask, i)) {
            vb.appendFloat32Auto(values[i]);
        }
    }
    // The record ends with this controller's CAN id, whatever the mask.
    vb.appendUint8(quint8(canId()));
    return std::move(vb);
}

QByteArray SimMotorController::statsReply(quint32 mask) const
{
    // Averages are the time-weighted sums over the elapsed time: 50 m accumulated over 10 s reads
    // as 5 m/s. The floor of 1e-6 s turns a freshly reset window into zeros instead of a division
    // by zero.
    const double t = qMax(m_statTimeS, 1e-6);
    // Mask bits 0 to 10 select, in order, the average and maximum of speed, power, input current,
    // MOS temperature and motor temperature, then the elapsed time.
    const double values[11] = {m_statSpeedSum / t,     m_statSpeedMax,     m_statPowerSum / t,   m_statPowerMax,
                               m_statCurrentSum / t,   m_statCurrentMax,   m_statTempMosSum / t, m_statTempMosMax,
                               m_statTempMotorSum / t, m_statTempMotorMax, m_statTimeS};
    VByteArray vb;
    vb.appendUint8(COMM_GET_STATS);
    vb.appendUint32(mask);
    for (int i = 0; i < 11; ++i) {
        if (bit(mask, i)) {
            vb.appendFloat32Auto(values[i]);
        }
    }
    return std::move(vb);
}

QByteArray SimMotorController::gnssReply(quint32 mask) const
{
    // The vehicle drives north from a fixed start at the speed of the motor.
    // The northward drive wraps every 1000 km so the latitude stays on the map.
    const double lat = kStartLat + std::fmod(m_odometerM, kWrapDistanceM) / kMetersPerDegLat;
    const double lon = kStartLon;
    // Milliseconds into the simulated day: an uptime of 90,000,000 ms gives 3,600,000.
    const qint64 msToday = (bus() ? bus()->uptimeMs() : qint64(m_timeS * 1000)) % (24 * 3600 * 1000);
    VByteArray vb;
    vb.appendUint8(COMM_GET_GNSS);
    vb.appendUint32(mask);
    if (bit(mask, 0))
        appendInt64(vb, qint64(lat * 1e16));
    if (bit(mask, 1))
        appendInt64(vb, qint64(lon * 1e16));
    if (bit(mask, 2))
        vb.appendFloat32Auto(12.5 + m_elevationM);
    if (bit(mask, 3))
        vb.appendFloat32Auto(qAbs(speedMs()));
    if (bit(mask, 4))
        vb.appendFloat32Auto(0.9);
    if (bit(mask, 5))
        vb.appendInt32(qint32(msToday));
    if (bit(mask, 6))
        vb.appendInt16(2026);
    if (bit(mask, 7))
        vb.appendInt8(6);
    if (bit(mask, 8))
        vb.appendInt8(1);
    if (bit(mask, 9))
        vb.appendFloat32Auto(0.2);
    return std::move(vb);
}
