// Terminal output comes straight from the device: any bytes must leave plain text without control
// characters and a scroll-back within its bounds.

#include "mobile/terminalbuffer.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TerminalBuffer buffer;
    static int calls = 0;
    buffer.setMaxLines(50);
    buffer.setMaxChars(4000);
    const QString out = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString clean = TerminalBuffer::sanitize(out);
    for (const QChar c : clean) {
        const ushort u = c.unicode();
        if ((u < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) || u == 0x7F || (u >= 0x80 && u < 0xA0))
            std::abort();
    }
    buffer.append(out);
    if (buffer.text().size() > buffer.maxChars() || buffer.text().count(QLatin1Char('\n')) + 1 > buffer.maxLines())
        std::abort();
    // Start afresh now and then, so that short inputs meet an empty buffer too.
    if (++calls % 64 == 0)
        buffer.clear();
    return 0;
}
