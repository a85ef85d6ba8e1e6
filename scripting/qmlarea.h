#pragma once

#include <QByteArray>
#include <QString>

// What the device's QML area stores: the package's QML with the imports device code relies on, in
// the compressed-data form, framed with its length, a CRC-16 and the page flags.
namespace QmlArea {

// The whole frame the area takes.
static constexpr int kMaxFrameSize = 122880;
// A QML file is read up to this before it is compressed into the frame.
static constexpr qint64 kMaxSourceFileBytes = 4 * 1024 * 1024;
static constexpr quint16 kFlagNormal = 1;
static constexpr quint16 kFlagFullscreen = 2;
static constexpr int kCompressionLevel = 9;

// The QML text with the session and interface imports in front of it, compressed.
QByteArray prepare(const QString &qml);
// Length of the compressed QML (u32), CRC-16 of flags and data (u16), flags (u16), data.
QByteArray frame(const QByteArray &prepared, bool fullscreen);

} // namespace QmlArea
