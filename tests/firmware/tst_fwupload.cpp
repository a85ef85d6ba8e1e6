// The firmware upload of the real session against the device simulator over loopback TCP. Each test
// uploads a file and compares, byte for byte, what every simulated device installed at the jump to its
// boot loader (or holds in its boot loader area) with what was uploaded, and looks at the requests the
// simulator logged.

#include "firmwareimages.h"
#include "sessionresponder.h"

#include "app/configbackupstore.h"
#include "app/fwupload.h"
#include "firmware/fwhelper.h"
#include "protocol/commands.h"
#include "simulator/simbus.h"
#include "simulator/simdevice.h"
#include "simulator/simfaults.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "wire/heatshrink.h"
#include "wire/packet.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kWaitMs = 15000;

QJsonObject scenarioWith(const QJsonArray &devices) { return QJsonObject{{"devices", devices}}; }

QJsonObject controller(int canId, const QString &hw = QStringLiteral("60"), const QJsonObject &faults = {},
                       const QString &version = QStringLiteral("6.06"))
{
    QJsonObject uuid{{"version", version},
                     {"hw_name", hw},
                     {"uuid", QStringLiteral("3a0f5c1d2e4b6a7980c1d2%1").arg(canId, 2, 16, QLatin1Char('0'))}};
    return QJsonObject{{"type", "motor"}, {"can_id", canId}, {"firmware", uuid}, {"faults", faults}};
}

QJsonObject bms(int canId)
{
    return QJsonObject{
        {"type", "bms"},
        {"can_id", canId},
        {"firmware",
         QJsonObject{{"version", "6.06"}, {"hw_name", "BMS"}, {"hw_type", 1}, {"uuid", "3a0f5c1d2e4b6a7980c1d2f0"}}}};
}

// An image with a stretch of erased flash that spans whole chunks, so that skipped chunks occur.
QByteArray imageWithErasedStretch(int size, quint32 seed)
{
    QByteArray image = firmwareLikeImage(size, seed);
    if (size > 4000) {
        image.replace(1000, 2000, QByteArray(2000, char(0xFF)));
    }
    return image;
}

int count(const SimBus &bus, int code)
{
    int n = 0;
    for (const SimRequest &r : bus.requests()) {
        n += r.code == code ? 1 : 0;
    }
    return n;
}

QList<SimRequest> requestsOf(const SimBus &bus, int code)
{
    QList<SimRequest> res;
    for (const SimRequest &r : bus.requests()) {
        if (r.code == code) {
            res << r;
        }
    }
    return res;
}

struct Rig
{
    SimBus bus;
    SimServer server{&bus};
    std::unique_ptr<ZelkInterface> zelk = makeSession();
    QSignalSpy dialogs{zelk.get(), &ZelkInterface::messageDialog};
    QSignalSpy status{zelk.get(), &ZelkInterface::fwUploadStatus};

    explicit Rig(const QJsonObject &scenario)
    {
        QString error;
        if (!SimScenario::load(QJsonDocument(scenario).toJson(), &bus, &error)) {
            qFatal("scenario does not load: %s", qPrintable(error));
        }
        if (!server.listenTcp(QHostAddress::LocalHost, 0)) {
            qFatal("simulator does not listen");
        }
    }

    bool connect()
    {
        zelk->connectTcp(QStringLiteral("127.0.0.1"), server.tcpPort());
        return QTest::qWaitFor([this]() { return zelk->fwRx() || zelk->commands()->isLimitedMode(); }, kWaitMs)
               && QTest::qWaitFor([this]() { return !zelk->getLastFwRxParams().hw.isEmpty(); }, kWaitMs);
    }

    SimDevice *dev(int canId) const { return bus.device(canId); }
    QStringList dialogTexts() const
    {
        QStringList t;
        for (const auto &args : dialogs) {
            t << args.at(0).toString() + " / " + args.at(1).toString();
        }
        return t;
    }
};
} // namespace

class TestFwUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void installsRawImage();
    void chunkWithOneWrittenByteIsSent_data();
    void chunkWithOneWrittenByteIsSent();
    void sizeRegimes_data();
    void sizeRegimes();
    void refusesBeforeErasing_data();
    void refusesBeforeErasing();
    void bootloaderGoesToItsArea();
    void intelHexFromObjcopy();
    void inputHeaderIsReplaced_data();
    void inputHeaderIsReplaced();
    void allControllersOnTheBus();
    void differingHardwareStopsAllCan();
    void lzoRefusedByDevice();
    void noLzoWithoutCommand81();
    void cancelDuringErase();
    void deviceStopsAnswering();
    void connectionLostMidUpload();
    void refusedChunk();
    void refusedErase();
};

