/*
 * Blocking forms of the single setup exchanges, for workflows that wait in nested event loops.
 * Each read or write hands its send function, the signal that marks the reply and a time-out to
 * EventWait::request, and returns whether the reply came. The firmware and controller checks ask
 * through SessionRequests. The failure dialogs are emitted through the session.
 */
#include "workflows/setupsteps.h"

#include "app/sessionrequests.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "wire/eventwait.h"

namespace {

// Sends with `send` and waits for the next updated() of `set`.
bool readInto(ConfigParams *set, const std::function<void()> &send)
{
    // No handler is needed, because the set holds the received values itself once updated fires.
    return EventWait::request(
        set, &ConfigParams::updated, send, []() {}, SetupSteps::kConfigTimeoutMs);
}

bool writeAcked(Commands *c, const std::function<void()> &send)
{
    // Any acknowledgement counts; its text is ignored.
    return EventWait::request(
        c, &Commands::ackReceived, send, [](const QString &) {}, SetupSteps::kAckTimeoutMs);
}

} // namespace

bool SetupSteps::readMcconf(ZelkInterface *zelk)
{
    Commands *c = zelk->commands();
    return readInto(zelk->mcConfig(), [c]() { c->getMcconf(); });
}

bool SetupSteps::readMcconfDefault(ZelkInterface *zelk)
{
    Commands *c = zelk->commands();
    return readInto(zelk->mcConfig(), [c]() { c->getMcconfDefault(); });
}

bool SetupSteps::readAppconf(ZelkInterface *zelk)
{
    Commands *c = zelk->commands();
    return readInto(zelk->appConfig(), [c]() { c->getAppConf(); });
}

bool SetupSteps::readAppconfDefault(ZelkInterface *zelk)
{
    Commands *c = zelk->commands();
    return readInto(zelk->appConfig(), [c]() { c->getAppConfDefault(); });
}

bool SetupSteps::writeMcconf(ZelkInterface *zelk)
{
    Commands *c = zelk->commands();
    return writeAcked(c, [c]() { c->setMcconf(false); });
}

bool SetupSteps::writeAppconf(ZelkInterface *zelk)
{
    Commands *c = zelk->commands();
    return writeAcked(c, [c]() { c->setAppConf(); });
}

bool SetupSteps::firmwareSupported(ZelkInterface *zelk)
{
    // Without a reply the record keeps version -1.-1, which no definitions support.
    const FW_RX_PARAMS p = SessionRequests::fwVersion(zelk);
    // The major >= 0 test rejects the no-reply record before the list is searched.
    if (p.major >= 0 && zelk->supportedFirmwarePairs().contains(qMakePair(p.major, p.minor)))
        return true;
    showFirmwareDialog(zelk);
    return false;
}

// Hands the question to SessionRequests unchanged.
bool SetupSteps::isMotorController(ZelkInterface *zelk) { return SessionRequests::isConnectedToHwZelk(zelk); }

void SetupSteps::showFirmwareDialog(ZelkInterface *zelk)
{
    zelk->emitMessageDialog(tr("FW Versions"), tr("All ZELKs must have the latest firmware to perform this operation."),
                            false, false);
}

void SetupSteps::showReadMcconfDialog(ZelkInterface *zelk)
{
    zelk->emitMessageDialog(tr("Read Motor Configuration"), tr("Could not read motor configuration."), false, false);
}

void SetupSteps::showWriteMcconfDialog(ZelkInterface *zelk)
{
    zelk->emitMessageDialog(tr("Write Motor Configuration"), tr("Could not write motor configuration."), false, false);
}
