// Configuration writes, custom configuration writes and the decoding of received configurations, with
// the read-back check of a motor configuration write.
#include "protocol/commands.h"

#include "config/configparams.h"
#include "protocol/requestlayout.h"
#include "wire/vbytearray.h"

namespace {
// Offsets measured by the controller itself; they only count as written when the calibration mode
// says the written values are kept (bit 1).
const char *const kOffsetCalModeParam = "foc_offsets_cal_mode";
// Tested with a bitwise AND against the calibration mode read back, so other bits of the mode have
// no effect on the check.
constexpr int kOffsetCalModeKeepWritten = 0x02;
// Three current, three voltage and three undriven-voltage offsets; mcconfNotKept removes these
// names from the list of differing parameters.
const char *const kMeasuredOffsetParams[] = {
    "foc_offsets_current__0",          "foc_offsets_current__1",          "foc_offsets_current__2",
    "foc_offsets_voltage__0",          "foc_offsets_voltage__1",          "foc_offsets_voltage__2",
    "foc_offsets_voltage_undriven__0", "foc_offsets_voltage_undriven__1", "foc_offsets_voltage_undriven__2",
};
}

// Starts from every parameter whose value differs between the two sets. The offsets are dropped
// only when the read-back has the mode parameter and its keep bit is clear. For example, mode 1
// drops them and mode 3 keeps them listed. A read-back without the mode parameter keeps any
// differing offsets in the result.
QStringList Commands::mcconfNotKept(const ConfigParams &readBack, const ConfigParams &written)
{
    QStringList notSet = readBack.getDifferingParams(written);
    if (readBack.hasParam(kOffsetCalModeParam)
        && !(readBack.getParamInt(kOffsetCalModeParam) & kOffsetCalModeKeepWritten)) {
        for (const char *name : kMeasuredOffsetParams) {
            // removeAll drops every occurrence, and a name that was not listed leaves the list
            // unchanged.
            notSet.removeAll(QString::fromLatin1(name));
        }
    }
    return notSet;
}

// Without a motor parameter set nothing is sent, and mcConfigWriteSent is not emitted either.
void Commands::setMcconf(bool check)
{
    if (!m_mcConfig) {
        return;
    }
    // The snapshot is created once, owned by this object, and overwritten on each write. The check
    // therefore compares against the values this call serializes.
    if (!m_lastMcConfig) {
        m_lastMcConfig = new ConfigParams(this);
    }
    *m_lastMcConfig = *m_mcConfig;

    VByteArray vb;
    vb.appendUint8(COMM_SET_MCCONF);
    m_mcConfig->serialize(vb);
    sendCommand(vb);

    // The flag is set before the read-back leaves. Because the read-back is sent after the write,
    // its reply reflects the configuration as the controller stored it.
    if (check) {
        // The read-back bypasses the poll counter: it must leave even while a read is outstanding.
        m_checkNextMcConfig = true;
        sendCommand(RequestLayout::encode(COMM_GET_MCCONF, {}));
    }
    // Emitted for checked and unchecked writes alike, after both payloads have been handed to the
    // send gate.
    emit mcConfigWriteSent(check);
}

void Commands::setAppConf()
{
    if (!m_appConfig) {
        return;
    }
    VByteArray vb;
    vb.appendUint8(COMM_SET_APPCONF);
    m_appConfig->serialize(vb);
    sendCommand(vb);
}

void Commands::setAppConfNoStore()
{
    if (!m_appConfig) {
        return;
    }
    VByteArray vb;
    vb.appendUint8(COMM_SET_APPCONF_NO_STORE);
    m_appConfig->serialize(vb);
    sendCommand(vb);
}

void Commands::customConfigSet(int confInd, ConfigParams *conf)
{
    if (!conf) {
        return;
    }
    VByteArray vb;
    vb.appendUint8(COMM_CUSTOM_CONFIG_SET);
    // The index is narrowed to a signed byte, so values outside -128..127 wrap.
    vb.appendInt8(qint8(confInd));
    conf->serialize(vb);
    sendCommand(vb);
}

// A reply is consumed as handled even when no parameter set is attached, so it is not passed to
// other decoders.
bool Commands::processConfigReply(quint8 code, VByteArray &vb)
{
    switch (code) {
    case COMM_GET_MCCONF:
    case COMM_GET_MCCONF_DEFAULT: {
        // The plain and default replies share one poll counter, so either one frees the next motor
        // configuration read.
        clearPoll(PollMcConf);
        if (!m_mcConfig) {
            return true;
        }
        // On failure the pending check flag stays set, so the next motor configuration that
        // decodes is the one that gets checked.
        if (!m_mcConfig->deSerialize(vb)) {
            emit deserializeConfigFailed(true, false);
            return true;
        }
        m_mcConfig->updateDone();

        // The check applies to whichever motor configuration reply decodes next, including a
        // default one.
        if (m_checkNextMcConfig) {
            m_checkNextMcConfig = false;
            emit mcConfigCheckResult(m_lastMcConfig ? mcconfNotKept(*m_mcConfig, *m_lastMcConfig) : QStringList());
        }
        return true;
    }
    case COMM_GET_APPCONF:
    case COMM_GET_APPCONF_DEFAULT:
        clearPoll(PollAppConf);
        if (!m_appConfig) {
            return true;
        }
        // A failed decode skips updateDone and reports only the app side, as (false, true).
        if (m_appConfig->deSerialize(vb)) {
            m_appConfig->updateDone();
        } else {
            emit deserializeConfigFailed(false, true);
        }
        return true;
    default:
        return false;
    }
}
