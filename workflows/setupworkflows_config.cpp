// Parameter copies, battery cut-off, input reset and default configurations on every controller.

#include "workflows/setupworkflows.h"

#include "app/sessionrequests.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "workflows/canaddressing.h"
#include "workflows/setupsteps.h"
#include "workflows/workflowslogging.h"

#include <cmath>

namespace {

// Names of parameters in the motor configuration.
const QString kCutStart = QStringLiteral("l_battery_cut_start");
const QString kCutEnd = QStringLiteral("l_battery_cut_end");
const QString kBatteryType = QStringLiteral("si_battery_type");
const QString kBatteryCells = QStringLiteral("si_battery_cells");
// si_battery_type values.
constexpr int kBatteryLiIon = 0;
// Any other chemistry value makes setBatteryCutCanFromCurrentConfig return false.
constexpr int kBatteryLiFePo4 = 1;

// Gives the user's addressing back and reads that device's motor configuration again.
bool restoreAndReread(ZelkInterface *zelk, CanAddressing *addressing)
{
    // The addressing is reset first, so the read reaches the user's device and replaces the held
    // set with its values.
    addressing->restore();
    return SetupSteps::readMcconf(zelk);
}

} // namespace

// Works on whatever device the addressing points at now. The firmware check comes before the read,
// so an unsupported device is never written.
bool SetupWorkflows::writeParamsHere(ZelkInterface *zelk, const QVector<QPair<QString, ConfigParam>> &params)
{
    if (!SetupSteps::firmwareSupported(zelk))
        return false;
    if (!SetupSteps::readMcconf(zelk)) {
        SetupSteps::showReadMcconfDialog(zelk);
        return false;
    }
    // The copies are applied after the device's own read, so every other parameter keeps the
    // device's value.
    for (const auto &p : params)
        zelk->mcConfig()->updateParamFromOther(p.first, p.second, nullptr);
    if (!SetupSteps::writeMcconf(zelk)) {
        SetupSteps::showWriteMcconfDialog(zelk);
        return false;
    }
    return true;
}

bool SetupWorkflows::setMcParamsFromCurrentConfigAllCan(ZelkInterface *zelk, const QVector<int> &canIds,
                                                        const QStringList &params)
{
    // Only the ok entry of the report is passed on.
    return setMcParamsReport(zelk, canIds, params).value(QStringLiteral("ok")).toBool();
}

QVariantMap SetupWorkflows::setMcParamsReport(ZelkInterface *zelk, const QVector<int> &canIds,
                                              const QStringList &params)
{
    QVariantList devices;
    bool ok = true;
    auto note = [&devices](int canId, const QString &result) {
        devices.append(QVariantMap{{QStringLiteral("canId"), canId}, {QStringLiteral("result"), result}});
    };
    // A null session gives false with an empty device list.
    if (!zelk)
        return {{QStringLiteral("ok"), false}, {QStringLiteral("devices"), devices}};
    // Taken before any device is read: every read below replaces the held values.
    QVector<QPair<QString, ConfigParam>> copies;
    for (const QString &name : params)
        copies.append(qMakePair(name, zelk->mcConfig()->getParamCopy(name)));

    // -1 stands for the connected device. After the first failure the rest is not reached.
    QVector<int> targets{-1};
    targets += canIds;
    CanAddressing addressing(zelk);
    // With canIds {4, 9} and 4 failing, the report is -1 written, 4 failed, 9 notReached.
    for (int id : qAsConst(targets)) {
        if (!ok) {
            note(id, QStringLiteral("notReached"));
            continue;
        }
        addressing.target(id);
        // A skipped device leaves ok as it was.
        if (!SetupSteps::isMotorController(zelk)) {
            note(id, QStringLiteral("skipped"));
        } else if (writeParamsHere(zelk, copies)) {
            note(id, QStringLiteral("written"));
        } else {
            note(id, QStringLiteral("failed"));
            ok = false;
        }
    }
    // After a failure the reread's result is ignored, since ok is already false. Its dialog is
    // shown only when every write succeeded but the reread failed.
    if (!ok) {
        restoreAndReread(zelk, &addressing);
    } else if (!restoreAndReread(zelk, &addressing)) {
        SetupSteps::showReadMcconfDialog(zelk);
        ok = false;
    }
    return {{QStringLiteral("ok"), ok}, {QStringLiteral("devices"), devices}};
}

