// The session's reactions to command-set and parameter-set signals: notices, write checks and
// decoding of custom configuration values.

#include "app/zelkinterface.h"

#include "config/configparams.h"
#include "protocol/commands.h"
#include "wire/vbytearray.h"

#include <QtMath>

namespace {
// Motor and braking currents are scaled by this before being compared with the absolute maximum.
// For example, a 60 A motor current gives 78 A, which exceeds an absolute maximum of 75 A but not
// one of 80 A.
constexpr double kCurrentMarginFactor = 1.3;
// An overmodulation factor of this value or more triggers the overmodulation paragraph.
constexpr double kOvermodulationLimit = 1.16;
// The stored configuration version that needs no notice after a read.
constexpr int kCurrentConfigVersion = 4;
} // namespace

// The acknowledgement type string is itself the status text.
void ZelkInterface::ackReceived(const QString &ackType) { emitStatusMessage(ackType, true); }

// The dialog appears only when all of these hold: the port is connected, the firmware version has
// been received, the firmware is newer than 5.2, and the stored configuration version is not
// kCurrentConfigVersion. For example, 5.2 fails the version test (minor 2 is not above 2), while
// 5.3 and 6.0 pass it.
void ZelkInterface::mcconfUpdated()
{
    emitStatusMessage(tr("Motor config updated"), true);
    const bool newerThan502 = m_lastFwParams.major > 5 || (m_lastFwParams.major == 5 && m_lastFwParams.minor > 2);
    if (isPortConnected() && m_fwRx && newerThan502 && m_mcConfig->getStoredConfigVersion() != kCurrentConfigVersion) {
        emitMessageDialog(
            tr("Configuration Loaded"),
            tr("The loaded motor configuration file is from a different firmware and/or different version of ZELK "
               "Tool. If it does not work properly you should run the motor wizard again or re-measure the "
               "parameters manually.\n\nWhen updating firmware it is always best to reset to the default "
               "configuration and run the detection and/or wizards again."),
            false, false);
    }
}

void ZelkInterface::appconfUpdated() { emitStatusMessage(tr("App config updated"), true); }

// When checkSet is false, no checks run. Otherwise each check that fires adds one paragraph, so
// several issues share one dialog instead of one dialog each.
void ZelkInterface::mcConfigWriteSent(bool checkSet)
{
    if (!checkSet)
        return;

    QStringList paragraphs;
    const double currentMax = m_mcConfig->getParamDouble(QStringLiteral("l_current_max"));
    const double currentMin = m_mcConfig->getParamDouble(QStringLiteral("l_current_min"));
    const double absMax = m_mcConfig->getParamDouble(QStringLiteral("l_abs_current_max"));
    // The minimum is negated through qAbs so that a braking limit of -60 A is measured like a
    // motor limit of 60 A. Either side alone can raise the warning.
    if (currentMax * kCurrentMarginFactor > absMax || qAbs(currentMin) * kCurrentMarginFactor > absMax) {
        paragraphs << tr("<b>Current Checks</b><br>The absolute maximum current is set close to the maximum motor "
                         "current. This can cause overcurrent faults and stop the motor when requesting high "
                         "currents. Please check your configuration and make sure that it is correct. It is "
                         "recommended to set the absolute maximum current to around 1.5 times the motor current "
                         "(or braking current if it is higher).");
    }
    if (m_mcConfig->getParamBool(QStringLiteral("l_slow_abs_current"))) {
        paragraphs << tr("<b>Limit Checks</b><br>Slow ABS Current Limit is set. This should generally not be done "
                         "as it greatly increases the chance of permanently damaging the motor controller. Only "
                         "change this setting if you know exactly what you are doing! In general ABS overcurrent "
                         "faults indicate that something is wrong with the configuration or that the setup is "
                         "pushed beyond reasonable limits.");
    }
    // Only configurations that contain the parameter are checked.
    if (m_mcConfig->hasParam(QStringLiteral("foc_overmod_factor"))
        && m_mcConfig->getParamDouble(QStringLiteral("foc_overmod_factor")) >= kOvermodulationLimit) {
        paragraphs << tr("<b>Overmodulation Check</b><br>The FOC overmodulation factor is set to more than 1.15, "
                         "which causes high distortion for minimal gain. It is best to leave it at 1.15 or less, "
                         "which is similar to BLDC commutation.");
    }
    // Paragraphs are separated by a blank line in the rich text. When no check fires, no dialog is
    // shown.
    if (!paragraphs.isEmpty())
        emitMessageDialog(tr("Potential Configuration Issues"), paragraphs.join(QStringLiteral("<br><br>")), false,
                          true);
}

// Only the first failure shows a dialog. The poll timer clears m_deserialFailedMessageShown on
// disconnect, so each connection can show at most one.
void ZelkInterface::deserializeConfigFailed(bool isMc, bool isApp)
{
    if (m_deserialFailedMessageShown)
        return;
    m_deserialFailedMessageShown = true;
    // isMc wins when both flags are set. When neither is set, the text says "unknown".
    const QString name = isMc ? QStringLiteral("motor") : (isApp ? QStringLiteral("app") : QStringLiteral("unknown"));
    emitMessageDialog(tr("Deserializing ") + name + tr(" configuration failed"),
                      tr("Could not deserialize ") + name
                          + tr(" configuration. This probably means that something is wrong with your firmware, or "
                               "this ZELK Tool version."),
                      false, false);
}

void ZelkInterface::customConfigRx(int confId, QByteArray data)
{
    // Replies that arrive before the custom sets are loaded, or that carry an id outside the list,
    // are dropped silently.
    if (!m_customConfigsLoaded || confId < 0 || confId >= m_customConfigs.size())
        return;
    ConfigParams *set = m_customConfigs.at(confId);
    VByteArray vb(data);
    // Only a successful decode updates the set. customConfigTimerSlot keeps requesting every set
    // whose update-done count is still zero.
    if (set->deSerialize(vb)) {
        set->updateDone();
        emitStatusMessage(tr("%1 updated").arg(set->getLongName(QStringLiteral("hw_name"))), true);
    } else {
        emitMessageDialog(tr("Custom Configuration"), tr("Could not deserialize custom config %1").arg(confId), false,
                          false);
    }
}

// Unlike customConfigRx, this does not check m_customConfigsLoaded. An id with no matching set is
// still reported, under its numbered fallback name.
void ZelkInterface::customConfigAckReceived(int confId)
{
    QString name = tr("Custom config %1").arg(confId);
    if (confId >= 0 && confId < m_customConfigs.size())
        name = m_customConfigs.at(confId)->getLongName(QStringLiteral("hw_name"));
    emitStatusMessage(tr("%1 write OK").arg(name), true);
}
