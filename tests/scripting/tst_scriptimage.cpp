// Script images, import statements, source reduction, package files and the QML area frame: byte
// layouts and the refusals of damaged input.

#include "scripting/compresseddata.h"
#include "scripting/lispsource.h"
#include "scripting/qmlarea.h"
#include "scripting/scriptimage.h"
#include "scripting/scriptimagebuilder.h"
#include "scripting/zelkpackagefile.h"
#include "wire/packet.h"
#include "wire/vbytearray.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QtTest>

using LispSource::ImportLine;
// Registering the enum as a metatype is what lets importLines_data use ImportLine as a column type
// and importLines read it with QFETCH.
Q_DECLARE_METATYPE(LispSource::ImportLine)

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the expected
// layouts below only group bytes for the reader and add nothing.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Compressed-data form of raw package content.
QByteArray packageOf(const QByteArray &content) { return qCompress(content); }

// Builds one package entry as the decoder reads it: the key, a zero that ends the key, a 32-bit
// length, then exactly that many value bytes. The length comes from the value, so a value that
// holds zeros is still counted in full.
QByteArray entry(const QByteArray &key, const QByteArray &value)
{
    VByteArray e;
    e.append(key);
    e.append('\0');
    e.appendInt32(value.size());
    e.append(value);
    return e;
}

// The magic includes its terminating zero. The "magic without zero" row in packageDecoding_data
// shows that decode refuses the same text when the zero is left off.
QByteArray magic() { return QByteArray("ZELK Packet") + '\0'; }

// The parent folders are created first so nested names such as "lib/inner.lisp" can be written.
// The result is true only when the file opens and every byte is written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows that QtTest feeds, one
// row at a time, to the slot of the same name without that suffix.
class TestScriptImage : public QObject
{
    Q_OBJECT

private slots:
    void importLines_data();
    void importLines();
    void reduction();
    void imageWithoutImports();
    void sourceEndingInZero();
    void importOffsetsAreAligned();
    void parseRefusesDamagedTables_data();
    void parseRefusesDamagedTables();
    void uploadFrameLayout();
    void builderResolvesImports();
    void builderErrors_data();
    void builderErrors();
    void importsFromSubfoldersAndTheArchive();
    void packageRoundTrip();
    void packageDecoding_data();
    void packageDecoding();
    void boundedUncompress();
    void qmlAreaFrame();
};

// Each row gives a source line, the classification expected from parseImportLine, and the path and
// tag it should return. Spaces before "(" and "import" are accepted, but a tab is not. The keyword
// matches in any case, and text after the closing parenthesis is ignored.
void TestScriptImage::importLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<ImportLine>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tag");

    QTest::newRow("typical") << "(import \"lib/util.lisp\" 'util)" << ImportLine::Valid << "lib/util.lisp"
                             << "util";
    QTest::newRow("tag quote right after path") << "(import \"a.lisp\"'a)" << ImportLine::Valid << "a.lisp"
                                                << "a";
    QTest::newRow("several spaces") << "(import    \"a.lisp\" 'a)" << ImportLine::Valid << "a.lisp"
                                    << "a";
    QTest::newRow("leading blanks and ( space") << "   (  import \"x\" 'y) ; c" << ImportLine::Valid << "x"
                                                << "y";
    QTest::newRow("upper case, CR") << "(IMPORT \"x\" 'y)\r" << ImportLine::Valid << "x"
                                    << "y";
    QTest::newRow("package import") << "(import \"pkg::fn@lib.zelkpkg\" 'fn)" << ImportLine::Valid
                                    << "pkg::fn@lib.zelkpkg"
                                    << "fn";
    QTest::newRow("no quotes") << "(import lib.lisp 'x)" << ImportLine::Invalid << ""
                               << "";
    QTest::newRow("one quote") << "(import \"lib.lisp 'x)" << ImportLine::Invalid << ""
                               << "";
    QTest::newRow("empty path") << "(import \"\" 'x)" << ImportLine::Invalid << ""
                                << "";
    QTest::newRow("no tag") << "(import \"a.lisp\")" << ImportLine::Invalid << ""
                            << "";
    QTest::newRow("tag only a comment") << "(import \"a.lisp\" ;'x)" << ImportLine::Invalid << ""
                                        << "";
    QTest::newRow("not an import") << "(define importer 1)" << ImportLine::NotImport << ""
                                   << "";
    QTest::newRow("importx") << "(importx \"a\" 'b)" << ImportLine::NotImport << ""
                             << "";
    QTest::newRow("tab before import") << "\t(import \"a\" 'b)" << ImportLine::NotImport << ""
                                       << "";
}