void TestFwUpload::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool fw upload test"));
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.sim.debug=false\nzelk.session.info=false"));
}

void TestFwUpload::init() { QSettings().clear(); }

void TestFwUpload::installsRawImage()
{
    Rig rig(scenarioWith({controller(1)}));
    QVERIFY(rig.connect());
    const QByteArray image = imageWithErasedStretch(100000, 1);

    QVERIFY(rig.zelk->fwUpdate(image));

    const SimInstall &got = rig.dev(1)->installed();
    QCOMPARE(got.jumps, 1);
    QVERIFY(got.crcOk);
    QVERIFY(!got.compressed);
    QCOMPARE(got.size, qint64(image.size()));
    QVERIFY(got.image == image);
    // The header went in front: the device's buffer is header + image.
    QCOMPARE(rig.dev(1)->firmwareBuffer().mid(FwUpload::kHeaderSize), image);

    const FwUpload::Stats stats = rig.zelk->fwUploader()->lastStats();
    const int total = (image.size() + FwUpload::kHeaderSize + FwUpload::kChunkSize - 1) / FwUpload::kChunkSize;
    QVERIFY(stats.skipped >= 4);
    QCOMPARE(stats.chunks + stats.skipped, total);
    QVERIFY(stats.lzoChunks > 0);
    QCOMPARE(count(rig.bus, COMM_WRITE_NEW_APP_DATA) + count(rig.bus, COMM_WRITE_NEW_APP_DATA_LZO), stats.chunks);
    // Skipped chunks still advance the offsets: every write lands at a multiple of the chunk size.
    for (const SimRequest &r : rig.bus.requests()) {
        if (r.code == COMM_WRITE_NEW_APP_DATA || r.code == COMM_WRITE_NEW_APP_DATA_LZO) {
            QCOMPARE(r.fields.value("offset").toInt() % FwUpload::kChunkSize, 0);
        }
    }
    QCOMPARE(requestsOf(rig.bus, COMM_ERASE_NEW_APP).value(0).fields.value("fw_size").toInt(), image.size());

    QCOMPARE(rig.zelk->getFwUploadStatus(), QStringLiteral("Upload done"));
    QCOMPARE(rig.zelk->getFwUploadProgress(), -1.0);
    QVERIFY(!rig.zelk->isCurrentFwBootloader());
    bool doneEmitted = false;
    for (const auto &args : rig.status) {
        doneEmitted = doneEmitted
                      || (args.at(0).toString() == QLatin1String("Upload done") && args.at(1).toDouble() == 1.0
                          && !args.at(2).toBool());
    }
    QVERIFY(doneEmitted);
    // fwUpdate does not disconnect after the jump.
    QVERIFY(rig.zelk->isPortConnected());
    QVERIFY(rig.dialogs.isEmpty());
    // The simulator's request log tells the outcome at the jump.
    const SimRequest jump = requestsOf(rig.bus, COMM_JUMP_TO_BOOTLOADER).value(0);
    QCOMPARE(jump.fields.value("crc_ok").toBool(), true);
    QCOMPARE(jump.fields.value("sha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
}

void TestFwUpload::chunkWithOneWrittenByteIsSent_data()
{
    QTest::addColumn<int>("byteInChunk");
    QTest::newRow("first byte") << 0;
    QTest::newRow("middle byte") << 200;
    QTest::newRow("last byte") << FwUpload::kChunkSize - 1;
}

// A chunk of erased flash but for one byte is not blank: skipping it would leave that byte erased on the
// device and its image different from the file.
void TestFwUpload::chunkWithOneWrittenByteIsSent()
{
    QFETCH(int, byteInChunk);
    Rig rig(scenarioWith({controller(1)}));
    QVERIFY(rig.connect());
    QByteArray image = firmwareLikeImage(6000, 9);
    // The fourth chunk of the upload (the 6-byte header comes first) is erased flash but for one byte; so
    // is the fifth, wholly, and it is skipped.
    const int chunkStart = 3 * FwUpload::kChunkSize - FwUpload::kHeaderSize;
    image.replace(chunkStart, 2 * FwUpload::kChunkSize, QByteArray(2 * FwUpload::kChunkSize, char(0xFF)));
    image[chunkStart + byteInChunk] = char(0x5A);

    QVERIFY(rig.zelk->uploadFirmwareImage(image, false, false, false, false));
    const SimInstall &got = rig.dev(1)->installed();
    QVERIFY(got.crcOk);
    QVERIFY(got.image == image);
    QCOMPARE(rig.zelk->fwUploader()->lastStats().skipped, 1);
}

void TestFwUpload::sizeRegimes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("393208 raw") << 393208 << false;
    QTest::newRow("393209 heatshrink") << 393209 << true;
    QTest::newRow("699999 heatshrink") << 699999 << true;
    QTest::newRow("700000 raw") << 700000 << false;
}

void TestFwUpload::sizeRegimes()
{
    QFETCH(int, size);
    QFETCH(bool, compressed);
    Rig rig(scenarioWith({controller(1)}));
    QVERIFY(rig.connect());
    const QByteArray image = firmwareLikeImage(size, quint32(size));

    QVERIFY(rig.zelk->uploadFirmwareImage(image, false, false, true, false));

    const SimInstall &got = rig.dev(1)->installed();
    QVERIFY(got.crcOk);
    QCOMPARE(got.compressed, compressed);
    QVERIFY(got.image == image);
    // The erase announces the image size before compression.
    QCOMPARE(requestsOf(rig.bus, COMM_ERASE_NEW_APP).value(0).fields.value("fw_size").toInt(), size);
    if (compressed) {
        QVERIFY(got.size <= FwUpload::kMaxRawSize);
        // A compressed image is never sent with LZO.
        QCOMPARE(count(rig.bus, COMM_WRITE_NEW_APP_DATA_LZO), 0);
    } else {
        QCOMPARE(got.size, qint64(size));
    }
}

void TestFwUpload::refusesBeforeErasing_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("5000001 bytes") << QByteArray(5000001, 'x')
                                   << "Firmware too big / The firmware you are trying to upload is unreasonably "
                                      "large, most likely it is an invalid file";
    QTest::newRow("incompressible 393209 bytes")
        << randomImage(393209, 3)
        << "Firmware too big / The firmware you are trying to upload is too large for the bootloader even after "
           "compression.";
    const QString tooSmall = QStringLiteral("Firmware too small / The file holds %1 bytes, too few for a firmware or "
                                            "boot loader; most likely it is an invalid or cut-off file.");
    QTest::newRow("empty") << QByteArray() << tooSmall.arg(0);
    QTest::newRow("one byte") << QByteArray(1, '\x01') << tooSmall.arg(1);
    QTest::newRow("1023 bytes") << firmwareLikeImage(1023, 4) << tooSmall.arg(1023);
    // A valid header does not make the image inside it any larger.
    const QByteArray small = firmwareLikeImage(100, 5);
    QTest::newRow("header around 100 bytes") << FwUpload::imageHeader(small, false) + small << tooSmall.arg(100);
    // A header marked compressed whose payload claims more than any accepted image.
    QByteArray bomb = QByteArray::fromHex("0003e0007c000f8001f0003e0007c000f8001f").repeated(20000);
    QTest::newRow("compressed header that expands without end")
        << FwUpload::imageHeader(bomb, true) + bomb
        << "Firmware too big / The firmware you are trying to upload is unreasonably large, most likely it is an "
           "invalid file";
}

