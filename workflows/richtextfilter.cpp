/*
 * Reduces rich text to a fixed set of tags and attributes, which sanitize() writes out anew rather
 * than copying. Control characters go first. A single pass then reads text, comments and tags with
 * skipSpecial() and readTag(), escapes stray '<' and '>', and drops the content of tags such as
 * script or style up to their closing tag. Unknown tags are dropped but their text is kept, and
 * each kept tag is rebuilt from its checked attributes. Attribute values are judged after entity
 * decoding by valueAllowed() and its helpers, then written double-quoted and escaped.
 */
#include "workflows/richtextfilter.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>

namespace {

// Tags that sanitize() writes back out, rebuilt with only their allowed attributes. Any other tag
// is dropped, while the text inside and around it stays. The set is built once, on the first call.
const QSet<QString> &allowedTags()
{
    static const QSet<QString> tags = {
        QStringLiteral("a"),    QStringLiteral("b"),       QStringLiteral("big"),    QStringLiteral("blockquote"),
        QStringLiteral("body"), QStringLiteral("br"),      QStringLiteral("center"), QStringLiteral("cite"),
        QStringLiteral("code"), QStringLiteral("dd"),      QStringLiteral("div"),    QStringLiteral("dl"),
        QStringLiteral("dt"),   QStringLiteral("em"),      QStringLiteral("font"),   QStringLiteral("h1"),
        QStringLiteral("h2"),   QStringLiteral("h3"),      QStringLiteral("h4"),     QStringLiteral("h5"),
        QStringLiteral("h6"),   QStringLiteral("hr"),      QStringLiteral("html"),   QStringLiteral("i"),
        QStringLiteral("img"),  QStringLiteral("kbd"),     QStringLiteral("li"),     QStringLiteral("nobr"),
        QStringLiteral("ol"),   QStringLiteral("p"),       QStringLiteral("pre"),    QStringLiteral("s"),
        QStringLiteral("samp"), QStringLiteral("small"),   QStringLiteral("span"),   QStringLiteral("strong"),
        QStringLiteral("sub"),  QStringLiteral("sup"),     QStringLiteral("table"),  QStringLiteral("tbody"),
        QStringLiteral("td"),   QStringLiteral("tfoot"),   QStringLiteral("th"),     QStringLiteral("thead"),
        QStringLiteral("tr"),   QStringLiteral("tt"),      QStringLiteral("u"),      QStringLiteral("ul"),
        QStringLiteral("var"),  QStringLiteral("caption"),
    };
    return tags;
}

// Tags whose content is not text to show.
const QSet<QString> &droppedWithContent()
{
    // sanitize() skips everything from an opening one of these up to the next closing tag of the
    // same name, or to the end of the text when there is none. A self-closing one skips nothing.
    static const QSet<QString> tags = {QStringLiteral("script"),  QStringLiteral("style"),  QStringLiteral("title"),
                                       QStringLiteral("head"),    QStringLiteral("iframe"), QStringLiteral("object"),
                                       QStringLiteral("textarea")};
    return tags;
}

// Attribute names kept on allowed tags. href, src and style are checked further by valueAllowed();
// all the others pass with any value.
const QSet<QString> &allowedAttributes()
{
    static const QSet<QString> attributes = {
        QStringLiteral("align"),       QStringLiteral("valign"),      QStringLiteral("color"),
        QStringLiteral("size"),        QStringLiteral("width"),       QStringLiteral("height"),
        QStringLiteral("colspan"),     QStringLiteral("rowspan"),     QStringLiteral("border"),
        QStringLiteral("cellpadding"), QStringLiteral("cellspacing"), QStringLiteral("bgcolor"),
        QStringLiteral("dir"),         QStringLiteral("alt"),         QStringLiteral("name"),
        QStringLiteral("start"),       QStringLiteral("type"),        QStringLiteral("face"),
        QStringLiteral("style"),       QStringLiteral("href"),        QStringLiteral("src"),
    };
    return attributes;
}

// Decodes the named entities listed below (names in any case, semicolon required) and decimal or
// hex character references (semicolon optional); anything else stays as written. For example,
// "&#65;b" reads the body "#65", gets len 3 and code 65, skips the ';' and gives "Ab". Likewise
// "&#x41 " gives "A ".
QString decodeEntities(const QString &value)
{
    static const QHash<QString, QChar> named = {
        {QStringLiteral("amp"), QLatin1Char('&')},   {QStringLiteral("lt"), QLatin1Char('<')},
        {QStringLiteral("gt"), QLatin1Char('>')},    {QStringLiteral("quot"), QLatin1Char('"')},
        {QStringLiteral("apos"), QLatin1Char('\'')}, {QStringLiteral("nbsp"), QChar(0xa0)},
        {QStringLiteral("colon"), QLatin1Char(':')}, {QStringLiteral("sol"), QLatin1Char('/')},
        {QStringLiteral("tab"), QLatin1Char('\t')},  {QStringLiteral("newline"), QLatin1Char('\n')}};
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i) != QLatin1Char('&')) {
            out += value.at(i);
            continue;
        }
        const int end = value.indexOf(QLatin1Char(';'), i + 1);
        // Browsers and Qt also take some entities without their semicolon; so does this, for numbers.
        int stop = end < 0 ? value.size() : end;
        // A body longer than 11 characters is not read: stop moves to i + 1, so the '&' is copied
        // as text and reading goes on after it.
        if (stop - i > 12)
            stop = i + 1;
        const QString body = value.mid(i + 1, stop - i - 1);
        if (body.startsWith(QLatin1Char('#'))) {
            int len = 1;
            const bool hex = body.size() > 1 && (body.at(1) == QLatin1Char('x') || body.at(1) == QLatin1Char('X'));
            if (hex)
                ++len;
            while (len < body.size() && (hex ? body.at(len).isLetterOrNumber() : body.at(len).isDigit()))
                ++len;
            bool ok = false;
            const uint code = body.mid(hex ? 2 : 1, len - (hex ? 2 : 1)).toUInt(&ok, hex ? 16 : 10);
            // Zero, values past the Unicode range and digits that fail to parse fall through,
            // leaving the '&' as text.
            if (ok && code > 0 && code < 0x110000) {
                out += QString::fromUcs4(&code, 1);
                // Moves i onto the last character taken, which is the ';' when one follows the
                // digits, so the loop's ++i lands just after the reference.
                i += len + (i + 1 + len < value.size() && value.at(i + 1 + len) == QLatin1Char(';') ? 1 : 0);
                continue;
            }
        } else if (end >= 0 && named.contains(body.toLower())) {
            // A named entity is taken only with its ';', and i jumps to that ';'.
            out += named.value(body.toLower());
            i = end;
            continue;
        }
        out += value.at(i);
    }
    return out;
}

