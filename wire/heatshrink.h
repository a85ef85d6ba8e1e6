#pragma once

#include <QByteArray>

// The heatshrink LZSS bit stream with a window of 2^13 bytes and a lookahead of 2^5 bytes, the form the
// devices' boot loaders decompress large firmware images from. The stream is read most significant bit
// first: a 1 bit is followed by one literal byte; a 0 bit by a back-reference of 13 bits (distance - 1)
// and 5 bits (length - 1). The last byte is padded with 0 bits, which a decoder sees as an unfinished
// back-reference and ignores.
class Heatshrink
{
public:
    static constexpr int kWindowBits = 13;
    static constexpr int kLookaheadBits = 5;
    static constexpr int kWindowSize = 1 << kWindowBits;
    static constexpr int kMaxMatch = 1 << kLookaheadBits;
    // A back-reference costs 19 bits and a literal 9, so only matches of 3 bytes or more pay off.
    static constexpr int kMinMatch = 3;

    // Compresses `in` into a complete stream.
    static QByteArray encode(const QByteArray &in);

    // Decompresses a complete stream. At most `maxOut` bytes are produced: a stream that would produce
    // more fails (returns false with `out` holding the first `maxOut` bytes), so a stream that claims a
    // huge output cannot exhaust memory. A back-reference before the start of the output reads zeros, as
    // the reference decoder's zero-filled window does.
    static bool decode(const QByteArray &in, QByteArray *out, int maxOut);
};
