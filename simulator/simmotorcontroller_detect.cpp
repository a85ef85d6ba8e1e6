/*
 * Answers motor detection and IMU calibration messages with fixed results. The replies are sent
 * through replyLater after delays like a real controller's, scaled by the detection time scale.
 * Request parameters are recorded but do not shape the results. Only the full FOC detection
 * changes state: it writes the fixed motor parameters into the motor configuration of the
 * controllers that took part, before the delayed reply goes out.
 */
#include "simulator/simmotorcontroller.h"

#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
// How long the measurements take on a real controller, in milliseconds.
constexpr int kDetectBldcMs = 6000;
// Each delay is multiplied by m_detectTimeScale in replyLater before the timer starts.
constexpr int kMeasureRlMs = 2500;
constexpr int kMeasureLinkageMs = 4000;
constexpr int kMeasureEncoderMs = 5000;
constexpr int kMeasureHallMs = 4000;
constexpr int kDetectAllFocMs = 12000;
constexpr int kImuCalibrationMs = 3000;

// Canned results of a 12 mOhm, 12.5 uH hub motor with hall sensors and an encoder.
constexpr double kMotorR = 0.012;
// The inductances are in microhenries and are multiplied by 1e-6 when written to the
// configuration.
constexpr double kMotorLuH = 12.5;
constexpr double kMotorLdLqDiffuH = 1.2;
constexpr double kFluxLinkage = 0.0062;
constexpr double kEncoderOffset = 123.4;
constexpr double kEncoderRatio = 7.0;
// These tables are sent byte by byte as they stand, followed by a 0 byte.
const quint8 kHallTableBldc[8] = {255, 1, 3, 2, 5, 6, 4, 255};
const quint8 kHallTableFoc[8] = {255, 101, 34, 68, 169, 135, 203, 255};
// Result code of a detection that succeeded.
constexpr qint16 kDetectAllOk = 1;
} // namespace

bool SimMotorController::handleDetect(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    // Each reply starts with the request's code byte.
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
        // Resistance travels scaled by 1e6 (0.012 becomes 12000) and inductance in microhenries
        // scaled by 1000 (12.5 becomes 12500).
        r.appendDouble32(kMotorR, 1000000.0);
        r.appendDouble32(kMotorLuH, 1000.0);
        r.appendDouble32(kMotorLdLqDiffuH, 1000.0);
        replyLater(linkId, kMeasureRlMs, r);
        return true;
    case COMM_MEASURE_LINKAGE:
        req.fields.insert("current", data.popDouble32(1000.0));
        req.fields.insert("min_rpm", data.popDouble32(1000.0));
        req.fields.insert("low_duty", data.popDouble32(1000.0));
        req.fields.insert("resistance", data.popDouble32(1000000.0));
        // Flux linkage travels scaled by 1e7, so 0.0062 becomes 62000.
        r.appendDouble32(kFluxLinkage, 10000000.0);
        replyLater(linkId, kMeasureLinkageMs, r);
        return true;
    case COMM_MEASURE_LINKAGE_OPENLOOP:
        req.fields.insert("current", data.popDouble32(1000.0));
        req.fields.insert("erpm_per_sec", data.popDouble32(1000.0));
        req.fields.insert("low_duty", data.popDouble32(1000.0));
        req.fields.insert("resistance", data.popDouble32(1000000.0));
        req.fields.insert("inductance", data.popDouble32(100000000.0));
        r.appendDouble32(kFluxLinkage, 10000000.0);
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
        req.fields.insert("detect_can", detectCan);
        req.fields.insert("max_power_loss", data.popDouble32(1000.0));
        req.fields.insert("min_current_in", data.popDouble32(1000.0));
        req.fields.insert("max_current_in", data.popDouble32(1000.0));
        req.fields.insert("openloop_rpm", data.popDouble32(1000.0));
        req.fields.insert("sl_erpm", data.popDouble32(1000.0));
        // The detected motor parameters land in the configuration of every controller that took part.
        const QList<SimDevice *> targets = detectCan && bus() ? bus()->devices() : QList<SimDevice *>{this};
        for (SimDevice *d : targets) {
            // Devices that are not motor controllers are skipped. When this controller refuses
            // writes, no target is changed.
            if (d->kind() == Kind::MotorController && !writesRefused()) {
                SimConfigStore *conf = static_cast<SimMotorController *>(d)->mcConfig();
                // The values are written at once, so a configuration read before the delayed reply
                // already returns them.
                conf->setDouble(QStringLiteral("foc_motor_r"), kMotorR);
                conf->setDouble(QStringLiteral("foc_motor_l"), kMotorLuH * 1e-6);
                conf->setDouble(QStringLiteral("foc_motor_ld_lq_diff"), kMotorLdLqDiffuH * 1e-6);
                conf->setDouble(QStringLiteral("foc_motor_flux_linkage"), kFluxLinkage);
            }
        }
        r.appendInt16(kDetectAllOk);
        replyLater(linkId, kDetectAllFocMs, r);
        return true;
    }
    case COMM_GET_IMU_CALIBRATION: {
        req.fields.insert("yaw", data.popDouble32(1000.0));
        // Nine fixed calibration values travel scaled by 1e6; the yaw is only recorded.
        const double cal[9] = {0.5, -0.2, 0.0, 0.01, -0.02, 0.005, 0.0, 0.0, 0.0};
        for (double c : cal) {
            r.appendDouble32(c, 1000000.0);
        }
        replyLater(linkId, kImuCalibrationMs, r);
        return true;
    }
    default:
        // False lets handleRequest decode the code as a motor command.
        return false;
    }
}