// An attribute value as written: entities decoded once, control characters dropped, then escaped.
QString escapeAttribute(const QString &value)
{
    // Characters below 0x20 are dropped. toHtmlEscaped() then turns &, <, > and " into entities,
    // so the value cannot end its double-quoted attribute.
    QString plain;
    for (QChar c : value) {
        if (c.unicode() >= 0x20)
            plain += c;
    }
    return plain.toHtmlEscaped();
}

// What an address looks like once control characters and blanks (which rich text readers skip) are gone.
QString compactUrl(const QString &value)
{
    // Entities are decoded first, so "java&#x09;script:" compacts to "javascript:". Everything is
    // lowercased for the scheme test.
    QString out;
    for (QChar c : decodeEntities(value)) {
        if (c.unicode() > 0x20 && c.unicode() != 0x7f)
            out += c.toLower();
    }
    return out;
}

// Only the http:, https: and mailto: schemes pass, matched on the compacted value. A value with no
// scheme passes as a relative address unless it starts with "//". For example, "Java Script:x"
// compacts to "javascript:x", whose scheme is refused.
bool linkAllowed(const QString &value)
{
    const QString url = compactUrl(value);
    static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.-]*:"));
    const QRegularExpressionMatch m = scheme.match(url);
    if (!m.hasMatch())
        return !url.startsWith(QLatin1String("//"));
    const QString s = m.captured();
    return s == QLatin1String("http:") || s == QLatin1String("https:") || s == QLatin1String("mailto:");
}

QString escapeAttribute(const QString &value);

// Judged as written: a picture's source is an application resource, with nothing around it.
bool imageAllowed(const QString &value)
{
    // The value is decoded and escaped just as sanitize() will write it, so both tests see the
    // written form. "qrc:/a.png" and ":/A.png" pass, while " :/a.png" does not.
    const QString written = escapeAttribute(decodeEntities(value));
    for (QChar c : written) {
        if (c.isSpace())
            return false;
    }
    const QString url = written.toLower();
    return url.startsWith(QLatin1String("qrc:/")) || url.startsWith(QLatin1String(":/"));
}