// gotPath and gotTag start out empty. For Invalid and NotImport rows the expected values are also
// empty, so these rows check that the parser leaves its outputs empty when it refuses a line.
void TestScriptImage::importLines()
{
    QFETCH(QString, line);
    QFETCH(ImportLine, kind);
    QFETCH(QString, path);
    QFETCH(QString, tag);
    QString gotPath;
    QString gotTag;
    QCOMPARE(LispSource::parseImportLine(line, &gotPath, &gotTag), kind);
    QCOMPARE(gotPath, path);
    QCOMPARE(gotTag, tag);
}

void TestScriptImage::reduction()
{
    const QString source = QStringLiteral("(define s \"a;b\") ; note\n"
                                          "\t  \n"
                                          "; whole-line comment\n"
                                          "(import \"x.lisp\" 'x)\n"
                                          "   (loopwhile t (sleep 1))\t\n");
    // Reduction keeps the ";" inside the string but drops the trailing comment, removes blank,
    // whitespace-only and comment-only lines and the import line, trims blanks at both ends of a
    // line, and ends each kept line with a newline.
    QCOMPARE(LispSource::reduce(source), QStringLiteral("(define s \"a;b\")\n(loopwhile t (sleep 1))\n"));
}

void TestScriptImage::imageWithoutImports()
{
    const QByteArray image = ScriptImage::build("(+ 1 2)", {});
    // Layout: two zero prefix bytes, the source text, a zero that ends the source, and a 16-bit
    // import count of zero. That makes 2 + 7 + 1 + 2 = 12 bytes, a size uploadFrameLayout relies
    // on.
    QCOMPARE(image, QByteArray(2, '\0') + "(+ 1 2)" + hex("00 0000"));
    const ScriptImage::Parsed parsed = ScriptImage::parse(image);
    QCOMPARE(parsed.source, QStringLiteral("(+ 1 2)"));
    QVERIFY(parsed.imports.isEmpty());
}

void TestScriptImage::sourceEndingInZero()
{
    const QByteArray image = ScriptImage::build(QByteArray("ab") + '\0', {});
    // The source already ends in a zero, so build writes no second terminator. After the prefix
    // come only "ab", a single zero and the zero count.
    QCOMPARE(image, hex("0000 6162 00 0000"));
}

void TestScriptImage::importOffsetsAreAligned()
{
    // Two imports of 5 and 7 data bytes (6 and 8 with their zero): the second starts 8 after the first.
    const QByteArray image = ScriptImage::build(
        "src", {{"a", QByteArray("12345") + '\0'}, {"bb", QByteArray("1234567") + '\0'}});
    // prefix 2, "src\0" 4, count 2, table (1+9) + (2+9) = 21 -> data at 2 + roundup(4 + 2 + 21 = 27) = 2 + 28
    const QByteArray expected = hex("0000") + "src" + hex("00") + hex("0002") + "a" + hex("00 0000001c 00000006") + "bb"
                                + hex("00 00000024 00000008") + hex("00") + "12345" + hex("00 0000") + "1234567"
                                + hex("00");
    // Comparing the hex dumps, rather than the raw bytes, makes a failure print both layouts byte
    // by byte. The two zeros after the first import pad the second import's data to offset 36,
    // which is a multiple of 4.
    QCOMPARE(image.toHex(' '), expected.toHex(' '));

    const ScriptImage::Parsed parsed = ScriptImage::parse(image);
    QCOMPARE(parsed.source, QStringLiteral("src"));
    QCOMPARE(parsed.imports.size(), 2);
    QCOMPARE(parsed.imports.at(0).tag, QStringLiteral("a"));
    // The table length of 6 includes the terminating zero, but parse hands back the data without
    // it.
    QCOMPARE(parsed.imports.at(0).data, QByteArray("12345"));
    QCOMPARE(parsed.imports.at(1).tag, QStringLiteral("bb"));
    QCOMPARE(parsed.imports.at(1).data, QByteArray("1234567"));
}

