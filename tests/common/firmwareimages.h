#pragma once

// Deterministic test images for the firmware tests: bytes shaped like machine code (a few frequent
// opcodes, small immediates, repeated short sequences) that compress about as well as real firmware,
// and random bytes that do not compress at all.

#include <QByteArray>
#include <QRandomGenerator>

inline QByteArray firmwareLikeImage(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(size + 16);
    static const char ops[] = {'\x00', '\x20', '\x46', '\x48', '\x68', '\x70', '\xb5', '\xbd', '\xf0', '\xff'};
    while (out.size() < size) {
        if (out.size() > 64 && rng.bounded(4) == 0) {
            const int back = 1 + rng.bounded(qMin(out.size() - 16, 4000));
            out.append(out.mid(out.size() - back, 4 + rng.bounded(12)));
        } else {
            out.append(ops[rng.bounded(int(sizeof(ops)))]);
            out.append(char(rng.bounded(16)));
        }
    }
    out.truncate(size);
    return out;
}

inline QByteArray randomImage(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        out[i] = char(rng.bounded(256));
    }
    return out;
}
