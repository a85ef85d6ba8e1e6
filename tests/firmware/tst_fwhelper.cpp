// The firmware page's service: catalogue queries over the built-in test images, file checks, the
// deferred upload, and the firmware archive downloaded from a local HTTP server as a real resource file
// built with rcc.

#include "httpserver.h"
#include "sessionresponder.h"

#include "app/fwarchive.h"
#include "firmware/esp32flash.h"
#include "firmware/fwfile.h"
#include "firmware/fwhelper.h"

#include <QLibraryInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Builds the parameters a connected device reports, filling only hardware name, hardware type and
// uuid; the rows below vary the type and uuid to steer the catalogue into its different trees and
// boot loader choices.
FW_RX_PARAMS device(const QString &hw, HW_TYPE type = HW_TYPE_ZELK,
                    const QByteArray &uuid = QByteArray::fromHex("3a0f5c1d2e4b6a7980c1d2e3"))
{
    FW_RX_PARAMS p;
    p.hw = hw;
    p.hwType = type;
    p.uuid = uuid;
    return p;
}

// QVariantMap is a QMap, so the keys come back sorted; expected lists must be written in that
// order, e.g. "Z100_250" before "Z60 & Z60_MK2" because '1' sorts before '6'.
QStringList keys(const QVariantMap &m) { return m.keys(); }

// Writes `size` bytes to `path`.
bool writeFile(const QString &path, const QByteArray &data)
{
    // Parent directories are made first so nested paths such as
    // fw_archive/6.06/Z75_300/zelk_default.bin can be written into a fresh, empty temporary
    // directory.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // True only when the file opens and every byte lands; a short write counts as failure, so a
    // QVERIFY around this call catches a partial file.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
} // namespace

// Checks FwHelper against the images built into the application, FwFile's size and name rules, the
// deferred upload and the archive download.
class TestFwHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hardwares_data();
    void hardwares();
    void firmwaresOfferOnlyTheDefaultImage();
    void bootloaders_data();
    void bootloaders();
    void catalogueImagesAreReadable();
    void fileChecks_data();
    void fileChecks();
    void deferredUploadStopsAfterFailedBootloader();
    void archiveDownloadAndCatalogue();
    void esp32FlashIsInert();
};

// Test mode moves QStandardPaths to test locations, and the organisation and application names
// decide where QSettings and the downloaded archive live, so runs leave the user's own settings
// alone.
void TestFwHelper::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool fw helper test"));
}

void TestFwHelper::hardwares_data()
{
    QTest::addColumn<FW_RX_PARAMS>("params");
    QTest::addColumn<QString>("hw");
    QTest::addColumn<QStringList>("expected");

    // Either name inside a joined entry finds that entry; the key is shown with " & " between the
    // names.
    QTest::newRow("each name of a joined entry") << device("Z60_MK2") << "Z60_MK2" << QStringList{"Z60 & Z60_MK2"};
    QTest::newRow("first name of a joined entry") << device("Z60") << "Z60" << QStringList{"Z60 & Z60_MK2"};
    // The joined text is not one of the names.
    QTest::newRow("joined text matches nothing") << device("x") << "Z60_o_Z60_MK2" << QStringList{};
    // "ZLite" is stored with a capital L, so the lower case name finds nothing.
    QTest::newRow("case-sensitive") << device("zlite") << "zlite" << QStringList{};
    // An empty name matches all four entries of the main tree, listed in sorted key order.
    QTest::newRow("empty name matches every entry")
        << device("") << "" << QStringList{"Z100_250", "Z60 & Z60_MK2", "Z75_300", "ZLite"};
    // The battery management type switches the lookup to a separate tree with its own joined
    // entry.
    QTest::newRow("battery management tree")
        << device("ZBMS_16S_LV", HW_TYPE_ZELK_BMS) << "ZBMS_16S_LV" << QStringList{"ZBMS_16S & ZBMS_16S_LV"};
    // Table entries are added for the device's own name, whatever hw asks.
    QTest::newRow("ESP32-C3 name of another directory")
        << device("ZRadio_R2", HW_TYPE_CUSTOM_MODULE) << "ZRadio_R2" << QStringList{"ZRadio_R2"};
    // The asked name "other" matches nothing, yet the device's own custom module entry is still
    // listed.
    QTest::newRow("custom module") << device("ZIO_Expander", HW_TYPE_CUSTOM_MODULE) << "other"
                                   << QStringList{"ZIO_Expander"};
}

