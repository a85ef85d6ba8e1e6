// Telemetry and status requests.
#include "protocol/commands.h"

#include "wire/vbytearray.h"

namespace {
constexpr quint16 kLow16 = 0xFFFF;
}

void Commands::getFwVersion()
{
    if (armPoll(PollFwVersion, m_timeoutCount)) {
        sendCode(COMM_FW_VERSION);
    }
}

void Commands::getValues()
{
    if (armPoll(PollValues, m_timeoutCount)) {
        sendCode(COMM_GET_VALUES);
    }
}

void Commands::getValuesSelective(unsigned int mask)
{
    if (!armPoll(PollValues, m_timeoutCount)) {
        return;
    }
    VByteArray vb;
    vb.appendUint8(COMM_GET_VALUES_SELECTIVE);
    vb.appendUint32(mask);
    sendCommand(vb);
}

void Commands::getValuesSetup()
{
    if (armPoll(PollValuesSetup, m_timeoutCount)) {
        sendCode(COMM_GET_VALUES_SETUP);
    }
}

void Commands::getValuesSetupSelective(unsigned int mask)
{
    if (!armPoll(PollValuesSetup, m_timeoutCount)) {
        return;
    }
    VByteArray vb;
    vb.appendUint8(COMM_GET_VALUES_SETUP_SELECTIVE);
    vb.appendUint32(mask);
    sendCommand(vb);
}

void Commands::getImuData(unsigned int mask)
{
    if (!armPoll(PollImu, m_timeoutCount)) {
        return;
    }
    VByteArray vb;
    vb.appendUint8(COMM_GET_IMU_DATA);
    vb.appendUint16(quint16(mask & kLow16));
    sendCommand(vb);
}

void Commands::getStats(unsigned int mask)
{
    if (!armPoll(PollStats, m_timeoutCount)) {
        return;
    }
    VByteArray vb;
    vb.appendUint8(COMM_GET_STATS);
    vb.appendUint16(quint16(mask & kLow16));
    sendCommand(vb);
}

void Commands::resetStats(bool sendAck)
{
    VByteArray vb;
    vb.appendUint8(COMM_RESET_STATS);
    vb.appendInt8(sendAck ? 1 : 0);
    sendCommand(vb);
}

void Commands::getGnss(unsigned int mask)
{
    VByteArray vb;
    vb.appendUint8(COMM_GET_GNSS);
    vb.appendUint16(quint16(mask & kLow16));
    sendCommand(vb);
}

void Commands::bmsGetValues()
{
    if (armPoll(PollBms, m_timeoutCount)) {
        sendCode(COMM_BMS_GET_VALUES);
    }
}

void Commands::pswGetStatus(bool by_id, int id_ind)
{
    VByteArray vb;
    vb.appendUint8(COMM_PSW_GET_STATUS);
    vb.appendInt8(by_id ? 1 : 0);
    vb.appendInt16(qint16(id_ind));
    sendCommand(vb);
}

void Commands::ioBoardGetAll(int id)
{
    VByteArray vb;
    vb.appendUint8(COMM_IO_BOARD_GET_ALL);
    vb.appendInt16(qint16(id));
    sendCommand(vb);
}

void Commands::getDecodedPpm()
{
    if (armPoll(PollDecodedPpm, m_timeoutCount)) {
        sendCode(COMM_GET_DECODED_PPM);
    }
}

void Commands::getDecodedAdc()
{
    if (armPoll(PollDecodedAdc, m_timeoutCount)) {
        sendCode(COMM_GET_DECODED_ADC);
    }
}

void Commands::getDecodedChuk()
{
    if (armPoll(PollDecodedChuk, m_timeoutCount)) {
        sendCode(COMM_GET_DECODED_CHUK);
    }
}

void Commands::samplePrint(debug_sampling_mode mode, int sample_len, int dec, bool raw)
{
    VByteArray vb;
    vb.appendUint8(COMM_SAMPLE_PRINT);
    vb.appendInt8(qint8(mode));
    vb.appendUint16(quint16(sample_len));
    vb.appendUint8(quint8(dec));
    vb.appendInt8(raw ? 1 : 0);
    sendCommand(vb);
}
