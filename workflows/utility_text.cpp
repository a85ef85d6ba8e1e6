/*
 * Turns raw data into display text: UUIDs, byte buffers cut at their first NUL, CRC-32C checksums
 * of UTF-8 text as decimal strings, and filtered rich text.
 */
#include "config/crc32c.h"
#include "wire/uuidtext.h"
#include "workflows/richtextfilter.h"
#include "workflows/utility.h"

QString Utility::uuid2Str(const QByteArray &uuid, bool space) { return uuidText(uuid, space); }

QString Utility::arr2str(const QByteArray &a)
{
    const int end = a.indexOf('\0');
    return QString::fromUtf8(end < 0 ? a : a.left(end));
}

QString Utility::strCrc32(const QString &str) { return QString::number(Crc32c::crc32c(str.toUtf8())); }

QString Utility::safeRichText(const QString &html) { return RichTextFilter::sanitize(html); }
