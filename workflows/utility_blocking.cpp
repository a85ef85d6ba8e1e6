// Blocking requests: send one command through the session's command set and return the reply as the
// call's result, or a neutral value when nothing came within the time-out.

#include "workflows/utility.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"

#include <QEventLoop>
#include <QTimer>

namespace {

// Connects a receiver to the reply signal, sends, waits for the receiver to run or the time-out, and
// disconnects. The receiver copies the reply's arguments into the caller's result. True when a reply
// arrived in time.
template <typename Signal, typename Receiver, typename Send>
bool requestAndWait(Commands *commands, Signal signal, Receiver receiver, Send send, int timeoutMs)
{
    // A receiver call and a time-out both quit the local loop; whichever comes first decides the
    // result.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool got = false;
    // The generic lambda takes whatever arguments the reply signal carries and passes them on, so
    // each receiver must accept that signal's argument list. A second reply before the disconnect
    // is ignored, keeping the first one.
    auto conn = QObject::connect(commands, signal, &loop, [&](auto... args) {
        if (got)
            return;
        receiver(args...);
        got = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    send();
    // A reply delivered during send() has already set got. A quit issued before exec would not end
    // a later exec, so skipping exec avoids waiting the whole time-out.
    if (!got)
        loop.exec();
    // Disconnects so that replies after the return no longer reach the receiver, whose captures
    // refer to the caller's locals.
    QObject::disconnect(conn);
    return got;
}

// The firmware-version request of every blocking variant: the session's handshake is detached for the
// duration, so that this reply does not start a new one.
FW_RX_PARAMS fwVersionRequest(ZelkInterface *zelk, int timeoutMs, bool *gotReply = nullptr)
{
    FW_RX_PARAMS res;
    Commands *c = zelk->commands();
    // Detached before sending and reattached after the wait, whether or not a reply came.
    zelk->detachFwVersionHandler();
    const bool got = requestAndWait(
        c, &Commands::fwVersionReceived, [&](FW_RX_PARAMS p) { res = p; }, [c]() { c->getFwVersion(); }, timeoutMs);
    zelk->attachFwVersionHandler();
    if (gotReply)
        *gotReply = got;
    // A late or missing reply yields the default record, never a half-filled one.
    return got ? res : FW_RX_PARAMS();
}

} // namespace

FW_RX_PARAMS Utility::getFwVersionBlocking(ZelkInterface *zelk)
{
    if (!zelk)
        return FW_RX_PARAMS();
    return fwVersionRequest(zelk, kFwVersionTimeoutMs);
}

FW_RX_PARAMS Utility::getFwVersionBlockingCan(ZelkInterface *zelk, int canId)
{
    if (!zelk)
        return FW_RX_PARAMS();
    return fwVersionBlockingCan(zelk, canId, kFwVersionTimeoutMs, nullptr);
}

// Uses the reply flag rather than the record, since a default record cannot be told apart from
// silence.
bool Utility::pingConnectedDevice(ZelkInterface *zelk, int timeout)
{
    if (!zelk)
        return false;
    bool got = false;
    fwVersionRequest(zelk, timeout, &got);
    return got;
}

// A null interface counts as a motor controller.
bool Utility::isConnectedToHwZelk(ZelkInterface *zelk)
{
    if (!zelk)
        return true;
    // No reply leaves the default record, whose type is a motor controller.
    return fwVersionRequest(zelk, kFwVersionTimeoutMs).hwType == HW_TYPE_ZELK;
}

// On time-out the default values come back; the reply's second argument is dropped.
MC_VALUES Utility::getMcValuesBlocking(ZelkInterface *zelk)
{
    MC_VALUES res;
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    requestAndWait(
        c, &Commands::valuesReceived, [&](MC_VALUES v, unsigned int) { res = v; }, [c]() { c->getValues(); },
        kMcValuesTimeoutMs);
    return res;
}

// Queries the ids one after another, each waiting up to kFwVersionTimeoutMs, so three silent
// devices cost three full time-outs.
QVector<int> Utility::scanCanZelkOnly(ZelkInterface *zelk)
{
    QVector<int> res;
    if (!zelk)
        return res;
    const QVector<int> found = zelk->scanCan();
    for (int id : found) {
        // A device that does not answer keeps the default type and stays in the list.
        if (getFwVersionBlockingCan(zelk, id).hwType == HW_TYPE_ZELK)
            res.append(id);
    }
    return res;
}

// A time-out and a refused update both return false but post different status messages; only a
// positive reply posts the success message.
bool Utility::canUpdateBaudAllBlocking(ZelkInterface *zelk, int newBaud)
{
    if (!zelk)
        return false;
    Commands *c = zelk->commands();
    bool ok = false;
    const bool got = requestAndWait(
        c, &Commands::canUpdateBaudRx, [&](bool r) { ok = r; },
        [c, newBaud]() { c->canUpdateBaudAll(newBaud, kCanUpdateBaudDelayMs); }, kCanUpdateBaudTimeoutMs);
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

// The first text the device prints after the command becomes the result; without one, "Timeout"
// stays.
QString Utility::readInternalImuType(ZelkInterface *zelk)
{
    QString res = QStringLiteral("Timeout");
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    requestAndWait(
        c, &Commands::printReceived, [&](QString s) { res = s; },
        [c]() { c->sendTerminalCmdSync(QStringLiteral("imu_type_internal")); }, kImuTypeTimeoutMs);
    return res;
}

// Holds three values in the order r, l, ld_lq_diff on a reply, and is an empty vector otherwise.
QVector<double> Utility::measureRLBlocking(ZelkInterface *zelk)
{
    QVector<double> res;
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    requestAndWait(
        c, &Commands::motorRLReceived,
        [&](double r, double l, double ldLqDiff) {
            res = {r, l, ldLqDiff};
        },
        [c]() { c->measureRL(); }, kMeasureRLTimeoutMs);
    return res;
}

// The five measurement arguments are captured by value in the send call; -1 stays the result when
// no reply comes.
double Utility::measureLinkageOpenloopBlocking(ZelkInterface *zelk, double current, double erpm_per_sec,
                                               double low_duty, double resistance, double inductance)
{
    double res = -1.0;
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    requestAndWait(
        c, &Commands::motorLinkageReceived, [&](double linkage) { res = linkage; },
        [=]() { c->measureLinkageOpenloop(current, erpm_per_sec, low_duty, resistance, inductance); },
        kMeasureLinkageTimeoutMs);
    return res;
}

// Starts as [kHallNoReply]. A reply replaces it with the result code followed by the table, so a
// table of n entries gives n + 1 elements.
QVector<int> Utility::measureHallFocBlocking(ZelkInterface *zelk, double current)
{
    QVector<int> res{kHallNoReply};
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    requestAndWait(
        c, &Commands::focHallTableReceived,
        [&](QVector<int> table, int r) {
            res.clear();
            res.append(r);
            res.append(table);
        },
        [c, current]() { c->measureHallFoc(current); }, kMeasureHallTimeoutMs);
    return res;
}

// A default-constructed record is returned when no reply comes.
ENCODER_DETECT_RES Utility::measureEncoderBlocking(ZelkInterface *zelk, double current)
{
    ENCODER_DETECT_RES res;
    if (!zelk)
        return res;
    Commands *c = zelk->commands();
    requestAndWait(
        c, &Commands::encoderParamReceived, [&](ENCODER_DETECT_RES r) { res = r; },
        [c, current]() { c->measureEncoder(current); }, kMeasureEncoderTimeoutMs);
    return res;
}

// A negative canId turns the override off and asks the connected device; the override ends after
// the request, whatever the outcome. gotReply is cleared first so that the null-interface path
// reports no reply.
FW_RX_PARAMS Utility::fwVersionBlockingCan(ZelkInterface *zelk, int canId, int timeoutMs, bool *gotReply)
{
    if (gotReply)
        *gotReply = false;
    if (!zelk)
        return FW_RX_PARAMS();
    zelk->canTmpOverride(canId >= 0, canId);
    const FW_RX_PARAMS res = fwVersionRequest(zelk, timeoutMs, gotReply);
    zelk->canTmpOverrideEnd();
    return res;
}

// Support needs both a reply and a (major, minor) pair in the interface's list, so a time-out also
// shows the dialog. A null interface returns false without a dialog.
bool Utility::checkFwSupported(ZelkInterface *zelk, int canId)
{
    if (!zelk)
        return false;
    bool got = false;
    const FW_RX_PARAMS p = fwVersionBlockingCan(zelk, canId, kFwVersionTimeoutMs, &got);
    const bool supported = got && zelk->supportedFirmwarePairs().contains(qMakePair(p.major, p.minor));
    if (!supported) {
        zelk->emitMessageDialog(tr("FW Versions"),
                                tr("All ZELKs must have the latest firmware to perform this operation."), false, false);
    }
    return supported;
}
