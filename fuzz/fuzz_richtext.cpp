// Rich text arrives from devices (parameter help texts), packages and device pages. Whatever the bytes,
// the filter must not crash, must keep no attribute or tag that fetches anything, and must be stable:
// its own output passes through it unchanged.

#include "workflows/richtextfilter.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString out = RichTextFilter::sanitize(html);
    // Every '<' left in the output opens a tag the filter wrote (text has its '<' escaped), and it writes
    // each attribute as name="value" with no '"' in the value. Only tags can fetch anything.
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)([^>]*)>"));
    static const QRegularExpression attribute(QStringLiteral("\\s([a-z]+)=\"([^\"]*)\""));
    static const QRegularExpression fetchingTag(QStringLiteral("^(link|script|style|iframe|object|embed|meta|base)$"));
    for (auto t = tag.globalMatch(out); t.hasNext();) {
        const QRegularExpressionMatch m = t.next();
        if (fetchingTag.match(m.captured(2)).hasMatch())
            std::abort();
        for (auto a = attribute.globalMatch(m.captured(3)); a.hasNext();) {
            const QRegularExpressionMatch am = a.next();
            const QString name = am.captured(1);
            const QString value = am.captured(2).trimmed().toLower();
            if (name == QLatin1String("background") || name.startsWith(QLatin1String("on")))
                std::abort();
            if (name == QLatin1String("src") && !value.startsWith(QLatin1String("qrc:/"))
                && !value.startsWith(QLatin1String(":/")))
                std::abort();
            if (name == QLatin1String("style") && value.contains(QLatin1String("url")))
                std::abort();
        }
    }
    if (RichTextFilter::sanitize(out) != out)
        std::abort();
    return 0;
}