// Style text, decoded and lowercased, passes only when it is made of ASCII letters, digits and the
// listed punctuation (no quotes, backslashes, slashes, '@', '!' or '*'), and only when it holds
// none of the words url, image and import.
bool styleAllowed(const QString &value)
{
    const QString style = decodeEntities(value).toLower();
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9 #:;%.,()_\\t\\r\\n-]*$"));
    return plain.match(style).hasMatch() && !style.contains(QLatin1String("url"))
           && !style.contains(QLatin1String("image")) && !style.contains(QLatin1String("import"));
}

// href is kept only on a, and src only on img, each after its own check. style is checked on any
// tag, and every other allowed attribute passes unchecked.
bool valueAllowed(const QString &tag, const QString &name, const QString &value)
{
    if (name == QLatin1String("href"))
        return tag == QLatin1String("a") && linkAllowed(value);
    if (name == QLatin1String("src"))
        return tag == QLatin1String("img") && imageAllowed(value);
    if (name == QLatin1String("style"))
        return styleAllowed(value);
    return true;
}

// Letters, digits, '-', '_' and ':' make up tag names; readTag() also demands a letter first.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':');
}

// One parsed tag: the lowercased name, whether it began with "</" or ended after a '/', and its
// attributes in order, with lowercased names and raw values.
struct Tag
{
    QString name;
    bool closing = false;
    bool selfClosing = false;
    QList<QPair<QString, QString>> attributes;
};

// Reads a tag starting at text[pos] == '<'. Returns the index after it, or -1 when this is no tag.
int readTag(const QString &text, int pos, Tag &tag)
{
    // A '<' followed by a non-letter, as in "< b>" or "<3", starts no tag, so sanitize() writes it
    // as &lt;.
    int i = pos + 1;
    const int n = text.size();
    if (i < n && text.at(i) == QLatin1Char('/')) {
        tag.closing = true;
        ++i;
    }
    const int nameStart = i;
    while (i < n && isNameChar(text.at(i)))
        ++i;
    if (i == nameStart || !text.at(nameStart).isLetter())
        return -1;
    tag.name = text.mid(nameStart, i - nameStart).toLower();
    // Attributes follow until the '>'. A '/' marks the tag self-closing, but any later attribute
    // clears that mark, so only a trailing '/' counts.
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('>'))
            return i + 1;
        if (c == QLatin1Char('/')) {
            tag.selfClosing = true;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // Another '<' before the '>' means this '<' starts no tag. The caller escapes it and reads
        // on from the next character.
        if (c == QLatin1Char('<'))
            return -1;
        tag.selfClosing = false;
        const int attrStart = i;
        while (i < n && !text.at(i).isSpace() && text.at(i) != QLatin1Char('=') && text.at(i) != QLatin1Char('>')
               && text.at(i) != QLatin1Char('/') && text.at(i) != QLatin1Char('<'))
            ++i;
        QString attrName = text.mid(attrStart, i - attrStart).toLower();
        // A stray '=' or other character that starts no name is skipped.
        if (attrName.isEmpty()) {
            ++i;
            continue;
        }
        while (i < n && text.at(i).isSpace())
            ++i;
        QString value;
        bool hasValue = false;
        if (i < n && text.at(i) == QLatin1Char('=')) {
            hasValue = true;
            ++i;
            while (i < n && text.at(i).isSpace())
                ++i;
            // A quoted value runs to the matching quote and may hold '>' or spaces. Without a
            // closing quote the whole tag is refused.
            if (i < n && (text.at(i) == QLatin1Char('"') || text.at(i) == QLatin1Char('\''))) {
                const QChar quote = text.at(i);
                const int end = text.indexOf(quote, i + 1);
                if (end < 0)
                    return -1;
                value = text.mid(i + 1, end - i - 1);
                i = end + 1;
            } else {
                const int valueStart = i;
                // An unquoted value ends at whitespace or '>', so "<a href=x/>" reads the value
                // "x/" and is not self-closing.
                while (i < n && !text.at(i).isSpace() && text.at(i) != QLatin1Char('>'))
                    ++i;
                value = text.mid(valueStart, i - valueStart);
            }
        }
        // A name without '=' is kept with a null value and written as name="".
        tag.attributes.append({attrName, hasValue ? value : QString()});
    }
    // Text that ends before the '>' is no tag.
    return -1;
}

