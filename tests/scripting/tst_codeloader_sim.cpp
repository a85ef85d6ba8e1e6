// CodeLoader against the device simulator over loopback TCP: script upload with imports read back byte
// for byte, reduction, the size limits of both areas, repeats after lost replies, abort, streaming,
// erasing, and a package whose interface and script come back on the next connection.

#include "sessionresponder.h"

#include "protocol/commands.h"
#include "scripting/codeloader.h"
#include "scripting/packagecompat.h"
#include "scripting/qmlarea.h"
#include "scripting/scriptimage.h"
#include "scripting/zelkpackagefile.h"
#include "simulator/simbus.h"
#include "simulator/simdevice.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Upper bound in milliseconds for every wait on the simulator: connecting, printed output and the
// interface appearing after a reconnect.
constexpr int kWaitMs = 15000;

// Builds a scenario with one motor on CAN id 1 whose firmware reports `hwType` and whose fault
// settings come from `faults`. `Simulator` serialises this to JSON and loads it onto its bus.
QJsonObject oneDevice(int hwType, const QJsonObject &faults)
{
    const QJsonObject dev{{"type", "motor"},
                          {"can_id", 1},
                          {"firmware", QJsonObject{{"version", "6.06"}, {"hw_type", hwType}}},
                          {"faults", faults}};
    return QJsonObject{{"devices", QJsonArray{dev}}};
}

// One simulated device reachable over loopback TCP. `server` is built from `&bus`, so `bus` must
// stay declared first: members are constructed in declaration order.
struct Simulator
{
    SimBus bus;
    SimServer server{&bus};

    // Any failure here ends the whole test binary through qFatal instead of failing one test. Port
    // 0 lets the system pick a free port, which `Client::connect` reads back through `tcpPort()`.
    explicit Simulator(int hwType = 0, const QJsonObject &faults = {})
    {
        QString error;
        if (!SimScenario::load(QJsonDocument(oneDevice(hwType, faults)).toJson(), &bus, &error))
            qFatal("scenario does not load: %s", qPrintable(error));
        if (!server.listenTcp(QHostAddress::LocalHost, 0))
            qFatal("simulator does not listen");
    }
    // The simulated device that tests inspect (code area, QML area, streamed source) and give
    // faults or lost replies to.
    SimDevice *device() const { return bus.localDevice(); }

    // Counts the recorded requests with command `code`. The bus keeps every request since
    // construction unless `clearRequests()` is called, so counts include requests sent while
    // connecting.
    int count(int code) const
    {
        int n = 0;
        for (const SimRequest &r : bus.requests())
            n += r.code == code ? 1 : 0;
        return n;
    }
};

// A connected session with a code loader and spies on its dialogs.
struct Client
{
    // Declared before `loader` and `dialogs` because the spy's initialiser and the constructor
    // both use `zelk.get()`.
    std::unique_ptr<ZelkInterface> zelk = makeSession();
    CodeLoader loader;
    // Records every dialog the session raises, including those caused by the loader. An empty
    // record after an operation is how tests check that no error was reported.
    QSignalSpy dialogs{zelk.get(), &ZelkInterface::messageDialog};

    // Without this the loader has no session and every operation fails before sending anything.
    Client() { loader.setZelk(zelk.get()); }

    // The spy is created before `connectTcp` so that a fast `customConfigLoadDone` is not missed.
    // Returns false if that signal does not arrive within `kWaitMs`.
    bool connect(Simulator &sim)
    {
        QSignalSpy done(zelk.get(), &ZelkInterface::customConfigLoadDone);
        zelk->connectTcp(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
        return QTest::qWaitFor([&]() { return done.size() > 0; }, kWaitMs);
    }

    // Joins each dialog's first two arguments as "title / text", for example "Upload Code / Not
    // enough space", so whole dialog sequences can be compared as one string list.
    QStringList shown() const
    {
        QStringList out;
        for (const auto &args : dialogs)
            out << args.at(0).toString() + QStringLiteral(" / ") + args.at(1).toString();
        return out;
    }
};

// True only if the file opens and every byte is written; a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An image whose upload frame is exactly `frameSize` bytes.
QByteArray imageForFrame(int frameSize)
{
    // frame = 6 + prefix 2 + source + zero 1 + count 2
    return ScriptImage::build(QByteArray(frameSize - 11, 'x'), {});
}

} // namespace

