// Feeds arbitrary text to the Intel HEX reader and lays out what it accepts. An accepted file's image
// must stay within the span limit and hold every chunk at its address.
#include <QByteArray>
#include <QLoggingCategory>
#include <cstdlib>

#include "firmware/intelhex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("zelk.firmware.warning=false"));
        return true;
    }();
    Q_UNUSED(quiet);
    IntelHex::Chunks chunks;
    if (!IntelHex::parse(QByteArray(reinterpret_cast<const char *>(data), int(size)), &chunks)) {
        return 0;
    }
    QByteArray image;
    if (!IntelHex::flatten(chunks, &image)) {
        return 0;
    }
    if (image.size() > IntelHex::kMaxImageSpan) {
        std::abort();
    }
    const quint32 start = chunks.isEmpty() ? 0 : chunks.firstKey();
    for (auto it = chunks.cbegin(); it != chunks.cend(); ++it) {
        if (image.mid(int(it.key() - start), it.value().size()) != it.value()) {
            std::abort();
        }
    }
    return 0;
}
