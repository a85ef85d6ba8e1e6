// Motor and sensor detection requests and the decoders of their results.
#include "protocol/commands.h"

#include "wire/vbytearray.h"

namespace {
constexpr int kHallTableLen = 8;
constexpr int kImuCalibrationLen = 9;
// Reply 57 carries the encoder result only when offset, ratio and the inversion flag follow.
constexpr int kEncoderResultLen = 9;
constexpr int kInt32Len = 4;
// Firmware that doubles the power-loss limit gets half of it.
constexpr double kPowerLossCompensation = 0.5;

ENCODER_DETECT_RES popEncoderResult(VByteArray &vb)
{
    ENCODER_DETECT_RES res;
    res.offset = vb.popDouble32(1e6);
    res.ratio = vb.popDouble32(1e6);
    res.inverted = vb.popInt8() != 0;
    res.detect_rx = true;
    return res;
}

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
    VByteArray vb;
    vb.appendUint8(COMM_DETECT_MOTOR_PARAM);
    vb.appendDouble32(current, 1e3);
    vb.appendDouble32(min_rpm, 1e3);
    vb.appendDouble32(low_duty, 1e3);
    sendCommand(vb);
}

void Commands::measureRL() { sendCode(COMM_MEASURE_RL); }

void Commands::measureLinkage(double current, double min_rpm, double low_duty, double resistance)
{
    VByteArray vb;
    vb.appendUint8(COMM_MEASURE_LINKAGE);
    vb.appendDouble32(current, 1e3);
    vb.appendDouble32(min_rpm, 1e3);
    vb.appendDouble32(low_duty, 1e3);
    vb.appendDouble32(resistance, 1e6);
    sendCommand(vb);
}

void Commands::measureLinkageOpenloop(double current, double erpm_per_sec, double low_duty, double resistance,
                                      double inductance)
{
    VByteArray vb;
    vb.appendUint8(COMM_MEASURE_LINKAGE_OPENLOOP);
    vb.appendDouble32(current, 1e3);
    vb.appendDouble32(erpm_per_sec, 1e3);
    vb.appendDouble32(low_duty, 1e3);
    vb.appendDouble32(resistance, 1e6);
    vb.appendDouble32(inductance, 1e8);
    sendCommand(vb);
}

void Commands::measureEncoder(double current) { sendScaled32(COMM_MEASURE_ENCODER, current, 1e3); }

void Commands::measureHallFoc(double current) { sendScaled32(COMM_MEASURE_HALL_FOC, current, 1e3); }

void Commands::detectAllFoc(bool detect_can, double max_power_loss, double min_current_in, double max_current_in,
                            double openloop_rpm, double sl_erpm)
{
    if (m_maxPowerLossBug) {
        max_power_loss *= kPowerLossCompensation;
    }
    VByteArray vb;
    vb.appendUint8(COMM_DETECT_ALL_FOC);
    vb.appendUint8(detect_can ? 1 : 0);
    vb.appendDouble32(max_power_loss, 1e3);
    vb.appendDouble32(min_current_in, 1e3);
    vb.appendDouble32(max_current_in, 1e3);
    vb.appendDouble32(openloop_rpm, 1e3);
    vb.appendDouble32(sl_erpm, 1e3);
    sendCommand(vb);
}

void Commands::getImuCalibration(double yaw) { sendScaled32(COMM_GET_IMU_CALIBRATION, yaw, 1e3); }

bool Commands::processDetectReply(quint8 code, VByteArray &vb)
{
    switch (code) {
    case COMM_DETECT_MOTOR_PARAM: {
        bldc_detect param;
        param.cycle_int_limit = vb.popDouble32(1e3);
        param.bemf_coupling_k = vb.popDouble32(1e3);
        param.hall_table = popHallTable(vb);
        param.hall_res = vb.popUint8();
        emit bldcDetectReceived(param);
        return true;
    }
    case COMM_MEASURE_RL: {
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
        if (vb.size() >= kEncoderResultLen) {
            emit encoderParamReceived(popEncoderResult(vb));
        }
        return true;
    case COMM_MEASURE_ENCODER:
        emit encoderParamReceived(popEncoderResult(vb));
        return true;
    case COMM_MEASURE_HALL_FOC: {
        const QVector<int> table = popHallTable(vb);
        emit focHallTableReceived(table, vb.popUint8());
        return true;
    }
    case COMM_DETECT_ALL_FOC:
        emit detectAllFocReceived(vb.popInt16());
        return true;
    case COMM_GET_IMU_CALIBRATION: {
        QVector<double> cal;
        cal.reserve(kImuCalibrationLen);
        for (int i = 0; i < kImuCalibrationLen; ++i) {
            cal.append(vb.popDouble32(1e6));
        }
        emit imuCalibrationReceived(cal);
        return true;
    }
    default:
        return false;
    }
}