// Each slot runs against a fresh simulator; `_data` slots supply the rows for the slot of the same
// name.
class TestCodeLoaderSim : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests, so its settings and checker path hold for every row.
    void initTestCase();
    void uploadWithImportsReadsBackByteForByte();
    void reducedUpload();
    void codeAreaLimit_data();
    void codeAreaLimit();
    void qmlAreaLimit_data();
    void qmlAreaLimit();
    void lostWriteRepliesAreRepeated_data();
    void lostWriteRepliesAreRepeated();
    void replyOffsetsAreTheDevicesOwn_data();
    void replyOffsetsAreTheDevicesOwn();
    void abortStopsAfterChunk();
    void streaming();
    void streamFailureStopsAtChunk();
    void eraseFailures();
    void packageComesBackOnReconnect();
    void packageWithoutQmlRemovesOldInterface();
    void invalidPackageIsRefused();
    void compatibilityTest_data();
    void compatibilityTest();

private:
    // Lives for the whole run and receives the native user settings, so tests never read or write
    // the user's real settings.
    QTemporaryDir m_settingsDir;
};

void TestCodeLoaderSim::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Must come before anything opens QSettings, or the real settings location would be used.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.sim.debug=false"));
    // The compatibility checker is expected in a tools directory beside the test binary.
    // `compatibilityTest` swaps this path for some rows and then restores it.
    PackageCompat::setCheckerPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/")
                                  + QLatin1String(PackageCompat::kCheckerName));
}

// Covers each kind of import: a Lisp text file in a subdirectory, a binary file with NUL and 0xff
// bytes, a named import taken out of a package, and a package's own main source. All of them must
// survive the device round trip unchanged.
void TestCodeLoaderSim::uploadWithImportsReadsBackByteForByte()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("lib"));
    QVERIFY(writeFile(dir.filePath("lib/util.lisp"), "(defun twice (x) (* 2 x)) ; helper\n"));
    QVERIFY(writeFile(dir.filePath("table.bin"), QByteArray("\x00\x01\x02\xff", 4)));
    ZelkPackage lib;
    lib.name = QStringLiteral("lib_math");
    // The package's "sq" import is stored with a trailing NUL. The read-back check below expects
    // it without that NUL.
    lib.lispData = ScriptImage::build("(define pi 3.14)", {{"sq", QByteArray("(defun sq (x) (* x x))") + '\0'}});
    QVERIFY(writeFile(dir.filePath("math.zelkpkg"), ZelkPackageFile::encode(lib)));
    const QByteArray source = "(import \"lib/util.lisp\" 'util)\n"
                              "(import \"table.bin\" 'table)\n"
                              "(import \"pkg::sq@math.zelkpkg\" 'sq)\n"
                              "(import \"pkg@math.zelkpkg\" 'math)\n"
                              "(print \"started\")\n";
    QVERIFY(writeFile(dir.filePath("main.lisp"), source));

    Simulator sim;
    Client c;
    QVERIFY(c.connect(sim));
    QSignalSpy progress(&c.loader, &CodeLoader::lispUploadProgress);
    // The second argument is false, so the source is not reduced (compare `reducedUpload`).
    QVERIFY(c.loader.lispUploadFromPath(dir.filePath("main.lisp"), false));
    QCOMPARE(c.shown(), QStringList());

    // Rebuilt from the same source and base directory, this is the exact image that should now be
    // on the device.
    const QByteArray expected = c.loader.buildImage(QString::fromUtf8(source), dir.path(), false);
    // The upload frame is six bytes longer than the image, so a 1000-byte image travels as a
    // 1006-byte frame.
    const int frameLen = expected.size() + 6;
    // Each progress emission is (bytes sent, total). The final one must report the whole frame as
    // sent.
    QCOMPARE(progress.last(), QVariantList({qlonglong(frameLen), qlonglong(frameLen)}));
    // The first emission comes after the first chunk, which is shorter than a full chunk only when
    // the whole frame is.
    QCOMPARE(progress.first(), QVariantList({qlonglong(qMin(CodeLoader::kChunkSize, frameLen)), qlonglong(frameLen)}));
    // One write request per chunk, by ceiling division: a frame of two and a half chunks takes
    // three writes.
    QCOMPARE(sim.count(COMM_LISP_WRITE_CODE), (frameLen + CodeLoader::kChunkSize - 1) / CodeLoader::kChunkSize);
    // Counts back from the end past all the writes, which assumes the writes are the last requests
    // and the erase came directly before them. The erase must ask for the image size plus
    // `kEraseMargin`.
    QCOMPARE(sim.bus.requests()
                 .at(sim.bus.requests().size() - sim.count(COMM_LISP_WRITE_CODE) - 1)
                 .fields.value("size")
                 .toInt(),
             expected.size() + CodeLoader::kEraseMargin);

    QByteArray back;
    QVERIFY(c.loader.readImage(&back));
    // Hex is compared so that a mismatch prints readable bytes rather than raw binary.
    QCOMPARE(back.toHex(), expected.toHex());
    const ScriptImage::Parsed parsed = ScriptImage::parse(back);
    // Imports come back in the order of the import lines in the source.
    QCOMPARE(parsed.imports.size(), 4);
    QCOMPARE(parsed.imports.at(0).data, QByteArray("(defun twice (x) (* 2 x)) ; helper\n"));
    QCOMPARE(parsed.imports.at(1).data, QByteArray("\x00\x01\x02\xff", 4));
    QCOMPARE(parsed.imports.at(2).data, QByteArray("(defun sq (x) (* x x))"));
    QCOMPARE(parsed.imports.at(3).data, QByteArray("(define pi 3.14)"));
}

