// Decoding of received payloads: the dispatcher and the telemetry and status decoders.
#include "protocol/commands.h"

#include "protocol/acktexts.h"
#include "wire/vbytearray.h"

namespace {
constexpr int kUuidLen = 12;
constexpr int kFloat32Len = 4;
constexpr int kDouble64AutoLen = 8;
constexpr int kInt16Len = 2;
constexpr int kBmsTotalsLen = 16;
// Zelk id reported when a reply is too short to carry it.
constexpr int kNoZelkId = 255;
// Offsets of the 64-bit numbers that carry per-cell balancing flags and IO board digital inputs.
constexpr int kBitsPerWord = 32;
constexpr quint64 kLow24Bits = 0xFFFFFF;
constexpr int kBalanceCountShift = 24;
constexpr int kDigitalInputs = 64;
constexpr int kAnalogInputsPerGroup = 4;

// Tests bit n of mask, counting from the least significant bit. For example, bit(0x5, 2) is true
// and bit(0x5, 1) is false. With the all-ones mask passed for full replies, every test is true.
inline bool bit(unsigned int mask, int n) { return (mask >> n) & 1u; }

inline bool popFlag(VByteArray &vb) { return vb.popInt8() != 0; }

// Text up to the first zero byte (or the end), one Latin-1 character per byte.
QString latin1UpToZero(const QByteArray &bytes)
{
    // With no zero byte, indexOf returns -1 and the whole array is used. A zero as the first byte
    // gives an empty string.
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end >= 0 ? bytes.left(end) : bytes);
}

// Writes i16 values into list[k], list[k + 1], ... while two bytes remain; values whose index falls
// outside the announced count are consumed and dropped.
void popIndexedInt16(VByteArray &vb, QVector<double> &list, int k, double scale)
{
    // Example: with list resized to 4, k = 2 and six values remaining, values go to list[2] and
    // list[3]. The four values for indices 4 to 7 are read and discarded. A single trailing odd
    // byte is left unread.
    while (vb.size() >= kInt16Len) {
        const double value = vb.popDouble16(scale);
        if (k < list.size()) {
            list[k] = value;
        }
        ++k;
    }
}
}

