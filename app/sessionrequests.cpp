// Blocking requests: send one command through the session's command set and return the reply as the
// call's result, or a neutral value when nothing came within the time-out.

#include "app/sessionrequests.h"

#include "app/addressedwait.h"
#include "app/zelkinterface.h"
#include "protocol/commands.h"

namespace {

// The device the user chose for the session's requests.
DeviceTarget chosenTarget(ZelkInterface *zelk) { return DeviceTarget::fromCanId(zelk->canTarget()); }

// One addressed request to the command set, waited for.
template <typename Signal, typename Receive>
bool ask(ZelkInterface *zelk, const DeviceTarget &target, Signal signal, std::function<void()> encode, Receive receive,
         int timeoutMs)
{
    // encode sends the request, and receive gets the signal's arguments. Callers treat the
    // returned bool as whether a reply arrived within timeoutMs.
    return AddressedWait::request(zelk, target, zelk->commands(), signal, std::move(encode), receive, timeoutMs);
}

FW_RX_PARAMS fwVersionRequest(ZelkInterface *zelk, const DeviceTarget &target, int timeoutMs, bool *gotReply = nullptr)
{
    FW_RX_PARAMS res;
    Commands *c = zelk->commands();
    // The interface's own firmware-version handler stays detached while waiting; the attach below
    // runs whatever the outcome, and any return added between the two would leave it detached.
    zelk->detachFwVersionHandler();
    const bool got = ask(
        zelk, target, &Commands::fwVersionReceived, [c]() { c->getFwVersion(); }, [&](FW_RX_PARAMS p) { res = p; },
        timeoutMs);
    zelk->attachFwVersionHandler();
    if (gotReply)
        *gotReply = got;
    // Without a reply the caller gets a default record, the same value a null interface gives.
    return got ? res : FW_RX_PARAMS();
}

} // namespace

// Asks the device chosen as the session's CAN target.
FW_RX_PARAMS SessionRequests::fwVersion(ZelkInterface *zelk)
{
    if (!zelk)
        return FW_RX_PARAMS();
    return fwVersionRequest(zelk, chosenTarget(zelk), kFwVersionTimeoutMs);
}

// Only whether a reply came matters; its contents are discarded, and the time-out is the caller's.
bool SessionRequests::pingConnectedDevice(ZelkInterface *zelk, int timeout)
{
    if (!zelk)
        return false;
    bool got = false;
    fwVersionRequest(zelk, chosenTarget(zelk), timeout, &got);
    return got;
}

bool SessionRequests::isConnectedToHwZelk(ZelkInterface *zelk)
{
    // Without an interface the answer is true.
    if (!zelk)
        return true;
    // No reply leaves the default record, whose type is a motor controller.
    return fwVersionRequest(zelk, chosenTarget(zelk), kFwVersionTimeoutMs).hwType == HW_TYPE_ZELK;
}

// Without a reply, or without an interface, a default MC_VALUES comes back; the reply's mask is
// ignored.
MC_VALUES SessionRequests::mcValues(ZelkInterface *zelk)
{
    MC_VALUES res;
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    ask(
        zelk, chosenTarget(zelk), &Commands::valuesReceived, [c]() { c->getValues(); },
        [&](MC_VALUES v, unsigned int) { res = v; }, kMcValuesTimeoutMs);
    return res;
}

QVector<int> SessionRequests::scanCanZelkOnly(ZelkInterface *zelk)
{
    QVector<int> res;
    if (!zelk)
        return res;
    // Each found id is then asked in turn, each with its own time-out, so with four silent devices
    // the call waits four times kFwVersionTimeoutMs.
    const QVector<int> found = zelk->scanCan();
    for (int id : found) {
        // A device that does not answer keeps the default type and stays in the list.
        if (fwVersionCan(zelk, id, kFwVersionTimeoutMs, nullptr).hwType == HW_TYPE_ZELK)
            res.append(id);
    }
    return res;
}