bool SetupWorkflows::setBatteryCutCan(ZelkInterface *zelk, const QVector<int> &canIds, double cutStart, double cutEnd)
{
    if (!zelk)
        return false;
    // The cut-off starts reducing current at cutStart and ends it at cutEnd, so the end lies lower.
    if (!std::isfinite(cutStart) || !std::isfinite(cutEnd) || cutEnd <= 0.0 || cutStart < cutEnd) {
        // For example, start 3.0 with end 3.4 is refused. Equal values pass the check.
        qCWarning(lcUtility) << "Refused battery cut-off" << cutStart << cutEnd;
        return false;
    }
    // The values go into the held configuration first, then are copied from it by name.
    zelk->mcConfig()->updateParamDouble(kCutStart, cutStart, nullptr);
    zelk->mcConfig()->updateParamDouble(kCutEnd, cutEnd, nullptr);
    return setMcParamsFromCurrentConfigAllCan(zelk, canIds, {kCutStart, kCutEnd});
}

bool SetupWorkflows::setBatteryCutCanFromCurrentConfig(ZelkInterface *zelk, const QVector<int> &canIds, bool cautious)
{
    if (!zelk)
        return false;
    ConfigParams *mc = zelk->mcConfig();
    const int type = mc->getParamEnum(kBatteryType);
    const int cells = mc->getParamInt(kBatteryCells);
    double start = 0.0;
    double end = 0.0;
    if (type == kBatteryLiIon) {
        // Li-ion with 10 cells gives 27.0 V start and 25.0 V end, or 34.0 V and 30.0 V when
        // cautious.
        start = cautious ? kLiIonCutStartCautious : kLiIonCutStart;
        end = cautious ? kLiIonCutEndCautious : kLiIonCutEnd;
    } else if (type == kBatteryLiFePo4) {
        start = cautious ? kLiFePo4CutStartCautious : kLiFePo4CutStart;
        end = cautious ? kLiFePo4CutEndCautious : kLiFePo4CutEnd;
    } else {
        // Returns before anything in the configuration changes.
        return false;
    }
    // No cells would put the cut-off at 0 V, which protects nothing.
    if (cells <= 0) {
        qCWarning(lcUtility) << "Refused battery cut-off for" << cells << "cells";
        return false;
    }
    mc->updateParamDouble(kCutStart, start * cells, nullptr);
    mc->updateParamDouble(kCutEnd, end * cells, nullptr);
    // Chemistry and cell count are copied along, so every device holds the values the cut-off was
    // computed from.
    return setMcParamsFromCurrentConfigAllCan(zelk, canIds, {kCutStart, kCutEnd, kBatteryType, kBatteryCells});
}

