// Configuration messages that need no parameter set, motor and device commands, the signal generator,
// and the decoders of their replies.
#include "protocol/commands.h"

#include <cmath>
#include <limits>

#include "protocol/requestlayout.h"
#include "wire/vbytearray.h"

// ---- Configuration messages ----

void Commands::setMcconfTemp(const MCCONF_TEMP &conf, bool is_setup, bool store, bool forward_can,
                             bool divide_by_controllers, bool ack)
{
    // Payload order is store, forward_can, ack, divide_by_controllers, then the eight limits. Note
    // that ack comes before divide here, unlike the parameter order.
    sendCommand(RequestLayout::encode(is_setup ? COMM_SET_MCCONF_TEMP_SETUP : COMM_SET_MCCONF_TEMP,
                                      {store, forward_can, ack, divide_by_controllers, conf.current_min_scale,
                                       conf.current_max_scale, conf.erpm_or_speed_min, conf.erpm_or_speed_max,
                                       conf.duty_min, conf.duty_max, conf.watt_min, conf.watt_max}));
}

void Commands::setBatteryCut(double start, double end, bool store, bool fwdCan)
{
    sendCommand(RequestLayout::encode(COMM_SET_BATTERY_CUT, {start, end, store, fwdCan}));
}

void Commands::customConfigGetChunk(int confInd, int len, int offset)
{
    sendCommand(RequestLayout::encode(COMM_CUSTOM_CONFIG_GET_CHUNK, {confInd, len, offset}));
}

// ---- Motor commands ----

void Commands::setDutyCycle(double dutyCycle) { sendCommand(RequestLayout::encode(COMM_SET_DUTY_CYCLE, {dutyCycle})); }

void Commands::setCurrent(double current) { sendCommand(RequestLayout::encode(COMM_SET_CURRENT, {current})); }

void Commands::setCurrentBrake(double current)
{
    sendCommand(RequestLayout::encode(COMM_SET_CURRENT_BRAKE, {current}));
}

void Commands::setRpm(int rpm) { sendCommand(RequestLayout::encode(COMM_SET_RPM, {rpm})); }

void Commands::setPos(double pos) { sendCommand(RequestLayout::encode(COMM_SET_POS, {pos})); }

void Commands::setHandbrake(double current) { sendCommand(RequestLayout::encode(COMM_SET_HANDBRAKE, {current})); }

void Commands::setCurrentRel(double current) { sendCommand(RequestLayout::encode(COMM_SET_CURRENT_REL, {current})); }

void Commands::setServoPos(double pos) { sendCommand(RequestLayout::encode(COMM_SET_SERVO_POS, {pos})); }

void Commands::setDetect(disp_pos_mode mode) { sendCommand(RequestLayout::encode(COMM_SET_DETECT, {mode})); }

void Commands::disableAppOutput(int time_ms, bool fwdCan)
{
    // The forwarding flag precedes the time, which is the reverse of the parameter order.
    sendCommand(RequestLayout::encode(COMM_DISABLE_APP_OUTPUT, {fwdCan, time_ms}));
}

void Commands::motorEstop(int stopMs) { sendCommand(RequestLayout::encode(COMM_MOTOR_ESTOP, {stopMs})); }

void Commands::setChukData(chuck_data &data)
{
    sendCommand(RequestLayout::encode(
        COMM_SET_CHUK_DATA, {data.js_x, data.js_y, data.bt_c, data.bt_z, data.acc_x, data.acc_y, data.acc_z}));
}

// ---- Device commands ----

void Commands::reboot() { sendCommand(RequestLayout::encode(COMM_REBOOT, {})); }

// Unlike reboot, which carries no fields, shutdown carries a single value of 0.
void Commands::shutdown() { sendCommand(RequestLayout::encode(COMM_SHUTDOWN, {0})); }

void Commands::sendAlive() { sendCommand(RequestLayout::encode(COMM_ALIVE, {})); }

