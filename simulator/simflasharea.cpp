/*
 * Emulates a flash region with erase-before-write rules and reads the framed blob stored in it.
 * m_data holds only the bytes written so far, and positions past its end count as erased. isValid
 * checks the header's length and CRC, and field and content read the frame only when that check
 * passes. store rebuilds the whole area.
 */
#include "simulator/simflasharea.h"

#include "wire/packet.h"
#include "wire/vbytearray.h"

namespace {
constexpr char kErased = char(0xFF);
}

void SimFlashArea::setCapacity(int capacity)
{
    m_capacity = qMax(0, capacity);
    if (m_data.size() > m_capacity) {
        m_data.truncate(m_capacity);
    }
}

bool SimFlashArea::erase(int size)
{
    if (size < 0) {
        return false;
    }
    // Erasing at least the written length clears the array, which reads the same as all 0xFF.
    if (size >= m_data.size()) {
        m_data.clear();
    } else {
        m_data.replace(0, size, QByteArray(size, kErased));
    }
    return true;
}

bool SimFlashArea::write(qint64 offset, const QByteArray &data)
{
    if (offset < 0 || offset + data.size() > m_capacity) {
        return false;
    }
    const int start = int(offset);
    for (int i = 0; i < data.size(); ++i) {
        const int at = start + i;
        const char old = at < m_data.size() ? m_data.at(at) : kErased;
        // One conflicting byte fails the whole write before anything is changed, so a refused
        // write leaves the area as it was.
        if (old != kErased && old != data.at(i)) {
            return false;
        }
    }
    if (m_data.size() < start + data.size()) {
        m_data.append(QByteArray(start + data.size() - m_data.size(), kErased));
    }
    m_data.replace(start, data.size(), data);
    return true;
}

bool SimFlashArea::isValid() const
{
    if (m_data.size() < kHeaderLen) {
        return false;
    }
    VByteArray header(m_data.left(6));
    const quint32 len = header.popUint32();
    const quint16 crc = header.popUint16();
    // The sum in quint64 stops a length near 2^32 from wrapping. The CRC then covers the field and
    // the L content bytes.
    if (quint64(len) + kHeaderLen > quint64(m_data.size())) {
        return false;
    }
    return Packet::crc16(m_data.mid(6, int(len) + 2)) == crc;
}

quint16 SimFlashArea::field() const
{
    if (!isValid()) {
        return 0;
    }
    VByteArray f(m_data.mid(6, 2));
    return f.popUint16();
}

QByteArray SimFlashArea::content() const
{
    if (!isValid()) {
        return QByteArray();
    }
    VByteArray header(m_data.left(4));
    return m_data.mid(kHeaderLen, int(header.popUint32()));
}

QByteArray SimFlashArea::frame(quint16 field, const QByteArray &content)
{
    VByteArray payload;
    payload.appendUint16(field);
    payload.append(content);
    VByteArray f;
    f.appendUint32(quint32(content.size()));
    f.appendUint16(Packet::crc16(payload));
    f.append(payload);
    return std::move(f);
}

void SimFlashArea::store(quint16 field, const QByteArray &content)
{
    erase(m_capacity);
    // A frame longer than the capacity is cut so that the write fits, and isValid then rejects the
    // cut frame.
    write(0, frame(field, content).left(m_capacity));
}
