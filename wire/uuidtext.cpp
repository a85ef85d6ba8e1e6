/*
 * Writes each byte as two upper-case hex digits, looked up by its high and low nibble, with a
 * blank before every byte after the first when spaced.
 */
#include "wire/uuidtext.h"

QString uuidText(const QByteArray &uuid, bool spaced)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString text;
    text.reserve(uuid.size() * 3);
    for (int i = 0; i < uuid.size(); ++i) {
        if (spaced && i > 0)
            text += QLatin1Char(' ');
        const auto b = quint8(uuid.at(i));
        text += QLatin1Char(kHex[b >> 4]);
        text += QLatin1Char(kHex[b & 0x0F]);
    }
    return text;
}