// Each row is a damaged image and the number of imports parse should still return. head is the
// prefix, a one-character source and its zero. Offsets count from just after the 2-byte prefix.
void TestScriptImage::parseRefusesDamagedTables_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("imports");

    const QByteArray head = hex("0000") + "s" + hex("00");
    // The one entry present would point inside the image, yet a count far larger than the table
    // can hold makes parse return no imports at all.
    QTest::newRow("count 500") << head + hex("01f4") + "a" + hex("00 00000004 00000002 0000") << 0;
    // Read as a signed 16-bit value, the count ffff is -1.
    QTest::newRow("negative count") << head + hex("ffff 0000") << 0;
    QTest::newRow("offset past end") << head + hex("0001") + "a" + hex("00 00001000 00000002") << 0;
    QTest::newRow("negative offset") << head + hex("0001") + "a" + hex("00 fffffff0 00000002") << 0;
    QTest::newRow("length past end") << head + hex("0001") + "a" + hex("00 00000004 7fffffff") << 0;
    QTest::newRow("zero length") << head + hex("0001") + "a" + hex("00 00000004 00000000") << 0;
    QTest::newRow("table cut short") << head + hex("0003") + "a" + hex("00 000000") << 0;
    QTest::newRow("tag without end") << head + hex("0001") + "abc" << 0;
    QTest::newRow("no zero at all") << QByteArray("just text") << 0;
    // The first entry's offset lies past the end, but the second entry, at offset 0 with length 2,
    // covers "s" and its zero. Parse skips the bad entry and keeps going, which gives one import.
    QTest::newRow("good entry after bad")
        << head + hex("0002") + "a" + hex("00 00001000 00000002") + "b" + hex("00 00000000 00000002") << 1;
}

void TestScriptImage::parseRefusesDamagedTables()
{
    QFETCH(QByteArray, image);
    QFETCH(int, imports);
    // Only the import count is checked. Each damaged image must parse without reading past its end
    // and yield exactly the expected number of imports.
    QCOMPARE(ScriptImage::parse(image).imports.size(), imports);
}

void TestScriptImage::uploadFrameLayout()
{
    const QByteArray image = ScriptImage::build("(+ 1 2)", {});
    const QByteArray frame = ScriptImage::uploadFrame(image);
    VByteArray expected;
    // The frame head is the image size minus its 2-byte prefix as 32 bits, then a CRC-16 over the
    // whole image including the prefix, then the image itself.
    expected.appendUint32(quint32(image.size() - 2));
    expected.appendUint16(Packet::crc16(image));
    expected.append(image);
    QCOMPARE(frame, QByteArray(expected));
    // The 12-byte image from imageWithoutImports gives 12 - 2 = 10, and the length is written most
    // significant byte first.
    QCOMPARE(frame.left(4), hex("0000000a"));
    // 131066 is 131072 - 6 and 524282 is 524288 - 6. Six is also the size of the length and CRC
    // head written above.
    QCOMPARE(ScriptImage::maxFrameSize(0), 131066);
    QCOMPARE(ScriptImage::maxFrameSize(1), 524282);
}

