// Markdown arrives with downloaded packages; rendering any bytes must not crash or pass raw HTML
// through. Images keep their URL so that no input reaches the network.

#include "workflows/utility.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString md = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString html = Utility::md2html(md, [](const QString &url) { return url; });
    // Every tag in the output is one the renderer or md2html wrote; a script tag can only come
    // from raw HTML that was not neutralised.
    if (html.contains(QLatin1String("<script"), Qt::CaseInsensitive)
        || html.contains(QLatin1String("<iframe"), Qt::CaseInsensitive))
        std::abort();
    return 0;
}
