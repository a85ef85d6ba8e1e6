// MP3 files are picked by QML that a device may have supplied: decoding any bytes must not crash or
// read out of bounds.

#include "scripting/qminimp3.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const MiniMp3Dec out = QMiniMp3::decodeBuffer(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    // Samples only come after the decoder has reported a format.
    if (!out.samples.isEmpty() && out.fSamp <= 0)
        std::abort();
    return 0;
}