void TestScriptImage::builderResolvesImports()
{
    QTemporaryDir dir;
    // The embedded zero byte checks that binary imports are copied by their full length and not
    // cut at the first zero.
    QVERIFY(writeFile(dir.filePath("plain.bin"), QByteArray("\x01\x02\x00\x03", 4)));
    QVERIFY(writeFile(dir.filePath("helper.lisp"), "(define h 1) ; comment\n\n(+ h 1)\n"));
    // A library package with one import "fn" and source "(define lib 2)".
    ZelkPackage lib;
    lib.name = QStringLiteral("lib");
    // As in importOffsetsAreAligned, import values passed to build carry their own terminating
    // zero.
    lib.lispData = ScriptImage::build("(define lib 2)", {{"fn", QByteArray("(defun f (x) x)") + '\0'}});
    QVERIFY(writeFile(dir.filePath("lib.zelkpkg"), ZelkPackageFile::encode(lib)));

    const QString source = QStringLiteral("(import \"plain.bin\" 'plain)\n"
                                          "(import \"helper.lisp\" 'helper)\n"
                                          "(import \"pkg::fn@lib.zelkpkg\" 'fn)\n"
                                          "(import \"pkg@lib.zelkpkg\" 'lib)\n"
                                          "(print \"x\") ; done\n");
    QString error;
    // The sink keeps only the most recent report as "title: message". An empty string afterwards
    // means build reported nothing.
    const auto sink = [&](const QString &t, const QString &m) { error = t + ": " + m; };

    // With reduction off, the image source is the text as given, import lines included. The
    // imports appear in the order of their import lines. "pkg::fn@" takes the named import from
    // the package's image, and "pkg@" takes the package's own source.
    const QByteArray full = ScriptImageBuilder::build(source, dir.path(), false, sink);
    QCOMPARE(error, QString());
    ScriptImage::Parsed parsed = ScriptImage::parse(full);
    QCOMPARE(parsed.source, source);
    QCOMPARE(parsed.imports.size(), 4);
    QCOMPARE(parsed.imports.at(0).data, QByteArray("\x01\x02\x00\x03", 4));
    QCOMPARE(parsed.imports.at(1).data, QByteArray("(define h 1) ; comment\n\n(+ h 1)\n"));
    QCOMPARE(parsed.imports.at(2).tag, QStringLiteral("fn"));
    QCOMPARE(parsed.imports.at(2).data, QByteArray("(defun f (x) x)"));
    QCOMPARE(parsed.imports.at(3).data, QByteArray("(define lib 2)"));

    // With reduction on, the import lines and the comment leave the source. Only the print call
    // remains.
    const QByteArray reduced = ScriptImageBuilder::build(source, dir.path(), true, sink);
    QCOMPARE(error, QString());
    parsed = ScriptImage::parse(reduced);
    QCOMPARE(parsed.source, QStringLiteral("(print \"x\")\n"));
    QCOMPARE(parsed.imports.size(), 4);
    // Binary imports stay as they are; LispBM imports are reduced as well.
    QCOMPARE(parsed.imports.at(0).data, QByteArray("\x01\x02\x00\x03", 4));
    QCOMPARE(parsed.imports.at(1).data, QByteArray("(define h 1)\n(+ h 1)\n"));
}