// Reduction drops comment lines, trailing comments, leading whitespace and blank lines, and moves
// the import line out of the source. It keeps a ';' inside a string literal and ignores everything
// after the NUL in main.lisp.
void TestCodeLoaderSim::reducedUpload()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("util.lbm"), "  (define u 1) ; c\n\n"));
    QVERIFY(writeFile(dir.filePath("main.lisp"),
                      QByteArray("; header comment\n(import \"util.lbm\" 'util)\n(define s \"a;b\") ; note\n") + '\0'
                          + "ignored"));
    Simulator sim;
    Client c;
    QVERIFY(c.connect(sim));
    QVERIFY(c.loader.lispUploadFromPath(dir.filePath("main.lisp"), true));
    QByteArray back;
    QVERIFY(c.loader.readImage(&back));
    const ScriptImage::Parsed parsed = ScriptImage::parse(back);
    QCOMPARE(parsed.source, QStringLiteral("(define s \"a;b\")\n"));
    QCOMPARE(parsed.imports.size(), 1);
    QCOMPARE(parsed.imports.at(0).data, QByteArray("(define u 1)\n"));
}

// Each row pair brackets a limit by one byte: hardware type 0 accepts a 131066-byte frame but not
// 131067, while type 2 accepts 131067 and refuses 524283.
void TestCodeLoaderSim::codeAreaLimit_data()
{
    QTest::addColumn<int>("hwType");
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("motor at limit") << 0 << 131066 << true;
    QTest::newRow("motor past limit") << 0 << 131067 << false;
    QTest::newRow("other hardware past motor limit") << 2 << 131067 << true;
    QTest::newRow("other hardware past limit") << 2 << 524283 << false;
}

void TestCodeLoaderSim::codeAreaLimit()
{
    QFETCH(int, hwType);
    QFETCH(int, frameSize);
    QFETCH(bool, accepted);
    Simulator sim(hwType);
    Client c;
    QVERIFY(c.connect(sim));
    // The two-byte check after this confirms that `imageForFrame` reaches the exact frame size, so
    // each row tests the boundary it names.
    const QByteArray image = imageForFrame(frameSize);
    QCOMPARE(ScriptImage::uploadFrame(image).size(), frameSize);
    // The code area is erased first, as before any upload. A refused upload must still send no
    // write after this erase.
    QVERIFY(c.loader.lispErase(image.size() + CodeLoader::kEraseMargin));
    QCOMPARE(c.loader.uploadImage(image), accepted);
    if (accepted) {
        QCOMPARE(c.shown(), QStringList());
        QVERIFY(sim.device()->codeArea().isValid());
        // The device holds the image without its first two bytes; `readImage` gives back the full
        // image (see `packageComesBackOnReconnect`).
        QCOMPARE(sim.device()->codeArea().content(), image.mid(2));
    } else {
        QCOMPARE(c.shown(), QStringList({"Upload Code / Not enough space"}));
        // The size is refused before any chunk is sent.
        QCOMPARE(sim.count(COMM_LISP_WRITE_CODE), 0);
    }
}

// The QML frame is the prepared data plus eight bytes, so these rows put the frame exactly at, and
// one byte past, the limit.
void TestCodeLoaderSim::qmlAreaLimit_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("at limit") << 122880 << true;
    QTest::newRow("past limit") << 122881 << false;
}

