/*
 * Turns package QML into the bytes the device's QML area stores. prepare puts two import lines in
 * front of the text and compresses it, and frame wraps that result with flags, length and CRC.
 */
#include "scripting/qmlarea.h"

#include "wire/packet.h"
#include "wire/vbytearray.h"

namespace QmlArea {

QByteArray prepare(const QString &qml)
{
    const QString text = QStringLiteral("import Drommel.zelk.zelkinterface 1.0;")
                         + QStringLiteral("import \"qrc:/mobile\";") + qml;
    return qCompress(text.toUtf8(), kCompressionLevel);
}

QByteArray frame(const QByteArray &prepared, bool fullscreen)
{
    VByteArray payload;
    payload.appendUint16(fullscreen ? kFlagFullscreen : kFlagNormal);
    payload.append(prepared);

    VByteArray out;
    // The length leaves out the 2-byte flags word, so it counts only the compressed QML; the CRC
    // covers flags and data.
    out.appendUint32(quint32(payload.size() - 2));
    out.appendUint16(Packet::crc16(payload));
    out.append(payload);
    return out;
}

} // namespace QmlArea
