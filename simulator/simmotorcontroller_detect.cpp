#include "simulator/simmotorcontroller.h"

#include <QPointer>
#include <QTimer>
#include <QtMath>

#include "config/configparams.h"

#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
// How long the measurements take on a real controller, in milliseconds.
constexpr int kDetectBldcMs = 6000;
constexpr int kMeasureRlMs = 2500;
constexpr int kMeasureLinkageMs = 4000;
constexpr int kMeasureEncoderMs = 5000;
constexpr int kMeasureHallMs = 4000;
constexpr int kDetectAllFocMs = 12000;
constexpr int kImuCalibrationMs = 3000;

// Canned results of the encoder and hall measurements.
constexpr double kEncoderOffset = 123.4;
constexpr double kEncoderRatio = 7.0;
const quint8 kHallTableBldc[8] = {255, 1, 3, 2, 5, 6, 4, 255};
const quint8 kHallTableFoc[8] = {255, 101, 34, 68, 169, 135, 203, 255};
// Result code of a detection that succeeded.
constexpr qint16 kDetectAllOk = 1;
} // namespace

bool SimMotorController::handleDetect(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    VByteArray r;
    r.appendUint8(code);
    switch (code) {
    case COMM_DETECT_MOTOR_PARAM:
        req.fields.insert("current", data.popDouble32(1000.0));
        req.fields.insert("min_rpm", data.popDouble32(1000.0));
        req.fields.insert("low_duty", data.popDouble32(1000.0));
        r.appendDouble32(60.5, 1000.0);
        r.appendDouble32(600.0, 1000.0);
        for (quint8 h : kHallTableBldc) {
            r.appendUint8(h);
        }
        r.appendUint8(0);
        replyLater(linkId, kDetectBldcMs, r);
        return true;
    case COMM_MEASURE_RL:
        r.appendDouble32(m_motor.resistance, 1000000.0);
        r.appendDouble32(m_motor.inductance * 1e6, 1000.0);
        r.appendDouble32(m_motor.ldLqDiff * 1e6, 1000.0);
        replyLater(linkId, kMeasureRlMs, r);
        return true;
    case COMM_MEASURE_LINKAGE:
        req.fields.insert("current", data.popDouble32(1000.0));
        req.fields.insert("min_rpm", data.popDouble32(1000.0));
        req.fields.insert("low_duty", data.popDouble32(1000.0));
        req.fields.insert("resistance", data.popDouble32(1000000.0));
        r.appendDouble32(m_motor.fluxLinkage, 10000000.0);
        replyLater(linkId, kMeasureLinkageMs, r);
        return true;
    case COMM_MEASURE_LINKAGE_OPENLOOP:
        req.fields.insert("current", data.popDouble32(1000.0));
        req.fields.insert("erpm_per_sec", data.popDouble32(1000.0));
        req.fields.insert("low_duty", data.popDouble32(1000.0));
        req.fields.insert("resistance", data.popDouble32(1000000.0));
        req.fields.insert("inductance", data.popDouble32(100000000.0));
        r.appendDouble32(m_motor.fluxLinkage, 10000000.0);
        r.appendDouble32(kEncoderOffset, 1000000.0);
        r.appendDouble32(kEncoderRatio, 1000000.0);
        r.appendInt8(0);
        replyLater(linkId, kMeasureLinkageMs, r);
        return true;
    case COMM_MEASURE_ENCODER:
        req.fields.insert("current", data.popDouble32(1000.0));
        r.appendDouble32(kEncoderOffset, 1000000.0);
        r.appendDouble32(kEncoderRatio, 1000000.0);
        r.appendInt8(0);
        replyLater(linkId, kMeasureEncoderMs, r);
        return true;
    case COMM_MEASURE_HALL_FOC:
        req.fields.insert("current", data.popDouble32(1000.0));
        for (quint8 h : kHallTableFoc) {
            r.appendUint8(h);
        }
        r.appendUint8(0);
        replyLater(linkId, kMeasureHallMs, r);
        return true;
    case COMM_DETECT_ALL_FOC: {
        const bool detectCan = data.popInt8() != 0;
        const double maxPowerLoss = data.popDouble32(1000.0);
        const double minCurrentIn = data.popDouble32(1000.0);
        const double maxCurrentIn = data.popDouble32(1000.0);
        const double openloopRpm = data.popDouble32(1000.0);
        const double slErpm = data.popDouble32(1000.0);
        req.fields.insert("detect_can", detectCan);
        req.fields.insert("max_power_loss", maxPowerLoss);
        req.fields.insert("min_current_in", minCurrentIn);
        req.fields.insert("max_current_in", maxCurrentIn);
        req.fields.insert("openloop_rpm", openloopRpm);
        req.fields.insert("sl_erpm", slErpm);
        // Every controller that takes part measures its own motor; the first fault ends the detection.
        QList<QPointer<SimMotorController>> taking;
        taking.append(this);
        if (detectCan && bus()) {
            for (SimDevice *d : bus()->devices()) {
                if (d != this && d->kind() == Kind::MotorController)
                    taking.append(static_cast<SimMotorController *>(d));
            }
        }
        qint16 result = kDetectAllOk;
        for (const auto &mc : qAsConst(taking)) {
            if (mc->faults().detectResult != 0) {
                result = qint16(mc->faults().detectResult);
                break;
            }
        }
        const int delayMs = qMax(0, int(kDetectAllFocMs * m_detectTimeScale));
        QTimer::singleShot(delayMs, this, [=]() {
            // The results land when the measurements are done, as on a real bus.
            if (result >= 0) {
                for (const auto &mc : taking) {
                    if (mc)
                        mc->applyDetection(maxPowerLoss, minCurrentIn, maxCurrentIn, openloopRpm, slErpm);
                }
            }
            VByteArray done;
            done.appendUint8(COMM_DETECT_ALL_FOC);
            done.appendInt16(result);
            reply(linkId, done);
        });
        return true;
    }
    case COMM_GET_IMU_CALIBRATION: {
        req.fields.insert("yaw", data.popDouble32(1000.0));
        const double cal[9] = {0.5, -0.2, 0.0, 0.01, -0.02, 0.005, 0.0, 0.0, 0.0};
        for (double c : cal) {
            r.appendDouble32(c, 1000000.0);
        }
        replyLater(linkId, kImuCalibrationMs, r);
        return true;
    }
    default:
        return false;
    }
}

