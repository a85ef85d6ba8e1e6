#include "config/crc32c.h"
#include "workflows/utility.h"

QString Utility::uuid2Str(const QByteArray &uuid, bool space)
{
    QString text;
    text.reserve(uuid.size() * 3);
    for (int i = 0; i < uuid.size(); ++i) {
        if (space && i > 0) {
            text += QLatin1Char(' ');
        }
        text += QStringLiteral("%1").arg(quint8(uuid.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString Utility::arr2str(const QByteArray &a)
{
    const int end = a.indexOf('\0');
    return QString::fromUtf8(end < 0 ? a : a.left(end));
}

QString Utility::strCrc32(const QString &str) { return QString::number(Crc32c::crc32c(str.toUtf8())); }
