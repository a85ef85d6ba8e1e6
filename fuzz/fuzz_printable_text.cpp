#include <cstddef>
#include <cstdint>

#include "tools/cli/cliterminaloutput.h"
#include "wire/printabletext.h"

// Bytes from a device, a file or a stranger, shown on a terminal or written to a log: no control
// character gets through, and the terminal's escaping does not depend on where the writes were cut.
namespace {
bool isControl(ushort u) { return u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f); }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int cut = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));

    for (const QChar c : PrintableText::fromBytes(bytes)) {
        if (isControl(c.unicode()))
            __builtin_trap();
    }

    QByteArray whole;
    const QByteArray once = CliTerminalOutput::escape(&whole, bytes);
    QByteArray pending;
    QByteArray pieces = CliTerminalOutput::escape(&pending, bytes.left(cut));
    pieces += CliTerminalOutput::escape(&pending, bytes.mid(cut));
    if (pieces != once || pending != whole || whole.size() > 3)
        __builtin_trap();
    for (const QChar c : QString::fromUtf8(once)) {
        const ushort u = c.unicode();
        if (isControl(u) && u != '\t' && u != '\n' && u != '\r')
            __builtin_trap();
    }
    return 0;
}
