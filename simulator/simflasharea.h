#pragma once

#include <QByteArray>

// A flash area that holds one framed blob: the LispBM code area and the QML area of a device. The
// frame is a u32 length L, a u16 CRC-16 of the L + 2 bytes that follow, a u16 field (the script
// prefix or the QML flags) and L bytes of content; the device serves the content only while the frame
// is whole and its CRC matches. Like flash, a byte can be written only where the area is erased
// (0xFF) or already holds that value, so writing over old contents without an erase fails.
class SimFlashArea
{
public:
    static constexpr int kHeaderLen = 8;

    explicit SimFlashArea(int capacity) : m_capacity(capacity) { }

    int capacity() const { return m_capacity; }
    // A smaller capacity cuts the stored bytes.
    void setCapacity(int capacity);

    // Erases the first `size` bytes (all of the area when `size` is larger); false for a negative size.
    bool erase(int size);
    bool write(qint64 offset, const QByteArray &data);
    // The area's bytes as far as they were written (the rest reads as 0xFF).
    QByteArray raw() const { return m_data; }

    // A frame with a matching CRC is stored.
    bool isValid() const;
    // The 16-bit field after the CRC (0 when not valid).
    quint16 field() const;
    // The L content bytes after the field (empty when not valid).
    QByteArray content() const;

    // Builds the frame of `content` with `field`, as an uploader writes it.
    static QByteArray frame(quint16 field, const QByteArray &content);
    // Erases and stores the frame of `content`.
    void store(quint16 field, const QByteArray &content);

private:
    int m_capacity;
    QByteArray m_data;
};