void TestFwHelper::hardwares()
{
    QFETCH(FW_RX_PARAMS, params);
    QFETCH(QString, hw);
    QFETCH(QStringList, expected);
    FwHelper helper;
    // Only the key lists are compared here; the directories the keys map to are checked in the
    // next test.
    QCOMPARE(keys(helper.getHardwares(params, hw)), expected);
}

void TestFwHelper::firmwaresOfferOnlyTheDefaultImage()
{
    FwHelper helper;
    const QVariantMap hw = helper.getHardwares(device("Z75_300"), "Z75_300");
    // The Z75_300 directory offers just the default image, even if other files sit beside it.
    QCOMPARE(keys(helper.getFirmwares(hw.value("Z75_300").toString())), QStringList{"zelk_default.bin"});
    const QVariantMap esp = helper.getHardwares(device("ZRadio_R2", HW_TYPE_CUSTOM_MODULE), "ZRadio_R2");
    // The custom module entry points into the separate ESP32-C3 resource tree rather than the main
    // firmware tree.
    QCOMPARE(esp.value("ZRadio_R2").toString(), QStringLiteral("://res/firmwares_esp/ESP32-C3/ZRadio"));
    QCOMPARE(keys(helper.getFirmwares(esp.value("ZRadio_R2").toString())), QStringList{"zelk_radio.bin"});
    QVERIFY(helper.getFirmwares("://res/no_such_directory").isEmpty());

    // Names are compared in lower case but offered as stored.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("ZELK_default.bin"), "a"));
    QVERIFY(writeFile(dir.filePath("ZELK_default_no_hw_limits.bin"), "b"));
    // The no_hw_limits variant is left out and the remaining file keeps its upper case spelling as
    // the key.
    QCOMPARE(keys(helper.getFirmwares(dir.path())), QStringList{"ZELK_default.bin"});
}

void TestFwHelper::bootloaders_data()
{
    QTest::addColumn<FW_RX_PARAMS>("params");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("named entry") << device("Z60_MK2") << QStringList{"Z60 & Z60_MK2"};
    // ZLite has no named boot loader entry, so the lookup falls back to "generic".
    QTest::newRow("generic when nothing matches") << device("ZLite") << QStringList{"generic"};
    QTest::newRow("battery management") << device("ZBMS_32S", HW_TYPE_ZELK_BMS) << QStringList{"generic"};
    QTest::newRow("custom module") << device("ZIO_Expander", HW_TYPE_CUSTOM_MODULE) << QStringList{"stm32g431"};
    QTest::newRow("custom module on the battery platform")
        << device("ZBMS_Link", HW_TYPE_CUSTOM_MODULE) << QStringList{"generic"};
    // The same custom module name with a different uuid gets no boot loader at all.
    QTest::newRow("custom module without boot loader")
        << device("ZIO_Expander", HW_TYPE_CUSTOM_MODULE, QByteArray::fromHex("3a0f5c1d2e4b6a7900000000"))
        << QStringList{};
    // A hardware type value with no case of its own yields an empty map rather than the generic
    // loader.
    QTest::newRow("other hardware type") << device("X", HW_TYPE(5)) << QStringList{};
}

void TestFwHelper::bootloaders()
{
    QFETCH(FW_RX_PARAMS, params);
    QFETCH(QStringList, expected);
    FwHelper helper;
    // The device's own name is passed as the asked name, so name and parameters always agree in
    // these rows.
    QCOMPARE(keys(helper.getBootloaders(params, params.hw)), expected);
}

void TestFwHelper::catalogueImagesAreReadable()
{
    // Every offered image and boot loader reads as a file the upload accepts.
    FwHelper helper;
    int images = 0;
    // An empty name lists every entry of each tree; the custom module call lists only that
    // module's entry.
    for (const FW_RX_PARAMS &p : {device(""), device("", HW_TYPE_ZELK_BMS), device("ZGPS", HW_TYPE_CUSTOM_MODULE)}) {
        const QVariantMap hws = helper.getHardwares(p, p.hw);
        for (const QVariant &dir : hws) {
            for (const QVariant &file : helper.getFirmwares(dir.toString())) {
                const FwFile::Result r = FwFile::read(file.toString(), true);
                // At least 2048 bytes shows the file is a full image, not just something FwFile
                // accepts by its 1024-byte minimum.
                QVERIFY2(r.ok && r.image.size() >= 2048, qPrintable(file.toString()));
                ++images;
            }
        }
    }
    // Four images from the main tree, two from the battery tree and one for the custom module.
    QCOMPARE(images, 4 + 2 + 1);
    // The first boot loader in key order for Z75_300 must read as an accepted file too.
    const FwFile::Result loader = FwFile::read(helper.getBootloaders(device("Z75_300"), "Z75_300").first().toString(),
                                               true);
    QVERIFY(loader.ok);
}

