#pragma once

#include <QByteArray>

// LZO1X through liblzo2, shared by the per-chunk firmware compression and the compressed value texts of
// configuration backups.
class Lzo
{
public:
    // Worst-case size of LZO1X output for `inLen` input bytes.
    static constexpr int maxCompressedSize(int inLen) { return inLen + inLen / 16 + 64 + 3; }

    // Compresses `in` into `out`; returns the library's result code (0 = success) and leaves `out`
    // empty on failure.
    static int compress(const QByteArray &in, QByteArray *out);

    // Decompresses `in`, which must expand to exactly `outLen` bytes; false on any error.
    static bool decompress(const QByteArray &in, int outLen, QByteArray *out);
    // Decompresses `in` into at most `maxLen` bytes; false on any error, including a longer output.
    static bool decompressUpTo(const QByteArray &in, int maxLen, QByteArray *out);
};
