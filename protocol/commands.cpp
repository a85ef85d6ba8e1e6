/*
 * Builds request packets for the device and emits them through dataToSend after a limited-mode
 * filter and optional CAN forwarding. Config reads, the CAN ping, lisp stats and custom config
 * reads are rate limited: a counter is armed when the request is sent and counted down by a
 * repeating kPollTickMs timer, and a request whose counter is still running is dropped. When the
 * ping counter runs out, pingCanRx is emitted with an empty list and the timeout flag. sendTo()
 * overrides the stored forwarding settings for the packets sent from one callback.
 */
#include "protocol/commands.h"

#include <QTimer>

#include "config/configparams.h"

#include "protocol/protocollogging.h"
#include "wire/vbytearray.h"

namespace {
// Mains voltage shown by reset gauges, so that they do not report an empty battery.
constexpr double kNeutralInputVoltage = 45.0;
// Codes that always pass in limited mode: firmware version, boot loader jump, erase and write.
constexpr quint8 kLimitedAlwaysMaxCode = COMM_WRITE_NEW_APP_DATA;
// Largest value a signed byte can carry, as customConfigGet sends the index as one.
constexpr int kMaxCustomConfigIndex = 127;
}

Commands::Commands(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(kPollTickMs);
    connect(m_timer, &QTimer::timeout, this, &Commands::timerSlot);
    m_timer->start();
}

Commands::~Commands() = default;

bool Commands::setSendCan(bool sendCan, int id)
{
    // With a negative id the stored id is kept, and forwarding can only be switched on while that
    // stored id is not negative. The return tells whether the wish took effect: setSendCan(true,
    // -1) with a negative stored id gives false.
    if (id >= 0) {
        m_canId = id;
        m_sendCan = sendCan;
    } else {
        m_sendCan = m_canId >= 0 ? sendCan : false;
    }
    return m_sendCan == sendCan;
}

bool Commands::getSendCan() const { return m_sendCan; }

void Commands::setCanSendId(unsigned int id) { m_canId = int(id); }

int Commands::getCanSendId() const { return m_canId; }

void Commands::sendTo(const DeviceTarget &target, const std::function<void()> &encode)
{
    // The outer target is saved and restored so sendTo() calls can nest. The stored pointer is
    // valid only while encode() runs, so only packets sent synchronously from it are redirected.
    const DeviceTarget *outer = m_sendToTarget;
    m_sendToTarget = &target;
    encode();
    m_sendToTarget = outer;
}

void Commands::setLimitedMode(bool is_limited) { m_isLimitedMode = is_limited; }

bool Commands::isLimitedMode() const { return m_isLimitedMode; }

void Commands::setLimitedSupportsFwdAllCan(bool support) { m_limitedSupportsFwdAllCan = support; }

bool Commands::getLimitedSupportsFwdAllCan() const { return m_limitedSupportsFwdAllCan; }

void Commands::setLimitedSupportsEraseBootloader(bool support) { m_limitedSupportsEraseBootloader = support; }

bool Commands::getLimitedSupportsEraseBootloader() const { return m_limitedSupportsEraseBootloader; }

void Commands::setLimitedCompatibilityCommands(QVector<int> compatibilityCommands)
{
    m_compatibilityCommands = compatibilityCommands;
}

QVector<int> Commands::getLimitedCompatibilityCommands() const { return m_compatibilityCommands; }

void Commands::setMaxPowerLossBug(bool has_bug) { m_maxPowerLossBug = has_bug; }

bool Commands::getMaxPowerLossBug() const { return m_maxPowerLossBug; }

// A set asks for a read of its values, current or default, through its request signals.
void Commands::setMcConfig(ConfigParams *conf)
{
    m_mcConfig = conf;
    if (conf) {
        connect(conf, &ConfigParams::updateRequested, this, &Commands::getMcconf);
        connect(conf, &ConfigParams::updateRequestDefault, this, &Commands::getMcconfDefault);
    }
}

