// Feeds arbitrary byte streams to the framer in chunks whose sizes come from the input, resynchronising
// after each chunk when the input says so. Every payload it emits must be non-empty, within the maximum
// length, and re-frame to a frame the framer accepts again.
#include <QByteArray>
#include <cstdlib>

#include "wire/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Packet framer;
    static Packet checker;
    static QByteArray lastFrame;
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        QObject::connect(&checker, &Packet::dataToSend, [](QByteArray &f) { lastFrame = f; });
        QObject::connect(&framer, &Packet::packetReceived, [](QByteArray &payload) {
            if (payload.isEmpty() || payload.size() > int(Packet::kMaxPacketLen)) {
                std::abort();
            }
            // A delivered payload passed the CRC check: framing it again must reproduce a valid frame.
            lastFrame.clear();
            checker.sendPacket(payload);
            const int n = payload.size();
            const int header = n <= 255 ? 2 : 3;
            const quint16 crc = Packet::crc16(payload);
            if (lastFrame.size() != header + n + 3 || quint8(lastFrame[header + n]) != (crc >> 8)
                || quint8(lastFrame[header + n + 1]) != (crc & 0xFF)) {
                std::abort();
            }
        });
    }
    framer.clearBuffer();
    if (size == 0) {
        return 0;
    }
    // The first byte picks the chunk size, so short and long deliveries are both exercised, and whether
    // the receiver gives up the pending frame after every chunk, as a caller with an overdue reply does.
    const size_t chunk = 1 + (data[0] % 64) * (data[0] & 0x80 ? 64 : 1);
    const bool resync = (data[0] & 0x40) != 0;
    for (size_t i = 1; i < size; i += chunk) {
        const size_t n = std::min(chunk, size - i);
        framer.processData(QByteArray(reinterpret_cast<const char *>(data + i), int(n)));
        if (resync) {
            framer.resync();
        }
    }
    return 0;
}
