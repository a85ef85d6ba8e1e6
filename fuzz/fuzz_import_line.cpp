// Import statements and source reduction run over any script text, including imported package
// sources: no crash, and the parts a valid statement yields are never empty.

#include "scripting/lispsource.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QString path;
        QString tag;
        if (LispSource::parseImportLine(line, &path, &tag) == LispSource::ImportLine::Valid
            && (path.isEmpty() || tag.isEmpty() || tag.contains(QLatin1Char(' ')) || tag.contains(QLatin1Char(';'))))
            std::abort();
    }
    const QString reduced = LispSource::reduce(text);
    // Reducing twice changes nothing more.
    if (LispSource::reduce(reduced) != reduced)
        std::abort();
    return 0;
}
