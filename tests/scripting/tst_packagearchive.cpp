// The package archive: a resource file built here with rcc, served by a local HTTP server, downloaded
// into the application data directory and listed, libraries marked.

#include "httpserver.h"

#include "scripting/codeloader.h"
#include "scripting/packagearchive.h"
#include "scripting/scriptimage.h"
#include "scripting/zelkpackagefile.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates the parent directories first so a nested path such as
// "src/zelk_packages/lights/lights.zelkpkg" can be opened, and returns true only when the open
// succeeds and every byte is written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString rccTool()
{
    // Uses the rcc in the binaries directory of the Qt this test runs against when it is
    // executable; otherwise it falls back to "rcc", which QProcess looks up on PATH.
    const QString qtRcc = QLibraryInfo::location(QLibraryInfo::BinariesPath) + QStringLiteral("/rcc");
    return QFileInfo(qtRcc).isExecutable() ? qtRcc : QStringLiteral("rcc");
}

ZelkPackage package(const QString &name)
{
    // Only the name and the Lisp data are set; for name "math" the data is the script image of
    // "(define math 1)".
    ZelkPackage pkg;
    pkg.name = name;
    pkg.lispData = ScriptImage::build(QStringLiteral("(define %1 1)").arg(name).toUtf8(), {});
    return pkg;
}

// Builds a binary resource file with the given files (paths under the resource root).
QByteArray buildArchive(const QTemporaryDir &dir, const QHash<QString, QByteArray> &files)
{
    QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">");
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!writeFile(dir.filePath("src/" + it.key()), it.value()))
            return QByteArray();
        // The alias equals the key, so each file sits in the resource at its key path, for example
        // "zelk_packages/lights/icon.txt", not under src/. Any failed write returns an empty
        // array, which callers test with isEmpty.
        qrc += QStringLiteral("<file alias=\"%1\">src/%1</file>").arg(it.key());
    }
    qrc += QStringLiteral("</qresource></RCC>");
    if (!writeFile(dir.filePath("pkgs.qrc"), qrc.toUtf8()))
        return QByteArray();
    QProcess rcc;
    // rcc runs inside the temporary directory so the relative names in the command line resolve
    // there. A timeout of 30 s or a nonzero exit code gives an empty array.
    rcc.setWorkingDirectory(dir.path());
    rcc.start(rccTool(), {"--binary", "pkgs.qrc", "-o", "out.rcc"});
    if (!rcc.waitForFinished(30000) || rcc.exitCode() != 0)
        return QByteArray();
    QFile out(dir.filePath("out.rcc"));
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

} // namespace

class TestPackageArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void downloadAndList();
    void failedDownloadKeepsArchive();
    void noArchiveListsNothing();
    void unpackFromPath();

private:
    // QSettings user scope is pointed at this directory in initTestCase, so the server address
    // written there lasts only as long as the test object.
    QTemporaryDir m_settingsDir;
    // Serves the archive at kServerPath; each test sets its own answer with setAnswer before
    // downloading.
    HttpServer m_http;
};

void TestPackageArchive::initTestCase()
{
    // Test mode moves the standard paths to test locations, and the organization and application
    // names are set before the first QSettings() so the server key is stored under them.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    QVERIFY(m_http.listen());
    QSettings().setValue(QLatin1String(PackageArchive::kServerKey), m_http.baseUrl());
    // Clearing the test data directory means each run starts with no downloaded archive left over.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

void TestPackageArchive::downloadAndList()
{
    QTemporaryDir dir;
    const QByteArray archive = buildArchive(
        dir, {{"zelk_packages/lights/lights.zelkpkg", ZelkPackageFile::encode(package("lights"))},
              {"zelk_packages/lights/icon.txt", "not a package"},
              {"zelk_packages/lib_math/Math.ZELKPKG", ZelkPackageFile::encode(package("math"))}});
    QVERIFY(!archive.isEmpty());
    m_http.setAnswer(QLatin1String(PackageArchive::kServerPath), archive);
    const QString imgCache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/img/";
    // A stale file in the image cache; after a successful download the whole img directory is
    // expected to be gone.
    QVERIFY(writeFile(imgCache + "old.png", "x"));

    CodeLoader loader;
    QSignalSpy progress(&loader, &CodeLoader::downloadProgress);
    QVERIFY(loader.downloadPackageArchive());
    QVERIFY(!progress.isEmpty());
    // The first argument of the last progress signal is expected to equal the archive size in
    // bytes.
    QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(archive.size()));
    QVERIFY(!QDir(imgCache).exists());
    QFile local(PackageArchive::localPath());
    QVERIFY(local.open(QIODevice::ReadOnly));
    QCOMPARE(local.readAll(), archive);

    const QVariantList list = loader.reloadPackageArchive();
    // icon.txt is not listed, so only the two package files count. The order math then lights is
    // fixed by the test, and only the package in the lib_math directory is marked as a library.
    QCOMPARE(list.size(), 2);
    const ZelkPackage math = list.at(0).value<ZelkPackage>();
    const ZelkPackage lights = list.at(1).value<ZelkPackage>();
    QCOMPARE(math.name, QStringLiteral("math"));
    QVERIFY(math.isLibrary);
    QCOMPARE(lights.name, QStringLiteral("lights"));
    QVERIFY(!lights.isLibrary);
    QVERIFY(lights.loadOk);
    // Listing again registers the archive afresh and gives the same list.
    QCOMPARE(loader.reloadPackageArchive().size(), 2);
}

void TestPackageArchive::failedDownloadKeepsArchive()
{
    QTemporaryDir dir;
    const QByteArray archive = buildArchive(
        dir, {{"zelk_packages/one/one.zelkpkg", ZelkPackageFile::encode(package("one"))}});
    m_http.setAnswer(QLatin1String(PackageArchive::kServerPath), archive);
    CodeLoader loader;
    QVERIFY(loader.downloadPackageArchive());
    // The server now answers 404, so the second download fails, yet the archive from the first
    // download is still listed.
    m_http.setAnswer(QLatin1String(PackageArchive::kServerPath), "gone", 404);
    QVERIFY(!loader.downloadPackageArchive());
    const QVariantList list = loader.reloadPackageArchive();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).value<ZelkPackage>().name, QStringLiteral("one"));
}

void TestPackageArchive::noArchiveListsNothing()
{
    // With the local archive removed, listing returns an empty list instead of failing.
    QFile::remove(PackageArchive::localPath());
    CodeLoader loader;
    QVERIFY(loader.reloadPackageArchive().isEmpty());
}

void TestPackageArchive::unpackFromPath()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("p.zelkpkg"), ZelkPackageFile::encode(package("p"))));
    CodeLoader loader;
    // "file:/" in front of a picked path is removed before opening.
    const ZelkPackage pkg = loader.unpackZelkPackageFromPath(QStringLiteral("file:/") + dir.filePath("p.zelkpkg"));
    QVERIFY(pkg.loadOk);
    QCOMPARE(pkg.name, QStringLiteral("p"));
    // A path that does not exist gives a package with loadOk false.
    QVERIFY(!loader.unpackZelkPackageFromPath(dir.filePath("missing.zelkpkg")).loadOk);
}

QTEST_GUILESS_MAIN(TestPackageArchive)
#include "tst_packagearchive.moc"