// Takes the first byte as the command code and hands the rest of the payload to the matching
// decoder. Cases that answer a poll call clearPoll for that poll before decoding. The GNSS, BMS
// CAN status, power-switch and IO board replies clear no poll.
void Commands::processPacket(QByteArray data)
{
    // An empty packet has no code byte to read, so it is ignored.
    if (data.isEmpty()) {
        return;
    }
    VByteArray vb(data);
    const quint8 code = vb.popUint8();

    switch (code) {
    case COMM_FW_VERSION:
        clearPoll(PollFwVersion);
        decodeFwVersion(vb);
        break;
    case COMM_GET_VALUES:
        clearPoll(PollValues);
        // The full reply carries every field, so the all-ones mask makes every bit test in
        // decodeValues pass.
        decodeValues(vb, 0xFFFFFFFF);
        break;
    case COMM_GET_VALUES_SELECTIVE: {
        clearPoll(PollValues);
        // Selective replies begin with a 32-bit mask that tells the decoder which fields follow.
        const quint32 mask = vb.popUint32();
        decodeValues(vb, mask);
        break;
    }
    case COMM_GET_VALUES_SETUP:
        clearPoll(PollValuesSetup);
        decodeValuesSetup(vb, 0xFFFFFFFF);
        break;
    case COMM_GET_VALUES_SETUP_SELECTIVE: {
        clearPoll(PollValuesSetup);
        const quint32 mask = vb.popUint32();
        decodeValuesSetup(vb, mask);
        break;
    }
    case COMM_GET_IMU_DATA:
        clearPoll(PollImu);
        decodeImu(vb);
        break;
    case COMM_GET_STATS:
        clearPoll(PollStats);
        decodeStats(vb);
        break;
    case COMM_GET_GNSS:
        decodeGnss(vb);
        break;
    case COMM_BMS_GET_VALUES:
        clearPoll(PollBms);
        decodeBmsValues(vb);
        break;
    case COMM_BMS_CAN_STATUS:
        decodeBmsCanStatus(vb);
        break;
    case COMM_PSW_GET_STATUS:
        decodePswStatus(vb);
        break;
    case COMM_IO_BOARD_GET_ALL:
        decodeIoBoard(vb);
        break;
    case COMM_GET_DECODED_PPM: {
        clearPoll(PollDecodedPpm);
        const double value = vb.popDouble32(1e6);
        const double lastLen = vb.popDouble32(1e6);
        emit decodedPpmReceived(value, lastLen);
        break;
    }
    case COMM_GET_DECODED_ADC: {
        clearPoll(PollDecodedAdc);
        const double value = vb.popDouble32(1e6);
        const double voltage = vb.popDouble32(1e6);
        const double value2 = vb.popDouble32(1e6);
        const double voltage2 = vb.popDouble32(1e6);
        emit decodedAdcReceived(value, voltage, value2, voltage2);
        break;
    }
    case COMM_GET_DECODED_CHUK:
        clearPoll(PollDecodedChuk);
        emit decodedChukReceived(vb.popDouble32(1e6));
        break;
    case COMM_SAMPLE_PRINT:
        // The remaining payload is passed on undecoded.
        emit samplesReceived(vb);
        break;
    case COMM_PRINT:
        // Only the text before the first zero byte is emitted.
        emit printReceived(latin1UpToZero(vb));
        break;
    case COMM_ROTOR_POS:
        emit rotorPosReceived(vb.popDouble32(1e5));
        break;
    case COMM_EXPERIMENT_SAMPLES: {
        QVector<double> samples;
        // Whole 32-bit values are read while at least four bytes remain, so up to three trailing
        // bytes are dropped. For example, 10 bytes give two samples.
        samples.reserve(vb.size() / kFloat32Len);
        while (vb.size() >= kFloat32Len) {
            samples.append(vb.popDouble32(1e4));
        }
        emit experimentSamplesReceived(samples);
        break;
    }
    case COMM_PLOT_INIT: {
        const QString xLabel = vb.popString();
        const QString yLabel = vb.popString();
        emit plotInitReceived(xLabel, yLabel);
        break;
    }
    case COMM_PLOT_DATA: {
        const double x = vb.popFloat32Auto();
        const double y = vb.popFloat32Auto();
        emit plotDataReceived(x, y);
        break;
    }
    case COMM_PLOT_ADD_GRAPH:
        emit plotAddGraphReceived(vb.popString());
        break;
    case COMM_PLOT_SET_GRAPH:
        emit plotSetGraphReceived(vb.popInt8());
        break;
    case COMM_LOG_START: {
        const int fieldNum = vb.popInt16();
        const double rateHz = vb.popFloat32Auto();
        const bool appendTime = popFlag(vb);
        const bool appendGnss = popFlag(vb);
        const bool appendGnssTime = popFlag(vb);
        emit logStart(fieldNum, rateHz, appendTime, appendGnss, appendGnssTime);
        break;
    }
    case COMM_LOG_STOP:
        emit logStop();
        break;
    case COMM_LOG_CONFIG_FIELD:
        decodeLogConfigField(vb);
        break;
    case COMM_LOG_SAMPLES_F32:
    case COMM_LOG_SAMPLES_F64: {
        const int fieldStart = vb.popInt16();
        // F64 samples take eight bytes each and F32 samples four. The loop stops when less than
        // one sample's width remains, so trailing bytes are dropped.
        const bool wide = code == COMM_LOG_SAMPLES_F64;
        const int width = wide ? kDouble64AutoLen : kFloat32Len;
        QVector<double> samples;
        samples.reserve(vb.size() / width);
        while (vb.size() >= width) {
            samples.append(wide ? vb.popDouble64Auto() : vb.popFloat32Auto());
        }
        emit logSamples(fieldStart, samples);
        break;
    }

    // Replies to rate-limited requests of the configuration and script families.
    case COMM_PING_CAN: {
        clearPoll(PollPingCan);
        QVector<int> devs;
        // Every remaining byte is one CAN id.
        devs.reserve(vb.size());
        for (char id : qAsConst(vb)) {
            // Casting through quint8 keeps ids 128 to 255 positive where char is signed.
            devs.append(quint8(id));
        }
        emit pingCanRx(devs, false);
        break;
    }
    case COMM_LISP_GET_STATS:
        clearPoll(PollLispStats);
        decodeLispStats(vb);
        break;
    case COMM_CUSTOM_CONFIG_GET:
    case COMM_CUSTOM_CONFIG_GET_DEFAULT: {
        const int confInd = vb.popInt8();
        // The index is a signed byte. A negative or out-of-range value skips the counter reset but
        // is still emitted with the rest of the payload.
        if (confInd >= 0 && confInd < m_customConfigCounters.size()) {
            m_customConfigCounters[confInd] = 0;
        }
        emit customConfigRx(confInd, vb);
        break;
    }

    // Codes without a case here are first checked against the acknowledgement texts. They are then
    // offered to each family decoder in turn through the || chain, which stops at the first
    // decoder returning true, so the order decides which family wins if two claim one code. The
    // chain's result is discarded, so a code that no family claims is dropped without notice.
    default: {
        // Acknowledgements carry no fields, only a fixed text per code.
        const QString ack = ackText(code);
        // Only a null string falls through to the family decoders. An empty but non-null text is
        // still emitted as an acknowledgement.
        if (!ack.isNull()) {
            emit ackReceived(ack);
            break;
        }
        // The message families decode their own replies; codes that none claims have no decoder.
        processConfigReply(code, vb) || processControlReply(code, vb) || processDetectReply(code, vb)
            || processFirmwareReply(code, vb) || processFileReply(code, vb) || processScriptReply(code, vb)
            || processMemoryReply(code, vb);
        break;
    }
    }
}

