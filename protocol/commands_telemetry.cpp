// Telemetry and status requests.
#include "protocol/commands.h"

#include "protocol/requestlayout.h"

namespace {
// Masks the mask arguments down to their U16 fields; for example, 0x12345 is sent as 0x2345.
constexpr quint16 kLow16 = 0xFFFF;
}

void Commands::getFwVersion()
{
    // The request goes out only when armPoll returns true for this poll kind.
    if (armPoll(PollFwVersion, m_timeoutCount)) {
        sendCommand(RequestLayout::encode(COMM_FW_VERSION, {}));
    }
}

void Commands::getValues()
{
    if (armPoll(PollValues, m_timeoutCount)) {
        sendCommand(RequestLayout::encode(COMM_GET_VALUES, {}));
    }
}

void Commands::getValuesSelective(unsigned int mask)
{
    // This shares the PollValues kind with getValues, so each of the two is gated by the same
    // poll.
    if (armPoll(PollValues, m_timeoutCount)) {
        sendCommand(RequestLayout::encode(COMM_GET_VALUES_SELECTIVE, {mask}));
    }
}

void Commands::getValuesSetup()
{
    if (armPoll(PollValuesSetup, m_timeoutCount)) {
        sendCommand(RequestLayout::encode(COMM_GET_VALUES_SETUP, {}));
    }
}

void Commands::getValuesSetupSelective(unsigned int mask)
{
    if (armPoll(PollValuesSetup, m_timeoutCount)) {
        sendCommand(RequestLayout::encode(COMM_GET_VALUES_SETUP_SELECTIVE, {mask}));
    }
}

void Commands::getImuData(unsigned int mask)
{
    if (armPoll(PollImu, m_timeoutCount)) {
        // Only the low 16 bits of the mask are sent.
        sendCommand(RequestLayout::encode(COMM_GET_IMU_DATA, {mask & kLow16}));
    }
}

void Commands::getStats(unsigned int mask)
{
    if (armPoll(PollStats, m_timeoutCount)) {
        sendCommand(RequestLayout::encode(COMM_GET_STATS, {mask & kLow16}));
    }
}

// The reset, GNSS, power switch, IO board and sampling requests are sent without an armPoll gate.
void Commands::resetStats(bool sendAck) { sendCommand(RequestLayout::encode(COMM_RESET_STATS, {sendAck})); }

void Commands::getGnss(unsigned int mask) { sendCommand(RequestLayout::encode(COMM_GET_GNSS, {mask & kLow16})); }

void Commands::bmsGetValues()
{
    if (armPoll(PollBms, m_timeoutCount)) {
        sendCommand(RequestLayout::encode(COMM_BMS_GET_VALUES, {}));
    }
}

void Commands::pswGetStatus(bool by_id, int id_ind)
{
    // by_id as a flag byte, then id_ind as a signed 16-bit value.
    sendCommand(RequestLayout::encode(COMM_PSW_GET_STATUS, {by_id, id_ind}));
}

void Commands::ioBoardGetAll(int id) { sendCommand(RequestLayout::encode(COMM_IO_BOARD_GET_ALL, {id})); }

void Commands::getDecodedPpm()
{
    if (armPoll(PollDecodedPpm, m_timeoutCount)) {
        sendCommand(RequestLayout::encode(COMM_GET_DECODED_PPM, {}));
    }
}

void Commands::getDecodedAdc()
{
    if (armPoll(PollDecodedAdc, m_timeoutCount)) {
        sendCommand(RequestLayout::encode(COMM_GET_DECODED_ADC, {}));
    }
}

void Commands::getDecodedChuk()
{
    if (armPoll(PollDecodedChuk, m_timeoutCount)) {
        sendCommand(RequestLayout::encode(COMM_GET_DECODED_CHUK, {}));
    }
}

void Commands::samplePrint(debug_sampling_mode mode, int sample_len, int dec, bool raw)
{
    // The mode as a signed byte, sample_len as U16, dec as U8 and raw as a flag. Larger values
    // keep only their low bits.
    sendCommand(RequestLayout::encode(COMM_SAMPLE_PRINT, {mode, sample_len, dec, raw}));
}