void Commands::setAppConfig(ConfigParams *conf)
{
    m_appConfig = conf;
    if (conf) {
        connect(conf, &ConfigParams::updateRequested, this, &Commands::getAppConf);
        connect(conf, &ConfigParams::updateRequestDefault, this, &Commands::getAppConfDefault);
    }
}

ConfigParams *Commands::mcConfig() const { return m_mcConfig; }

ConfigParams *Commands::appConfig() const { return m_appConfig; }

QString Commands::faultToStr(mc_fault_code fault) { return faultCodeToStr(int(fault)); }

int Commands::bmsGetCanDevNum() const { return m_bmsValuesCan.size(); }

bool Commands::bmsHasCanValues(int can_id) const { return m_bmsValuesCan.contains(can_id); }

BMS_VALUES Commands::bmsGetCanValues(int can_id) const { return m_bmsValuesCan.value(can_id); }

// ---- Send gate ----

bool Commands::limitedModeAllows(quint8 code) const
{
    // Relies on the numbering of the codes: everything up to COMM_WRITE_NEW_APP_DATA, then two
    // optional contiguous ranges, then the explicit compatibility list.
    if (code <= kLimitedAlwaysMaxCode) {
        return true;
    }
    if (m_limitedSupportsFwdAllCan && code >= COMM_JUMP_TO_BOOTLOADER_ALL_CAN
        && code <= COMM_WRITE_NEW_APP_DATA_ALL_CAN) {
        return true;
    }
    if (m_limitedSupportsEraseBootloader && code >= COMM_ERASE_BOOTLOADER && code <= COMM_ERASE_BOOTLOADER_ALL_CAN) {
        return true;
    }
    return m_compatibilityCommands.contains(int(code));
}

void Commands::sendCommand(QByteArray data)
{
    if (data.isEmpty()) {
        return;
    }
    // The filter looks at the request's own code, never at the forwarding prefix.
    if (m_isLimitedMode && !limitedModeAllows(quint8(data.at(0)))) {
        return;
    }
    // A target set by sendTo() wins over setSendCan(). Only the low byte of the id is sent, so id
    // 300 gives 300 & 0xFF = 44.
    const bool forward = m_sendToTarget ? m_sendToTarget->isCan() : m_sendCan;
    const int canId = m_sendToTarget ? m_sendToTarget->canId() : m_canId;
    if (forward) {
        const char prefix[2] = {char(COMM_FORWARD_CAN), char(canId & 0xFF)};
        data.prepend(prefix, 2);
    }
    emit dataToSend(data);
}

void Commands::sendCode(COMM_PACKET_ID code)
{
    VByteArray vb;
    vb.appendUint8(quint8(code));
    sendCommand(vb);
}

void Commands::sendScaled32(COMM_PACKET_ID code, double value, double scale)
{
    VByteArray vb;
    vb.appendUint8(quint8(code));
    vb.appendDouble32(value, scale);
    sendCommand(vb);
}

// ---- Poll rate limiter ----

bool Commands::armPoll(PollKind kind, int ticks)
{
    // Returns false while a request of that kind is still within its window. The counter is armed
    // before sending, so a packet the send gate drops still blocks that kind until the timer or
    // clearPoll() frees it.
    if (m_pollCounters[kind] > 0) {
        return false;
    }
    m_pollCounters[kind] = ticks;
    return true;
}

void Commands::clearPoll(PollKind kind) { m_pollCounters[kind] = 0; }

void Commands::timerSlot()
{
    // Each armed kind loses one tick; only reaching zero runs the kind's time-out action, so a
    // kind armed with 3 ticks acts on the third tick.
    for (int kind = 0; kind < PollKindCount; ++kind) {
        int &counter = m_pollCounters[kind];
        if (counter <= 0) {
            continue;
        }
        --counter;
        if (counter > 0) {
            continue;
        }
        if (kind == PollMcConf) {
            m_checkNextMcConfig = false;
        } else if (kind == PollPingCan) {
            qCDebug(lcProtocol) << "CAN ping timed out";
            // Ends a waiting scan, such as CanScanJob's, with the timeout flag set and no ids.
            emit pingCanRx(QVector<int>(), true);
        }
    }
    // Custom config counters only run out; no time-out is reported for them.
    for (int &counter : m_customConfigCounters) {
        if (counter > 0) {
            --counter;
        }
    }
}

