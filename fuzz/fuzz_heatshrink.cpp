// Decodes arbitrary heatshrink streams with an output limit taken from the input. The output must never
// exceed the limit, and encoding it again (for outputs of a few kilobytes, to keep the runs fast) must
// decode to the same bytes.
#include <QByteArray>
#include <cstdlib>

#include "wire/heatshrink.h"

namespace {
constexpr int kMaxRoundTrip = 8192;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int limit = int(data[0]) << 8 | data[1];
    const QByteArray stream(reinterpret_cast<const char *>(data + 2), int(size - 2));
    QByteArray out;
    const bool complete = Heatshrink::decode(stream, &out, limit);
    if (out.size() > limit || (!complete && out.size() != limit)) {
        std::abort();
    }
    if (out.size() > kMaxRoundTrip) {
        return 0;
    }
    QByteArray again;
    if (!Heatshrink::decode(Heatshrink::encode(out), &again, out.size()) || again != out) {
        std::abort();
    }
    return 0;
}
