// Configuration messages that need no parameter set, motor and device commands, the signal generator,
// and the decoders of their replies.
#include "protocol/commands.h"

#include <cmath>
#include <limits>

#include "wire/vbytearray.h"

namespace {
inline quint8 flag(bool on) { return on ? 1 : 0; }
}

// ---- Configuration messages ----

void Commands::setMcconfTemp(const MCCONF_TEMP &conf, bool is_setup, bool store, bool forward_can,
                             bool divide_by_controllers, bool ack)
{
    VByteArray vb;
    vb.appendUint8(is_setup ? COMM_SET_MCCONF_TEMP_SETUP : COMM_SET_MCCONF_TEMP);
    // The device reads ack before divide_by_controllers.
    vb.appendUint8(flag(store));
    vb.appendUint8(flag(forward_can));
    vb.appendUint8(flag(ack));
    vb.appendUint8(flag(divide_by_controllers));
    vb.appendFloat32Auto(conf.current_min_scale);
    vb.appendFloat32Auto(conf.current_max_scale);
    vb.appendFloat32Auto(conf.erpm_or_speed_min);
    vb.appendFloat32Auto(conf.erpm_or_speed_max);
    vb.appendFloat32Auto(conf.duty_min);
    vb.appendFloat32Auto(conf.duty_max);
    vb.appendFloat32Auto(conf.watt_min);
    vb.appendFloat32Auto(conf.watt_max);
    sendCommand(vb);
}

void Commands::setBatteryCut(double start, double end, bool store, bool fwdCan)
{
    VByteArray vb;
    vb.appendUint8(COMM_SET_BATTERY_CUT);
    vb.appendDouble32(start, 1e3);
    vb.appendDouble32(end, 1e3);
    vb.appendUint8(flag(store));
    vb.appendUint8(flag(fwdCan));
    sendCommand(vb);
}

void Commands::customConfigGetChunk(int confInd, int len, int offset)
{
    VByteArray vb;
    vb.appendUint8(COMM_CUSTOM_CONFIG_GET_CHUNK);
    vb.appendInt8(qint8(confInd));
    vb.appendInt32(len);
    vb.appendInt32(offset);
    sendCommand(vb);
}

// ---- Motor commands ----

void Commands::setDutyCycle(double dutyCycle) { sendScaled32(COMM_SET_DUTY_CYCLE, dutyCycle, 1e5); }

void Commands::setCurrent(double current) { sendScaled32(COMM_SET_CURRENT, current, 1e3); }

void Commands::setCurrentBrake(double current) { sendScaled32(COMM_SET_CURRENT_BRAKE, current, 1e3); }

void Commands::setRpm(int rpm)
{
    VByteArray vb;
    vb.appendUint8(COMM_SET_RPM);
    vb.appendInt32(rpm);
    sendCommand(vb);
}

void Commands::setPos(double pos) { sendScaled32(COMM_SET_POS, pos, 1e6); }

void Commands::setHandbrake(double current) { sendScaled32(COMM_SET_HANDBRAKE, current, 1e3); }

void Commands::setCurrentRel(double current) { sendScaled32(COMM_SET_CURRENT_REL, current, 1e5); }

void Commands::setServoPos(double pos)
{
    VByteArray vb;
    vb.appendUint8(COMM_SET_SERVO_POS);
    vb.appendDouble16(pos, 1e3);
    sendCommand(vb);
}

void Commands::setDetect(disp_pos_mode mode)
{
    VByteArray vb;
    vb.appendUint8(COMM_SET_DETECT);
    vb.appendInt8(qint8(mode));
    sendCommand(vb);
}

void Commands::disableAppOutput(int time_ms, bool fwdCan)
{
    VByteArray vb;
    vb.appendUint8(COMM_DISABLE_APP_OUTPUT);
    // The flag travels before the time.
    vb.appendUint8(flag(fwdCan));
    vb.appendInt32(time_ms);
    sendCommand(vb);
}

void Commands::motorEstop(int stopMs)
{
    VByteArray vb;
    vb.appendUint8(COMM_MOTOR_ESTOP);
    vb.appendUint16(quint16(stopMs));
    sendCommand(vb);
}

