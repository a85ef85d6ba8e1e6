#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Reads Intel HEX firmware files into contiguous chunks by start address, and lays the chunks out as one
// image. Every refusal is a warning in the log (with the offending line where there is one); nothing is
// shown to the user.
class IntelHex
{
public:
    using Chunks = QMap<quint32, QByteArray>;

    // An image spanning more than this is refused by flatten(): no upload takes more, and data records
    // far apart would otherwise ask for gigabytes of 0xFF filling.
    static constexpr qint64 kMaxImageSpan = 5000000;
    // A file is read up to this: the text of the largest image (two hex digits a byte, plus framing).
    static constexpr qint64 kMaxTextSize = 3 * kMaxImageSpan;

    // Parses the file `fileName`; false when it cannot be opened or is not valid, which includes data
    // written twice at the same start address.
    static bool parseFile(const QString &fileName, Chunks *out);
    // Parses the contents of a file.
    static bool parse(const QByteArray &text, Chunks *out);

    // Lays the chunks out from the lowest address, filling gaps with 0xFF. Fails when chunks overlap
    // (the file writes the same flash twice) or the span exceeds kMaxImageSpan. No chunks: an empty image.
    static bool flatten(const Chunks &chunks, QByteArray *image);
};
