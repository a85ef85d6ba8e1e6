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
                || line.id != line.id.toUpper()) {
                __builtin_trap();
            }
        }
        TcpHub::passwordsEqual(line.password, QString::fromLocal8Bit(head));
    } else if (end == TcpHub::kTooLong && head.size() <= TcpHub::kMaxConnectLineLen) {
        __builtin_trap();
    }
    return 0;
}
