#pragma once

#include <QByteArray>

// The toolkit's compressed-data form (a 4-byte big-endian uncompressed length, then a zlib stream),
// read without trusting the length field (every inflate of outside bytes goes through here): the output grows as the stream inflates and stops at a cap,
// so a file that claims or inflates to gigabytes costs at most `maxSize` bytes.
namespace CompressedData {

// Limits by kind of content; honest content stays far below each.
// A package file (a script image and a QML interface).
static constexpr int kMaxPackageSize = 64 * 1024 * 1024;
// A device's QML interface: its area on the device holds 120 KiB compressed.
static constexpr int kMaxDeviceQmlSize = 4 * 1024 * 1024;
// A definitions document (custom configurations from a device; the largest built-in one is ~0.5 MiB).
static constexpr int kMaxDefinitionsSize = 4 * 1024 * 1024;
static constexpr int kDefaultMaxSize = kMaxPackageSize;

// The uncompressed bytes; false when the stream is damaged, ends early, is larger than `maxSize` or
// disagrees with its length field. `tooLarge` (when given) tells the size refusal from damage: the
// length field claims more than `maxSize` or the stream inflates beyond it.
bool uncompress(const QByteArray &data, QByteArray *out, int maxSize = kDefaultMaxSize, bool *tooLarge = nullptr);

} // namespace CompressedData