void TestCodeLoaderSim::qmlAreaLimit()
{
    QFETCH(int, frameSize);
    QFETCH(bool, accepted);
    Simulator sim;
    Client c;
    QVERIFY(c.connect(sim));
    QByteArray prepared(frameSize - 8, '\0');
    // A repeating byte pattern instead of zeros, so a shifted or dropped chunk changes the content
    // and fails the comparison.
    for (int i = 0; i < prepared.size(); ++i)
        prepared[i] = char(i * 7);
    QVERIFY(c.loader.qmlErase(prepared.size() + CodeLoader::kEraseMargin));
    QCOMPARE(c.loader.uploadQml(prepared, true), accepted);
    if (accepted) {
        QCOMPARE(c.shown(), QStringList());
        // With the flag passed as true, the device's QML area reports field value 2.
        QCOMPARE(sim.device()->qmlArea().field(), quint16(2));
        QCOMPARE(sim.device()->qmlArea().content(), prepared);
    } else {
        QCOMPARE(c.shown(), QStringList({"Upload Qml / Not enough space"}));
        QCOMPARE(sim.count(COMM_QMLUI_WRITE), 0);
    }
}

// Decides how many unanswered sends of one chunk the loader tolerates: four lost replies still
// succeed, five make the upload fail.
void TestCodeLoaderSim::lostWriteRepliesAreRepeated_data()
{
    QTest::addColumn<int>("lost");
    QTest::addColumn<bool>("ok");
    QTest::newRow("four lost, fifth answered") << 4 << true;
    QTest::newRow("five lost") << 5 << false;
}

void TestCodeLoaderSim::lostWriteRepliesAreRepeated()
{
    QFETCH(int, lost);
    QFETCH(bool, ok);
    Simulator sim;
    Client c;
    QVERIFY(c.connect(sim));
    // A 500-byte source gives a frame of two chunks, so only the first chunk meets the lost
    // replies.
    const QByteArray image = ScriptImage::build(QByteArray(500, 'a'), {});
    QVERIFY(c.loader.lispErase(image.size() + CodeLoader::kEraseMargin));
    // The device drops its next `lost` replies to code writes; the writes themselves are still
    // recorded in `count()`.
    sim.device()->loseReplies(COMM_LISP_WRITE_CODE, lost);
    QCOMPARE(c.loader.uploadImage(image), ok);
    if (ok) {
        // Five sends of the first chunk, one of the second.
        QCOMPARE(sim.count(COMM_LISP_WRITE_CODE), 6);
        QCOMPARE(sim.device()->codeArea().content(), image.mid(2));
        QCOMPARE(c.shown(), QStringList());
    } else {
        // All five sends of the first chunk went unanswered, so the loader gives up with a dialog
        // and never sends the second chunk.
        QCOMPARE(sim.count(COMM_LISP_WRITE_CODE), 5);
        QCOMPARE(c.shown(), QStringList({"Upload Code / Write failed"}));
    }
}

void TestCodeLoaderSim::replyOffsetsAreTheDevicesOwn_data()
{
    QTest::addColumn<QString>("replyOffset");
    QTest::addColumn<bool>("readWithPrefix");
    QTest::newRow("no offset reported") << "zero" << false;
    QTest::newRow("offset of the next chunk, image read with its prefix") << "next" << true;
}

// Firmware reports different offsets in its write and stream replies (or none); each reply answers the
// one request outstanding, so every chunk goes once and every upload succeeds.
void TestCodeLoaderSim::replyOffsetsAreTheDevicesOwn()
{
    QFETCH(QString, replyOffset);
    QFETCH(bool, readWithPrefix);
    // The faults make the device report either no offset ("zero") or the next chunk's offset
    // ("next") in its replies. The second row also makes the device return code reads with their
    // prefix.
    Simulator sim(0, QJsonObject{{"reply_offset", replyOffset}, {"read_code_with_prefix", readWithPrefix}});
    Client c;
    QVERIFY(c.connect(sim));
    const auto chunks = [](int frameLen) { return (frameLen + CodeLoader::kChunkSize - 1) / CodeLoader::kChunkSize; };

    // More than 2000 bytes, so the upload spans several chunks and each reply offset is actually
    // exercised.
    const QByteArray image = ScriptImage::build(QByteArray(2000, 'a') + "(print \"x\")", {});
    QVERIFY(c.loader.lispErase(image.size() + CodeLoader::kEraseMargin));
    QVERIFY(c.loader.uploadImage(image));
    // Exactly one write per chunk: an unexpected offset in a reply must not cause a resend.
    QCOMPARE(sim.count(COMM_LISP_WRITE_CODE), chunks(image.size() + 6));
    QCOMPARE(sim.device()->codeArea().content(), image.mid(2));
    QByteArray back;
    QVERIFY(c.loader.readImage(&back));
    // Even when the device returns its reads with the prefix, the image read back must equal the
    // uploaded image byte for byte.
    QCOMPARE(back.toHex(), image.toHex());

    QByteArray prepared(1500, '\0');
    for (int i = 0; i < prepared.size(); ++i)
        prepared[i] = char(i * 13);
    QVERIFY(c.loader.qmlErase(prepared.size() + CodeLoader::kEraseMargin));
    QVERIFY(c.loader.uploadQml(prepared, false));
    // The QML frame adds eight bytes to the prepared data, so 1500 bytes travel as a 1508-byte
    // frame.
    QCOMPARE(sim.count(COMM_QMLUI_WRITE), chunks(prepared.size() + 8));
    QCOMPARE(sim.device()->qmlArea().content(), prepared);

    const QString text = QStringLiteral("(define speed 42)\n") + QString(900, QLatin1Char(' '));
    // 18 characters plus 900 spaces, 918 in all, which go in three stream requests.
    QVERIFY(c.loader.lispStreamString(text, 0));
    QCOMPARE(sim.count(COMM_LISP_STREAM_CODE), 3);
    QCOMPARE(sim.device()->streamedSource(), text);
    QCOMPARE(c.shown(), QStringList());
}