void TestScriptImage::builderErrors_data()
{
    // In each row, %ROOT% is replaced when the test runs with the temporary root's path minus its
    // leading slash, so "/%ROOT%" becomes that absolute path.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");

    const QString hint = QStringLiteral(
        "If you are importing from a package downloaded from the package store, you might need to update the "
        "package archive. That can be done from the ZELK Packages page.");
    // Line numbers count from 1 and name the line that holds the faulty import.
    QTest::newRow("invalid") << "(+ 1 2)\n(import lib.lisp 'x)"
                             << "Line: 2: Invalid import tag.";
    QTest::newRow("empty import name") << "(import \"pkg::@lib.zelkpkg\" 'x)"
                                       << "Line: 1: Invalid import tag.";
    QTest::newRow("no @") << "(import \"pkg::fn\" 'x)"
                          << "Line: 1: Invalid import tag.";
    QTest::newRow("missing file") << "\n\n(import \"nope/missing.lisp\" 'x)"
                                  << "Line: 3: Imported file not found: "
                                         + QFileInfo("nope/missing.lisp").absoluteFilePath() + ". " + hint;
    // Unlike the other errors, this message carries no "Line:" prefix. It names the missing tag
    // and the package file.
    QTest::newRow("tag not in package") << "(import \"pkg::other@lib.zelkpkg\" 'x)"
                                        << "Tag other not found in package lib.zelkpkg. " + hint;
    QTest::newRow("unreadable") << "(import \"locked.lisp\" 'x)"
                                << "Line: 1: Imported file cannot be opened.";

    // Imports that would carry another file of this computer to the device. %ROOT% holds the script's
    // folder "scripts" and the file "secret.txt" beside it.
    const auto outside = [](const QString &path) {
        return QStringLiteral("Line: 1: Imported file %1 is outside the folder of the script. Imports are taken from "
                              "that folder (and its subfolders) or from the package archive.")
            .arg(path);
    };
    QTest::newRow("parent folder") << "(import \"../secret.txt\" 's)" << outside("../secret.txt");
    // From the scripts folder, enough ".." steps reach the filesystem root, and the path then
    // leads back down to the real secret.txt beside that folder. The builder still refuses it.
    QTest::newRow("far up") << "(import \"../../../../../../%ROOT%/secret.txt\" 's)"
                            << outside("../../../../../../%ROOT%/secret.txt");
    QTest::newRow("absolute name") << "(import \"/%ROOT%/secret.txt\" 's)" << outside("/%ROOT%/secret.txt");
    // link.txt is a symbolic link inside the scripts folder that points at secret.txt outside it.
    // The check goes by where the link leads, not by where its name sits.
    QTest::newRow("link leading out") << "(import \"link.txt\" 's)" << outside("link.txt");
    QTest::newRow("package outside") << "(import \"pkg@../outside.zelkpkg\" 'x)" << outside("../outside.zelkpkg");
    QTest::newRow("resource outside the archive")
        << "(import \":/res/CHANGELOG.md\" 'x)" << outside(":/res/CHANGELOG.md");
    // The name starts inside the archive prefix, but ".." leads it out to another resource, so it
    // is refused like a plain outside path.
    QTest::newRow("archive name climbing out") << "(import \"pkg@://zelk_packages/../res/CHANGELOG.md\" 'x)"
                                               << outside("://zelk_packages/../res/CHANGELOG.md");
    // A link to /dev/zero counts as outside the folder too, so no endless device read is ever
    // started.
    QTest::newRow("link to a device") << "(import \"zero.lisp\" 'x)" << outside("zero.lisp");
    // This message ends without a period and gives the folder's absolute path.
    QTest::newRow("folder") << "(import \"lib.d\" 'x)"
                            << "Line: 1: /%ROOT%/scripts/lib.d is a folder; give the name of a file";
}

void TestScriptImage::builderErrors()
{
    QFETCH(QString, source);
    QFETCH(QString, message);
    QTemporaryDir root;
    // Each row gets a fresh temporary root. Scripts live in its "scripts" subfolder, and the files
    // meant to stay out of reach sit one level up.
    QVERIFY(QDir(root.path()).mkdir("scripts"));
    const QDir dir(root.filePath("scripts"));
    ZelkPackage lib;
    lib.name = QStringLiteral("lib");
    lib.lispData = ScriptImage::build("(define lib 2)", {{"fn", QByteArray("1") + '\0'}});
    QVERIFY(writeFile(dir.filePath("lib.zelkpkg"), ZelkPackageFile::encode(lib)));
    QVERIFY(writeFile(root.filePath("outside.zelkpkg"), ZelkPackageFile::encode(lib)));
    QVERIFY(writeFile(root.filePath("secret.txt"), "the user's secret"));
    QVERIFY(QFile::link(root.filePath("secret.txt"), dir.filePath("link.txt")));
    // QFile::link makes symbolic links here. The /dev/zero target requires a Unix-like system.
    QVERIFY(QFile::link("/dev/zero", dir.filePath("zero.lisp")));
    QVERIFY(dir.mkdir("lib.d"));
    QVERIFY(writeFile(dir.filePath("locked.lisp"), "1"));
    // An empty permission set removes every read right from locked.lisp, and that is what the
    // "unreadable" row depends on.
    QFile::setPermissions(dir.filePath("locked.lisp"), QFileDevice::Permissions());
    // A user whom permissions do not stop can still open the file. The expected "cannot be opened"
    // error would then never come, so that row is skipped rather than failed.
    if (QTest::currentDataTag() == QLatin1String("unreadable")
        && QFile(dir.filePath("locked.lisp")).open(QIODevice::ReadOnly))
        QSKIP("running with permissions that read any file");
    // Dropping the leading slash lets "/%ROOT%" rebuild the absolute path and lets the ".." chain
    // in "far up" reach it from the filesystem root.
    const QString rootName = root.path().mid(1);
    source.replace("%ROOT%", rootName);
    message.replace("%ROOT%", rootName);

    QStringList errors;
    const QByteArray image = ScriptImageBuilder::build(source, dir.path(), false,
                                                       [&](const QString &t, const QString &m) { errors << t << m; });
    // Any error yields an empty image, not a partial one.
    QVERIFY(image.isEmpty());
    // The sink must be called exactly once, with the title "Append Imports" and the row's message.
    // A second report would make the list longer and fail the comparison.
    QCOMPARE(errors, QStringList({QStringLiteral("Append Imports"), message}));
}