// Fills FW_RX_PARAMS from as much of the reply as is present. Each field is read only if enough
// bytes remain, so a short reply leaves later fields at their defaults. fwVersionReceived is
// emitted even when the reply holds fewer than two bytes.
void Commands::decodeFwVersion(VByteArray &vb)
{
    FW_RX_PARAMS params;
    if (vb.size() >= 2) {
        params.major = vb.popInt8();
        params.minor = vb.popInt8();
        params.hw = vb.popString();
        if (vb.size() >= kUuidLen) {
            // The 12 UUID bytes are copied raw and then removed from the front, so the next read
            // starts after them.
            params.uuid = vb.left(kUuidLen);
            vb.remove(0, kUuidLen);
        }
    }

    // Each later row exists only in firmware that also sends every earlier one.
    if (vb.size() >= 1) {
        params.isPaired = popFlag(vb);
        if (vb.size() >= 1) {
            params.isTestFw = vb.popInt8();
            if (vb.size() >= 1) {
                params.hwType = HW_TYPE(vb.popInt8());
                if (vb.size() >= 1) {
                    params.customConfigNum = vb.popInt8();
                    if (vb.size() >= 1) {
                        params.capabilityFlag = popFlag(vb);
                        if (vb.size() >= 2) {
                            // A value above zero sets the presence flag, and exactly 2 also sets
                            // the fullscreen flag. For example, 1 gives present but not
                            // fullscreen.
                            const int qmlHw = vb.popInt8();
                            const int qmlApp = vb.popInt8();
                            params.hasQmlHw = qmlHw > 0;
                            params.qmlHwFullscreen = qmlHw == 2;
                            params.hasQmlApp = qmlApp > 0;
                            params.qmlAppFullscreen = qmlApp == 2;
                        }
                        // This check sits outside the two-byte block. If exactly one byte remains
                        // after the capability flag, that byte is read here as the wireless byte.
                        if (vb.size() >= 1) {
                            const quint8 wireless = vb.popUint8();
                            // Bit 0 sets the name flag and bit 1 the pin flag, so 0x03 sets both.
                            params.nrfNameSupported = wireless & 0x01;
                            params.nrfPinSupported = wireless & 0x02;
                            if (vb.size() >= 1) {
                                params.fwName = vb.popString();
                                if (vb.size() >= 4) {
                                    params.hwConfCrc = vb.popUint32();
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    emit fwVersionReceived(params);
}

// Bits 0 to 15 of mask alone decide whether each field is read. From bit 16 on, the remaining
// length is also checked, so short replies decode without reading past the end. The mask is
// emitted with the values so that receivers know which fields were filled.
void Commands::decodeValues(VByteArray &vb, unsigned int mask)
{
    MC_VALUES v;
    if (bit(mask, 0))
        v.temp_mos = vb.popDouble16(1e1);
    if (bit(mask, 1))
        v.temp_motor = vb.popDouble16(1e1);
    if (bit(mask, 2))
        v.current_motor = vb.popDouble32(1e2);
    if (bit(mask, 3))
        v.current_in = vb.popDouble32(1e2);
    if (bit(mask, 4))
        v.id = vb.popDouble32(1e2);
    if (bit(mask, 5))
        v.iq = vb.popDouble32(1e2);
    if (bit(mask, 6))
        v.duty_now = vb.popDouble16(1e3);
    if (bit(mask, 7))
        v.rpm = vb.popDouble32(1e0);
    if (bit(mask, 8))
        v.v_in = vb.popDouble16(1e1);
    if (bit(mask, 9))
        v.amp_hours = vb.popDouble32(1e4);
    if (bit(mask, 10))
        v.amp_hours_charged = vb.popDouble32(1e4);
    if (bit(mask, 11))
        v.watt_hours = vb.popDouble32(1e4);
    if (bit(mask, 12))
        v.watt_hours_charged = vb.popDouble32(1e4);
    if (bit(mask, 13))
        v.tachometer = vb.popInt32();
    if (bit(mask, 14))
        v.tachometer_abs = vb.popInt32();
    if (bit(mask, 15)) {
        v.fault_code = mc_fault_code(vb.popInt8());
        v.fault_str = faultToStr(v.fault_code);
    }

    // Older firmware ends the reply earlier; from here on the remaining length decides.
    bool idPresent = true;
    // When fewer than four bytes remain, position becomes -1 whatever bit 16 says, and nothing is
    // read for it.
    if (vb.size() < 4) {
        v.position = -1.0;
    } else if (bit(mask, 16)) {
        v.position = vb.popDouble32(1e6);
    }
    // With no bytes left, zelk_id becomes kNoZelkId and the fields for bits 17 to 20 are skipped.
    if (vb.size() < 1) {
        v.zelk_id = kNoZelkId;
        idPresent = false;
    }
    if (idPresent) {
        if (bit(mask, 17)) {
            v.zelk_id = vb.popUint8();
        }
        // Reading the three 16-bit temperatures needs at least six bytes. With bit 18 set but
        // fewer bytes, they are skipped unread.
        if (bit(mask, 18) && vb.size() > 5) {
            v.temp_mos_1 = vb.popDouble16(1e1);
            v.temp_mos_2 = vb.popDouble16(1e1);
            v.temp_mos_3 = vb.popDouble16(1e1);
        }
        // At least eight bytes must remain before vd or vq is read, even when only one of them is
        // in the mask.
        if (vb.size() > 7) {
            if (bit(mask, 19))
                v.vd = vb.popDouble32(1e3);
            if (bit(mask, 20))
                v.vq = vb.popDouble32(1e3);
        }
    }
    // This byte is checked apart from the zelk id branch. Bit 0 sets has_timeout and bit 1 sets
    // kill_sw_active, so 0x02 sets only the kill switch flag.
    if (bit(mask, 21) && vb.size() >= 1) {
        const quint8 status = vb.popUint8();
        v.has_timeout = status & 0x01;
        v.kill_sw_active = status & 0x02;
    }
    emit valuesReceived(v, mask);
}

// Unlike decodeValues, every field here depends only on mask, with no length checks, so the reply
// must hold every masked field. Field widths differ by bit: scaled 16-bit and 32-bit values,
// single bytes, and raw 32-bit counters.
void Commands::decodeValuesSetup(VByteArray &vb, unsigned int mask)
{
    SETUP_VALUES v;
    if (bit(mask, 0))
        v.temp_mos = vb.popDouble16(1e1);
    if (bit(mask, 1))
        v.temp_motor = vb.popDouble16(1e1);
    if (bit(mask, 2))
        v.current_motor = vb.popDouble32(1e2);
    if (bit(mask, 3))
        v.current_in = vb.popDouble32(1e2);
    if (bit(mask, 4))
        v.duty_now = vb.popDouble16(1e3);
    if (bit(mask, 5))
        v.rpm = vb.popDouble32(1e0);
    if (bit(mask, 6))
        v.speed = vb.popDouble32(1e3);
    if (bit(mask, 7))
        v.v_in = vb.popDouble16(1e1);
    if (bit(mask, 8))
        v.battery_level = vb.popDouble16(1e3);
    if (bit(mask, 9))
        v.amp_hours = vb.popDouble32(1e4);
    if (bit(mask, 10))
        v.amp_hours_charged = vb.popDouble32(1e4);
    if (bit(mask, 11))
        v.watt_hours = vb.popDouble32(1e4);
    if (bit(mask, 12))
        v.watt_hours_charged = vb.popDouble32(1e4);
    if (bit(mask, 13))
        v.tachometer = vb.popDouble32(1e3);
    if (bit(mask, 14))
        v.tachometer_abs = vb.popDouble32(1e3);
    if (bit(mask, 15))
        v.position = vb.popDouble32(1e6);
    if (bit(mask, 16)) {
        v.fault_code = mc_fault_code(vb.popInt8());
        v.fault_str = faultToStr(v.fault_code);
    }
    if (bit(mask, 17))
        v.zelk_id = vb.popUint8();
    if (bit(mask, 18))
        v.num_zelks = vb.popUint8();
    if (bit(mask, 19))
        v.battery_wh = vb.popDouble32(1e3);
    if (bit(mask, 20))
        v.odometer = vb.popUint32();
    if (bit(mask, 21))
        v.uptime_ms = vb.popUint32();
    emit valuesSetupReceived(v, mask);
}

void Commands::decodeImu(VByteArray &vb)
{
    // A 16-bit mask comes first, and bit i selects fields[i], read in ascending bit order, so the
    // array order must match the sender. For example, mask 0x0007 reads only roll, pitch and yaw.
    // A trailing byte, if present, is taken as zelk_id.
    const unsigned int mask = vb.popUint16();
    IMU_VALUES v;
    double *const fields[] = {&v.roll,  &v.pitch, &v.yaw,  &v.accX, &v.accY, &v.accZ, &v.gyroX, &v.gyroY,
                              &v.gyroZ, &v.magX,  &v.magY, &v.magZ, &v.q0,   &v.q1,   &v.q2,    &v.q3};
    for (int i = 0; i < int(std::size(fields)); ++i) {
        if (bit(mask, i)) {
            *fields[i] = vb.popFloat32Auto();
        }
    }
    if (vb.size() >= 1) {
        v.zelk_id = vb.popUint8();
    }
    emit valuesImuReceived(v, mask);
}

void Commands::decodeStats(VByteArray &vb)
{
    // Uses the same scheme as decodeImu with a 32-bit mask and eleven fields. Mask bits 11 and
    // above select nothing but are still passed on in the emit.
    const unsigned int mask = vb.popUint32();
    STAT_VALUES v;
    double *const fields[] = {&v.speed_avg,      &v.speed_max,      &v.power_avg,    &v.power_max,
                              &v.current_avg,    &v.current_max,    &v.temp_mos_avg, &v.temp_mos_max,
                              &v.temp_motor_avg, &v.temp_motor_max, &v.count_time};
    for (int i = 0; i < int(std::size(fields)); ++i) {
        if (bit(mask, i)) {
            *fields[i] = vb.popFloat32Auto();
        }
    }
    emit statsRx(v, mask);
}

void Commands::decodeGnss(VByteArray &vb)
{
    // Latitude and longitude are 64-bit values scaled by 1e16. The other fields follow in bit
    // order with no length checks.
    const unsigned int mask = vb.popUint32();
    GNSS_DATA v;
    if (bit(mask, 0))
        v.lat = vb.popDouble64(1e16);
    if (bit(mask, 1))
        v.lon = vb.popDouble64(1e16);
    if (bit(mask, 2))
        v.height = vb.popFloat32Auto();
    if (bit(mask, 3))
        v.speed = vb.popFloat32Auto();
    if (bit(mask, 4))
        v.hdop = vb.popFloat32Auto();
    if (bit(mask, 5))
        v.ms_today = vb.popInt32();
    if (bit(mask, 6))
        v.yy = vb.popInt16();
    if (bit(mask, 7))
        v.mo = vb.popInt8();
    if (bit(mask, 8))
        v.dd = vb.popInt8();
    if (bit(mask, 9))
        v.age_s = vb.popFloat32Auto();
    emit gnssRx(v, mask);
}

void Commands::decodeBmsValues(VByteArray &vb)
{
    // The fixed part up to temp_cells_highest is read without length checks. After it, each
    // optional field is read only if enough bytes remain.
    BMS_VALUES v;
    v.v_tot = vb.popDouble32(1e6);
    v.v_charge = vb.popDouble32(1e6);
    v.i_in = vb.popDouble32(1e6);
    v.i_in_ic = vb.popDouble32(1e6);
    v.ah_cnt = vb.popDouble32(1e3);
    v.wh_cnt = vb.popDouble32(1e3);

    // One count sizes both lists: that many 16-bit cell voltages, then that many one-byte
    // balancing flags.
    const int cells = vb.popUint8();
    v.v_cells.reserve(cells);
    for (int i = 0; i < cells; ++i) {
        v.v_cells.append(vb.popDouble16(1e3));
    }
    v.is_balancing.reserve(cells);
    for (int i = 0; i < cells; ++i) {
        v.is_balancing.append(popFlag(vb));
    }
    // Temperatures have their own count and are scaled by 1e2.
    const int sensors = vb.popUint8();
    v.temps.reserve(sensors);
    for (int i = 0; i < sensors; ++i) {
        v.temps.append(vb.popDouble16(1e2));
    }
    v.temp_ic = vb.popDouble16(1e2);
    v.temp_hum_sensor = vb.popDouble16(1e2);
    v.humidity = vb.popDouble16(1e2);
    v.temp_cells_highest = vb.popDouble16(1e2);

    if (vb.size() >= 2) {
        v.soc = vb.popDouble16(1e3);
        if (vb.size() >= 2) {
            v.soh = vb.popDouble16(1e3);
        }
    }
    if (vb.size() >= 1) {
        v.can_id = vb.popUint8();
        // The four 32-bit totals are read only together, when all sixteen bytes are present.
        if (vb.size() >= kBmsTotalsLen) {
            v.ah_cnt_chg_total = vb.popFloat32Auto();
            v.wh_cnt_chg_total = vb.popFloat32Auto();
            v.ah_cnt_dis_total = vb.popFloat32Auto();
            v.wh_cnt_dis_total = vb.popFloat32Auto();
        }
        if (vb.size() >= 2) {
            // Sent in units of 10 Pa; multiplying keeps the value exact.
            v.pressure = double(vb.popInt16()) * 10.0;
        }
        if (vb.size() >= 1) {
            v.data_version = vb.popUint8();
            if (vb.size() >= 1) {
                v.status = vb.popString();
            }
        }
    }
    v.updateTimeStamp();
    emit bmsValuesRx(v);
}

// Each frame updates only its own fields in the record kept for its CAN id in m_bmsValuesCan, so
// the record is built up across frames. Nothing is emitted here. Unknown packet ids return before
// can_id and the timestamp are touched.
void Commands::decodeBmsCanStatus(VByteArray &vb)
{
    // Packet ids of the BMS status frames on the CAN bus.
    enum : quint8 {
        kVTot = 38,
        kIIn = 39,
        kAhWh = 40,
        kVCell = 41,
        kBal = 42,
        kTemps = 43,
        kHum = 44,
        kSocSohTempStat = 45,
        kAhWhChgTotal = 53,
        kAhWhDisTotal = 54,
    };

    if (vb.size() < 2) {
        // Without a CAN id and a packet id there is nothing to attribute the frame to.
        return;
    }
    const int canId = vb.popUint8();
    const quint8 packetId = vb.popUint8();
    // A reference, so the writes below land in the stored record rather than a copy.
    BMS_VALUES &v = m_bmsValuesCan[canId];

    switch (packetId) {
    case kVTot:
        v.v_tot = vb.popFloat32Auto();
        v.v_charge = vb.popFloat32Auto();
        break;
    case kIIn:
        v.i_in = vb.popFloat32Auto();
        v.i_in_ic = vb.popFloat32Auto();
        break;
    case kAhWh:
        v.ah_cnt = vb.popFloat32Auto();
        v.wh_cnt = vb.popFloat32Auto();
        break;
    case kVCell: {
        const int first = vb.popUint8();
        const int count = vb.popUint8();
        // resize keeps existing entries and fills new ones with zero. popIndexedInt16 then writes
        // from index first onward.
        v.v_cells.resize(count);
        popIndexedInt16(vb, v.v_cells, first, 1e3);
        break;
    }
    case kBal: {
        const quint64 a = vb.popUint32();
        const quint64 b = vb.popUint32();
        // The top 8 bits of the first word give the flag count. Its low 24 bits, followed by the
        // second word, give 56 flag bits. Example: a = 0x03000000 and b = 0x5 give count 3 and the
        // flags true, false, true.
        const int count = int(a >> kBalanceCountShift);
        const quint64 bits = ((a & kLow24Bits) << kBitsPerWord) | b;
        v.is_balancing.resize(count);
        for (int i = 0; i < count; ++i) {
            v.is_balancing[i] = (bits >> (i % 64)) & 1u;
        }
        break;
    }
    case kTemps: {
        const int first = vb.popUint8();
        const int count = vb.popUint8();
        v.temps.resize(count);
        popIndexedInt16(vb, v.temps, first, 1e2);
        break;
    }
    case kHum:
        v.temp_hum_sensor = vb.popDouble16(1e2);
        v.humidity = vb.popDouble16(1e2);
        v.temp_ic = vb.popDouble16(1e2);
        break;
    case kSocSohTempStat:
        // Two voltages the frame carries but the records keep elsewhere.
        vb.popDouble16(1e3);
        vb.popDouble16(1e3);
        // Single-byte values are mapped onto 0 to 1, so 255 gives 1.0 and 51 gives 0.2.
        v.soc = double(vb.popUint8()) / 255.0;
        v.soh = double(vb.popUint8()) / 255.0;
        // This byte is stored as a whole number without scaling.
        v.temp_cells_highest = vb.popUint8();
        break;
    case kAhWhChgTotal:
        v.ah_cnt_chg_total = vb.popFloat32Auto();
        v.wh_cnt_chg_total = vb.popFloat32Auto();
        break;
    case kAhWhDisTotal:
        v.ah_cnt_dis_total = vb.popFloat32Auto();
        v.wh_cnt_dis_total = vb.popFloat32Auto();
        break;
    default:
        return;
    }
    // can_id is set only after a handled packet, because the default case returns first.
    v.can_id = canId;
    v.updateTimeStamp();
}

void Commands::decodePswStatus(VByteArray &vb)
{
    // All fields are read in fixed order with no length checks.
    PSW_STATUS s;
    s.id = vb.popInt16();
    s.psws_num = vb.popInt16();
    s.age_seconds = vb.popFloat32Auto();
    s.v_in = vb.popFloat32Auto();
    s.v_out = vb.popFloat32Auto();
    s.temp = vb.popFloat32Auto();
    s.is_out_on = popFlag(vb);
    s.is_pch_on = popFlag(vb);
    s.is_dsc_on = popFlag(vb);
    emit pswStatusRx(s);
}

void Commands::decodeIoBoard(VByteArray &vb)
{
    // After the 16-bit id, the payload is a series of groups, each led by a one-byte tag, and
    // groups are read until the payload is empty. An unknown tag consumes only its own byte, so
    // the next byte is read as a tag.
    enum : qint8 { kAdc14 = 1, kAdc58 = 2, kDigital = 3 };

    IO_BOARD_VALUES v;
    v.id = vb.popInt16();
    while (!vb.isEmpty()) {
        switch (vb.popInt8()) {
        case kAdc14:
            v.adc_1_4_age = vb.popFloat32Auto();
            for (int i = 0; i < kAnalogInputsPerGroup; ++i) {
                v.adc_1_4.append(vb.popDouble16(1e2));
            }
            break;
        case kAdc58:
            v.adc_5_8_age = vb.popFloat32Auto();
            for (int i = 0; i < kAnalogInputsPerGroup; ++i) {
                v.adc_5_8.append(vb.popDouble16(1e2));
            }
            break;
        case kDigital: {
            v.digital_age = vb.popFloat32Auto();
            const quint64 high = vb.popUint32();
            const quint64 low = vb.popUint32();
            // The first word holds inputs 32 to 63 and the second holds inputs 0 to 31. Input j is
            // bit j of the combined value.
            const quint64 bits = (high << kBitsPerWord) | low;
            for (int j = 0; j < kDigitalInputs; ++j) {
                v.digital.append((bits >> j) & 1u);
            }
            break;
        }
        default:
            break;
        }
    }
    emit ioBoardValRx(v);
}

void Commands::decodeLogConfigField(VByteArray &vb)
{
    // Fields come in wire order: the index, three strings, a precision byte, then two flag bytes.
    const int fieldInd = vb.popInt16();
    LOG_HEADER h;
    h.key = vb.popString();
    h.name = vb.popString();
    h.unit = vb.popString();
    h.precision = vb.popInt8();
    h.isRelativeToFirst = popFlag(vb);
    h.isTimeStamp = popFlag(vb);
    emit logConfigField(fieldInd, h);
}

void Commands::decodeLispStats(VByteArray &vb)
{
    // Four 16-bit usage values scaled by 1e2 and one string come first. The rest is name and value
    // pairs, read until the payload ends.
    LISP_STATS s;
    s.cpu_use = vb.popDouble16(1e2);
    s.heap_use = vb.popDouble16(1e2);
    s.mem_use = vb.popDouble16(1e2);
    s.stack_use = vb.popDouble16(1e2);
    s.done_ctx_r = vb.popString();
    while (!vb.isEmpty()) {
        const QString name = vb.popString();
        const double value = vb.popFloat32Auto();
        s.bindings.append(qMakePair(name, value));
    }
    emit lispStatsRx(s);
}
