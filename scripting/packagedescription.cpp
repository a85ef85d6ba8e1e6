#include "scripting/packagedescription.h"

#include "workflows/utility.h"

namespace PackageDescription {

QString html(const ZelkPackage &pkg)
{
    const QString text = pkg.description.isEmpty() ? pkg.description_md : pkg.description;
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
    if (firstLine.toUpper().contains(QLatin1String("<!DOCTYPE HTML PUBLIC")))
        return text;
    // Every picture keeps its address: nothing is downloaded into the picture cache.
    return Utility::md2html(text, [](const QString &url) { return url; });
}

} // namespace PackageDescription