void TestFwHelper::fileChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("checkName");
    QTest::addColumn<QString>("error");
    // The upper bound is inclusive: 1600000 passes and 1600001 is refused.
    QTest::newRow("largest accepted") << "fw.bin" << 1600000 << true << "";
    QTest::newRow("one byte too many") << "fw.bin" << 1600001 << true
                                       << "The selected file is too large to be a firmware.";
    QTest::newRow("other extension") << "fw.txt" << 10 << true << "The selected file name seems to be invalid.";
    // With the name check off, a .txt extension is accepted as long as the size fits.
    QTest::newRow("other extension unchecked") << "fw.txt" << 2048 << false << "";
    // The extension is compared without regard to case.
    QTest::newRow("upper case extension") << "FW.BIN" << 2048 << true << "";
    // The lower bound is inclusive too: 1024 passes and 1023 is refused.
    QTest::newRow("smallest accepted") << "fw.bin" << 1024 << true << "";
    QTest::newRow("one byte too few") << "fw.bin" << 1023 << true << "The selected file is too small to be a firmware.";
    QTest::newRow("empty") << "fw.bin" << 0 << true << "The selected file is too small to be a firmware.";
    // An empty name makes the test read a path that is never written.
    QTest::newRow("missing file") << "" << 0 << true << "Could not open file. Make sure that the path is valid.";
}

void TestFwHelper::fileChecks()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(bool, checkName);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QString path = dir.filePath(name.isEmpty() ? "missing.bin" : name);
    if (!name.isEmpty()) {
        QVERIFY(writeFile(path, QByteArray(size, 'z')));
    }
    // A file URL loses exactly "file:/": "file:///tmp/x" keeps "//tmp/x", which names the same file.
    const FwFile::Result r = FwFile::read("file://" + path, checkName);
    QCOMPARE(r.errorText, error);
    QCOMPARE(r.ok, error.isEmpty());
    // A failed read returns an empty image; a successful one holds every byte of the file.
    QCOMPARE(r.image.size(), r.ok ? size : 0);
    QCOMPARE(FwFile::localName("file:///a/b.bin"), QStringLiteral("//a/b.bin"));
}

void TestFwHelper::deferredUploadStopsAfterFailedBootloader()
{
    auto zelk = makeSession();
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    QSignalSpy status(zelk.get(), &ZelkInterface::fwUploadStatus);
    FwHelper helper;
    QSignalSpy res(&helper, &FwHelper::fwUploadRes);

    // True at once because the work is only scheduled; the boot loader path given cannot be
    // opened.
    QVERIFY(helper.uploadFirmwareSingleShotTimer("://res/firmwares/ZLite/zelk_default.bin", zelk.get(), false, false,
                                                 false, "/nonexistent/bootloader.bin"));
    QCOMPARE(res.size(), 0); // deferred
    // The result arrives later from the event loop; the spy waits up to five seconds for it.
    QVERIFY(res.wait(5000));
    QCOMPARE(res.at(0).at(0).toBool(), false);
    QCOMPARE(res.at(0).at(1).toBool(), false);
    // Exactly one dialog, carrying the open error for the boot loader file.
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.at(0).at(1).toString(), QStringLiteral("Could not open file. Make sure that the path is valid."));
    // The firmware upload never started.
    QVERIFY(status.isEmpty());
}

