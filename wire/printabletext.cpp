/*
 * Turns outside text or bytes into text without raw control characters. escaped walks the UTF-16
 * units and writes each control character as a hex escape, unless the Breaks choice keeps it.
 * fromBytes checks the UTF-8 one sequence at a time, passes each valid sequence through escaped,
 * and writes each stray byte as \xNN.
 */
#include "wire/printabletext.h"

namespace {

// Covers C0 controls, DEL and the C1 range 0x80 to 0x9f.
bool isControl(uint code) { return code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f); }

bool isKeptBreak(uint code, PrintableText::Breaks breaks)
{
    return breaks == PrintableText::Breaks::Keep && (code == '\t' || code == '\n' || code == '\r');
}

void appendEscape(QString *out, uint code)
{
    if (code < 0x80)
        *out += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
    else
        *out += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
}

// Length of the valid UTF-8 sequence at `pos`, or 0 when the byte there does not start one.
int validSequenceAt(const QByteArray &bytes, int pos)
{
    const auto at = [&](int i) { return uchar(bytes.at(i)); };
    const uchar lead = at(pos);
    int len = 0;
    uint min = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf) {
        len = 2;
        min = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        len = 3;
        min = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (pos + len > bytes.size())
        return 0;
    // Keeps the value bits of the lead byte with mask 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4.
    // For example, E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    uint code = lead & (0xff >> (len + 1));
    for (int i = 1; i < len; ++i) {
        const uchar c = at(pos + i);
        if ((c & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3f);
    }
    // Overlong forms are invalid (E0 80 80 decodes to 0, below the 0x800 minimum), as are values
    // past 0x10ffff and surrogate halves.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return len;
}

} // namespace

namespace PrintableText {

QString escaped(const QString &text, Breaks breaks)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const uint code = c.unicode();
        if (isControl(code) && !isKeptBreak(code, breaks))
            appendEscape(&out, code);
        else
            out += c;
    }
    return out;
}

QString fromBytes(const QByteArray &bytes, Breaks breaks)
{
    QString out;
    out.reserve(bytes.size());
    int pos = 0;
    while (pos < bytes.size()) {
        const int len = validSequenceAt(bytes, pos);
        // Only one byte is skipped, so the bytes after a broken lead are checked again, and each
        // stray continuation byte gets its own escape.
        if (len == 0) {
            out += QStringLiteral("\\x%1").arg(uint(uchar(bytes.at(pos))), 2, 16, QLatin1Char('0'));
            ++pos;
            continue;
        }
        out += escaped(QString::fromUtf8(bytes.constData() + pos, len), breaks);
        pos += len;
    }
    return out;
}

} // namespace PrintableText
