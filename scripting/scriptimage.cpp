/*
 * Writes and reads the LispBM code-area image. build lays out the prefix, the zero-terminated
 * source, the import count, a table of tag/offset/length entries and the 4-byte-aligned blobs.
 * parse walks the same layout back with bounds checks, and uploadFrame adds length and CRC.
 * Offsets count from after the 2-byte prefix, which is why parse strips that prefix first.
 */
#include "scripting/scriptimage.h"

#include "wire/packet.h"
#include "wire/vbytearray.h"

namespace {

constexpr int kPrefixLen = 2;
constexpr int kAlign = 4;

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
int alignUp(int value) { return (value + kAlign - 1) / kAlign * kAlign; }

// Pops a zero-terminated string starting at `pos`; false when no terminator follows.
bool readString(const QByteArray &bytes, int *pos, QByteArray *out)
{
    const int end = bytes.indexOf('\0', *pos);
    if (end < 0)
        return false;
    *out = bytes.mid(*pos, end - *pos);
    *pos = end + 1;
    return true;
}

qint32 readInt32(const QByteArray &bytes, int pos)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + pos);
    // Big-endian; the caller must ensure 4 bytes exist at pos.
    return qint32((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]));
}

} // namespace

namespace ScriptImage {

QByteArray build(const QByteArray &source, const QVector<Import> &imports)
{
    VByteArray image;
    image.append(kPrefixLen, '\0');
    image.append(source);
    if (!source.endsWith('\0'))
        image.append('\0');

    image.appendInt16(qint16(imports.size()));
    if (imports.isEmpty())
        return image;

    int tableSize = 0;
    for (const Import &imp : imports)
        tableSize += imp.tag.toUtf8().size() + 9;
    // The first blob starts where the table ends, aligned. Example: source "abc" gives 2 + 4 + 2 =
    // 8 bytes; one tag "t" adds 10; alignUp(8 - 2 + 10) = 16.
    int offset = alignUp(image.size() - kPrefixLen + tableSize);
    for (const Import &imp : imports) {
        image.append(imp.tag.toUtf8());
        image.append('\0');
        image.appendInt32(offset);
        image.appendInt32(imp.data.size());
        offset = alignUp(offset + imp.data.size());
    }
    for (const Import &imp : imports) {
        // Padding makes each blob start at the offset written in the table, matching the alignUp
        // steps above.
        while ((image.size() - kPrefixLen) % kAlign != 0)
            image.append('\0');
        image.append(imp.data);
    }
    return image;
}

Parsed parse(const QByteArray &image)
{
    Parsed parsed;
    QByteArray body = image;
    // The prefix is removed only when both bytes are zero.
    if (body.size() > kPrefixLen && body.at(0) == '\0' && body.at(1) == '\0')
        body.remove(0, kPrefixLen);

    const int end = body.indexOf('\0');
    if (end < 0) {
        parsed.source = QString::fromUtf8(body);
        return parsed;
    }
    parsed.source = QString::fromUtf8(body.left(end));

    int pos = end + 1;
    // Fewer than 4 bytes after the source leaves no room for a count and an entry, so only the
    // source is returned.
    if (body.size() - pos <= 3)
        return parsed;
    const auto *p = reinterpret_cast<const uchar *>(body.constData() + pos);
    // A signed big-endian 16-bit count; a negative count or one of 500 or more yields the source
    // alone.
    const int count = qint16((quint16(p[0]) << 8) | p[1]);
    pos += 2;
    if (count < 1 || count >= kMaxImports)
        return parsed;

    for (int i = 0; i < count; ++i) {
        QByteArray tag;
        // A truncated entry ends the table; imports read before it are kept.
        if (!readString(body, &pos, &tag) || body.size() - pos < 8)
            break;
        const qint32 offset = readInt32(body, pos);
        const qint32 length = readInt32(body, pos + 4);
        pos += 8;
        // Lengths count the blob's terminating zero; an entry outside the image is not an import.
        if (offset < 0 || length < 1 || qint64(offset) + length - 1 > body.size())
            continue;
        // length - 1 drops the blob's terminating zero.
        parsed.imports.append(Import{QString::fromUtf8(tag), body.mid(offset, length - 1)});
    }
    return parsed;
}

QByteArray uploadFrame(const QByteArray &image)
{
    VByteArray frame;
    // The length leaves out the prefix, while the CRC covers the whole image including it.
    frame.appendUint32(quint32(image.size() - kPrefixLen));
    frame.appendUint16(Packet::crc16(image));
    frame.append(image);
    return frame;
}

int maxFrameSize(int hwType) { return hwType == 0 ? kMaxFrameMotor : kMaxFrameOther; }

} // namespace ScriptImage