void Commands::setChukData(chuck_data &data)
{
    VByteArray vb;
    vb.appendUint8(COMM_SET_CHUK_DATA);
    vb.appendUint8(quint8(data.js_x));
    vb.appendUint8(quint8(data.js_y));
    vb.appendUint8(flag(data.bt_c));
    vb.appendUint8(flag(data.bt_z));
    vb.appendInt16(qint16(data.acc_x));
    vb.appendInt16(qint16(data.acc_y));
    vb.appendInt16(qint16(data.acc_z));
    sendCommand(vb);
}

// ---- Device commands ----

void Commands::reboot() { sendCode(COMM_REBOOT); }

void Commands::shutdown()
{
    VByteArray vb;
    vb.appendUint8(COMM_SHUTDOWN);
    vb.appendUint16(0);
    sendCommand(vb);
}

void Commands::sendAlive() { sendCode(COMM_ALIVE); }

void Commands::setOdometer(unsigned int odometer_meters)
{
    VByteArray vb;
    vb.appendUint8(COMM_SET_ODOMETER);
    vb.appendUint32(odometer_meters);
    sendCommand(vb);
}

void Commands::sendTerminalCmd(QString cmd)
{
    VByteArray vb;
    vb.appendUint8(COMM_TERMINAL_CMD);
    vb.append(cmd.toLatin1());
    sendCommand(vb);
}

void Commands::sendTerminalCmdSync(QString cmd)
{
    VByteArray vb;
    vb.appendUint8(COMM_TERMINAL_CMD_SYNC);
    vb.append(cmd.toLatin1());
    sendCommand(vb);
}

void Commands::pairNrf(int ms)
{
    VByteArray vb;
    vb.appendUint8(COMM_PAIR_NRF);
    vb.appendInt32(ms);
    sendCommand(vb);
}

void Commands::setBleName(QString name)
{
    VByteArray vb;
    vb.appendUint8(COMM_SET_BLE_NAME);
    vb.appendString(name);
    sendCommand(vb);
}

void Commands::setBlePin(QString pin)
{
    VByteArray vb;
    vb.appendUint8(COMM_SET_BLE_PIN);
    vb.appendString(pin);
    sendCommand(vb);
}

void Commands::canUpdateBaudAll(int newBaud, int delayMs)
{
    VByteArray vb;
    vb.appendUint8(COMM_CAN_UPDATE_BAUD_ALL);
    vb.appendInt16(qint16(newBaud));
    vb.appendInt16(qint16(delayMs));
    sendCommand(vb);
}

void Commands::forwardCanFrame(QByteArray data, unsigned int id, bool isExtended)
{
    VByteArray vb;
    vb.appendUint8(COMM_CAN_FWD_FRAME);
    vb.appendUint32(id);
    vb.appendUint8(flag(isExtended));
    vb.append(data);
    sendCommand(vb);
}

void Commands::pswSwitch(int id, bool is_on, bool plot)
{
    VByteArray vb;
    vb.appendUint8(COMM_PSW_SWITCH);
    vb.appendInt16(qint16(id));
    vb.appendUint8(flag(is_on));
    vb.appendUint8(flag(plot));
    sendCommand(vb);
}

void Commands::ioBoardSetPwm(int id, int channel, double duty)
{
    VByteArray vb;
    vb.appendUint8(COMM_IO_BOARD_SET_PWM);
    vb.appendInt16(qint16(id));
    vb.appendInt16(qint16(channel));
    vb.appendFloat32Auto(duty);
    sendCommand(vb);
}

void Commands::ioBoardSetDigital(int id, int channel, bool on)
{
    VByteArray vb;
    vb.appendUint8(COMM_IO_BOARD_SET_DIGITAL);
    vb.appendInt16(qint16(id));
    vb.appendInt16(qint16(channel));
    vb.appendUint8(flag(on));
    sendCommand(vb);
}