// Aborting from inside a progress callback must stop the upload after the chunk that just
// finished, without an error dialog, and must leave the loader ready for a new upload.
void TestCodeLoaderSim::abortStopsAfterChunk()
{
    Simulator sim;
    Client c;
    QVERIFY(c.connect(sim));
    // 5000 bytes spans more than two chunks, so the abort interrupts an upload that is still
    // running.
    const QByteArray image = ScriptImage::build(QByteArray(5000, 'a'), {});
    QVERIFY(c.loader.lispErase(image.size() + CodeLoader::kEraseMargin));
    // The progress signal reports cumulative bytes, so 2 × `kChunkSize` means exactly two chunks
    // have been acknowledged.
    const auto conn = QObject::connect(&c.loader, &CodeLoader::lispUploadProgress, &c.loader,
                                       [&](qlonglong bytes, qlonglong) {
                                           if (bytes == 2 * CodeLoader::kChunkSize)
                                               c.loader.abortDownloadUpload();
                                       });
    QVERIFY(!c.loader.uploadImage(image));
    // Disconnected before the second upload, which would otherwise be aborted at the same point.
    QObject::disconnect(conn);
    QCOMPARE(sim.count(COMM_LISP_WRITE_CODE), 2);
    QCOMPARE(c.shown(), QStringList());
    // The next upload starts afresh.
    QVERIFY(c.loader.lispErase(image.size() + CodeLoader::kEraseMargin));
    QVERIFY(c.loader.uploadImage(image));
}

void TestCodeLoaderSim::streaming()
{
    Simulator sim;
    Client c;
    QVERIFY(c.connect(sim));
    // The streamed script prints "streamed", which the device reports back through this signal.
    QSignalSpy printed(c.zelk->commands(), &Commands::lispPrintReceived);
    QString text = QStringLiteral("(define speed 42)\n(print \"streamed\")\n");
    text += QString(900, QLatin1Char(' '));
    // Mode 1 is passed here; every stream request must then carry it in its "mode" field.
    QVERIFY(c.loader.lispStreamString(text, 1));
    QCOMPARE(sim.device()->streamedSource(), text);
    QCOMPARE(sim.count(COMM_LISP_STREAM_CODE), 3);
    // `wait` returns false if the signal fired before the wait began, so an already filled spy
    // also counts.
    QVERIFY(printed.wait(kWaitMs) || !printed.isEmpty());
    QCOMPARE(printed.first().at(0).toString(), QStringLiteral("streamed"));
    for (const SimRequest &r : sim.bus.requests()) {
        if (r.code == COMM_LISP_STREAM_CODE) {
            QCOMPARE(r.fields.value("mode").toInt(), 1);
            // Every request repeats the whole stream's size in UTF-8 bytes, not the size of its
            // own chunk.
            QCOMPARE(r.fields.value("total").toInt(), text.toUtf8().size());
        }
    }
}