void Commands::setOdometer(unsigned int odometer_meters)
{
    sendCommand(RequestLayout::encode(COMM_SET_ODOMETER, {odometer_meters}));
}

void Commands::sendTerminalCmd(QString cmd) { sendCommand(RequestLayout::encode(COMM_TERMINAL_CMD, {cmd})); }

void Commands::sendTerminalCmdSync(QString cmd) { sendCommand(RequestLayout::encode(COMM_TERMINAL_CMD_SYNC, {cmd})); }

void Commands::pairNrf(int ms) { sendCommand(RequestLayout::encode(COMM_PAIR_NRF, {ms})); }

void Commands::setBleName(QString name) { sendCommand(RequestLayout::encode(COMM_SET_BLE_NAME, {name})); }

void Commands::setBlePin(QString pin) { sendCommand(RequestLayout::encode(COMM_SET_BLE_PIN, {pin})); }

void Commands::canUpdateBaudAll(int newBaud, int delayMs)
{
    sendCommand(RequestLayout::encode(COMM_CAN_UPDATE_BAUD_ALL, {newBaud, delayMs}));
}

void Commands::forwardCanFrame(QByteArray data, unsigned int id, bool isExtended)
{
    // The CAN id comes first, then the extended flag, then the frame bytes.
    sendCommand(RequestLayout::encode(COMM_CAN_FWD_FRAME, {id, isExtended, data}));
}

void Commands::pswSwitch(int id, bool is_on, bool plot)
{
    sendCommand(RequestLayout::encode(COMM_PSW_SWITCH, {id, is_on, plot}));
}

void Commands::ioBoardSetPwm(int id, int channel, double duty)
{
    sendCommand(RequestLayout::encode(COMM_IO_BOARD_SET_PWM, {id, channel, duty}));
}

void Commands::ioBoardSetDigital(int id, int channel, bool on)
{
    sendCommand(RequestLayout::encode(COMM_IO_BOARD_SET_DIGITAL, {id, channel, on}));
}

void Commands::bmsSetChargeAllowed(bool allowed)
{
    sendCommand(RequestLayout::encode(COMM_BMS_SET_CHARGE_ALLOWED, {allowed}));
}

void Commands::bmsSetBalanceOverride(uint8_t cell, uint8_t override)
{
    sendCommand(RequestLayout::encode(COMM_BMS_SET_BALANCE_OVERRIDE, {cell, override}));
}

void Commands::bmsResetCounters(bool ah, bool wh)
{
    sendCommand(RequestLayout::encode(COMM_BMS_RESET_COUNTERS, {ah, wh}));
}

void Commands::bmsForceBalance(bool bal_en) { sendCommand(RequestLayout::encode(COMM_BMS_FORCE_BALANCE, {bal_en})); }

void Commands::bmsZeroCurrentOffset() { sendCommand(RequestLayout::encode(COMM_BMS_ZERO_CURRENT_OFFSET, {})); }

// ---- Signal generator ----

void Commands::gpdSetFsw(float fsw)
{
    // Truncated toward zero; values the 32-bit field cannot hold are clamped instead of wrapping.
    quint32 value = 0;
    // NaN, infinities, zero and negative values all give 0. float(max) rounds up to 4294967296, so
    // the >= test catches it before a conversion that the target type could not represent. For
    // example, 1234.9 gives 1234 and 5e9 gives 4294967295.
    if (std::isfinite(fsw) && fsw > 0.0f) {
        value = fsw >= float(std::numeric_limits<quint32>::max()) ? std::numeric_limits<quint32>::max() : quint32(fsw);
    }
    sendCommand(RequestLayout::encode(COMM_GPD_SET_FSW, {value}));
}

void Commands::getGpdBufferSizeLeft() { sendCommand(RequestLayout::encode(COMM_GPD_BUFFER_SIZE_LEFT, {})); }

