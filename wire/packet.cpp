/*
 * Frames outgoing payloads and recovers payloads from a received byte stream. sendPacket builds
 * the start byte, a big-endian length, the payload, the CRC-16 of the payload and the end byte,
 * then emits dataToSend. processData stores incoming bytes in m_rxBuffer between m_readIndex and
 * m_writeIndex, and calls parseBuffered only once m_bytesNeeded says a frame may be complete.
 * parseBuffered runs tryDecode repeatedly, stepping past a whole frame or one rejected byte each
 * time. Decoded payloads collect in m_found; emitFound hands them out after the chunk, and resync
 * skips a stuck header the same way.
 */
#include "wire/packet.h"

#include <cstring>

namespace {
// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
struct Crc16Table
{
    quint16 v[256];
    // The table is built at compile time. Entry i is the CRC of the single byte i, made by
    // shifting its bits through the polynomial eight times, so crc16 needs one lookup per byte.
    constexpr Crc16Table() : v()
    {
        for (int i = 0; i < 256; ++i) {
            quint16 crc = quint16(i << 8);
            for (int b = 0; b < 8; ++b) {
                crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
            }
            v[i] = crc;
        }
    }
};
constexpr Crc16Table kCrc16Table;
}

Packet::Packet(QObject *parent) : QObject(parent), m_rxBuffer(new unsigned char[kBufferLen]) { }

Packet::~Packet() { delete[] m_rxBuffer; }