// One character more than a motor's code area: the device refuses the first step, so only one
// request is sent, and the loader reports the device's result code -2.
void TestCodeLoaderSim::streamFailureStopsAtChunk()
{
    Simulator sim;
    Client c;
    QVERIFY(c.connect(sim));
    // Longer than the code area: the device refuses the first step.
    QVERIFY(!c.loader.lispStreamString(QString(SimDevice::kCodeAreaSizeMotor + 1, QLatin1Char('x')), 0));
    QCOMPARE(sim.count(COMM_LISP_STREAM_CODE), 1);
    QCOMPARE(c.shown(), QStringList({"Stream Code / Stream failed. Result: -2"}));
}

// Three stages: a loader with no session, a session that is not connected, and a connected device
// that refuses writes. Only the last two raise dialogs that the spy can see.
void TestCodeLoaderSim::eraseFailures()
{
    // A loader without a session has no one to show a dialog, so only the false return is checked.
    CodeLoader detached;
    QVERIFY(!detached.lispErase(16));
    QVERIFY(!detached.qmlErase(16));

    Client c;
    QVERIFY(!c.loader.lispErase(16));
    QVERIFY(!c.loader.qmlErase(16));
    QVERIFY(!c.loader.lispStreamString(QStringLiteral("1"), 0));
    QCOMPARE(c.shown(), QStringList({"Erase old code / Not Connected", "Erase Qml / Not Connected",
                                     "Stream code / Not Connected"}));

    Simulator sim;
    QVERIFY(c.connect(sim));
    // Clears the "Not Connected" dialogs so that only the refusal dialogs are compared below.
    c.dialogs.clear();
    SimFaults refuse;
    refuse.refuseWrites = true;
    // From here on the device refuses writes, so both erases fail even though the session is
    // connected.
    sim.device()->setFaults(refuse);
    QVERIFY(!c.loader.lispErase(16));
    QVERIFY(!c.loader.qmlErase(16));
    QCOMPARE(c.shown(), QStringList({"Erase LispBM / Erasing LispBM Code failed", "Erase Qml / Erasing QMLUI failed"}));
}

// The first client installs the package and leaves scope. A new session on the same simulator must
// then find the interface, its fullscreen flag and the script, which proves they are stored on the
// device and not in the client.
void TestCodeLoaderSim::packageComesBackOnReconnect()
{
    Simulator sim;
    ZelkPackage pkg;
    pkg.name = QStringLiteral("Dash");
    pkg.qmlFile = QStringLiteral("import QtQuick 2.7\nItem { property string tabTitle: \"Dash\" }\n");
    pkg.qmlIsFullscreen = true;
    pkg.lispData = ScriptImage::build("(define dash 7)\n(print \"dash up\")", {});
    const QByteArray file = ZelkPackageFile::encode(pkg);
    {
        Client c;
        QVERIFY(c.connect(sim));
        QSignalSpy printed(c.zelk->commands(), &Commands::lispPrintReceived);
        // Installing writes the script and starts it; the printed "dash up" below shows that it
        // runs.
        QVERIFY(c.loader.installZelkPackage(file));
        QCOMPARE(c.shown(), QStringList());
        QVERIFY(!printed.isEmpty() || printed.wait(kWaitMs));
        QCOMPARE(printed.first().at(0).toString(), QStringLiteral("dash up"));
        QVERIFY(sim.device()->lispRunning());
        QCOMPARE(sim.device()->codeArea().content(), pkg.lispData.mid(2));
        // The session reads the firmware again and finds the new interface.
        QTRY_VERIFY_WITH_TIMEOUT(c.zelk->qmlAppLoaded(), kWaitMs);
        // Disconnects explicitly before the first client is destroyed, so the second connection
        // starts from a closed port.
        c.zelk->disconnectPort();
    }
    Client again;
    QVERIFY(again.connect(sim));
    QTRY_VERIFY_WITH_TIMEOUT(again.zelk->qmlAppLoaded(), kWaitMs);
    QVERIFY(again.zelk->getLastFwRxParams().hasQmlApp);
    QVERIFY(again.zelk->getLastFwRxParams().qmlAppFullscreen);
    // The session adds its own import lines before the package's QML text.
    QCOMPARE(again.zelk->qmlApp(),
             QStringLiteral("import Drommel.zelk.zelkinterface 1.0;import \"qrc:/mobile\";") + pkg.qmlFile);
    QByteArray back;
    QVERIFY(again.loader.readImage(&back));
    // `readImage` returns the full image including the prefix, while the code area holds
    // `lispData.mid(2)`.
    QCOMPARE(back, pkg.lispData);
}