void TestFwHelper::archiveDownloadAndCatalogue()
{
    // An archive with two versions, built as a real resource file.
    QTemporaryDir src;
    QVERIFY(writeFile(src.filePath("fw_archive/6.05/Z60_o_Z60_MK2/zelk_default.bin"), "six-oh-five"));
    // Large enough to be a firmware image.
    const QByteArray sixOhSix = QByteArray("six-oh-six").repeated(200);
    QVERIFY(writeFile(src.filePath("fw_archive/6.06/Z60_o_Z60_MK2/zelk_default.bin"), sixOhSix));
    QVERIFY(writeFile(src.filePath("fw_archive/6.06/Z60_o_Z60_MK2/zelk_default_no_hw_limits.bin"), "x"));
    QVERIFY(writeFile(src.filePath("fw_archive/6.06/Z75_300/zelk_default.bin"), "other"));
    // The resource list names the four files under the root prefix, so their paths inside the
    // built file mirror the layout on disk.
    QByteArray qrc = "<RCC><qresource prefix=\"/\">";
    for (const char *f : {"6.05/Z60_o_Z60_MK2/zelk_default.bin", "6.06/Z60_o_Z60_MK2/zelk_default.bin",
                          "6.06/Z60_o_Z60_MK2/zelk_default_no_hw_limits.bin", "6.06/Z75_300/zelk_default.bin"}) {
        qrc += QByteArray("<file>fw_archive/") + f + "</file>";
    }
    qrc += "</qresource></RCC>";
    QVERIFY(writeFile(src.filePath("archive.qrc"), qrc));
    // rcc from Qt's own binaries directory; -binary makes a standalone resource file that can be
    // registered at run time.
    const QString rcc = QLibraryInfo::location(QLibraryInfo::BinariesPath) + "/rcc";
    // QProcess::execute returns the exit code, so anything but 0, including a program that could
    // not be started, fails here.
    QCOMPARE(QProcess::execute(rcc, {"-binary", src.filePath("archive.qrc"), "-o", src.filePath("res_fw.rcc")}), 0);
    QFile built(src.filePath("res_fw.rcc"));
    QVERIFY(built.open(QIODevice::ReadOnly));

    HttpServer http;
    QVERIFY(http.listen());
    http.setAnswer("/zelk_fw_archive/res_fw.rcc", built.readAll());
    // Points the archive download at the local server; the trailing slash lets the file path be
    // appended.
    QSettings().setValue(FwArchive::kServerKey, http.baseUrl() + "/");
    // Removing any archive left from an earlier run makes the empty catalogue below a real
    // starting state.
    QFile::remove(FwArchive::localFile());

    auto zelk = makeSession();
    FwHelper helper;
    QVERIFY(helper.getArchiveDirs().isEmpty());

    QSignalSpy progress(zelk.get(), &ZelkInterface::fwArchiveDlProgress);
    QVERIFY(zelk->downloadFwArchive());
    QCOMPARE(http.hits("/zelk_fw_archive/res_fw.rcc"), 1);
    // At least a starting and a finishing progress report: "Downloading..." first, "Download Done"
    // at 1.0 last.
    QVERIFY(progress.size() >= 2);
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Download Done"));
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
    QCOMPARE(progress.first().at(0).toString(), QStringLiteral("Downloading..."));

    const QVariantMap dirs = helper.getArchiveDirs();
    QCOMPARE(keys(dirs), (QStringList{"6.05", "6.06"}));
    const QVariantMap fws = helper.getArchiveFirmwares(dirs.value("6.06").toString(), device("Z60_MK2"));
    // Only the Z60 entry's default image is offered, labelled with its hardware; the no_hw_limits
    // file and the Z75_300 directory are left out.
    QCOMPARE(keys(fws), QStringList{"HW Z60 & Z60_MK2: zelk_default.bin"});
    const FwFile::Result image = FwFile::read(fws.first().toString(), true);
    QVERIFY(image.ok);
    QCOMPARE(image.image, sixOhSix);

    // A failed download says so and keeps the archive that was there.
    http.setAnswer("/zelk_fw_archive/res_fw.rcc", "gone", 404);
    QVERIFY(zelk->downloadFwArchive());
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Download Failed"));
    QCOMPARE(progress.last().at(1).toDouble(), 0.0);
    // Both versions are still listed, read from the archive that was already there.
    QCOMPARE(keys(helper.getArchiveDirs()), (QStringList{"6.05", "6.06"}));
    FwArchive::unregisterLocal();
}

void TestFwHelper::esp32FlashIsInert()
{
    Esp32Flash esp;
    QVERIFY(!esp.connectEsp("/dev/ttyUSB0"));
    QVERIFY(!esp.flashFirmware("abc", 0x1000));
    QVERIFY(!esp.eraseFlash(100, 0));
    QVERIFY(esp.disconnectEsp());
    QCOMPARE(esp.espPort(), QString());
    QVERIFY(!esp.isBuiltinUsb());
    QVERIFY(!esp.isEspConnected());
    // getTarget reports 7 even though nothing is connected.
    QCOMPARE(esp.getTarget(), 7);
}

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestFwHelper)
#include "tst_fwhelper.moc"
