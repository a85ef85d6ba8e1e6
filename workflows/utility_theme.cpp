// Version text, dark-mode flag and the named-colour theme.

#include "workflows/utility.h"
#include "workflows/workflowslogging.h"

#include "buildinfo.h"

#include <QHash>

namespace {

// One named colour with its dark and light hex values; themeColors picks one column.
struct ThemeRow
{
    const char *name;
    const char *dark;
    const char *light; // nullptr: the light theme leaves this colour unset
};

// Installed at start-up for the chosen mode, in this order.
const ThemeRow kThemeRows[] = {
    {"lightestBackground", "#505050", "#c8c8c8"},
    {"lightBackground", "#484848", "#e1e1e1"},
    {"normalBackground", "#303030", "#f0f0f0"},
    {"darkBackground", "#272727", "#ffffff"},
    {"plotBackground", "#272727", "#fafafa"},
    {"normalText", "#b4b4b4", "#3c143c"},
    {"lightText", "#d7d7d7", "#212121"},
    {"disabledText", "#7f7f7f", "#6e6e6e"},
    {"lightAccent", "#00a1dd", "#0072b2"},
    {"tertiary1", "#e5cf33", "#e5cf33"},
    {"tertiary2", "#33b4e5", "#33b4e5"},
    {"tertiary3", "#8833e5", "#8833e5"},
    {"midAccent", "#006b99", "#006b99"},
    {"darkAccent", "#004b6b", "#009bde"},
    {"pink", "#db628b", "#db628b"},
    {"red", "#c83434", "#c83434"},
    {"orange", "#ce7d2c", "#ce7d2c"},
    {"yellow", "#d2d27f", "#d2d27f"},
    {"green", "#7fc87f", "#7fc87f"},
    {"cyan", "#4fcbcb", "#4fcbcb"},
    {"blue", "#4d7fc4", "#4d7fc4"},
    {"magenta", "#9d7fd2", "#9d7fd2"},
    {"white", "#ffffff", "#ffffff"},
    {"black", "#000000", "#000000"},
    {"brightHighlightActive", "#e05925", "#f27648"},
    {"brightHighlightInactive", "#e05925", "#f27648"},
    {"zelkGreen", "#0db14b", nullptr},
    {"zelkGreenDark", "#255638", "#0e873b"},
    {"zelkGreenMedium", "#23683d", "#18a64d"},
    {"zelkBlue", "#00a0e3", "#00a0e3"},
    {"zelkBlueDark", "#006a96", "#006a96"},
};

// Present before start-up installs a theme; the plot series colours come only from here.
QHash<QString, QColor> staticDefaultColors()
{
    // These defaults differ from the dark rows in places. lightBackground is #424242 here but
    // #484848 in kThemeRows, so a colour read before and after a theme is installed can change.
    return {
        {"lightestBackground", QColor("#505050")},
        {"lightBackground", QColor("#424242")},
        {"normalBackground", QColor("#303030")},
        {"darkBackground", QColor("#272727")},
        {"normalText", QColor("#b4b4b4")},
        {"lightText", QColor("#dcdcdc")},
        {"disabledText", QColor("#7f7f7f")},
        {"lightAccent", QColor("#81d4fa")},
        {"darkAccent", QColor("#477589")},
        {"pink", QColor("#db628b")},
        {"red", QColor("#c83434")},
        {"orange", QColor("#ce7d2c")},
        {"yellow", QColor("#d2d27f")},
        {"green", QColor("#7fc87f")},
        {"cyan", QColor("#4fcbcb")},
        {"blue", QColor("#4d7fc4")},
        {"magenta", QColor("#9d7fd2")},
        {"white", QColor("#ffffff")},
        {"black", QColor("#000000")},
        {"plot_graph1", QColor("#4d7fc4")},
        {"plot_graph2", QColor("#c83434")},
        {"plot_graph3", QColor("#7fc87f")},
        {"plot_graph4", QColor("#ce7d2c")},
        {"plot_graph5", QColor("#d2d27f")},
        {"plot_graph6", QColor("#4fcbcb")},
        {"plot_graph7", QColor("#9d7fd2")},
        {"plot_graph8", QColor("#477589")},
        {"plot_graph9", QColor("#b4b4b4")},
        {"plot_graph10", QColor("#7fc87f")},
        {"plot_graph11", QColor("#fafac8")},
    };
}

// The process-wide colour map, filled with the static defaults on first use.
QHash<QString, QColor> &appColors()
{
    // Filled from the static defaults once, on the first call. Every get and set shares this one
    // map, so later inserts replace defaults by name.
    static QHash<QString, QColor> colors = staticDefaultColors();
    return colors;
}

// Dark until setDarkMode says otherwise, so getThemePath first returns the dark resource root.
bool g_darkMode = true;

} // namespace

QString Utility::versionText()
{
    // The version always has two decimals: with kAppVersion 1.2 and kTestVersion 4 the text starts
    // "1.20-4+", followed by the build revision.
    return QString::number(kAppVersion, 'f', 2) + QLatin1Char('-') + QString::number(kTestVersion) + QLatin1Char('+')
           + QStringLiteral(ZELK_BUILD_REVISION);
}

void Utility::setDarkMode(bool isDark) { g_darkMode = isDark; }

bool Utility::isDarkMode() { return g_darkMode; }

QString Utility::getThemePath()
{
    // The light theme's resources sit in a +theme_light subdirectory of the same root.
    return g_darkMode ? QStringLiteral(":/res/") : QStringLiteral(":/res/+theme_light/");
}

// insert replaces a colour already stored under the same name.
void Utility::setAppQColor(const QString &colorName, const QColor &color) { appColors().insert(colorName, color); }

QColor Utility::getAppQColor(const QString &colorName)
{
    const auto &colors = appColors();
    const auto it = colors.constFind(colorName);
    // An unknown name is logged and drawn red rather than failing, which makes a misspelt colour
    // name visible on screen.
    if (it == colors.constEnd()) {
        qCWarning(lcUtility, "%s not found in standard colors", qUtf8Printable(colorName));
        return QColor(Qt::red);
    }
    return it.value();
}

// HexRgb gives "#rrggbb", dropping any alpha.
QString Utility::getAppHexColor(const QString &colorName) { return getAppQColor(colorName).name(QColor::HexRgb); }

QList<QPair<QString, QColor>> Utility::themeColors(bool isDark)
{
    QList<QPair<QString, QColor>> result;
    // Rows come back in table order, and a row whose chosen value is null is skipped. So the light
    // list has 30 entries to the dark list's 31 and lacks zelkGreen, which the static defaults
    // lack too.
    for (const ThemeRow &row : kThemeRows) {
        const char *value = isDark ? row.dark : row.light;
        if (value)
            result.append({QString::fromLatin1(row.name), QColor(QLatin1String(value))});
    }
    return result;
}
