// The application's documents as a module with a theme: every colour a document names exists in the
// `Theme` singleton, its colours are the theme table of the mode it shows, and the module lists every
// document of the resource directory.
#include "mobile/application.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"
#include "workflows/utility.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// Each test function reads the :/mobile resources as they are shipped, so a document added there
// is checked with no change here.
class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyNamedColourExists();
    void coloursAreTheModesTable_data();
    void coloursAreTheModesTable();
    void moduleListsEveryDocument();

private:
    QObject *theme();

    // Declared before m_holder so that it is destroyed after it, since members are destroyed in
    // reverse order and the object m_holder owns comes from this engine.
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_holder;
};

void TestTheme::initTestCase()
{
    // Test mode points QStandardPaths at test-only locations, so the user's real settings and data
    // stay untouched.
    QStandardPaths::setTestModeEnabled(true);
    installThemeColors(true);
    // These registrations must come before theme() compiles its component, because the documents
    // it imports use them.
    registerQmlTypes();
    registerMetaTypes();
    registerUiSingletons();
}

// The singleton as the documents see it, through the resource directory's module.
QObject *TestTheme::theme()
{
    // Created once and then kept, so later test functions and every data row work on the same
    // singleton.
    if (!m_holder) {
        QQmlComponent component(&m_engine);
        // The qrc base URL lets the import of qrc:/mobile resolve the module through its qmldir.
        component.setData("import QtQuick 2.12\nimport \"qrc:/mobile\"\nQtObject { property QtObject theme: Theme }",
                          QUrl(QStringLiteral("qrc:/tst_theme.qml")));
        m_holder.reset(component.create());
        // On failure the errors are printed and theme() returns nullptr, which the callers'
        // QVERIFY(t) reports; the next call tries again.
        if (!m_holder)
            qWarning() << component.errors();
    }
    return m_holder ? m_holder->property("theme").value<QObject *>() : nullptr;
}

void TestTheme::everyNamedColourExists()
{
    QObject *t = theme();
    QVERIFY(t);
    // The word boundary rules out names such as myTheme.accent, since there is no boundary before
    // its T.
    static const QRegularExpression themeName(QStringLiteral("\\bTheme\\.(\\w+)"));
    QStringList unknown;
    QStringList byName;
    QDirIterator it(QStringLiteral(":/mobile"), {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        auto matches = themeName.globalMatch(text);
        while (matches.hasNext()) {
            const QString name = matches.next().captured(1);
            // A name the singleton's meta-object does not know, such as a mistyped colour, is
            // recorded as file:name.
            if (t->metaObject()->indexOfProperty(name.toLatin1().constData()) < 0)
                unknown << it.fileName() + QLatin1Char(':') + name;
        }
        // The application's own pages bind to the theme; look-ups by name are for device-supplied QML.
        if (text.contains(QStringLiteral("getAppHexColor")) || text.contains(QStringLiteral("getAppQColor")))
            byName << it.fileName();
    }
    QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QLatin1Char(' '))));
    QVERIFY2(byName.isEmpty(), qPrintable(byName.join(QLatin1Char(' '))));
}

void TestTheme::coloursAreTheModesTable_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
    // Repeating dark after light checks that switching back restores the dark table on the same
    // singleton.
    QTest::newRow("dark again") << true;
}

void TestTheme::coloursAreTheModesTable()
{
    QFETCH(bool, dark);
    QObject *t = theme();
    QVERIFY(t);
    QVERIFY(t->setProperty("dark", dark));
    for (const auto &color : Utility::themeColors(dark)) {
        const QVariant value = t->property(color.first.toLatin1().constData());
        if (!value.isValid())
            continue; // a colour only the dark theme sets is not a property
        QCOMPARE(value.value<QColor>(), color.second);
    }
    // lightText is also compared with literal colours, so this fails even if the table and the
    // theme agree on a wrong value.
    QCOMPARE(t->property("lightText").value<QColor>(), QColor(dark ? "#d7d7d7" : "#212121"));
}

void TestTheme::moduleListsEveryDocument()
{
    QFile qmldir(QStringLiteral(":/mobile/qmldir"));
    QVERIFY(qmldir.open(QIODevice::ReadOnly));
    QStringList listed;
    for (const QByteArray &line : qmldir.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // For a line "Foo 1.0 Foo.qml" the last word, Foo.qml, is taken; a blank line splits into
        // one empty word, which fails endsWith.
        if (!words.isEmpty() && words.last().endsWith(".qml"))
            listed << QString::fromLatin1(words.last());
    }
    QStringList missing;
    QDirIterator it(QStringLiteral(":/mobile"), {QStringLiteral("*.qml")}, QDir::Files);
    while (it.hasNext()) {
        it.next();
        // main.qml is exempt from the listing.
        if (it.fileName() != QLatin1String("main.qml") && !listed.contains(it.fileName()))
            missing << it.fileName();
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
}

QTEST_MAIN(TestTheme)

#include "tst_theme.moc"