// The size is checked after each append, so a full body ends one sample past the limit. With
// 16-bit samples, 201 samples make 402 bytes and are sent together; with 8-bit samples a payload
// holds 401. An empty vector sends nothing.
template <typename T, typename AppendOne>
void Commands::gpdFill(COMM_PACKET_ID code, const QVector<T> &samples, AppendOne appendOne)
{
    VByteArray body;
    const auto flush = [&]() {
        // The code is added only when flushing, so the size check counts the sample bytes alone.
        // Each payload goes out through the send gate, with its limited-mode filter and CAN
        // prefix.
        body.prepend(char(code));
        sendCommand(body);
        // Clearing reuses the buffer for the next payload, which again starts without a code.
        body.clear();
    };
    for (const T &sample : samples) {
        appendOne(body, sample);
        if (body.size() > kGpdFillBodyMax) {
            flush();
        }
    }
    // Sends the remaining samples. This is skipped when the last sample triggered a flush.
    if (!body.isEmpty()) {
        flush();
    }
}

void Commands::gpdFillBuffer(QVector<float> samples)
{
    gpdFill(COMM_GPD_FILL_BUFFER, samples, [](VByteArray &vb, float s) { vb.appendFloat32Auto(s); });
}

void Commands::gpdOutputSample(float sample) { sendCommand(RequestLayout::encode(COMM_GPD_OUTPUT_SAMPLE, {sample})); }

void Commands::gpdSetMode(gpd_output_mode mode) { sendCommand(RequestLayout::encode(COMM_GPD_SET_MODE, {mode})); }

void Commands::gpdFillBufferInt8(QVector<qint8> samples)
{
    gpdFill(COMM_GPD_FILL_BUFFER_INT8, samples, [](VByteArray &vb, qint8 s) { vb.appendInt8(s); });
}

void Commands::gpdFillBufferInt16(QVector<qint16> samples)
{
    gpdFill(COMM_GPD_FILL_BUFFER_INT16, samples, [](VByteArray &vb, qint16 s) { vb.appendInt16(s); });
}

void Commands::gpdSetBufferIntScale(float scale)
{
    sendCommand(RequestLayout::encode(COMM_GPD_SET_BUFFER_INT_SCALE, {scale}));
}

// ---- Replies ----

bool Commands::processControlReply(quint8 code, VByteArray &vb)
{
    // Each case reads its fixed fields from vb in wire order. Where a signal takes bytes, it gets
    // what remains in vb after those fields.
    switch (code) {
    case COMM_CUSTOM_CONFIG_GET_CHUNK: {
        // A chunk reply is a one-byte index, then a 32-bit total length and a 32-bit offset, then
        // the chunk data.
        const int confInd = vb.popInt8();
        const int lenConf = vb.popInt32();
        const int ofsConf = vb.popInt32();
        emit customConfigChunkRx(confInd, lenConf, ofsConf, vb);
        return true;
    }
    case COMM_CUSTOM_CONFIG_SET:
        // The configuration index is read as unsigned here, whereas the set request writes it as a
        // signed byte.
        emit customConfigAckReceived(vb.popUint8());
        return true;
    case COMM_PAIR_NRF:
        emit nrfPairingRes(vb.popInt8());
        return true;
    case COMM_CAN_UPDATE_BAUD_ALL:
        // Any nonzero byte counts as success.
        emit canUpdateBaudRx(vb.popInt8() != 0);
        return true;
    case COMM_CAN_FWD_FRAME: {
        const quint32 id = vb.popUint32();
        const bool isExtended = vb.popInt8() != 0;
        emit canFrameRx(vb, id, isExtended);
        return true;
    }
    case COMM_GPD_BUFFER_NOTIFY:
        emit gpdBufferNotifyReceived();
        return true;
    case COMM_GPD_BUFFER_SIZE_LEFT:
        // The remaining buffer space arrives as a signed 16-bit value.
        emit gpdBufferSizeLeftReceived(vb.popInt16());
        return true;
    // Returning false lets processPacket offer the code to the other message families.
    default:
        return false;
    }
}