void TestScriptImage::importsFromSubfoldersAndTheArchive()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("lib/inner.lisp"), "(define inner 1)"));
    ZelkPackage lib;
    lib.name = QStringLiteral("math");
    lib.lispData = ScriptImage::build("(define math 3)", {{"sq", QByteArray("(defun sq (x) (* x x))") + '\0'}});
    // The package archive as the application registers it: a resource tree under "zelk_packages".
    QVERIFY(writeFile(dir.filePath("src/zelk_packages/lib_math/math.zelkpkg"), ZelkPackageFile::encode(lib)));
    // The alias places the package under "zelk_packages/lib_math" in the resource tree, whatever
    // its folder on disk.
    QVERIFY(writeFile(dir.filePath("pkgs.qrc"), "<RCC><qresource prefix=\"/\"><file alias=\"zelk_packages/lib_math/"
                                                "math.zelkpkg\">src/zelk_packages/lib_math/math.zelkpkg</file>"
                                                "</qresource></RCC>"));
    QProcess rcc;
    rcc.setWorkingDirectory(dir.path());
    // Qt's own rcc in its binaries folder is preferred. If it is not executable there, "rcc" is
    // looked up on the PATH.
    const QString qtRcc = QLibraryInfo::location(QLibraryInfo::BinariesPath) + QStringLiteral("/rcc");
    // --binary writes a standalone resource file that QResource::registerResource can load while
    // the program runs.
    rcc.start(QFileInfo(qtRcc).isExecutable() ? qtRcc : QStringLiteral("rcc"), {"--binary", "pkgs.qrc", "-o", "a.rcc"});
    QVERIFY(rcc.waitForFinished(30000) && rcc.exitCode() == 0);
    // After registration, both ":/zelk_packages/..." and "://zelk_packages/..." resolve to the
    // package. The source below uses each form once.
    QVERIFY(QResource::registerResource(dir.filePath("a.rcc")));

    const QString source = QStringLiteral("(import \"lib/inner.lisp\" 'inner)\n"
                                          "(import \"pkg::sq@://zelk_packages/lib_math/math.zelkpkg\" 'sq)\n"
                                          "(import \"pkg@:/zelk_packages/lib_math/math.zelkpkg\" 'math)\n");
    QString error;
    const QByteArray image = ScriptImageBuilder::build(
        source, dir.path(), false, [&](const QString &t, const QString &m) { error = t + ": " + m; });
    // Unregistering comes before the checks, because a failing QCOMPARE returns at once and would
    // otherwise leave the resource registered.
    QVERIFY(QResource::unregisterResource(dir.filePath("a.rcc")));
    QCOMPARE(error, QString());
    const ScriptImage::Parsed parsed = ScriptImage::parse(image);
    QCOMPARE(parsed.imports.size(), 3);
    QCOMPARE(parsed.imports.at(0).data, QByteArray("(define inner 1)"));
    QCOMPARE(parsed.imports.at(1).data, QByteArray("(defun sq (x) (* x x))"));
    QCOMPARE(parsed.imports.at(2).data, QByteArray("(define math 3)"));
}

