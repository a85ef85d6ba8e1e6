#include <cstddef>
#include <cstdint>

#include "transport/tcphub.h"

// The first bytes a stranger sends to the hub: finding the line end and splitting the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray head(reinterpret_cast<const char *>(data), int(size));
    const int end = TcpHub::findConnectLineEnd(head);
    if (end >= 0) {
        if (end > TcpHub::kMaxConnectLineLen || head.at(end) != '\n') {
            __builtin_trap();
        }
        TcpHub::ConnectLine line;
        if (TcpHub::parseConnectLine(head.left(end), &line) == TcpHub::LineCheck::Valid) {
            if (line.id.size() < TcpHub::kMinIdLen || line.id.contains(' ') || line.type.contains(' ')
                || TcpHub::normaliseField(line.id) != line.id) {
                __builtin_trap();
            }
            // The password is the third field exactly as sent.
            if (!TcpHub::passwordsEqual(line.password, head.left(end).split(':').at(2))) {
                __builtin_trap();
            }
            // A logged ID holds no control character and no line break.
            for (const QChar c : TcpHub::printableId(line.id)) {
                if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() <= 0x9f)) {
                    __builtin_trap();
                }
            }
        }
    } else if (end == TcpHub::kTooLong && head.size() <= TcpHub::kMaxConnectLineLen) {
        __builtin_trap();
    }
    return 0;
}