// ---- Rate-limited requests decoded elsewhere ----

void Commands::getMcconf()
{
    if (!armPoll(PollMcConf, m_timeoutCount)) {
        return;
    }
    m_checkNextMcConfig = false;
    sendCode(COMM_GET_MCCONF);
}

void Commands::getMcconfDefault()
{
    if (!armPoll(PollMcConf, m_timeoutCount)) {
        return;
    }
    m_checkNextMcConfig = false;
    sendCode(COMM_GET_MCCONF_DEFAULT);
}

void Commands::getAppConf()
{
    if (armPoll(PollAppConf, m_timeoutCount)) {
        sendCode(COMM_GET_APPCONF);
    }
}

void Commands::getAppConfDefault()
{
    if (armPoll(PollAppConf, m_timeoutCount)) {
        sendCode(COMM_GET_APPCONF_DEFAULT);
    }
}

void Commands::pingCan()
{
    // Uses its own tick count instead of m_timeoutCount, so the ping's window does not follow the
    // configured timeout.
    if (armPoll(PollPingCan, kPingCanTimeoutTicks)) {
        sendCode(COMM_PING_CAN);
    }
}

void Commands::lispGetStats(bool all)
{
    if (!armPoll(PollLispStats, m_timeoutCount)) {
        return;
    }
    VByteArray vb;
    vb.appendUint8(COMM_LISP_GET_STATS);
    vb.appendInt8(all ? 1 : 0);
    sendCommand(vb);
}

void Commands::customConfigGet(int confInd, bool isDefault)
{
    // The index travels as a signed byte; anything outside it could only address the wrong set and
    // would grow the counter list without bound.
    if (confInd < 0 || confInd > kMaxCustomConfigIndex) {
        return;
    }
    // Grown on demand, at most to index 127, so the list never exceeds 128 entries.
    while (m_customConfigCounters.size() <= confInd) {
        m_customConfigCounters.append(0);
    }
    int &counter = m_customConfigCounters[confInd];
    if (counter > 0) {
        return;
    }
    // Armed per index, so reads of different sets do not block each other.
    counter = m_timeoutCount;
    VByteArray vb;
    vb.appendUint8(isDefault ? COMM_CUSTOM_CONFIG_GET_DEFAULT : COMM_CUSTOM_CONFIG_GET);
    vb.appendInt8(qint8(confInd));
    sendCommand(vb);
}

// ---- Local re-emits ----

void Commands::emitEmptyValues()
{
    // Everything else keeps its default value.
    MC_VALUES values;
    values.v_in = kNeutralInputVoltage;
    values.fault_str = faultToStr(FAULT_CODE_NONE);
    // Sent only to local listeners; nothing goes to the device.
    emit valuesReceived(values, 0xFFFFFFFF);
}

void Commands::emitEmptySetupValues()
{
    SETUP_VALUES values;
    values.v_in = kNeutralInputVoltage;
    values.fault_str = faultToStr(FAULT_CODE_NONE);
    values.num_zelks = 1;
    emit valuesSetupReceived(values, 0xFFFFFFFF);
}

void Commands::emitEmptyStats() { emit statsRx(STAT_VALUES(), 0xFFFFFFFF); }

void Commands::emitPlotInit(QString xLabel, QString yLabel) { emit plotInitReceived(xLabel, yLabel); }

void Commands::emitPlotData(double x, double y) { emit plotDataReceived(x, y); }

void Commands::emitPlotAddGraph(QString name) { emit plotAddGraphReceived(name); }

void Commands::emitPlotSetGraph(int graph) { emit plotSetGraphReceived(graph); }

void Commands::samplePrintQml(int mode, int sample_len, int dec, bool raw)
{
    // Emitted before the request is built, with the length the caller asked for.
    emit sampleDataQmlStarted(sample_len);
    samplePrint(debug_sampling_mode(mode), sample_len, dec, raw);
}
