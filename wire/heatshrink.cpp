/*
 * Encodes and decodes the heatshrink bit stream described in the header. The encoder walks the
 * input greedily. At each position it hashes the next three bytes and follows earlier positions
 * with that hash to find the longest match in the window. It then writes a back-reference or a
 * literal through BitWriter. The decoder reads fields through BitReader until the bits run out and
 * rebuilds the output, stopping at maxOut.
 */
#include "wire/heatshrink.h"

#include <vector>

namespace {
// Candidates examined per position; bounds the encoder's time on long runs of repeated data.
constexpr int kMaxChain = 128;
constexpr int kHashBits = 15;
// Works as a mask because kWindowSize is a power of two: position 8200 maps to slot 8.
constexpr int kWindowMask = Heatshrink::kWindowSize - 1;

class BitWriter
{
public:
    explicit BitWriter(int reserve) { m_out.reserve(reserve); }

    // Appends the low `bits` bits of value, highest first: put(5, 3) adds 1, 0, 1. A byte is
    // flushed each time eight bits gather.
    void put(quint32 value, int bits)
    {
        for (int b = bits - 1; b >= 0; --b) {
            m_cur = quint8((m_cur << 1) | ((value >> b) & 1));
            if (++m_used == 8) {
                m_out.append(char(m_cur));
                m_cur = 0;
                m_used = 0;
            }
        }
    }

    QByteArray finish()
    {
        if (m_used > 0) {
            m_out.append(char(m_cur << (8 - m_used)));
            m_cur = 0;
            m_used = 0;
        }
        return m_out;
    }

private:
    QByteArray m_out;
    quint8 m_cur = 0;
    int m_used = 0;
};

class BitReader
{
public:
    explicit BitReader(const QByteArray &in)
        : m_data(reinterpret_cast<const quint8 *>(in.constData())), m_bits(qint64(in.size()) * 8)
    { }

    // The next `bits` bits, or -1 when the stream ends before them.
    int get(int bits)
    {
        if (m_pos + bits > m_bits) {
            return -1;
        }
        int v = 0;
        for (int i = 0; i < bits; ++i, ++m_pos) {
            // Bit m_pos sits in byte m_pos / 8, counted from that byte's most significant bit,
            // which is the order BitWriter uses.
            v = (v << 1) | ((m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
        }
        return v;
    }

private:
    const quint8 *m_data;
    qint64 m_bits;
    qint64 m_pos = 0;
};

inline quint32 hash3(const quint8 *p)
{
    const quint32 v = (quint32(p[0]) << 16) | (quint32(p[1]) << 8) | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
}
} // namespace

QByteArray Heatshrink::encode(const QByteArray &in)
{
    const int n = in.size();
    const quint8 *d = reinterpret_cast<const quint8 *>(in.constData());
    // head: the latest position per hash; prev: the previous position with the same hash, kept for the
    // window's span only (older positions are out of reach anyway).
    std::vector<int> head(size_t(1) << kHashBits, -1);
    std::vector<int> prev(kWindowSize, -1);
    auto insert = [&](int pos) {
        // hash3 reads three bytes, so the last two positions of the input are never hashed and
        // never become match sources.
        if (pos + kMinMatch <= n) {
            const quint32 h = hash3(d + pos);
            prev[size_t(pos & kWindowMask)] = head[h];
            head[h] = pos;
        }
    };

    BitWriter w(n / 2 + 16);
    int i = 0;
    while (i < n) {
        int bestLen = 0;
        int bestDist = 0;
        if (i + kMinMatch <= n) {
            const int maxLen = qMin(kMaxMatch, n - i);
            int cand = head[hash3(d + i)];
            // A distance of kWindowSize is the largest that distance - 1 can express in 13 bits
            // (8191).
            for (int chain = 0; cand >= 0 && i - cand <= kWindowSize && chain < kMaxChain; ++chain) {
                // A candidate can only beat bestLen if it also matches at that offset, so this
                // single byte rejects most candidates before the full compare.
                if (d[cand + bestLen] == d[i + bestLen]) {
                    int len = 0;
                    while (len < maxLen && d[cand + len] == d[i + len]) {
                        ++len;
                    }
                    if (len > bestLen) {
                        bestLen = len;
                        bestDist = i - cand;
                        if (len == maxLen) {
                            break;
                        }
                    }
                }
                const int next = prev[size_t(cand & kWindowMask)];
                if (next >= cand) {
                    break; // the slot was reused by a newer position: the chain ends here
                }
                cand = next;
            }
        }
        if (bestLen >= kMinMatch) {
            w.put(0, 1);
            // A 32-byte match at distance 1 is written as a 0, then thirteen 0 bits, then 11111.
            w.put(quint32(bestDist - 1), kWindowBits);
            w.put(quint32(bestLen - 1), kLookaheadBits);
            for (int k = 0; k < bestLen; ++k) {
                // Every covered position enters the chains, not just the first, so later matches
                // can start inside this one.
                insert(i + k);
            }
            i += bestLen;
        } else {
            w.put(1, 1);
            w.put(d[i], 8);
            insert(i);
            ++i;
        }
    }
    return w.finish();
}

bool Heatshrink::decode(const QByteArray &in, QByteArray *out, int maxOut)
{
    out->clear();
    if (maxOut < 0) {
        return false;
    }
    out->reserve(int(qMin<qint64>(maxOut, qint64(in.size()) * 4)));
    BitReader r(in);
    for (;;) {
        const int tag = r.get(1);
        if (tag < 0) {
            break;
        }
        if (tag == 1) {
            const int byte = r.get(8);
            if (byte < 0) {
                break;
            }
            if (out->size() >= maxOut) {
                return false;
            }
            out->append(char(byte));
            continue;
        }
        const int index = r.get(kWindowBits);
        const int count = index < 0 ? -1 : r.get(kLookaheadBits);
        if (count < 0) {
            break; // the zero padding of the last byte
        }
        const int dist = index + 1;
        const int len = count + 1;
        for (int k = 0; k < len; ++k) {
            if (out->size() >= maxOut) {
                return false;
            }
            const int from = out->size() - dist;
            // The copy goes one byte at a time, and each appended byte can be the source of the
            // next. So dist 1 with len 5 repeats the last byte five times, and a match that
            // overlaps its own output rebuilds correctly.
            out->append(from >= 0 ? out->at(from) : char(0));
        }
    }
    return true;
}