// A package with neither QML nor script must clear a QML interface and a running script already on
// the device: it erases both areas and writes nothing.
void TestCodeLoaderSim::packageWithoutQmlRemovesOldInterface()
{
    Simulator sim;
    sim.device()->setQmlApp(QStringLiteral("Item {}"), false);
    sim.device()->setLispSource(QStringLiteral("(define old 1)"), true);
    Client c;
    QVERIFY(c.connect(sim));
    QVERIFY(c.zelk->getLastFwRxParams().hasQmlApp);
    ZelkPackage pkg;
    pkg.name = QStringLiteral("only a name");
    // Clears the requests made while connecting, so only the install's requests are examined
    // below.
    sim.bus.clearRequests();
    QVERIFY(c.loader.installZelkPackage(ZelkPackageFile::encode(pkg)));
    QVERIFY(!sim.device()->qmlArea().isValid());
    QVERIFY(!sim.device()->codeArea().isValid());
    QStringList erases;
    for (const SimRequest &r : sim.bus.requests()) {
        if (r.code == COMM_QMLUI_ERASE || r.code == COMM_LISP_ERASE_CODE)
            erases << QString::number(r.code) + ":" + QString::number(r.fields.value("size").toInt());
    }
    // The QML area is erased before the code area, and each erase asks for 16 bytes.
    QCOMPARE(erases,
             QStringList({QString::number(COMM_QMLUI_ERASE) + ":16", QString::number(COMM_LISP_ERASE_CODE) + ":16"}));
    QCOMPARE(sim.count(COMM_LISP_WRITE_CODE), 0);
}

// A compressed blob with the wrong header is refused before any request reaches the device. The
// ignoreMessage call expects the loader's warning, so it does not clutter the test log.
void TestCodeLoaderSim::invalidPackageIsRefused()
{
    Simulator sim;
    Client c;
    QVERIFY(c.connect(sim));
    sim.bus.clearRequests();
    QTest::ignoreMessage(QtWarningMsg, "Invalid ZELK Package");
    QVERIFY(!c.loader.installZelkPackage(qCompress(QByteArray("ZELK Packex") + '\0')));
    QCOMPARE(c.shown(), QStringList({"Write Package / Package is not valid."}));
    QCOMPARE(sim.count(COMM_LISP_ERASE_CODE) + sim.count(COMM_QMLUI_ERASE), 0);

    c.dialogs.clear();
    // A file URL to a path that does not exist must fail at opening, with its own dialog text.
    QVERIFY(!c.loader.installZelkPackageFromPath(QStringLiteral("file://nonexistent/x.zelkpkg")));
    QCOMPARE(c.shown(), QStringList({"Write Package / Could not open package file for reading."}));
}

// `checker` is empty for the built checker. Otherwise it names how the fake checker file is
// written: missing, not executable, crashing, or printing something other than an answer.
void TestCodeLoaderSim::compatibilityTest_data()
{
    QTest::addColumn<QString>("qml");
    QTest::addColumn<int>("hwType");
    QTest::addColumn<QString>("checker"); // "" the built one, else a file written for the row
    QTest::addColumn<int>("result");

    const int fits = CodeLoader::Compatible;
    const int misfits = CodeLoader::Incompatible;
    const int notChecked = CodeLoader::NotChecked;
    // Fits only when the hardware type's string is "ZELK". The rows expect that for hardware type
    // 0 and not for type 1.
    const QString byType = QStringLiteral("import QtQuick 2.7\nItem { function isCompatible(fwRxParams) { return "
                                          "fwRxParams.hwTypeStr() === \"ZELK\" } }");
    // A package without a compatibility test always counts as compatible.
    QTest::newRow("no test") << QString() << 0 << QString() << fits;
    QTest::newRow("fits") << byType << 0 << QString() << fits;
    QTest::newRow("does not fit") << byType << 1 << QString() << misfits;
    QTest::newRow("no isCompatible") << QStringLiteral("import QtQuick 2.7\nItem { }") << 1 << QString() << notChecked;
    QTest::newRow("not an item") << QStringLiteral(
        "import QtQml 2.2\nQtObject { function isCompatible(p) { return false } }")
                                 << 1 << QString() << notChecked;
    QTest::newRow("broken QML") << QStringLiteral("Item {") << 1 << QString() << notChecked;
    QTest::newRow("throws") << QStringLiteral(
        "import QtQuick 2.7\nItem { function isCompatible(p) { throw new Error(\"no\") } }")
                            << 1 << QString() << notChecked;
    // The checker knows none of the application's types: the session singleton cannot be reached.
    QTest::newRow("session singleton") << QStringLiteral("import QtQuick 2.7\nimport Drommel.zelk.zelkinterface 1.0\n"
                                                         "Item { function isCompatible(p) { return false } }")
                                       << 1 << QString() << notChecked;
    QTest::newRow("created at run time") << QStringLiteral(
        "import QtQuick 2.7\nItem { id: root; function isCompatible(p) {"
        " var o = Qt.createQmlObject('import Drommel.zelk.utility 1.0; import QtQuick 2.7; Item {}', root);"
        " return false } }") << 1 << QString()
                                         << notChecked;
    // Only the checker's timeout ends this loop. `compatibilityTest` checks that the call returns
    // within `kTimeoutMs` plus two seconds.
    QTest::newRow("endless loop") << QStringLiteral(
        "import QtQuick 2.7\nItem { function isCompatible(p) { while (true) {} return false } }")
                                  << 1 << QString() << notChecked;
    // Where the checker cannot run, a package that does not fit is not shown as fitting either.
    QTest::newRow("checker missing") << byType << 1 << "missing" << notChecked;
    // This file holds the "echo true" script but lacks the execute bit. Had it run, it would have
    // answered true, so NotChecked shows that it never ran.
    QTest::newRow("checker not executable") << byType << 1 << "not executable" << notChecked;
    QTest::newRow("checker crashes") << byType << 1 << "crashes" << notChecked;
    QTest::newRow("checker answers nonsense") << byType << 1 << "nonsense" << notChecked;
}

