#pragma once

#include <QByteArray>

// The toolkit's compressed-data form (a 4-byte big-endian uncompressed length, then a zlib stream),
// read without trusting the length field: the output grows as the stream inflates and stops at a cap,
// so a file that claims or inflates to gigabytes costs at most `maxSize` bytes.
namespace CompressedData {

// Packages and device QML stay far below this.
static constexpr int kDefaultMaxSize = 64 * 1024 * 1024;

// The uncompressed bytes; false when the stream is damaged, ends early, is larger than `maxSize` or
// disagrees with its length field.
bool uncompress(const QByteArray &data, QByteArray *out, int maxSize = kDefaultMaxSize);

} // namespace CompressedData
