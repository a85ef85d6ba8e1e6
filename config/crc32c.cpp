/*
 * Computes CRC-32C with a 256-entry table built at compile time. update and updateByte fold bytes
 * into a running state, and crc32c starts from kInit and complements the result.
 */
#include "config/crc32c.h"

#include <array>

namespace {
constexpr quint32 kPolynomial = 0x82F63B78u;

constexpr std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k) {
            // Eight shift steps fold in the polynomial wherever the low bit was 1, giving the
            // table entry for byte value i.
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kTable = makeTable();
}

// Same step as the loop in update, so byte-wise and block-wise feeding give the same state.
quint32 Crc32c::updateByte(quint32 state, quint8 byte) { return kTable[(state ^ byte) & 0xFFu] ^ (state >> 8); }

quint32 Crc32c::update(quint32 state, const char *data, qsizetype len)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < len; ++i) {
        state = kTable[(state ^ bytes[i]) & 0xFFu] ^ (state >> 8);
    }
    return state;
}

quint32 Crc32c::crc32c(const char *data, qsizetype len) { return ~update(kInit, data, len); }

quint32 Crc32c::crc32c(const QByteArray &data) { return crc32c(data.constData(), data.size()); }