void TestScriptImage::packageRoundTrip()
{
    ZelkPackage pkg;
    pkg.name = QStringLiteral("Lights");
    pkg.description = QStringLiteral("<p>html</p>");
    pkg.description_md = QStringLiteral("# md");
    pkg.lispData = ScriptImage::build("(define x 1)", {});
    pkg.qmlFile = QStringLiteral("Item {}");
    pkg.qmlIsFullscreen = true;
    pkg.pkgDescQml = QStringLiteral("Item { function isCompatible(p) { return true } }");
    const QByteArray file = ZelkPackageFile::encode(pkg);
    const ZelkPackage back = ZelkPackageFile::decode(file);
    QVERIFY(back.loadOk);
    QCOMPARE(back.name, pkg.name);
    QCOMPARE(back.description, pkg.description);
    QCOMPARE(back.description_md, pkg.description_md);
    QCOMPARE(back.lispData, pkg.lispData);
    QCOMPARE(back.qmlFile, pkg.qmlFile);
    QCOMPARE(back.qmlIsFullscreen, true);
    QCOMPARE(back.pkgDescQml, pkg.pkgDescQml);
    // The decoded package keeps the compressed file bytes it was read from, unchanged.
    QCOMPARE(back.compressedData, file);
    QVERIFY(!back.isLibrary);
}

void TestScriptImage::packageDecoding_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("loadOk");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("qml");
    // warning is the qWarning text decode must emit. An empty value means no warning is expected.
    QTest::addColumn<QString>("warning");

    QTest::newRow("only name") << packageOf(magic() + entry("name", "N")) << true << "N"
                               << ""
                               << "";
    // The unknown "icon" entry is stepped over by its length, so the name that follows is still
    // read.
    QTest::newRow("unknown key skipped") << packageOf(magic() + entry("icon", QByteArray(40, 'x')) + entry("name", "N"))
                                         << true << "N"
                                         << ""
                                         << "";
    // A text value ends at its first zero, and the bytes after it are dropped.
    QTest::newRow("text ends at zero") << packageOf(magic() + entry("name", QByteArray("N\0junk", 6))) << true << "N"
                                       << ""
                                       << "";
    QTest::newRow("other magic") << packageOf(QByteArray("ZELK Packex") + '\0' + entry("name", "N")) << false << ""
                                 << ""
                                 << "Invalid ZELK Package";
    QTest::newRow("magic without zero") << packageOf(QByteArray("ZELK Packet") + entry("name", "N")) << false << ""
                                        << ""
                                        << "Invalid ZELK Package";
    QTest::newRow("not compressed") << (magic() + entry("name", "N")) << false << ""
                                    << ""
                                    << "Invalid ZELK Package";
    QTest::newRow("empty") << QByteArray() << false << ""
                           << ""
                           << "Invalid ZELK Package";
    // The magic alone gives loadOk false, yet without the "Invalid ZELK Package" warning, and the
    // compressed bytes are kept.
    QTest::newRow("only magic") << packageOf(magic()) << false << ""
                                << ""
                                << "";
    // An empty key stops the reading. The name read before it stays and loadOk is true, but the
    // qmlFile entry after it is lost.
    QTest::newRow("empty key stops") << packageOf(magic() + entry("name", "N") + entry("", "x") + entry("qmlFile", "Q"))
                                     << true << "N"
                                     << ""
                                     << "Empty name";
    // A length beyond the remaining bytes stops the reading with a warning. The entries read
    // before it are kept.
    QTest::newRow("length past end") << packageOf(magic() + entry("name", "N") + QByteArray("qmlFile") + '\0'
                                                  + hex("7fffffff") + "Item")
                                     << true << "N"
                                     << ""
                                     << "Package entry \"qmlFile\" longer than the package";
    QTest::newRow("negative length") << packageOf(magic() + entry("name", "N") + QByteArray("qmlFile") + '\0'
                                                  + hex("ffffffff") + "Item")
                                     << true << "N"
                                     << ""
                                     << "Package entry \"qmlFile\" longer than the package";
    QTest::newRow("lying uncompressed size")
        << (hex("7fffffff") + qCompress(magic() + entry("name", "N")).mid(4)) << false << ""
        << ""
        << "Invalid ZELK Package";
    QTest::newRow("any order") << packageOf(magic() + entry("qmlFile", "Q") + entry("name", "N")) << true << "N"
                               << "Q"
                               << "";
}