// Some rows replace the checker with a script written into a temporary directory. The built path
// is restored right after the call, before any comparison can end the row early and leave the fake
// path for later rows.
void TestCodeLoaderSim::compatibilityTest()
{
    QFETCH(QString, qml);
    QFETCH(int, hwType);
    QFETCH(QString, checker);
    QFETCH(int, result);
    const QString built = PackageCompat::checkerPath();
    QTemporaryDir dir;
    // Only the "missing" row leaves the path pointing to a file that is never written.
    if (!checker.isEmpty()) {
        const QString path = dir.filePath(QStringLiteral("checker"));
        if (checker != QLatin1String("missing")) {
            // "crashes" kills itself with SIGSEGV, and "nonsense" prints "maybe". The remaining
            // row, "not executable", gets a script that would print "true".
            const QByteArray script = checker == QLatin1String("crashes")    ? "#!/bin/sh\nkill -SEGV $$\n"
                                      : checker == QLatin1String("nonsense") ? "#!/bin/sh\necho maybe\n"
                                                                             : "#!/bin/sh\necho true\n";
            QVERIFY(writeFile(path, script));
            if (checker != QLatin1String("not executable"))
                QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        PackageCompat::setCheckerPath(path);
    }
    CodeLoader loader;
    ZelkPackage pkg;
    pkg.name = QStringLiteral("P");
    pkg.pkgDescQml = qml;
    FW_RX_PARAMS rxp;
    rxp.hwType = HW_TYPE(hwType);
    QString reason;
    QElapsedTimer t;
    t.start();
    const CodeLoader::Compatibility got = loader.packageCompatibility(pkg, rxp, &reason);
    PackageCompat::setCheckerPath(built);
    QCOMPARE(int(got), result);
    QVERIFY(t.elapsed() < PackageCompat::kTimeoutMs + 2000);
    // A reason is given exactly when the result is NotChecked.
    QCOMPARE(reason.isEmpty(), result != CodeLoader::NotChecked);
    // The list shows every package but those that do not fit; only a test that answered counts as run.
    bool runOk = false;
    // Only checked with the built checker, as the list's decision is the same whatever checker
    // gives it.
    if (checker.isEmpty()) {
        QCOMPARE(loader.shouldShowPackageFromRxp(pkg, rxp, &runOk), result != CodeLoader::Incompatible);
        // `runOk` is true only when a test existed and gave an answer.
        QCOMPARE(runOk, !qml.isEmpty() && result != CodeLoader::NotChecked);
    }
    // Without a connected device a test cannot run: shown, but not checked.
    QVERIFY(loader.shouldShowPackage(pkg));
    // Called without device parameters, a package with a test is NotChecked and one without a test
    // is Compatible.
    QCOMPARE(int(loader.packageCompatibility(pkg)),
             qml.isEmpty() ? int(CodeLoader::Compatible) : int(CodeLoader::NotChecked));
}

// Creates the application object that the signals, spies and timed waits need, then runs every
// slot in order.
QTEST_MAIN(TestCodeLoaderSim)
#include "tst_codeloader_sim.moc"
