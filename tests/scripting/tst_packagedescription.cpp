#include "httpserver.h"
#include "scripting/packagedescription.h"

#include <QStandardPaths>
#include <QtTest>

// The package dialog's text: Markdown made into rich text, an HTML document taken as it is, and no
// picture of it fetched from the network.
class TestPackageDescription : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void shownAsRichText_data();
    void shownAsRichText();
    void remotePicturesAreNotFetched();
};

void TestPackageDescription::shownAsRichText_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("descriptionMd");
    QTest::addColumn<QString>("contains");
    QTest::newRow("markdown") << "# Lights\n\nBlinks *twice*."
                              << ""
                              << "<em>twice</em>";
    QTest::newRow("markdown entry only") << ""
                                         << "## Pump\n\nRuns."
                                         << "<h2>Pump</h2>";
    QTest::newRow("description first") << "Plain **bold**"
                                       << "# Other"
                                       << "<strong>bold</strong>";
    const QString doc = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\n<p># not a heading</p>";
    QTest::newRow("html document as it is") << doc << "" << doc;
    QTest::newRow("html lower case") << "<!doctype html public>\n<b>x</b>"
                                     << ""
                                     << "<!doctype html public>\n<b>x</b>";
}

void TestPackageDescription::shownAsRichText()
{
    QFETCH(QString, description);
    QFETCH(QString, descriptionMd);
    QFETCH(QString, contains);
    ZelkPackage pkg;
    pkg.description = description;
    pkg.description_md = descriptionMd;
    const QString html = PackageDescription::html(pkg);
    QVERIFY2(html.contains(contains), qPrintable(html));
}

// Opening a package tells no server about it: the picture keeps its address (which the dialog's
// filter removes) and nothing is requested.
void TestPackageDescription::remotePicturesAreNotFetched()
{
    HttpServer server;
    QVERIFY(server.listen());
    server.setAnswer(QStringLiteral("/x.png"), QByteArray("\x89PNG", 4));
    ZelkPackage pkg;
    pkg.description_md = QStringLiteral("# Lights\n\n![track](%1/x.png)\n").arg(server.baseUrl());
    const QString html = PackageDescription::html(pkg);
    QVERIFY2(html.contains(server.baseUrl() + QStringLiteral("/x.png")), qPrintable(html));
    QTest::qWait(200);
    QCOMPARE(server.totalHits(), 0);
}

QTEST_MAIN(TestPackageDescription)
#include "tst_packagedescription.moc"