void TestFwUpload::refusesBeforeErasing()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, dialog);
    Rig rig(scenarioWith({controller(1)}));
    QVERIFY(rig.connect());
    rig.bus.clearRequests();

    QVERIFY(!rig.zelk->uploadFirmwareImage(image, false, false, true, false));

    QCOMPARE(rig.dialogTexts(), QStringList{dialog});
    QCOMPARE(count(rig.bus, COMM_ERASE_NEW_APP), 0);
    QCOMPARE(rig.zelk->getFwUploadProgress(), -1.0);
    QCOMPARE(rig.status.last().at(2).toBool(), false);
}

void TestFwUpload::bootloaderGoesToItsArea()
{
    Rig rig(scenarioWith({controller(1)}));
    QVERIFY(rig.connect());
    const QByteArray loader = firmwareLikeImage(20000, 9);

    QVERIFY(rig.zelk->uploadFirmwareImage(loader, true, false, true, true));

    QVERIFY(rig.zelk->isCurrentFwBootloader());
    QCOMPARE(count(rig.bus, COMM_ERASE_BOOTLOADER), 1);
    QCOMPARE(count(rig.bus, COMM_ERASE_NEW_APP), 0);
    // No header, no jump, and still connected although autoDisconnect was asked for.
    QCOMPARE(rig.dev(1)->bootloaderBuffer(), loader);
    QCOMPARE(count(rig.bus, COMM_JUMP_TO_BOOTLOADER), 0);
    QVERIFY(rig.zelk->isPortConnected());
    int lowest = INT_MAX;
    for (const SimRequest &r : rig.bus.requests()) {
        if (r.code == COMM_WRITE_NEW_APP_DATA || r.code == COMM_WRITE_NEW_APP_DATA_LZO) {
            lowest = qMin(lowest, r.fields.value("offset").toInt());
        }
    }
    QCOMPARE(lowest, int(FwUpload::kBootloaderOffsetMc));
}