quint16 Packet::crc16(const unsigned char *data, quint32 len)
{
    quint16 crc = 0;
    for (quint32 i = 0; i < len; ++i) {
        // The high byte of the running CRC, combined with the next data byte, selects the table
        // entry; the low byte shifts up to become the new high byte.
        crc = quint16((crc << 8) ^ kCrc16Table.v[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

quint16 Packet::crc16(const QByteArray &data)
{
    return crc16(reinterpret_cast<const unsigned char *>(data.constData()), quint32(data.size()));
}

void Packet::sendPacket(const QByteArray &data)
{
    const quint32 len = quint32(data.size());
    // An empty payload, or one over m_maxPacketLen, is dropped without any signal.
    if (len == 0 || len > m_maxPacketLen) {
        return;
    }
    QByteArray frame;
    frame.reserve(int(len) + 7);
    // The start byte equals the header length: 2 for one length byte, 3 for two, 4 for three. A
    // 300-byte payload gives 03 01 2C, then the payload, two CRC bytes (high first) and the end
    // byte, 306 bytes in all.
    if (len <= 255) {
        frame.append(char(2));
        frame.append(char(len));
    } else if (len <= 65535) {
        frame.append(char(3));
        frame.append(char(len >> 8));
        frame.append(char(len & 0xFF));
    } else {
        frame.append(char(4));
        frame.append(char(len >> 16));
        frame.append(char((len >> 8) & 0xFF));
        frame.append(char(len & 0xFF));
    }
    frame.append(data);
    const quint16 crc = crc16(data);
    frame.append(char(crc >> 8));
    frame.append(char(crc & 0xFF));
    frame.append(kEndByte);
    emit dataToSend(frame);
}

void Packet::clearBuffer()
{
    m_readIndex = 0;
    m_writeIndex = 0;
    m_bytesNeeded = 0;
}

void Packet::processData(QByteArray data)
{
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    const int n = data.size();
    for (int i = 0; i < n; ++i) {
        // Bytes stored but not yet consumed, either by a decoded frame or by a rejection.
        const quint32 unconsumed = m_writeIndex - m_readIndex;
        if (unconsumed >= kBufferLen) {
            // The whole buffer holds bytes that never formed a frame: drop them.
            m_rxBuffer[0] = in[i];
            m_readIndex = 0;
            m_writeIndex = 1;
            m_bytesNeeded = 0;
            continue;
        }
        // Writing has reached the end of the buffer. Moving the unconsumed bytes to the front
        // makes room, and room exists because fewer than kBufferLen bytes are unconsumed.
        if (m_writeIndex >= kBufferLen) {
            std::memmove(m_rxBuffer, m_rxBuffer + m_readIndex, unconsumed);
            m_readIndex = 0;
            m_writeIndex = unconsumed;
        }
        m_rxBuffer[m_writeIndex++] = in[i];

        // m_bytesNeeded, set by tryDecode, counts the bytes still missing before the pending frame
        // can be judged. At 2 or more, the byte just stored cannot complete the frame, so parsing
        // is skipped.
        if (m_bytesNeeded >= 2) {
            --m_bytesNeeded;
            // While a frame cannot be complete yet, store the bytes it still lacks in one copy instead
            // of one at a time; the result is the same as the byte loop. The frame's bytes always fit
            // in the buffer, so only the move to the front can interrupt the copy.
            const quint32 room = kBufferLen - m_writeIndex;
            // At most m_bytesNeeded - 1 bytes are copied, so the last missing byte goes through
            // the loop and triggers parseBuffered. Example: 5 needed before this byte leaves 4; 3
            // are copied, and the next byte, with 1 needed, is parsed.
            const quint32 bulk = qMin(quint32(m_bytesNeeded - 1), qMin(quint32(n - i - 1), room));
            if (bulk > 0) {
                std::memcpy(m_rxBuffer + m_writeIndex, in + i + 1, bulk);
                m_writeIndex += bulk;
                m_bytesNeeded -= qint32(bulk);
                i += int(bulk);
            }
            continue;
        }

        parseBuffered();
    }
    emitFound();
}

void Packet::parseBuffered()
{
    for (;;) {
        quint32 frameLen = 0;
        const ParseResult r = tryDecode(frameLen);
        if (r == ParseResult::NeedMore) {
            break;
        }
        // A rejected position advances by only one byte, so a frame that starts inside a damaged
        // one is still found.
        m_readIndex += (r == ParseResult::Frame) ? frameLen : 1;
    }
    // An empty buffer restarts at the front, which spares processData the move.
    if (m_readIndex == m_writeIndex) {
        m_readIndex = 0;
        m_writeIndex = 0;
    }
}

void Packet::emitFound()
{
    // Payloads are handed out only after the whole chunk is consumed; a receiver may feed this
    // framer again from its slot without disturbing the list being emitted.
    QVector<QByteArray> found;
    found.swap(m_found);
    for (QByteArray &payload : found) {
        emit packetReceived(payload);
    }
}

Packet::ParseResult Packet::tryDecode(quint32 &frameLen)
{
    // Every result except NeedMore leaves 0 here. The last call made by parseBuffered always
    // returns NeedMore, and processData uses that call's count.
    m_bytesNeeded = 0;
    const quint32 len = m_writeIndex - m_readIndex;
    const unsigned char *w = m_rxBuffer + m_readIndex;
    if (len == 0) {
        m_bytesNeeded = 1;
        return ParseResult::NeedMore;
    }
    const quint32 s = w[0];
    // Only the start bytes 2, 3 and 4 begin a header; any other byte is rejected and skipped by
    // one.
    if (s < 2 || s > 4) {
        return ParseResult::Reject;
    }
    if (len < s) {
        m_bytesNeeded = qint32(s - len);
        return ParseResult::NeedMore;
    }
    quint32 payloadLen = 0;
    for (quint32 k = 1; k < s; ++k) {
        payloadLen = (payloadLen << 8) | w[k];
    }
    // Empty payloads and payloads over the limit are refused. A two-byte length below 255 and a
    // three-byte length below 65535 are refused as well.
    if ((s == 2 && payloadLen == 0) || (s == 3 && payloadLen < 255) || (s == 4 && payloadLen < 65535)
        || payloadLen > m_maxPacketLen) {
        return ParseResult::Reject;
    }
    // Total frame size is header, payload, two CRC bytes and the end byte: s = 2 with a 10-byte
    // payload gives 15.
    const quint32 total = s + payloadLen + 3;
    if (len < total) {
        m_bytesNeeded = qint32(total - len);
        return ParseResult::NeedMore;
    }
    // The end byte is checked first, so a mismatch rejects the frame without computing the CRC.
    if (w[s + payloadLen + 2] != quint8(kEndByte)) {
        return ParseResult::Reject;
    }
    const quint16 crc = crc16(w + s, payloadLen);
    const quint16 got = quint16((w[s + payloadLen] << 8) | w[s + payloadLen + 1]);
    if (crc != got) {
        return ParseResult::Reject;
    }
    m_found.append(QByteArray(reinterpret_cast<const char *>(w + s), int(payloadLen)));
    frameLen = total;
    return ParseResult::Frame;
}

void Packet::resync()
{
    // Each pass drops the byte at m_readIndex, the start of the stuck header, and parses again.
    // The loop stops at the first frame found or when the buffer is empty.
    while (m_found.isEmpty() && m_writeIndex > m_readIndex) {
        ++m_readIndex;
        parseBuffered();
    }
    emitFound();
}
