#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The bytes a LispBM code area stores: a 2-byte zero prefix, the source text with its terminating
// zero, then a table of imported blobs (signed 16-bit count; per entry tag, 32-bit offset and length)
// and the blobs themselves, each aligned to 4 bytes counted from after the prefix.
namespace ScriptImage {

// Parsing gives up on tables that claim this many entries or more.
static constexpr int kMaxImports = 500;
// The code area of a motor controller (hardware type 0) and of every other device, as frame sizes.
static constexpr int kMaxFrameMotor = 0x1FFFA;
static constexpr int kMaxFrameOther = 0x7FFFA;
// A script file or an imported file is read up to this: far more than any code area holds, even
// before a source is reduced.
static constexpr qint64 kMaxSourceFileBytes = 4 * 1024 * 1024;
// Length and CRC in front of the image in the upload frame.
static constexpr int kFrameHeaderLen = 6;

struct Import
{
    QString tag;
    // The blob as stored, including the terminating zero the writer appends.
    QByteArray data;
};

struct Parsed
{
    QString source;
    // Imports whose data lies inside the image; an entry pointing elsewhere is left out.
    QVector<Import> imports;
};

// Builds an image from source bytes (a terminating zero is added unless present) and imports whose
// data already ends in its zero.
QByteArray build(const QByteArray &source, const QVector<Import> &imports);

// Reads an image back; `import.data` there is without the terminating zero.
Parsed parse(const QByteArray &image);

// The upload frame: image length - 2 (u32), CRC-16 of the image (u16), the image.
QByteArray uploadFrame(const QByteArray &image);
// Largest frame the code area of a device with this hardware type takes.
int maxFrameSize(int hwType);

} // namespace ScriptImage
