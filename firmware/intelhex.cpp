/*
 * Turns Intel HEX text into address-keyed chunks and then into one flash image. parse walks the
 * text line by line, decodes each record's hex digits, checks length and checksum, and keeps
 * growing one running chunk while data records follow on contiguously; a jump closes it through
 * store, which refuses a second chunk at the same start. Extended address records set upper
 * address bits for later data records, and the end-of-file record must come last. flatten then
 * checks span and overlaps before padding gaps with 0xFF.
 */
#include "firmware/intelhex.h"
#include "wire/boundedfile.h"

#include "firmware/firmwarelogging.h"

namespace {
// Values of the type byte, the fourth decoded byte of a record.
enum RecordType : quint8 {
    kData = 0,
    kEndOfFile = 1,
    kExtendedSegment = 2,
    kStartSegment = 3,
    kExtendedLinear = 4,
    kStartLinear = 5,
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The line's hexadecimal digits decoded in pairs; every other character is skipped.
QByteArray recordBytes(const QByteArray &line)
{
    QByteArray bytes;
    bytes.reserve(line.size() / 2);
    // Holds the first digit of a pair until its second arrives; a trailing unpaired digit is
    // dropped.
    int high = -1;
    for (char c : line) {
        const int v = hexValue(c);
        if (v < 0) {
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            bytes.append(char((high << 4) | v));
            high = -1;
        }
    }
    return bytes;
}

bool fail(const char *text, const QByteArray &line)
{
    qCWarning(lcFirmware).noquote() << text << QString::fromLatin1(line.trimmed());
    return false;
}

// Stores a finished chunk. A chunk that starts where an earlier one does writes the same flash twice:
// keeping either would silently drop the other's data, so the file is refused.
bool store(IntelHex::Chunks *out, quint32 address, const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return true;
    // Only equal start addresses are caught here; chunks that overlap partway are refused later by
    // flatten.
    if (out->contains(address)) {
        qCWarning(lcFirmware).noquote() << "Overlapping data at address"
                                        << QStringLiteral("0x%1").arg(address, 8, 16, QLatin1Char('0'));
        // Emptied so that a refused file leaves no partial result.
        out->clear();
        return false;
    }
    out->insert(address, chunk);
    return true;
}
} // namespace

bool IntelHex::parseFile(const QString &fileName, Chunks *out)
{
    QByteArray text;
    QString error;
    if (!BoundedFile::read(fileName, kMaxTextSize, &text, &error)) {
        qCWarning(lcFirmware).noquote() << "Failed to open" << error;
        return false;
    }
    return parse(text, out);
}

bool IntelHex::parse(const QByteArray &text, Chunks *out)
{
    out->clear();
    quint32 extendedAddress = 0;
    quint32 chunkAddress = 0;
    QByteArray chunk;
    bool endOfFile = false;

    int pos = 0;
    while (pos < text.size()) {
        // One line as a line-wise read returns it, line end included; only the end of the text gives an
        // empty read.
        int end = text.indexOf('\n', pos);
        end = end < 0 ? text.size() : end + 1;
        const QByteArray line = text.mid(pos, end - pos);
        pos = end;

        // Any line after the end-of-file record, even an empty one, refuses the file.
        if (endOfFile) {
            return fail("End-of-file record found in the middle of the file", line);
        }
        if (!line.startsWith(':')) {
            return fail("Invalid line start:", line);
        }
        const QByteArray rec = recordBytes(line);
        const int n = rec.size();
        // A record has at least count, two address bytes, type and checksum: five bytes.
        if (n <= 4) {
            return fail("Line too short:", line);
        }
        const quint8 *b = reinterpret_cast<const quint8 *>(rec.constData());
        const int count = b[0];
        // Count data bytes plus the five framing bytes; e.g. count 16 needs 21 decoded bytes.
        if (n < count + 5) {
            return fail("Missing data in line:", line);
        }
        // The checksum byte must be minus the sum of all bytes before the last, modulo 256; e.g.
        // 02 00 00 04 08 00 sums to 0x0E, so it must be 0xF2.
        quint8 sum = 0;
        for (int i = 0; i <= n - 2; ++i) {
            sum = quint8(sum + b[i]);
        }
        if (b[count + 4] != quint8(-sum)) {
            return fail("Invalid checksum in line:", line);
        }
        const quint32 address = (quint32(b[1]) << 8) | b[2];
        const quint8 type = b[3];
        const QByteArray data = rec.mid(4, count);

        switch (type) {
        case kData: {
            // The extended bits are OR'd into the 16-bit record address. A record extends the
            // running chunk only when it starts exactly at its end; e.g. a 16-byte chunk at
            // 0x08000000 takes a record at 0x08000010.
            const quint32 absolute = address | extendedAddress;
            if (quint64(chunkAddress) + quint64(chunk.size()) == absolute) {
                chunk.append(data);
            } else {
                if (!store(out, chunkAddress, chunk)) {
                    return false;
                }
                chunkAddress = absolute;
                chunk = data;
            }
            break;
        }
        case kEndOfFile:
            endOfFile = true;
            break;
        case kExtendedSegment:
        case kExtendedLinear:
            if (count != 2) {
                qCWarning(lcFirmware).noquote()
                    << (type == kExtendedSegment ? "Invalid data length for extended segment address:"
                                                 : "Invalid data length for extended linear address:")
                    << count;
                return false;
            }
            // Big-endian value shifted by 4 for segment or 16 for linear records; e.g. 08 00 as
            // linear gives 0x08000000.
            extendedAddress = ((quint32(b[4]) << 8) | b[5]) << (type == kExtendedSegment ? 4 : 16);
            break;
        case kStartSegment:
        case kStartLinear:
            break;
        default:
            return fail("Unknown record type:", line);
        }
    }

    // Without an end-of-file record the text counts as cut off, and stored chunks are discarded.
    if (!endOfFile) {
        qCWarning(lcFirmware) << "File truncated";
        out->clear();
        return false;
    }
    // The last running chunk is stored only once the whole text has checked out.
    return store(out, chunkAddress, chunk);
}

bool IntelHex::flatten(const Chunks &chunks, QByteArray *image)
{
    image->clear();
    if (chunks.isEmpty()) {
        return true;
    }
    // QMap keeps keys sorted, so the first key is the lowest address and chunks are laid out in
    // ascending order.
    const quint64 start = chunks.firstKey();
    quint64 end = start;
    for (auto it = chunks.cbegin(); it != chunks.cend(); ++it) {
        // In 64 bits so that a chunk ending past 0xFFFFFFFF cannot wrap below the start.
        end = qMax(end, quint64(it.key()) + quint64(it.value().size()));
    }
    const quint64 span = end - start;
    if (span > quint64(kMaxImageSpan)) {
        qCWarning(lcFirmware) << "Data records too far apart:" << span << "bytes from the lowest address";
        return false;
    }
    image->reserve(int(span));
    for (auto it = chunks.cbegin(); it != chunks.cend(); ++it) {
        const quint64 at = quint64(it.key()) - start;
        // Earlier chunks fill the image up to its size, so a chunk starting below that end
        // overlaps one of them.
        if (at < quint64(image->size())) {
            qCWarning(lcFirmware).noquote()
                << "Overlapping data at address" << QStringLiteral("0x%1").arg(it.key(), 8, 16, QLatin1Char('0'));
            image->clear();
            return false;
        }
        // E.g. 4 bytes at 0x100 and 2 at 0x108 give 4 data bytes, four 0xFF bytes, then 2 data
        // bytes.
        image->append(QByteArray(int(at - quint64(image->size())), char(0xFF)));
        image->append(it.value());
    }
    return true;
}
