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
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kTable = makeTable();
}

quint32 Crc32c::crc32c(const char *data, qsizetype len)
{
    quint32 crc = 0xFFFFFFFFu;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < len; ++i) {
        crc = kTable[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

quint32 Crc32c::crc32c(const QByteArray &data) { return crc32c(data.constData(), data.size()); }
