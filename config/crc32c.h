#pragma once

#include <QByteArray>

// CRC-32C (Castagnoli): reflected polynomial 0x82F63B78, initial value 0xFFFFFFFF, final complement.
// Check value of "123456789" is 0xE3069283; an empty input gives 0.
class Crc32c
{
public:
    static quint32 crc32c(const QByteArray &data);
    static quint32 crc32c(const char *data, qsizetype len);

    // Incremental form: start from kInit, feed pieces with update(), finish with ~state.
    static constexpr quint32 kInit = 0xFFFFFFFFu;
    static quint32 update(quint32 state, const char *data, qsizetype len);
    static quint32 updateByte(quint32 state, quint8 byte);
};
