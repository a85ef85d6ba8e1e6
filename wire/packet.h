#pragma once

#include <QByteArray>
#include <QObject>
#include <QVector>
#include <cstdint>

// Frames command payloads (start byte, length, payload, CRC-16/XMODEM, end byte) and extracts
// CRC-valid payloads from a received byte stream of any chunking.
class Packet : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 kMaxPacketLen = 10000;
    // Payload plus the longest header (4) and trailer (3), rounded to the documented buffer size.
    static constexpr quint32 kBufferLen = kMaxPacketLen + 8;
    static constexpr char kEndByte = 3;

    explicit Packet(QObject *parent = nullptr);
    ~Packet() override;

    // Frames one payload of 1..10000 bytes and emits dataToSend; other sizes send nothing.
    void sendPacket(const QByteArray &data);
    static quint16 crc16(const unsigned char *data, quint32 len);
    static quint16 crc16(const QByteArray &data);
    void clearBuffer();
    // Gives up the frame that the buffered bytes seem to start, when its reply is overdue: a damaged
    // frame can leave a false header whose length claims bytes that will never come, and the real
    // frames received after it wait behind it. Drops start bytes one at a time until the buffered
    // bytes yield a frame or run out; the frames found are emitted as by processData.
    void resync();

signals:
    void dataToSend(QByteArray &data);
    void packetReceived(QByteArray &packet);

public slots:
    void processData(QByteArray data);

private:
    enum class ParseResult { NeedMore, Frame, Reject };
    ParseResult tryDecode(quint32 &frameLen);
    void parseBuffered();
    void emitFound();

    unsigned char *m_rxBuffer;
    quint32 m_readIndex = 0;
    quint32 m_writeIndex = 0;
    qint32 m_bytesNeeded = 0;
    quint32 m_maxPacketLen = kMaxPacketLen;
    QVector<QByteArray> m_found;
};