// Skips a comment, declaration or processing instruction at text[pos] == '<'; -1 when it is none.
int skipSpecial(const QString &text, int pos)
{
    // A comment runs to "-->", or to the end of the text when unclosed, and all of it is dropped.
    if (text.midRef(pos, 4) == QLatin1String("<!--")) {
        const int end = text.indexOf(QLatin1String("-->"), pos + 4);
        return end < 0 ? text.size() : end + 3;
    }
    // <!...> declarations and <?...> instructions are dropped up to the next '>', or to the end of
    // the text.
    if (text.midRef(pos, 2) == QLatin1String("<!") || text.midRef(pos, 2) == QLatin1String("<?")) {
        const int end = text.indexOf(QLatin1Char('>'), pos + 2);
        return end < 0 ? text.size() : end + 1;
    }
    return -1;
}

} // namespace

namespace RichTextFilter {

QString sanitize(const QString &input)
{
    // Control characters mean nothing in rich text; some readers stop at them.
    QString html;
    html.reserve(input.size());
    for (QChar c : input) {
        if (c.unicode() >= 0x20 || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            html += c;
    }
    QString out;
    out.reserve(html.size());
    const int n = html.size();
    int i = 0;
    QString skipUntil; // inside a tag dropped with its content: its name
    while (i < n) {
        const QChar c = html.at(i);
        // Plain text is copied with '>' escaped. Other characters, '&' included, go out unchanged,
        // unless they lie inside dropped content.
        if (c != QLatin1Char('<')) {
            if (skipUntil.isEmpty())
                out += c == QLatin1Char('>') ? QStringLiteral("&gt;") : QString(c);
            ++i;
            continue;
        }
        // Comments and declarations are skipped even inside a dropped tag's content.
        const int special = skipSpecial(html, i);
        if (special >= 0) {
            i = special;
            continue;
        }
        Tag tag;
        const int next = readTag(html, i, tag);
        if (next < 0) {
            if (skipUntil.isEmpty())
                out += QStringLiteral("&lt;");
            ++i;
            continue;
        }
        i = next;
        // Inside dropped content only the matching closing tag counts, so
        // "<script><b>x</b></script>y" gives "y".
        if (!skipUntil.isEmpty()) {
            if (tag.closing && tag.name == skipUntil)
                skipUntil.clear();
            continue;
        }
        if (droppedWithContent().contains(tag.name)) {
            if (!tag.closing && !tag.selfClosing)
                skipUntil = tag.name;
            continue;
        }
        if (!allowedTags().contains(tag.name))
            continue;
        // Closing tags go out by name alone; any attributes on them are dropped.
        if (tag.closing) {
            out += QStringLiteral("</") + tag.name + QLatin1Char('>');
            continue;
        }
        // A picture whose source was refused is left out altogether.
        if (tag.name == QLatin1String("img")) {
            // An img needs at least one src that passes imageAllowed(); otherwise the whole tag is
            // left out.
            const bool hasSource = std::any_of(tag.attributes.cbegin(), tag.attributes.cend(), [](const auto &a) {
                return a.first == QLatin1String("src") && imageAllowed(a.second);
            });
            if (!hasSource)
                continue;
        }
        out += QLatin1Char('<') + tag.name;
        QSet<QString> seen;
        for (const auto &attribute : tag.attributes) {
            const QString &name = attribute.first;
            if (!allowedAttributes().contains(name) || seen.contains(name))
                continue;
            if (!valueAllowed(tag.name, name, attribute.second))
                continue;
            seen.insert(name);
            // The value is decoded once and escaped once: "&amp;lt;" decodes to "&lt;" and is
            // written as "&amp;lt;".
            out += QLatin1Char(' ') + name + QStringLiteral("=\"") + escapeAttribute(decodeEntities(attribute.second))
                   + QLatin1Char('"');
        }
        // A tag read with a trailing '/' is written with " />", and any other with '>'.
        out += tag.selfClosing ? QStringLiteral(" />") : QStringLiteral(">");
    }
    return out;
}

// toHtmlEscaped() turns &, <, > and " into entities, so the text shows as written inside rich
// text.
QString escapeText(const QString &text) { return text.toHtmlEscaped(); }

} // namespace RichTextFilter