void Commands::bmsSetChargeAllowed(bool allowed)
{
    VByteArray vb;
    vb.appendUint8(COMM_BMS_SET_CHARGE_ALLOWED);
    vb.appendUint8(flag(allowed));
    sendCommand(vb);
}

void Commands::bmsSetBalanceOverride(uint8_t cell, uint8_t override)
{
    VByteArray vb;
    vb.appendUint8(COMM_BMS_SET_BALANCE_OVERRIDE);
    vb.appendUint8(cell);
    vb.appendUint8(override);
    sendCommand(vb);
}

void Commands::bmsResetCounters(bool ah, bool wh)
{
    VByteArray vb;
    vb.appendUint8(COMM_BMS_RESET_COUNTERS);
    vb.appendUint8(flag(ah));
    vb.appendUint8(flag(wh));
    sendCommand(vb);
}

void Commands::bmsForceBalance(bool bal_en)
{
    VByteArray vb;
    vb.appendUint8(COMM_BMS_FORCE_BALANCE);
    vb.appendUint8(flag(bal_en));
    sendCommand(vb);
}

void Commands::bmsZeroCurrentOffset() { sendCode(COMM_BMS_ZERO_CURRENT_OFFSET); }

// ---- Signal generator ----

void Commands::gpdSetFsw(float fsw)
{
    // Truncated toward zero; values the 32-bit field cannot hold are clamped instead of wrapping.
    quint32 value = 0;
    if (std::isfinite(fsw) && fsw > 0.0f) {
        value = fsw >= float(std::numeric_limits<quint32>::max()) ? std::numeric_limits<quint32>::max() : quint32(fsw);
    }
    VByteArray vb;
    vb.appendUint8(COMM_GPD_SET_FSW);
    vb.appendUint32(value);
    sendCommand(vb);
}

void Commands::getGpdBufferSizeLeft() { sendCode(COMM_GPD_BUFFER_SIZE_LEFT); }

template <typename T, typename AppendOne>
void Commands::gpdFill(COMM_PACKET_ID code, const QVector<T> &samples, AppendOne appendOne)
{
    VByteArray body;
    const auto flush = [&]() {
        body.prepend(char(code));
        sendCommand(body);
        body.clear();
    };
    for (const T &sample : samples) {
        appendOne(body, sample);
        if (body.size() > kGpdFillBodyMax) {
            flush();
        }
    }
    if (!body.isEmpty()) {
        flush();
    }
}

void Commands::gpdFillBuffer(QVector<float> samples)
{
    gpdFill(COMM_GPD_FILL_BUFFER, samples, [](VByteArray &vb, float s) { vb.appendFloat32Auto(s); });
}

void Commands::gpdOutputSample(float sample)
{
    VByteArray vb;
    vb.appendUint8(COMM_GPD_OUTPUT_SAMPLE);
    vb.appendFloat32Auto(sample);
    sendCommand(vb);
}

void Commands::gpdSetMode(gpd_output_mode mode)
{
    VByteArray vb;
    vb.appendUint8(COMM_GPD_SET_MODE);
    vb.appendInt8(qint8(mode));
    sendCommand(vb);
}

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
    VByteArray vb;
    vb.appendUint8(COMM_GPD_SET_BUFFER_INT_SCALE);
    vb.appendFloat32Auto(scale);
    sendCommand(vb);
}

// ---- Replies ----

bool Commands::processControlReply(quint8 code, VByteArray &vb)
{
    switch (code) {
    case COMM_CUSTOM_CONFIG_GET_CHUNK: {
        const int confInd = vb.popInt8();
        const int lenConf = vb.popInt32();
        const int ofsConf = vb.popInt32();
        emit customConfigChunkRx(confInd, lenConf, ofsConf, vb);
        return true;
    }
    case COMM_CUSTOM_CONFIG_SET:
        emit customConfigAckReceived(vb.popUint8());
        return true;
    case COMM_PAIR_NRF:
        emit nrfPairingRes(vb.popInt8());
        return true;
    case COMM_CAN_UPDATE_BAUD_ALL:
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
        emit gpdBufferSizeLeftReceived(vb.popInt16());
        return true;
    default:
        return false;
    }
}
