/*
 * Checks the application colour map and themes held by Utility: the static default colours, the
 * ordered dark and light theme tables, installing a theme into the map, the red fallback for
 * unknown names, the theme path and the version text. The map and the dark-mode flag are
 * process-wide, so the slots depend on running in declaration order: defaults are read before any
 * theme is installed, and the dark-mode default is checked before anything sets it.
 */
#include "workflows/utility.h"

#include <QRegularExpression>
#include <QtTest>

class TestUtilityTheme : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the colour map is process-wide and the later tests change it.
    void staticDefaults_data();
    void staticDefaults();
    void themeTables();
    void darkThemeLightText();
    void unknownColourIsRedWithWarning();
    void setAppQColorInsertsAndReplaces();
    void themePathFollowsDarkMode();
    void versionText();
};

// One row per colour name with the hex value it has before any theme or setAppQColor call has
// changed the map.
void TestUtilityTheme::staticDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hex");
    const QList<QPair<const char *, const char *>> rows = {
        {"lightestBackground", "#505050"},
        {"lightBackground", "#424242"},
        {"normalBackground", "#303030"},
        {"darkBackground", "#272727"},
        {"normalText", "#b4b4b4"},
        {"lightText", "#dcdcdc"},
        {"disabledText", "#7f7f7f"},
        {"lightAccent", "#81d4fa"},
        {"darkAccent", "#477589"},
        {"pink", "#db628b"},
        {"red", "#c83434"},
        {"orange", "#ce7d2c"},
        {"yellow", "#d2d27f"},
        {"green", "#7fc87f"},
        {"cyan", "#4fcbcb"},
        {"blue", "#4d7fc4"},
        {"magenta", "#9d7fd2"},
        {"white", "#ffffff"},
        {"black", "#000000"},
        {"plot_graph1", "#4d7fc4"},
        {"plot_graph2", "#c83434"},
        {"plot_graph3", "#7fc87f"},
        {"plot_graph4", "#ce7d2c"},
        {"plot_graph5", "#d2d27f"},
        {"plot_graph6", "#4fcbcb"},
        {"plot_graph7", "#9d7fd2"},
        {"plot_graph8", "#477589"},
        {"plot_graph9", "#b4b4b4"},
        {"plot_graph10", "#7fc87f"},
        {"plot_graph11", "#fafac8"},
    };
    for (const auto &row : rows)
        QTest::newRow(row.first) << QString::fromLatin1(row.first) << QString::fromLatin1(row.second);
}

void TestUtilityTheme::staticDefaults()
{
    QFETCH(QString, name);
    QFETCH(QString, hex);
    QCOMPARE(Utility::getAppHexColor(name), hex);
    // Every default colour must also be fully opaque.
    QCOMPARE(Utility::getAppQColor(name).alpha(), 255);
}

void TestUtilityTheme::themeTables()
{
    // name, dark, light ("" = the light theme does not set it), in installation order.
    const QList<QStringList> table = {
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
        {"zelkGreen", "#0db14b", ""},
        {"zelkGreenDark", "#255638", "#0e873b"},
        {"zelkGreenMedium", "#23683d", "#18a64d"},
        {"zelkBlue", "#00a0e3", "#00a0e3"},
        {"zelkBlueDark", "#006a96", "#006a96"},
    };
    // Dark rows list every name; light rows skip names whose light value is empty, so
    // themeColors(false) must return exactly one entry fewer, in the same order.
    QStringList expectedDark;
    QStringList expectedLight;
    for (const QStringList &row : table) {
        expectedDark << row[0] + '=' + row[1];
        if (!row[2].isEmpty())
            expectedLight << row[0] + '=' + row[2];
    }
    // Renders each colour as "name=#rrggbb" and appends a marker when alpha is not 255, so a theme
    // colour that is not opaque fails the comparison.
    auto flatten = [](const QList<QPair<QString, QColor>> &colors) {
        QStringList out;
        for (const auto &c : colors)
            out << c.first + '=' + c.second.name() + (c.second.alpha() == 255 ? "" : " (not opaque)");
        return out;
    };
    // Whole lists are compared, so names, values and order must all match.
    QCOMPARE(flatten(Utility::themeColors(true)), expectedDark);
    QCOMPARE(flatten(Utility::themeColors(false)), expectedLight);
}

void TestUtilityTheme::darkThemeLightText()
{
    // Installs the dark theme into the process-wide map; later slots see these values.
    for (const auto &color : Utility::themeColors(true))
        Utility::setAppQColor(color.first, color.second);
    // lightText moves from its static default #dcdcdc to the dark theme's #d7d7d7.
    QCOMPARE(Utility::getAppHexColor("lightText"), QStringLiteral("#d7d7d7"));
    // Colours the theme does not name keep their static defaults.
    QCOMPARE(Utility::getAppHexColor("plot_graph11"), QStringLiteral("#fafac8"));
}

void TestUtilityTheme::unknownColourIsRedWithWarning()
{
    // An unknown name logs a warning naming it and yields pure red; a null name gives the same
    // warning with an empty name part.
    QTest::ignoreMessage(QtWarningMsg, "noSuchColour not found in standard colors");
    QCOMPARE(Utility::getAppHexColor("noSuchColour"), QStringLiteral("#ff0000"));
    QTest::ignoreMessage(QtWarningMsg, " not found in standard colors");
    QCOMPARE(Utility::getAppQColor(QString()), QColor(255, 0, 0));
}

void TestUtilityTheme::setAppQColorInsertsAndReplaces()
{
    Utility::setAppQColor("testColour", QColor("#ABCDEF"));
    // The value is read back through QColor::name(), hence lower-case hex; the second call for the
    // same name replaces the first value.
    QCOMPARE(Utility::getAppHexColor("testColour"), QStringLiteral("#abcdef"));
    Utility::setAppQColor("testColour", QColor(1, 2, 3));
    QCOMPARE(Utility::getAppHexColor("testColour"), QStringLiteral("#010203"));
    QCOMPARE(Utility::getAppQColor("testColour"), QColor(1, 2, 3));
}

void TestUtilityTheme::themePathFollowsDarkMode()
{
    // Relies on no earlier slot having called setDarkMode; dark mode uses ":/res/", light mode the
    // "+theme_light" folder under it, and switching back restores the first path.
    QVERIFY(Utility::isDarkMode()); // default before any choice
    QCOMPARE(Utility::getThemePath(), QStringLiteral(":/res/"));
    Utility::setDarkMode(false);
    QVERIFY(!Utility::isDarkMode());
    QCOMPARE(Utility::getThemePath(), QStringLiteral(":/res/+theme_light/"));
    Utility::setDarkMode(true);
    QCOMPARE(Utility::getThemePath(), QStringLiteral(":/res/"));
}

void TestUtilityTheme::versionText()
{
    const QString text = Utility::versionText();
    // The text must be "6.06-0+" followed by exactly eight lower-case hex digits; on failure the
    // actual text is shown.
    QVERIFY2(QRegularExpression("^6\\.06-0\\+[0-9a-f]{8}$").match(text).hasMatch(), qPrintable(text));
}

QTEST_MAIN(TestUtilityTheme)
#include "tst_utility_theme.moc"