bool SetupWorkflows::resetInputHere(ZelkInterface *zelk)
{
    // A device that is not a controller counts as done, so the loop moves on.
    if (!SetupSteps::isMotorController(zelk))
        return true;
    if (!SetupSteps::firmwareSupported(zelk)) {
        qCWarning(lcUtility) << "Incompatible firmware";
        return false;
    }
    ConfigParams *app = zelk->appConfig();
    if (!SetupSteps::readAppconf(zelk)) {
        qCWarning(lcUtility) << "Appconf not received";
        return false;
    }
    const QString idName = QStringLiteral("controller_id");
    const QString r1 = QStringLiteral("can_status_msgs_r1");
    const QString r2 = QStringLiteral("can_status_msgs_r2");
    const QString sendStatus = QStringLiteral("send_can_status");
    const int controllerId = app->getParamInt(idName);
    // Where can_status_msgs_r1 exists, can_status_msgs_r2 is read as well. Otherwise
    // send_can_status is kept in its place.
    const bool hasRates = app->hasParam(r1);
    const int msgsR1 = hasRates ? app->getParamInt(r1) : 0;
    const int msgsR2 = hasRates ? app->getParamInt(r2) : 0;
    const int status = hasRates ? 0 : app->getParamEnum(sendStatus);

    // This read replaces the set, which is why the id and status values were taken before it.
    if (!SetupSteps::readAppconfDefault(zelk)) {
        qCWarning(lcUtility) << "Default appconf not received";
        return false;
    }
    // The kept values go into the default set before it is written.
    app->updateParamInt(idName, controllerId, nullptr);
    if (hasRates) {
        app->updateParamInt(r1, msgsR1, nullptr);
        app->updateParamInt(r2, msgsR2, nullptr);
    } else {
        app->updateParamEnum(sendStatus, status, nullptr);
    }
    if (!SetupSteps::writeAppconf(zelk)) {
        qCWarning(lcUtility) << "Appconf set no ack received";
        return false;
    }
    return true;
}

bool SetupWorkflows::resetInputCan(ZelkInterface *zelk, const QVector<int> &canIds)
{
    if (!zelk)
        return false;
    bool ok = true;
    {
        CanAddressing addressing(zelk);
        addressing.target(-1);
        ok = resetInputHere(zelk);
        // The loop stops at the first failure, and later ids are left untouched.
        for (int i = 0; ok && i < canIds.size(); ++i) {
            addressing.target(canIds.at(i));
            ok = resetInputHere(zelk);
        }
    }
    // A failed read returns false even when every reset succeeded.
    if (SetupSteps::isMotorController(zelk) && !SetupSteps::readAppconf(zelk)) {
        qCWarning(lcUtility) << "Appconf not received";
        return false;
    }
    return ok;
}

bool SetupWorkflows::restoreDefaultsHere(ZelkInterface *zelk, bool mc, bool app)
{
    if (!SetupSteps::isMotorController(zelk))
        return true;
    if (!SetupSteps::firmwareSupported(zelk))
        return false;
    bool ok = true;
    if (mc)
        ok = SetupSteps::readMcconfDefault(zelk) && SetupSteps::writeMcconf(zelk);
    // The application defaults are still written when the motor ones failed, but the result says so.
    if (app)
        ok = SetupSteps::readAppconfDefault(zelk) && SetupSteps::writeAppconf(zelk) && ok;
    return ok;
}

bool SetupWorkflows::restoreConfAll(ZelkInterface *zelk, bool can, bool mc, bool app)
{
    if (!zelk)
        return false;
    bool ok = true;
    {
        CanAddressing addressing(zelk);
        addressing.target(-1);
        ok = restoreDefaultsHere(zelk, mc, app);
        if (ok && can) {
            // The CAN devices are scanned only after the connected controller succeeded.
            const QVector<int> ids = SessionRequests::scanCanZelkOnly(zelk);
            // Follows the scan so the addressing object's target is in force again before the
            // loop.
            addressing.reassert();
            for (int i = 0; ok && i < ids.size(); ++i) {
                addressing.target(ids.at(i));
                ok = restoreDefaultsHere(zelk, mc, app);
            }
        }
    }
    if (can && SetupSteps::isMotorController(zelk)) {
        // The last configurations received belong to the CAN devices.
        if (mc && !SetupSteps::readMcconf(zelk)) {
            qCWarning(lcUtility) << "Could not restore mc conf";
            return false;
        }
        if (app && !SetupSteps::readAppconf(zelk)) {
            qCWarning(lcUtility) << "Could not restore app conf";
            return false;
        }
    }
    return ok;
}
