/*
 * Copies the utility's dark or light colour pairs into a name-to-colour map for QML.
 */
#include "mobile/themecolors.h"

#include "workflows/utility.h"

#include <QColor>

QVariantMap ThemeColors::colors(bool dark)
{
    QVariantMap table;
    for (const auto &color : Utility::themeColors(dark))
        table.insert(color.first, color.second);
    return table;
}