void TestFwUpload::intelHexFromObjcopy()
{
    QTemporaryDir dir;
    const QByteArray bin = imageWithErasedStretch(50000, 4);
    QFile f(dir.filePath("fw.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bin);
    f.close();
    const int res = QProcess::execute("objcopy",
                                      {"-I", "binary", "-O", "ihex", dir.filePath("fw.bin"), dir.filePath("fw.HEX")});
    if (res < 0) {
        QSKIP("objcopy is not installed");
    }
    QCOMPARE(res, 0);

    Rig rig(scenarioWith({controller(1)}));
    QVERIFY(rig.connect());
    FwHelper helper;
    QVERIFY(helper.uploadFirmware("file:/" + dir.filePath("fw.HEX"), rig.zelk.get(), false, true, false));

    QVERIFY(rig.dev(1)->installed().image == bin);
    // uploadFirmware disconnects once the device jumped.
    QVERIFY(!rig.zelk->isPortConnected());
    // The configurations were saved in the backup history before the update; which backup to restore is
    // said once the device is connected again.
    QCOMPARE(rig.zelk->backupStore()->history().size(), 1);
    QCOMPARE(rig.zelk->backupStore()->history().at(0).uuid, QStringLiteral("3A0F5C1D2E4B6A7980C1D201"));
    QVERIFY(rig.zelk->backupStore()->history().at(0).automatic);
    QVERIFY(rig.dialogTexts().filter("The device is back").isEmpty());
    QVERIFY(rig.connect());
    QTRY_COMPARE_WITH_TIMEOUT(rig.dialogTexts().filter("The device is back").size(), 1, kWaitMs);

    // Without the backup nothing is stored.
    rig.zelk->confClearBackups();
    QVERIFY(rig.connect());
    helper.setBackupBeforeUpload(false);
    QVERIFY(helper.uploadFirmware(dir.filePath("fw.bin"), rig.zelk.get(), false, true, false));
    QVERIFY(rig.zelk->backupStore()->history().isEmpty());
    QCOMPARE(rig.dev(1)->installed().jumps, 2);
}

void TestFwUpload::inputHeaderIsReplaced_data()
{
    QTest::addColumn<bool>("compressedInput");
    QTest::newRow("raw payload") << false;
    QTest::newRow("heatshrink payload") << true;
}

void TestFwUpload::inputHeaderIsReplaced()
{
    QFETCH(bool, compressedInput);
    const QByteArray image = firmwareLikeImage(30000, 5);
    const QByteArray payload = compressedInput ? Heatshrink::encode(image) : image;
    const QByteArray file = FwUpload::imageHeader(payload, compressedInput) + payload;

    Rig rig(scenarioWith({controller(1)}));
    QVERIFY(rig.connect());
    QVERIFY(rig.zelk->uploadFirmwareImage(file, false, false, true, false));

    // One fresh header: the device installs the image itself, raw (it is small enough).
    QVERIFY(!rig.dev(1)->installed().compressed);
    QVERIFY(rig.dev(1)->installed().image == image);
    QCOMPARE(requestsOf(rig.bus, COMM_ERASE_NEW_APP).value(0).fields.value("fw_size").toInt(), image.size());
}

void TestFwUpload::allControllersOnTheBus()
{
    // Two controllers of the same hardware and a BMS, whose other hardware name does not stop the upload.
    Rig rig(scenarioWith({controller(1), controller(2), bms(10)}));
    QVERIFY(rig.connect());
    const QByteArray image = imageWithErasedStretch(60000, 6);

    QVERIFY(rig.zelk->uploadFirmwareImage(image, false, true, true, false));

    for (int id : {1, 2}) {
        QVERIFY2(rig.dev(id)->installed().image == image, qPrintable(QString::number(id)));
    }
    // The BMS keeps its own firmware.
    QCOMPARE(rig.dev(10)->installed().jumps, 0);
    QVERIFY(rig.dev(10)->firmwareBuffer().isEmpty());
    QVERIFY(count(rig.bus, COMM_WRITE_NEW_APP_DATA_ALL_CAN) + count(rig.bus, COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO) > 0);
    QCOMPARE(count(rig.bus, COMM_WRITE_NEW_APP_DATA), 0);
    QCOMPARE(count(rig.bus, COMM_JUMP_TO_BOOTLOADER_ALL_CAN), 1);
    // CAN forwarding is back off after the check.
    QVERIFY(!rig.zelk->commands()->getSendCan());
    QVERIFY(!rig.zelk->isIgnoringCanChanges());
    QVERIFY(rig.dialogs.isEmpty());
}

void TestFwUpload::differingHardwareStopsAllCan()
{
    Rig rig(scenarioWith({controller(1), controller(2, "75_300"), bms(10)}));
    QVERIFY(rig.connect());

    QVERIFY(!rig.zelk->uploadFirmwareImage(firmwareLikeImage(5000, 1), false, true, true, false));

    QCOMPARE(rig.dialogTexts(),
             QStringList{"Firmware Upload / All ZELKs on the CAN-bus must have the same hardware version to upload "
                         "firmware to all of them at the same time. You must update them individually."});
    QCOMPARE(rig.zelk->getFwUploadStatus(), QStringLiteral("CAN check failed"));
    QCOMPARE(count(rig.bus, COMM_ERASE_NEW_APP_ALL_CAN), 0);
    QVERIFY(!rig.zelk->commands()->getSendCan());
}

void TestFwUpload::lzoRefusedByDevice()
{
    Rig rig(scenarioWith({controller(1, "60", QJsonObject{{"refuse_lzo", true}})}));
    QVERIFY(rig.connect());
    const QByteArray image = firmwareLikeImage(40000, 7);

    QVERIFY(rig.zelk->fwUpdate(image));

    QVERIFY(rig.dev(1)->installed().image == image);
    // Four refused LZO writes, each written again raw, then LZO is given up.
    QCOMPARE(count(rig.bus, COMM_WRITE_NEW_APP_DATA_LZO), FwUpload::kLzoFailuresBeforeOff);
    QCOMPARE(rig.zelk->fwUploader()->lastStats().lzoChunks, 0);
    QVERIFY(rig.dialogs.isEmpty());
}

void TestFwUpload::noLzoWithoutCommand81()
{
    // 3.62 lists the commands up to 80.
    Rig rig(scenarioWith({controller(1, "60", {}, "3.62")}));
    QVERIFY(rig.connect());
    const QByteArray image = firmwareLikeImage(20000, 8);
    QVERIFY(rig.zelk->fwUpdate(image));
    QVERIFY(rig.dev(1)->installed().image == image);
    QCOMPARE(count(rig.bus, COMM_WRITE_NEW_APP_DATA_LZO), 0);
}

void TestFwUpload::cancelDuringErase()
{
    Rig rig(scenarioWith({controller(1, "60", QJsonObject{{"erase_delay_ms", 1500}})}));
    QVERIFY(rig.connect());
    // A second upload asked for while the first waits is refused and leaves the first alone.
    bool secondStarted = true;
    QTimer::singleShot(100, rig.zelk.get(), [&]() { secondStarted = rig.zelk->fwUpdate(QByteArray(100, 'x')); });
    QTimer::singleShot(300, rig.zelk.get(), [&rig]() { rig.zelk->fwUploadCancel(); });

    QVERIFY(!rig.zelk->fwUpdate(firmwareLikeImage(20000, 2)));

    QCOMPARE(rig.zelk->getFwUploadStatus(), QStringLiteral("Upload cancelled"));
    QCOMPARE(rig.zelk->getFwUploadProgress(), -1.0);
    QCOMPARE(count(rig.bus, COMM_ERASE_NEW_APP), 1);
    QCOMPARE(count(rig.bus, COMM_WRITE_NEW_APP_DATA) + count(rig.bus, COMM_WRITE_NEW_APP_DATA_LZO), 0);
    QVERIFY(!secondStarted);
    QCOMPARE(count(rig.bus, COMM_JUMP_TO_BOOTLOADER), 0);
    QVERIFY(rig.dialogs.isEmpty());
}

void TestFwUpload::deviceStopsAnswering()
{
    Rig rig(scenarioWith({controller(1, "60", QJsonObject{{"stop_after_chunks", 5}})}));
    QVERIFY(rig.connect());

    QVERIFY(!rig.zelk->uploadFirmwareImage(randomImage(20000, 2), false, false, false, false));

    QCOMPARE(rig.dialogTexts(), QStringList{"Firmware Upload / Firmware upload timed out"});
    QCOMPARE(rig.zelk->getFwUploadStatus(), QStringLiteral("Firmware upload timed out"));
    // Five answered chunks, then three attempts at the sixth.
    const QList<SimRequest> writes = requestsOf(rig.bus, COMM_WRITE_NEW_APP_DATA);
    QCOMPARE(writes.size(), 5 + FwUpload::kChunkAttempts);
    QCOMPARE(writes.last().fields.value("offset").toInt(), 5 * FwUpload::kChunkSize);
    QCOMPARE(count(rig.bus, COMM_JUMP_TO_BOOTLOADER), 0);
}

// The link goes down after a few chunks: the upload ends at once with what happened and what to do,
// without retrying into a closed connection, and the device is not told to start the image.
void TestFwUpload::connectionLostMidUpload()
{
    Rig rig(scenarioWith({controller(1, "60")}));
    QVERIFY(rig.connect());
    SimFaults faults;
    faults.disconnectAfter = rig.bus.requests().size() + 6;
    rig.bus.setLinkFaults(faults);

    QVERIFY(!rig.zelk->uploadFirmwareImage(randomImage(20000, 4), false, false, false, false));

    QCOMPARE(rig.dialogs.size(), 1);
    QVERIFY2(rig.dialogTexts().first().contains("connection to the ZELK was lost"),
             qPrintable(rig.dialogTexts().first()));
    QCOMPARE(rig.zelk->getFwUploadStatus(), QStringLiteral("Connection lost"));
    QCOMPARE(count(rig.bus, COMM_JUMP_TO_BOOTLOADER), 0);
}

void TestFwUpload::refusedChunk()
{
    const int refused = 3 * FwUpload::kChunkSize;
    Rig rig(scenarioWith({controller(1, "60", QJsonObject{{"refuse_chunk_at", refused}})}));
    QVERIFY(rig.connect());

    QVERIFY(!rig.zelk->uploadFirmwareImage(randomImage(20000, 3), false, false, false, false));

    QCOMPARE(rig.dialogTexts(), QStringList{"Firmware Upload / Write failed"});
    QCOMPARE(rig.zelk->getFwUploadStatus(), QStringLiteral("Write failed"));
    // A refusal is final: no retry of that chunk, nothing after it.
    const QList<SimRequest> writes = requestsOf(rig.bus, COMM_WRITE_NEW_APP_DATA);
    QCOMPARE(writes.size(), 4);
    QCOMPARE(writes.last().fields.value("offset").toInt(), refused);
}

void TestFwUpload::refusedErase()
{
    Rig rig(scenarioWith({controller(1, "60", QJsonObject{{"refuse_writes", true}})}));
    QVERIFY(rig.connect());

    QVERIFY(!rig.zelk->fwUpdate(firmwareLikeImage(5000, 2)));

    QCOMPARE(rig.dialogTexts(), QStringList{"Firmware Upload / Erasing buffer failed"});
    QCOMPARE(rig.zelk->getFwUploadStatus(), QStringLiteral("Erasing buffer failed"));
    QCOMPARE(rig.zelk->getFwUploadProgress(), -1.0);
}

QTEST_MAIN(TestFwUpload)
#include "tst_fwupload.moc"
