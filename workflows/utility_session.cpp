// The session's waiting primitives, blocking requests and definition selection, offered to QML and the
// workflows.

#include "app/definitions.h"
#include "wire/eventwait.h"
#include "workflows/motormeasurejob.h"
#include "workflows/utility.h"

bool Utility::waitSignal(QObject *sender, const QString &signal, int timeoutMs)
{
    // The signal name is passed on as Latin-1 bytes, together with the timeout in milliseconds.
    return EventWait::waitSignal(sender, signal.toLatin1().constData(), timeoutMs);
}

void Utility::sleepWithEventLoop(int timeMs) { EventWait::sleep(timeMs); }

FW_RX_PARAMS Utility::getFwVersionBlocking(ZelkInterface *zelk) { return SessionRequests::fwVersion(zelk); }

// Uses the fixed kFwVersionTimeoutMs and passes no reply flag, so a timeout cannot be told from a
// reply here; fwVersionBlockingCan below takes both.
FW_RX_PARAMS Utility::getFwVersionBlockingCan(ZelkInterface *zelk, int canId)
{
    return SessionRequests::fwVersionCan(zelk, canId, kFwVersionTimeoutMs, nullptr);
}

bool Utility::pingConnectedDevice(ZelkInterface *zelk, int timeout)
{
    return SessionRequests::pingConnectedDevice(zelk, timeout);
}

bool Utility::isConnectedToHwZelk(ZelkInterface *zelk) { return SessionRequests::isConnectedToHwZelk(zelk); }

MC_VALUES Utility::getMcValuesBlocking(ZelkInterface *zelk) { return SessionRequests::mcValues(zelk); }

QVector<int> Utility::scanCanZelkOnly(ZelkInterface *zelk) { return SessionRequests::scanCanZelkOnly(zelk); }

bool Utility::canUpdateBaudAllBlocking(ZelkInterface *zelk, int newBaud)
{
    return SessionRequests::canUpdateBaudAll(zelk, newBaud);
}

QString Utility::readInternalImuType(ZelkInterface *zelk) { return SessionRequests::readInternalImuType(zelk); }

// The blocking measurements wait for the same jobs the detection dialogs run.
QVector<double> Utility::measureRLBlocking(ZelkInterface *zelk)
{
    // An empty vector comes back both for a null interface and for a job that did not succeed.
    QVector<double> res;
    if (!zelk)
        return res;
    MotorMeasureJob job(zelk, MotorMeasureJob::ResistanceInductance);
    // On success every value the job reports is converted to double, in the job's order.
    if (job.waitForResult().ok()) {
        for (const QVariant &v : job.values())
            res.append(v.toDouble());
    }
    return res;
}

double Utility::measureLinkageOpenloopBlocking(ZelkInterface *zelk, double current, double erpm_per_sec,
                                               double low_duty, double resistance, double inductance)
{
    // -1.0 marks failure, for a null interface or a failed job. A successful job with no values
    // yields 0.0, since value(0) then falls back to a default QVariant.
    if (!zelk)
        return -1.0;
    MotorMeasureJob job(zelk, MotorMeasureJob::FluxLinkage);
    job.setCurrent(current);
    job.setLinkageArguments(erpm_per_sec, low_duty, resistance, inductance);
    return job.waitForResult().ok() ? job.values().value(0).toDouble() : -1.0;
}

QVector<int> Utility::measureHallFocBlocking(ZelkInterface *zelk, double current)
{
    // Failure leaves the single entry kHallNoReply. Success clears it first, so a successful job
    // that reports no values gives an empty vector, which differs from the failure result.
    QVector<int> res{kHallNoReply};
    if (!zelk)
        return res;
    MotorMeasureJob job(zelk, MotorMeasureJob::HallSensors);
    job.setCurrent(current);
    if (job.waitForResult().ok()) {
        res.clear();
        for (const QVariant &v : job.values())
            res.append(v.toInt());
    }
    return res;
}

ENCODER_DETECT_RES Utility::measureEncoderBlocking(ZelkInterface *zelk, double current)
{
    // detect_rx is set only when the job succeeds. Missing entries read as 0.0 or false through
    // value().
    ENCODER_DETECT_RES res;
    if (!zelk)
        return res;
    MotorMeasureJob job(zelk, MotorMeasureJob::Encoder);
    job.setCurrent(current);
    if (job.waitForResult().ok()) {
        const QVariantList v = job.values();
        res.offset = v.value(0).toDouble();
        res.ratio = v.value(1).toDouble();
        res.inverted = v.value(2).toBool();
        res.detect_rx = true;
    }
    return res;
}

// Unlike the blocking helpers, these factories return a heap-allocated job without waiting for its
// result, so the caller observes completion itself.
QObject *Utility::newMeasureRL(ZelkInterface *zelk)
{
    return new MotorMeasureJob(zelk, MotorMeasureJob::ResistanceInductance);
}

QObject *Utility::newMeasureLinkage(ZelkInterface *zelk, double current, double erpmPerSec, double lowDuty,
                                    double resistance, double inductance)
{
    // Calls the same setters in the same order as measureLinkageOpenloopBlocking, so both paths
    // configure the job alike.
    auto *job = new MotorMeasureJob(zelk, MotorMeasureJob::FluxLinkage);
    job->setCurrent(current);
    job->setLinkageArguments(erpmPerSec, lowDuty, resistance, inductance);
    return job;
}

QObject *Utility::newMeasureHall(ZelkInterface *zelk, double current)
{
    auto *job = new MotorMeasureJob(zelk, MotorMeasureJob::HallSensors);
    job->setCurrent(current);
    return job;
}

QObject *Utility::newMeasureEncoder(ZelkInterface *zelk, double current)
{
    auto *job = new MotorMeasureJob(zelk, MotorMeasureJob::Encoder);
    job->setCurrent(current);
    return job;
}

bool Utility::checkFwSupported(ZelkInterface *zelk, int canId)
{
    return SessionRequests::checkFwSupported(zelk, canId);
}

FW_RX_PARAMS Utility::fwVersionBlockingCan(ZelkInterface *zelk, int canId, int timeoutMs, bool *gotReply)
{
    // Exposes the timeout and an optional reply flag; getFwVersionBlockingCan is this call with
    // the default timeout and no flag.
    return SessionRequests::fwVersionCan(zelk, canId, timeoutMs, gotReply);
}

QPair<int, int> Utility::newestDefinitionVersion() { return Definitions::newestVersion(); }

QVector<QPair<int, int>> Utility::availableDefinitionVersions() { return Definitions::availableVersions(); }

bool Utility::loadDefinitionsForVersion(ZelkInterface *zelk, int major, int minor)
{
    return Definitions::loadForVersion(zelk, major, minor);
}

bool Utility::loadNewestDefinitions(ZelkInterface *zelk) { return Definitions::loadNewest(zelk); }
