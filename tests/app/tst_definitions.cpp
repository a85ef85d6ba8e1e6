// Definitions beyond the built-in ones: directories in the user definitions directory serve further
// firmware versions; ones that cannot serve are reported and skipped, and the built-in ones still serve.

#include "app/definitions.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"

#include "logcapture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Creates toDir and fills it with the three documents of a definitions directory, copied from the
// built-in resources of fromVersion; returns false at the first directory or copy that fails.
bool copyDocs(const QString &fromVersion, const QString &toDir)
{
    if (!QDir().mkpath(toDir))
        return false;
    for (const char *doc : {"parameters_mcconf.xml", "parameters_appconf.xml", "info.xml"}) {
        const QString target = toDir + QLatin1Char('/') + QLatin1String(doc);
        // QFile::copy does not overwrite an existing target, so a file left by an earlier run is
        // removed first.
        QFile::remove(target);
        if (!QFile::copy(QStringLiteral("://res/config/%1/%2").arg(fromVersion, QLatin1String(doc)), target))
            return false;
        // Files copied out of Qt resources are read-only, so owner write is granted for tests that
        // later truncate a copied document.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

} // namespace

class TestDefinitions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Each test starts with an empty user definitions directory, so no directory made by an
    // earlier test is counted as a source.
    void init() { QDir(Definitions::userRoot()).removeRecursively(); }
    void cleanupTestCase() { QDir(Definitions::userRoot()).removeRecursively(); }

    void builtInOnly()
    {
        QStringList problems;
        const auto sources = Definitions::sources(&problems);
        QVERIFY(problems.isEmpty());
        QVERIFY(!sources.isEmpty());
        for (const auto &s : sources)
            QVERIFY(s.builtIn);
        // With no user directories, the newest version is the newest built-in one, 6.6.
        QCOMPARE(Definitions::newestVersion(), qMakePair(6, 6));
        QVERIFY(Definitions::availableVersions().contains(qMakePair(6, 0)));
    }

    void userDirectoryServesAnotherVersion()
    {
        // The directory holds the 5.03 documents but is named 3.60, and the checks below show the
        // version is taken from the name: versions is {3.60}.
        const QString dir = Definitions::userRoot() + QStringLiteral("/3.60");
        QVERIFY(copyDocs(QStringLiteral("5.03"), dir));

        const auto sources = Definitions::sources();
        const auto user = std::find_if(sources.begin(), sources.end(), [](const auto &s) { return !s.builtIn; });
        QVERIFY(user != sources.end());
        QCOMPARE(user->path, dir);
        QCOMPARE(user->versions, QVector<Definitions::Version>{qMakePair(3, 60)});
        QVERIFY(Definitions::availableVersions().contains(qMakePair(3, 60)));
        // An older version does not change what a new session starts with.
        QCOMPARE(Definitions::newestVersion(), qMakePair(6, 6));

        auto zelk = ZelkInterface::create();
        // Loading 3.60 must give the parameter order of the 5.03 mcconf document, showing the
        // documents in the user directory were the ones loaded.
        QVERIFY(Definitions::loadForVersion(zelk.get(), 3, 60));
        ConfigParams reference;
        QVERIFY(reference.loadParamDefinitionsFile(QStringLiteral("://res/config/5.03/parameters_mcconf.xml")));
        QCOMPARE(zelk->mcConfig()->getParamOrder(), reference.getParamOrder());
    }

    void newerUserVersionBecomesNewest()
    {
        // A directory named for two versions joined by "_o_" makes the later one, 6.08, the newest
        // overall, above the built-in 6.06.
        QVERIFY(copyDocs(QStringLiteral("6.06"), Definitions::userRoot() + QStringLiteral("/6.07_o_6.08")));
        QCOMPARE(Definitions::newestVersion(), qMakePair(6, 8));
    }

    void builtInWinsForItsOwnVersions()
    {
        // A user directory named for a version the built-in definitions already serve does not
        // take it over: directoryFor(6, 6) still points under the built-in root.
        QVERIFY(copyDocs(QStringLiteral("5.03"), Definitions::userRoot() + QStringLiteral("/6.06")));
        QVERIFY(Definitions::directoryFor(6, 6).startsWith(QLatin1String(Definitions::kBuiltInRoot)));
    }

    void badDirectoriesAreReportedAndSkipped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // Each row names a user directory and the reason text its problem report must contain.
        QTest::newRow("not a version") << QStringLiteral("latest") << QStringLiteral("not a firmware version");
        QTest::newRow("half a version") << QStringLiteral("3.60_o_x") << QStringLiteral("not a firmware version");
        QTest::newRow("missing document") << QStringLiteral("3.61") << QStringLiteral("info.xml is missing");
        QTest::newRow("malformed xml") << QStringLiteral("3.62")
                                       << QStringLiteral("parameters_mcconf.xml does not load");
        QTest::newRow("unreadable document")
            << QStringLiteral("3.63") << QStringLiteral("parameters_appconf.xml cannot be read");
    }

    void badDirectoriesAreReportedAndSkipped()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString dir = Definitions::userRoot() + QLatin1Char('/') + name;
        QVERIFY(copyDocs(QStringLiteral("5.03"), dir));
        // Every row starts from a complete copied set and then spoils it in one way only, so
        // exactly one reason applies.
        if (name == QLatin1String("3.61")) {
            QVERIFY(QFile::remove(dir + QStringLiteral("/info.xml")));
        } else if (name == QLatin1String("3.62")) {
            QFile f(dir + QStringLiteral("/parameters_mcconf.xml"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("<ConfigParams><Params><foo>");
        } else if (name == QLatin1String("3.63")) {
            // A directory where a document should be: present, but nothing to read.
            QVERIFY(QFile::remove(dir + QStringLiteral("/parameters_appconf.xml")));
            // A directory is put where the appconf document was, so the name exists but cannot be
            // read as a file.
            QVERIFY(QDir().mkpath(dir + QStringLiteral("/parameters_appconf.xml")));
        }

        QStringList problems;
        const auto sources = Definitions::sources(&problems);
        // One bad directory gives exactly one problem, naming its path and reason, and leaves only
        // built-in sources with 6.6 still newest.
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(dir) && problems.first().contains(reason), qPrintable(problems.first()));
        for (const auto &s : sources)
            QVERIFY(s.builtIn);
        QCOMPARE(Definitions::newestVersion(), qMakePair(6, 6));

        // A new session reports it once and still starts with the newest built-in definitions.
        LogCapture log;
        auto zelk = ZelkInterface::create();
        // Log messages mentioning the directory are counted; creating a session must report it
        // exactly once.
        QCOMPARE(log.messages.filter(dir).size(), 1);
        // The session still loads full motor parameters from the built-in definitions despite the
        // bad directory.
        QVERIFY(zelk->mcConfig()->hasParam(QStringLiteral("l_current_max")));
    }
};

QTEST_MAIN(TestDefinitions)
#include "tst_definitions.moc"