// Three outcomes, each reported by a status message: no reply within the time-out, a reply
// reporting failure, and a reply reporting success. Only the last returns true.
bool SessionRequests::canUpdateBaudAll(ZelkInterface *zelk, int newBaud)
{
    if (!zelk)
        return false;
    Commands *c = zelk->commands();
    bool ok = false;
    const bool got = ask(
        zelk, chosenTarget(zelk), &Commands::canUpdateBaudRx,
        [c, newBaud]() { c->canUpdateBaudAll(newBaud, kCanUpdateBaudDelayMs); }, [&](bool r) { ok = r; },
        kCanUpdateBaudTimeoutMs);
    if (!got) {
        zelk->emitStatusMessage(tr("Waiting for baud update timed out"), false);
        return false;
    }
    if (ok)
        zelk->emitStatusMessage(tr("Baud update OK!"), true);
    else
        zelk->emitStatusMessage(tr("Baud update failed"), false);
    return ok;
}

QString SessionRequests::readInternalImuType(ZelkInterface *zelk)
{
    // The same "Timeout" text comes back with a null interface or no reply, so callers cannot tell
    // these apart.
    QString res = QStringLiteral("Timeout");
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    ask(
        zelk, chosenTarget(zelk), &Commands::printReceived,
        [c]() { c->sendTerminalCmdSync(QStringLiteral("imu_type_internal")); }, [&](QString s) { res = s; },
        kImuTypeTimeoutMs);
    return res;
}

QVector<double> SessionRequests::measureRL(ZelkInterface *zelk)
{
    // Empty without a reply; otherwise it holds three values in the order resistance, inductance,
    // Ld−Lq difference.
    QVector<double> res;
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    ask(
        zelk, chosenTarget(zelk), &Commands::motorRLReceived, [c]() { c->measureRL(); },
        [&](double r, double l, double ldLqDiff) {
            res = {r, l, ldLqDiff};
        },
        kMeasureRLTimeoutMs);
    return res;
}

double SessionRequests::measureLinkageOpenloop(ZelkInterface *zelk, double current, double erpmPerSec, double lowDuty,
                                               double resistance, double inductance)
{
    // -1 marks a missing interface or no reply.
    double res = -1.0;
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    ask(
        zelk, chosenTarget(zelk), &Commands::motorLinkageReceived,
        [=]() { c->measureLinkageOpenloop(current, erpmPerSec, lowDuty, resistance, inductance); },
        [&](double linkage) { res = linkage; }, kMeasureLinkageTimeoutMs);
    return res;
}

QVector<int> SessionRequests::measureHallFoc(ZelkInterface *zelk, double current)
{
    // Without a reply the result is just kHallNoReply. A reply replaces it with the result code
    // followed by the table, so an 8-entry table gives 9 values.
    QVector<int> res{kHallNoReply};
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    ask(
        zelk, chosenTarget(zelk), &Commands::focHallTableReceived, [c, current]() { c->measureHallFoc(current); },
        [&](QVector<int> table, int r) {
            res.clear();
            res.append(r);
            res.append(table);
        },
        kMeasureHallTimeoutMs);
    return res;
}

ENCODER_DETECT_RES SessionRequests::measureEncoder(ZelkInterface *zelk, double current)
{
    ENCODER_DETECT_RES res;
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    ask(
        zelk, chosenTarget(zelk), &Commands::encoderParamReceived, [c, current]() { c->measureEncoder(current); },
        [&](ENCODER_DETECT_RES r) { res = r; }, kMeasureEncoderTimeoutMs);
    return res;
}

FW_RX_PARAMS SessionRequests::fwVersionCan(ZelkInterface *zelk, int canId, int timeoutMs, bool *gotReply)
{
    // Cleared first so that the null-interface return also reports no reply; fwVersionRequest
    // overwrites it otherwise.
    if (gotReply)
        *gotReply = false;
    if (!zelk)
        return FW_RX_PARAMS();
    return fwVersionRequest(zelk, DeviceTarget::fromCanId(canId), timeoutMs, gotReply);
}

bool SessionRequests::checkFwSupported(ZelkInterface *zelk, int canId)
{
    if (!zelk)
        return false;
    bool got = false;
    const FW_RX_PARAMS p = fwVersionCan(zelk, canId, kFwVersionTimeoutMs, &got);
    // A silent device counts as unsupported. Only the (major, minor) pair is compared, and failing
    // the check opens a dialog.
    const bool supported = got && zelk->supportedFirmwarePairs().contains(qMakePair(p.major, p.minor));
    if (!supported) {
        zelk->emitMessageDialog(tr("FW Versions"),
                                tr("All ZELKs must have the latest firmware to perform this operation."), false, false);
    }
    return supported;
}
