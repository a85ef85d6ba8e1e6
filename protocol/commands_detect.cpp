// Motor and sensor detection requests and the decoders of their results.
#include "protocol/commands.h"

#include "protocol/requestlayout.h"
#include "wire/vbytearray.h"

namespace {
constexpr int kHallTableLen = 8;
constexpr int kImuCalibrationLen = 9;
// Reply 57 carries the encoder result only when offset, ratio and the inversion flag follow.
constexpr int kEncoderResultLen = 9;
constexpr int kInt32Len = 4;
// Firmware that doubles the power-loss limit gets half of it.
constexpr double kPowerLossCompensation = 0.5;

// Reads the encoder result in wire order: two 32-bit values scaled by 1e6 for offset and ratio,
// then one byte where any nonzero value means inverted. That is nine bytes in all, which matches
// kEncoderResultLen. detect_rx is set on every call.
ENCODER_DETECT_RES popEncoderResult(VByteArray &vb)
{
    ENCODER_DETECT_RES res;
    res.offset = vb.popDouble32(1e6);
    res.ratio = vb.popDouble32(1e6);
    res.inverted = vb.popInt8() != 0;
    res.detect_rx = true;
    return res;
}

// Reads kHallTableLen bytes as unsigned values, one table entry per byte, so each entry lies in 0
// to 255.
QVector<int> popHallTable(VByteArray &vb)
{
    QVector<int> table;
    table.reserve(kHallTableLen);
    for (int i = 0; i < kHallTableLen; ++i) {
        table.append(vb.popUint8());
    }
    return table;
}
}

void Commands::detectMotorParam(double current, double min_rpm, double low_duty)
{
    sendCommand(RequestLayout::encode(COMM_DETECT_MOTOR_PARAM, {current, min_rpm, low_duty}));
}

void Commands::measureRL() { sendCommand(RequestLayout::encode(COMM_MEASURE_RL, {})); }

void Commands::measureLinkage(double current, double min_rpm, double low_duty, double resistance)
{
    sendCommand(RequestLayout::encode(COMM_MEASURE_LINKAGE, {current, min_rpm, low_duty, resistance}));
}

void Commands::measureLinkageOpenloop(double current, double erpm_per_sec, double low_duty, double resistance,
                                      double inductance)
{
    sendCommand(RequestLayout::encode(COMM_MEASURE_LINKAGE_OPENLOOP,
                                      {current, erpm_per_sec, low_duty, resistance, inductance}));
}

void Commands::measureEncoder(double current) { sendCommand(RequestLayout::encode(COMM_MEASURE_ENCODER, {current})); }

void Commands::measureHallFoc(double current) { sendCommand(RequestLayout::encode(COMM_MEASURE_HALL_FOC, {current})); }

void Commands::detectAllFoc(bool detect_can, double max_power_loss, double min_current_in, double max_current_in,
                            double openloop_rpm, double sl_erpm)
{
    // When m_maxPowerLossBug is set, the limit is halved before encoding, so 40 goes out as 20.
    // The other fields are sent unchanged.
    if (m_maxPowerLossBug) {
        max_power_loss *= kPowerLossCompensation;
    }
    sendCommand(RequestLayout::encode(
        COMM_DETECT_ALL_FOC, {detect_can, max_power_loss, min_current_in, max_current_in, openloop_rpm, sl_erpm}));
}

void Commands::getImuCalibration(double yaw) { sendCommand(RequestLayout::encode(COMM_GET_IMU_CALIBRATION, {yaw})); }

// Decodes the replies to the requests above and emits one signal per reply. It returns false for
// any other code so that processPacket can offer the code to the next family. Each case pops
// fields in the order the reply sends them, so moving one pop shifts every later field.
bool Commands::processDetectReply(quint8 code, VByteArray &vb)
{
    switch (code) {
    case COMM_DETECT_MOTOR_PARAM: {
        bldc_detect param;
        // Fields come in wire order: two values scaled by 1e3, then the eight-byte Hall table,
        // then one more byte into hall_res.
        param.cycle_int_limit = vb.popDouble32(1e3);
        param.bemf_coupling_k = vb.popDouble32(1e3);
        param.hall_table = popHallTable(vb);
        param.hall_res = vb.popUint8();
        emit bldcDetectReceived(param);
        return true;
    }
    case COMM_MEASURE_RL: {
        // Resistance is scaled by 1e6 and inductance by 1e3, so raw 12345 decodes to 0.012345 and
        // 12.345 respectively.
        const double r = vb.popDouble32(1e6);
        const double l = vb.popDouble32(1e3);
        // Older firmware does not measure the inductance difference.
        const double ldLqDiff = vb.size() >= kInt32Len ? vb.popDouble32(1e3) : 0.0;
        emit motorRLReceived(r, l, ldLqDiff);
        return true;
    }
    case COMM_MEASURE_LINKAGE:
        emit motorLinkageReceived(vb.popDouble32(1e7));
        return true;
    case COMM_MEASURE_LINKAGE_OPENLOOP:
        emit motorLinkageReceived(vb.popDouble32(1e7));
        // Exactly nine remaining bytes still qualify. With fewer, only the linkage is emitted and
        // any leftover bytes are ignored.
        if (vb.size() >= kEncoderResultLen) {
            emit encoderParamReceived(popEncoderResult(vb));
        }
        return true;
    case COMM_MEASURE_ENCODER:
        emit encoderParamReceived(popEncoderResult(vb));
        return true;
    case COMM_MEASURE_HALL_FOC: {
        // The table is popped into a local first. As two arguments of one call the pops would have
        // no guaranteed evaluation order, and the table has to be read before the trailing byte.
        const QVector<int> table = popHallTable(vb);
        emit focHallTableReceived(table, vb.popUint8());
        return true;
    }
    case COMM_DETECT_ALL_FOC:
        // The signed 16-bit result is passed on as it arrives.
        emit detectAllFocReceived(vb.popInt16());
        return true;
    case COMM_GET_IMU_CALIBRATION: {
        QVector<double> cal;
        cal.reserve(kImuCalibrationLen);
        // Nine 32-bit values, each scaled by 1e6, are kept in the order received.
        for (int i = 0; i < kImuCalibrationLen; ++i) {
            cal.append(vb.popDouble32(1e6));
        }
        emit imuCalibrationReceived(cal);
        return true;
    }
    default:
        // Returning false lets processPacket offer the code to the next family decoder.
        return false;
    }
}