void TestScriptImage::packageDecoding()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, loadOk);
    QFETCH(QString, name);
    QFETCH(QString, qml);
    QFETCH(QString, warning);
    // ignoreMessage both silences the warning and makes QtTest fail the row if that exact warning
    // is never emitted.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    const ZelkPackage pkg = ZelkPackageFile::decode(file);
    QCOMPARE(pkg.loadOk, loadOk);
    QCOMPARE(pkg.name, name);
    QCOMPARE(pkg.qmlFile, qml);
    // compressedData is empty exactly in the rows that decode rejects as not a ZELK package.
    QCOMPARE(pkg.compressedData.isEmpty(), warning == QLatin1String("Invalid ZELK Package"));
}

void TestScriptImage::boundedUncompress()
{
    QByteArray out;
    const QByteArray big(1 << 20, 'z');
    // Without a given cap, a 1 MiB stream inflates normally.
    QVERIFY(CompressedData::uncompress(qCompress(big), &out));
    QCOMPARE(out, big);
    // A stream that inflates beyond the cap, or claims to, is refused without producing it.
    QVERIFY(!CompressedData::uncompress(qCompress(big), &out, 1000));
    // On refusal the output is left empty, not half filled.
    QVERIFY(out.isEmpty());
    QByteArray lying = qCompress(big);
    lying[0] = 0;
    lying[1] = 0;
    lying[2] = 0;
    // These four bytes overwrite qCompress's size head with 10 while the stream still inflates to
    // 1 MiB. The mismatch between claim and stream is refused.
    lying[3] = 10;
    QVERIFY(!CompressedData::uncompress(lying, &out));
    // A stream cut off after 100 bytes cannot inflate completely and is refused.
    QVERIFY(!CompressedData::uncompress(qCompress(big).left(100), &out));
}

void TestScriptImage::qmlAreaFrame()
{
    const QByteArray prepared = QmlArea::prepare(QString());
    QCOMPARE(qUncompress(prepared), QByteArray("import Drommel.zelk.zelkinterface 1.0;import \"qrc:/mobile\";"));
    // The string is 59 bytes long, and qCompress's 4-byte head stores 59 as 0000003b.
    QCOMPARE(prepared.left(4), hex("0000003b"));

    // The frame has an 8-byte head: the payload size in 32 bits, a CRC-16, and a 16-bit flag. The
    // payload follows it.
    const QByteArray frame = QmlArea::frame(prepared, false);
    QCOMPARE(frame.size(), prepared.size() + 8);
    VByteArray head(frame.left(8));
    QCOMPARE(int(head.popUint32()), prepared.size());
    // The CRC covers everything from offset 6, which is the flag word and the payload, but not the
    // size.
    QCOMPARE(head.popUint16(), Packet::crc16(frame.mid(6)));
    QCOMPARE(int(head.popUint16()), 1);
    QCOMPARE(frame.mid(8), prepared);
    // The flag is 1 for a normal area and 2 when fullscreen is asked for.
    QCOMPARE(QmlArea::frame(prepared, true).mid(6, 2), hex("0002"));
}

// A guiless main runs the tests on a QCoreApplication. Resources, processes and files need nothing
// more.
QTEST_GUILESS_MAIN(TestScriptImage)
#include "tst_scriptimage.moc"
