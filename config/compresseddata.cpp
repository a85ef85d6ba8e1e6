/*
 * Reads the length-prefixed zlib form in steps of at most 64 KiB, checking the cap before each
 * step. It accepts the result only if the stream ended and its size equals the big-endian length
 * prefix.
 */
#include "config/compresseddata.h"

#include <zlib.h>

namespace {
constexpr int kLengthLen = 4;
constexpr int kStep = 64 * 1024;
}

namespace CompressedData {

bool uncompress(const QByteArray &data, QByteArray *out, int maxSize, bool *tooLarge)
{
    out->clear();
    if (tooLarge)
        *tooLarge = false;
    if (data.size() <= kLengthLen)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    // The first four bytes, most significant first, give the promised size; a claim above the cap
    // is refused before anything is inflated.
    const quint32 expected = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    if (expected > quint32(maxSize)) {
        if (tooLarge)
            *tooLarge = true;
        return false;
    }

    z_stream zs = {};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef *>(p + kLengthLen);
    zs.avail_in = uInt(data.size() - kLengthLen);

    QByteArray result;
    int ret = Z_OK;
    while (ret == Z_OK) {
        const int have = result.size();
        // One byte past the cap is allowed so that overflow shows: with maxSize 100 and nothing
        // inflated yet, room is min(65536, 101) = 101.
        const int room = qMin(kStep, maxSize - have + 1);
        if (room <= 0)
            break;
        result.resize(have + room);
        zs.next_out = reinterpret_cast<Bytef *>(result.data() + have);
        zs.avail_out = uInt(room);
        ret = inflate(&zs, Z_NO_FLUSH);
        result.resize(have + room - int(zs.avail_out));
        if (ret == Z_BUF_ERROR && zs.avail_in == 0)
            break; // input ended inside the stream
        if (result.size() > maxSize)
            break;
    }
    inflateEnd(&zs);
    if (tooLarge)
        *tooLarge = result.size() > maxSize;
    if (ret != Z_STREAM_END || result.size() > maxSize || quint32(result.size()) != expected)
        return false;
    *out = result;
    return true;
}

} // namespace CompressedData
