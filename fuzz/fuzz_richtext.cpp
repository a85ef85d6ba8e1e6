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
    static const QRegularExpression fetching(
        QStringLiteral("<(link|script|style|iframe|object|embed|meta|base)\\b|\\sbackground\\s*=|\\son\\w+\\s*=|"
                       "src=\"(?!qrc:/|:/)"),
        QRegularExpression::CaseInsensitiveOption);
    // Every '<' left in the output opens a tag the filter wrote (text has its '<' escaped); only tags can
    // fetch anything.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    for (auto it = tag.globalMatch(out); it.hasNext();) {
        if (fetching.match(it.next().captured()).hasMatch())
            std::abort();
    }
    if (RichTextFilter::sanitize(out) != out)
        std::abort();
    return 0;
}