void SimMotorController::applyDetection(double maxPowerLoss, double minCurrentIn, double maxCurrentIn,
                                        double openloopRpm, double slErpm)
{
    if (writesRefused() || faults().refuseMcconfWrites) {
        return;
    }
    SimConfigStore *conf = m_mcconf;
    conf->setDouble(QStringLiteral("foc_motor_r"), m_motor.resistance);
    conf->setDouble(QStringLiteral("foc_motor_l"), m_motor.inductance);
    conf->setDouble(QStringLiteral("foc_motor_ld_lq_diff"), m_motor.ldLqDiff);
    conf->setDouble(QStringLiteral("foc_motor_flux_linkage"), m_motor.fluxLinkage);
    conf->setDouble(QStringLiteral("foc_openloop_rpm"), openloopRpm);
    conf->setDouble(QStringLiteral("foc_sl_erpm"), slErpm);
    if (conf->isLoaded() && conf->values()->hasParam(QStringLiteral("foc_sensor_mode"))) {
        conf->values()->updateParamEnum(QStringLiteral("foc_sensor_mode"), m_motor.sensorMode);
    }
    // Copper loss of three phases is 1.5 * I^2 * R; the motor current limit keeps it at maxPowerLoss,
    // within what the hardware allows.
    const double hwMax = conf->values()->getParamMaxDouble(QStringLiteral("l_current_max"));
    double current = qSqrt(maxPowerLoss / (1.5 * qMax(m_motor.resistance, 1e-6)));
    if (hwMax > 0.0) {
        current = qMin(current, hwMax);
    }
    conf->setDouble(QStringLiteral("l_current_max"), current);
    conf->setDouble(QStringLiteral("l_current_min"), -current);
    conf->setDouble(QStringLiteral("l_in_current_max"), maxCurrentIn);
    conf->setDouble(QStringLiteral("l_in_current_min"), minCurrentIn);
}

bool SimMotorController::invertDirection() const
{
    return m_mcconf->isLoaded() && m_mcconf->values()->hasParam(QStringLiteral("m_invert_direction"))
           && m_mcconf->values()->getParamBool(QStringLiteral("m_invert_direction"));
}
