// Script images come from packages (downloaded) and from the device's code area: parsing any bytes
// must stay inside them, and what parses must rebuild into an image that parses the same.

#include "scripting/scriptimage.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray image(reinterpret_cast<const char *>(data), int(size));
    const ScriptImage::Parsed parsed = ScriptImage::parse(image);
    for (const ScriptImage::Import &imp : parsed.imports) {
        if (imp.data.size() > image.size())
            std::abort();
    }
    QVector<ScriptImage::Import> imports;
    for (const ScriptImage::Import &imp : parsed.imports) {
        if (!imp.tag.contains(QChar(0)))
            imports.append(ScriptImage::Import{imp.tag, imp.data + '\0'});
    }
    const ScriptImage::Parsed again = ScriptImage::parse(ScriptImage::build(parsed.source.toUtf8(), imports));
    if (again.imports.size() != imports.size())
        std::abort();
    for (int i = 0; i < imports.size(); ++i) {
        if (again.imports.at(i).data + '\0' != imports.at(i).data)
            std::abort();
    }
    return 0;
}
