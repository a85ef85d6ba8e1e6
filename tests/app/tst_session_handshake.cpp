// The firmware handshake against a device on loopback TCP: the decision table, limited-mode command
// lists, notices, CAN reconnect, and the device-supplied custom configurations and QML with the cache.

#include "pollticks.h"
#include "sessionresponder.h"

#include "app/chunkfetch.h"
#include "app/devicecache.h"
#include "app/handshake.h"
#include "protocol/commands.h"
#include "workflows/utility.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Each wait here may span a whole handshake, including chunked downloads of definitions and QML.
constexpr int kWaitMs = 15000;

// Collects the title of each recorded dialog in emission order, so a row can compare the exact
// sequence.
QStringList dialogTitles(const QSignalSpy &spy)
{
    QStringList t;
    for (const auto &args : spy)
        t << args.at(0).toString();
    return t;
}

// True when any recorded status message equals the text exactly; a prefix does not match.
bool hasStatus(const QSignalSpy &spy, const QString &text)
{
    for (const auto &args : spy) {
        if (args.at(0).toString() == text)
            return true;
    }
    return false;
}
} // namespace

class TestSessionHandshake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void decision_data();
    void decision();
    void blockingRequestDoesNotRestartHandshake();
    void canReconnectToRememberedDevice();
    void lateReplyAfterProbeTimedOut();
    void deviceLeavesMidHandshake();
    void customConfigAndQmlCached();
    void noCacheWithoutCrc();
    void badChunks_data();
    void badChunks();
    void cachedFileThatDoesNotLoad();
    void cacheBelongsToOneDevice_data();
    void cacheBelongsToOneDevice();
    void qmlInflateBounded_data();
    void qmlInflateBounded();
    void definitionsInflateBounded_data();
    void definitionsInflateBounded();

private:
    // Everything a test needs from one connection. Members are destroyed in reverse order, so the
    // spies go before the session they watch.
    struct Run
    {
        std::unique_ptr<ZelkInterface> zelk;
        // QSignalSpy can be neither copied nor moved, so each spy sits behind a unique_ptr to let
        // Run be returned by value.
        std::unique_ptr<QSignalSpy> dialogs;
        std::unique_ptr<QSignalSpy> status;
        std::unique_ptr<QSignalSpy> done;
        // getFirmwareNow() as a page sees it when fwRxChanged(true, ...) arrives.
        std::shared_ptr<QString> fwTextOnRx = std::make_shared<QString>();
    };
    // Connects a fresh session to dev and waits for the end of the handshake.
    Run connectAndWait(Responder &dev);

    QTemporaryDir m_settingsDir;
};

void TestSessionHandshake::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
}

void TestSessionHandshake::init()
{
    QSettings().clear();
    // The cache lives under the test-mode AppDataLocation; removing it makes every test fetch from
    // the device unless the test fills the cache itself.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/hw_cache").removeRecursively();
}

TestSessionHandshake::Run TestSessionHandshake::connectAndWait(Responder &dev)
{
    Run r;
    r.zelk = makeSession();
    r.dialogs = std::make_unique<QSignalSpy>(r.zelk.get(), &ZelkInterface::messageDialog);
    r.status = std::make_unique<QSignalSpy>(r.zelk.get(), &ZelkInterface::statusMessage);
    // customConfigLoadDone marks the end of the handshake; it fires even for a refused firmware,
    // as the "0.9 refused" row, which also goes through here, shows.
    r.done = std::make_unique<QSignalSpy>(r.zelk.get(), &ZelkInterface::customConfigLoadDone);
    ZelkInterface *zelk = r.zelk.get();
    // The lambda holds its own copy of the shared_ptr, so the string stays valid after Run is
    // moved out.
    auto fwText = r.fwTextOnRx;
    // The session is the context object, so this connection ends when the session is destroyed.
    QObject::connect(zelk, &ZelkInterface::fwRxChanged, zelk, [zelk, fwText](bool rx, bool) {
        if (rx)
            *fwText = zelk->getFirmwareNow();
    });
    r.zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    // QTRY_* macros return from the enclosing function on failure, which needs a void function;
    // the lambda provides one, and after a time-out Run is still returned with the failure
    // recorded.
    [&]() { QTRY_VERIFY_WITH_TIMEOUT(r.done->size() >= 1, kWaitMs); }();
    return r;
}

// Each row sets the device's version and test flag and states the outcome. For example, "6.05"
// expects fwRx, limited mode, an update dialog, a supported list replaced by "6.05", and a command
// list starting at 4 that includes 13 and 18.
void TestSessionHandshake::decision_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("isTestFw");
    QTest::addColumn<bool>("fwRx");
    QTest::addColumn<bool>("limited");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QString>("supportedAfter");
    QTest::addColumn<int>("firstCommand"); // -1: empty list
    QTest::addColumn<bool>("configCommands");

    QTest::newRow("6.06 full") << 6 << 6 << 0 << true << false << QStringList() << "6.06" << 4 << true;
    QTest::newRow("6.05 older definitions")
        << 6 << 5 << 0 << true << true << QStringList{"Firmware Update Available"} << "6.05" << 4 << true;
    QTest::newRow("5.03 older definitions")
        << 5 << 3 << 0 << true << true << QStringList{"Firmware Update Available"} << "5.03" << 4 << true;
    // For a version newer than 6.06, the supported list stays 6.06 and commands 13 and 18 are left
    // out; decision() additionally expects 151 in its list.
    QTest::newRow("7.00 newer") << 7 << 0 << 0 << true << true << QStringList{"Warning"} << "6.06" << 4 << false;
    // 3.40 gets an empty list while 3.47 gets one starting at 4, so the version decides both
    // whether a list applies and what it holds.
    QTest::newRow("3.40 too old, empty list")
        << 3 << 40 << 0 << true << true << QStringList{"Warning"} << "6.06" << -1 << false;
    QTest::newRow("3.47 list from 4") << 3 << 47 << 0 << true << true << QStringList{"Warning"} << "6.06" << 4 << false;
    QTest::newRow("3.63 known issue") << 3 << 63 << 0 << true << true << QStringList{"Warning", "Firmware Known Issues"}
                                      << "6.06" << 4 << false;
    // A refused firmware: fwRx false, not limited, an Error dialog, and the port closes.
    QTest::newRow("0.9 refused") << 0 << 9 << 0 << false << false << QStringList{"Error"} << "6.06" << -1 << false;
    // isTestFw 3 keeps full mode but adds a Test Firmware dialog.
    QTest::newRow("test firmware") << 6 << 6 << 3 << true << false << QStringList{"Test Firmware"} << "6.06" << 4
                                   << true;
}

void TestSessionHandshake::decision()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, isTestFw);
    QFETCH(bool, fwRx);
    QFETCH(bool, limited);
    QFETCH(QStringList, dialogs);
    QFETCH(QString, supportedAfter);
    QFETCH(int, firstCommand);
    QFETCH(bool, configCommands);

    Responder dev;
    dev.devs[-1].major = major;
    dev.devs[-1].minor = minor;
    dev.devs[-1].isTestFw = isTestFw;
    QVERIFY(dev.listenTcp());
    Run r = connectAndWait(dev);

    QCOMPARE(r.zelk->fwRx(), fwRx);
    QCOMPARE(r.zelk->commands()->isLimitedMode(), limited);
    QCOMPARE(dialogTitles(*r.dialogs), dialogs);
    QCOMPARE(r.zelk->getSupportedFirmwares(), QStringList{supportedAfter});
    const QVector<int> cmds = r.zelk->commands()->getLimitedCompatibilityCommands();
    if (firstCommand < 0)
        QVERIFY(cmds.isEmpty());
    else
        QCOMPARE(cmds.first(), firstCommand);
    // Configuration support is tied to 13 and 18 being allowed, and getFwSupportsConfiguration
    // must agree with the list.
    QCOMPARE(cmds.contains(13) && cmds.contains(18), configCommands);
    QCOMPARE(r.zelk->getFwSupportsConfiguration(), configCommands);
    if (major == 7)
        QVERIFY(cmds.contains(151));
    // The firmware text must already hold the new version when fwRxChanged(true) fires; version
    // parts are printed unpadded, for example "Fw: 3.40" or "Fw: 6.6".
    if (fwRx)
        QVERIFY2(r.fwTextOnRx->startsWith(QStringLiteral("Fw: %1.%2").arg(major).arg(minor)),
                 qPrintable(*r.fwTextOnRx));
    // A refused firmware also ends the connection.
    if (!fwRx)
        QTRY_VERIFY(!r.zelk->isPortConnected());
}

void TestSessionHandshake::blockingRequestDoesNotRestartHandshake()
{
    Responder dev;
    QVERIFY(dev.listenTcp());
    Run r = connectAndWait(dev);
    QSignalSpy rx(r.zelk.get(), &ZelkInterface::fwRxChanged);

    // Keep the poll timer quiet, drop the accepted state, and ask for the version ourselves.
    r.zelk->ignoreCanChange(true);
    // reloadFirmware drops acceptance within the call and emits fwRxChanged(false) at once, hence
    // the count of 1 straight after.
    r.zelk->reloadFirmware();
    QCOMPARE(rx.size(), 1);
    // The blocking request returns the device's 6.6 without accepting the firmware again.
    const FW_RX_PARAMS p = Utility::getFwVersionBlocking(r.zelk.get());
    QCOMPARE(p.major, 6);
    QCOMPARE(p.minor, 6);
    // Across several poll ticks fwRx stays false and nothing more is emitted, so the blocking
    // reply did not restart the handshake.
    QVERIFY(waitPollTicks(r.zelk.get()));
    QVERIFY(!r.zelk->fwRx());
    QCOMPARE(rx.size(), 1);

    r.zelk->ignoreCanChange(false);
    // Clearing the ignore flag lets the poll timer run the handshake again.
    QTRY_VERIFY_WITH_TIMEOUT(r.zelk->fwRx(), kWaitMs);
}

void TestSessionHandshake::canReconnectToRememberedDevice()
{
    Responder dev;
    SimDev can;
    can.uuid = QByteArray::fromHex("aabbccddeeff001122334455");
    can.hw = QStringLiteral("BMS");
    dev.devs.insert(5, can);
    QVERIFY(dev.listenTcp());
    {
        Run r = connectAndWait(dev);
        r.zelk->commands()->setSendCan(true, 5);
        QTRY_COMPARE_WITH_TIMEOUT(r.zelk->getConnectedUuid(), QStringLiteral("AABBCCDDEEFF001122334455"), kWaitMs);
        // Two customConfigLoadDone signals arrive: one for the direct device and one after the
        // switch to id 5.
        QTRY_COMPARE_WITH_TIMEOUT(r.done->size(), 2, kWaitMs);
    } // the session stores the remembered CAN device

    // A new session against the same responder switches to id 5 by itself, using the remembered
    // device.
    Run r = connectAndWait(dev);
    QTRY_COMPARE_WITH_TIMEOUT(r.zelk->getConnectedUuid(), QStringLiteral("AABBCCDDEEFF001122334455"), kWaitMs);
    QVERIFY(r.zelk->commands()->getSendCan());
    QCOMPARE(r.zelk->commands()->getCanSendId(), 5);

    // A different device on id 5 is not switched to.
    dev.devs[5].uuid = QByteArray::fromHex("999999999999999999999999");
    r.zelk.reset();
    Run r2 = connectAndWait(dev);
    // After the poll ticks the session is still on the direct device, because id 5 now reports a
    // UUID other than the remembered one.
    QVERIFY(waitPollTicks(r2.zelk.get()));
    QVERIFY(!r2.zelk->commands()->getSendCan());
    QCOMPARE(r2.zelk->getConnectedUuid(), QStringLiteral("001A2B3C4D5E6F708192A3B4"));
}

void TestSessionHandshake::lateReplyAfterProbeTimedOut()
{
    Responder dev;
    SimDev can;
    can.uuid = QByteArray::fromHex("aabbccddeeff001122334455");
    dev.devs.insert(5, can);
    QVERIFY(dev.listenTcp());
    {
        Run r = connectAndWait(dev);
        r.zelk->commands()->setSendCan(true, 5);
        QTRY_COMPARE_WITH_TIMEOUT(r.done->size(), 2, kWaitMs);
    } // the session remembers id 5 behind this device

    // Id 5 answers, but only after the probe gave up on it.
    dev.devs[5].fwReplyDelayMs = Handshake::kCanProbeTimeoutMs + 1000;
    auto zelk = makeSession();
    // handshake() exposes the Handshake job, whose finished signal carries a JobResult.
    QSignalSpy ended(zelk->handshake(), &Handshake::finished);
    QSignalSpy rx(zelk.get(), &ZelkInterface::fwRxChanged);
    QSignalSpy done(zelk.get(), &ZelkInterface::customConfigLoadDone);
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    // The handshake ends on the direct device once the probe times out.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kWaitMs);
    QCOMPARE(zelk->getConnectedUuid(), QStringLiteral("001A2B3C4D5E6F708192A3B4"));
    // delayedFwReplies reaching 1 confirms the late reply was actually sent before the checks
    // below run.
    QTRY_COMPARE_WITH_TIMEOUT(dev.delayedFwReplies, 1, kWaitMs);
    QVERIFY(waitPollTicks(zelk.get()));

    // The late reply neither switches the target nor starts the handshake again.
    QVERIFY(!zelk->commands()->getSendCan());
    QCOMPARE(zelk->getConnectedUuid(), QStringLiteral("001A2B3C4D5E6F708192A3B4"));
    // Exactly one finished with Ok, one acceptance and one load-done: the late reply changed
    // nothing.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<JobResult>().code, JobResult::Ok);
    QCOMPARE(rx.size(), 1);
    QCOMPARE(done.size(), 1);
}

void TestSessionHandshake::deviceLeavesMidHandshake()
{
    Responder dev;
    dev.devs[-1].customConfigs = {customDefinitions(QStringLiteral("First Board")),
                                  customDefinitions(QStringLiteral("Second Board"))};
    QVERIFY(dev.listenTcp());
    // The device goes away when asked for the second set.
    dev.onRequest = [&dev](const QByteArray &p) {
        if (quint8(p.at(0)) == COMM_CUSTOM_CONFIG_GET_CHUNK && p.at(1) == 1)
            dev.dropClient();
    };

    auto zelk = makeSession();
    QSignalSpy ended(zelk->handshake(), &Handshake::finished);
    QSignalSpy done(zelk.get(), &ZelkInterface::customConfigLoadDone);
    QSignalSpy dialogs(zelk.get(), &ZelkInterface::messageDialog);
    QSignalSpy status(zelk.get(), &ZelkInterface::statusMessage);
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    QTRY_VERIFY_WITH_TIMEOUT(ended.size() >= 1, kWaitMs);
    // The handshake finishes with Disconnected instead of waiting on the missing chunk.
    QCOMPARE(ended.first().first().value<JobResult>().code, JobResult::Disconnected);
    QVERIFY(!zelk->isPortConnected());

    // Longer than a chunk's time-out: the ended handshake asks nothing more and reports nothing more.
    QVERIFY(waitPollTicks(zelk.get(), 2 * ChunkFetch::kReplyTimeoutMs / ZelkInterface::kPollTimerMs));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(done.size(), 0);
    QVERIFY(!dialogTitles(dialogs).contains(QStringLiteral("Get Custom Config")));
    QVERIFY(!zelk->customConfigsLoaded());

    // Back again: one whole handshake, every set loaded once.
    dev.onRequest = nullptr;
    // Clearing status keeps only the second connection's messages for the "Got" count below.
    status.clear();
    zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kWaitMs);
    QCOMPARE(ended.size(), 2);
    QCOMPARE(ended.last().first().value<JobResult>().code, JobResult::Ok);
    QVERIFY(zelk->customConfigsLoaded());
    QCOMPARE(zelk->customConfigNum(), 2);
    QCOMPARE(zelk->customConfig(1)->getLongName("hw_name"), QStringLiteral("Second Board"));
    QStringList got;
    for (const auto &args : qAsConst(status)) {
        if (args.at(0).toString().startsWith(QStringLiteral("Got ")))
            got << args.at(0).toString();
    }
    // One "Got" line per set, in order: each set was fetched once during the reconnect.
    QCOMPARE(got, QStringList({"Got First Board", "Got Second Board"}));
}

void TestSessionHandshake::customConfigAndQmlCached()
{
    Responder dev;
    dev.devs[-1].customConfigs = {customDefinitions(QStringLiteral("First Board")),
                                  customDefinitions(QStringLiteral("Second Board"))};
    // The explicit length 31 keeps the embedded NUL and the junk: 19 bytes for the import line
    // with its newline, 7 for "Item {}", 1 NUL and 4 bytes of junk. qmlHw() is expected to stop at
    // the NUL.
    dev.devs[-1].qmlHw = qCompress(QByteArray("import QtQuick 2.0\nItem {}\0junk", 31));
    dev.devs[-1].qmlApp = qCompress(QByteArray("Item { id: app }"));
    // Setting a configuration CRC lets the session cache what it downloads; noCacheWithoutCrc
    // covers the case without one.
    dev.devs[-1].hwConfCrc = 1234;
    QVERIFY(dev.listenTcp());

    {
        Run r = connectAndWait(dev);
        QVERIFY(r.zelk->customConfigsLoaded());
        QCOMPARE(r.zelk->customConfigNum(), 2);
        QCOMPARE(r.zelk->customConfig(1)->getLongName("hw_name"), QStringLiteral("Second Board"));
        QVERIFY(r.zelk->qmlHwLoaded());
        QCOMPARE(r.zelk->qmlHw(), QStringLiteral("import QtQuick 2.0\nItem {}"));
        QCOMPARE(r.zelk->qmlApp(), QStringLiteral("Item { id: app }"));
        QVERIFY(hasStatus(*r.status, "Got First Board"));
        QVERIFY(hasStatus(*r.status, "Got qmlui HW"));
        // More than two chunk requests for two sets means at least one set came in several chunks.
        QVERIFY(dev.countRequests(COMM_CUSTOM_CONFIG_GET_CHUNK) > 2);
        // Values of the custom sets are read at the end of the handshake.
        QTRY_VERIFY(hasStatus(*r.status, "Second Board updated"));
    }
    // The cache directory is keyed by the device's hex UUID and the CRC; each item is stored as
    // exactly one file, its name followed by a suffix and .bin.
    const QDir dir(ZelkInterface::hwCacheDir(QString::fromLatin1(dev.devs[-1].uuid.toHex()), 1234));
    for (const char *name : {"conf_custom_0-*.bin", "conf_custom_1-*.bin", "qml_hw-*.bin", "qml_app-*.bin"})
        QCOMPARE(dir.entryList({QString::fromLatin1(name)}, QDir::Files).size(), 1);

    // Clearing the log makes countRequests count only the second connection.
    dev.log.clear();
    Run r = connectAndWait(dev);
    QCOMPARE(r.zelk->customConfigNum(), 2);
    QCOMPARE(r.zelk->qmlApp(), QStringLiteral("Item { id: app }"));
    QVERIFY(hasStatus(*r.status, "Got cached Second Board"));
    QVERIFY(hasStatus(*r.status, "Got cached qmlui HW"));
    // Everything came from the cache: no chunk or QML request reached the device.
    QCOMPARE(dev.countRequests(COMM_CUSTOM_CONFIG_GET_CHUNK), 0);
    QCOMPARE(dev.countRequests(COMM_QMLUI_HW_GET), 0);
    QCOMPARE(dev.countRequests(COMM_QMLUI_APP_GET), 0);
}

void TestSessionHandshake::noCacheWithoutCrc()
{
    Responder dev;
    dev.devs[-1].customConfigs = {customDefinitions(QStringLiteral("Board"))};
    QVERIFY(dev.listenTcp());
    Run r = connectAndWait(dev);
    QCOMPARE(r.zelk->customConfigNum(), 1);
    // Without a configuration CRC the set is still used, but nothing is written: the cache
    // directory is either absent or empty.
    QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/hw_cache").exists()
            || QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/hw_cache")
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .isEmpty());
}

void TestSessionHandshake::badChunks_data()
{
    QTest::addColumn<int>("totalBias");
    QTest::addColumn<int>("offsetBias");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("loaded");

    // Only repeated replies (four copies of each) are expected to load; a changing total, shifted
    // offsets or a total 5 MiB too large must each be refused.
    QTest::newRow("flooded replies") << 0 << 0 << 4 << true;
    QTest::newRow("total changes") << 7 << 0 << 1 << false;
    QTest::newRow("offsets shifted") << 0 << 3 << 1 << false;
    QTest::newRow("total beyond cap") << 5 * 1024 * 1024 << 0 << 1 << false;
}

void TestSessionHandshake::badChunks()
{
    QFETCH(int, totalBias);
    QFETCH(int, offsetBias);
    QFETCH(int, copies);
    QFETCH(bool, loaded);

    Responder dev;
    dev.devs[-1].customConfigs = {customDefinitions(QStringLiteral("Board"))};
    dev.chunkTotalBias = totalBias;
    dev.chunkOffsetBias = offsetBias;
    dev.chunkFloodCopies = copies;
    QVERIFY(dev.listenTcp());
    Run r = connectAndWait(dev);
    QCOMPARE(r.zelk->customConfigsLoaded(), loaded);
    // A refused set shows the "Get Custom Config" dialog and a loaded set shows none; either way
    // the firmware stays accepted.
    QCOMPARE(dialogTitles(*r.dialogs).contains("Get Custom Config"), !loaded);
    QVERIFY(r.zelk->fwRx());
}

void TestSessionHandshake::cachedFileThatDoesNotLoad()
{
    Responder dev;
    dev.devs[-1].customConfigs = {customDefinitions(QStringLiteral("Zero")), customDefinitions(QStringLiteral("One"))};
    dev.devs[-1].hwConfCrc = 77;
    QVERIFY(dev.listenTcp());
    // A file whose name matches its content (so it passes the hash check) but that holds no definitions.
    const DeviceCache cache(QString::fromLatin1(dev.devs[-1].uuid.toHex()), 77);
    // write returns a non-empty value on success; the file sits under the same UUID and CRC 77
    // that the device reports, so the session finds it.
    QVERIFY(!cache.write("conf_custom_0", "not compressed definitions").isEmpty());
    Run r = connectAndWait(dev);
    // The unusable cached set 0 is fetched from the device instead, so both sets load with their
    // proper names.
    QVERIFY(r.zelk->customConfigsLoaded());
    QCOMPARE(r.zelk->customConfigNum(), 2);
    QCOMPARE(r.zelk->customConfig(0)->getLongName("hw_name"), QStringLiteral("Zero"));
    QCOMPARE(r.zelk->customConfig(1)->getLongName("hw_name"), QStringLiteral("One"));
}

void TestSessionHandshake::cacheBelongsToOneDevice_data()
{
    QTest::addColumn<bool>("otherDevice");
    QTest::addColumn<bool>("tamper");
    // A device connected once must not decide what another device reporting the same CRC shows.
    QTest::newRow("other device, same configuration CRC") << true << false;
    QTest::newRow("cached page changed on disk") << false << true;
}

void TestSessionHandshake::cacheBelongsToOneDevice()
{
    QFETCH(bool, otherDevice);
    QFETCH(bool, tamper);
    Responder dev;
    // The first connection caches this page under CRC 4242.
    dev.devs[-1].qmlHw = qCompress(QByteArray("Item { objectName: \"planted\" }"));
    dev.devs[-1].hwConfCrc = 4242;
    QVERIFY(dev.listenTcp());
    {
        Run r = connectAndWait(dev);
        QVERIFY(r.zelk->qmlHwLoaded());
    }
    const QDir dir(ZelkInterface::hwCacheDir(QString::fromLatin1(dev.devs[-1].uuid.toHex()), 4242));
    const QStringList files = dir.entryList({QStringLiteral("qml_hw-*.bin")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    // Tampering overwrites the cached file under its old name, so its content no longer matches
    // the name.
    if (tamper) {
        QFile f(dir.filePath(files.first()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // f is closed when the if block ends, before the next session reads the cache.
        f.write(qCompress(QByteArray("Item { objectName: \"swapped\" }")));
    }

    const QByteArray honest("Item { objectName: \"honest\" }");
    // The device now serves a different page, and that page must be the one shown.
    dev.devs[-1].qmlHw = qCompress(honest);
    if (otherDevice)
        dev.devs[-1].uuid = QByteArray::fromHex("0f0e0d0c0b0a090807060504");
    dev.log.clear();
    Run r = connectAndWait(dev);
    QVERIFY(r.zelk->qmlHwLoaded());
    QCOMPARE(r.zelk->qmlHw(), QString::fromLatin1(honest));
    // The page was requested from the device rather than read from the cache.
    QVERIFY(dev.countRequests(COMM_QMLUI_HW_GET) > 0);
}

void TestSessionHandshake::qmlInflateBounded_data()
{
    QTest::addColumn<QByteArray>("compressed");
    // 64 MiB of zeros in about 64 KiB: once with its true length, once claiming 256 bytes.
    const QByteArray bomb = qCompress(QByteArray(64 * 1024 * 1024, '\0'), 9);
    QByteArray lying = bomb;
    // qCompress stores the expected length big-endian in the first four bytes; 00 00 01 00 makes
    // it 256.
    lying[0] = 0;
    lying[1] = 0;
    lying[2] = 1;
    lying[3] = 0;
    QTest::newRow("length field tells the truth") << bomb;
    QTest::newRow("length field lies") << lying;
}

void TestSessionHandshake::qmlInflateBounded()
{
    QFETCH(QByteArray, compressed);
    Responder dev;
    dev.devs[-1].qmlHw = compressed;
    QVERIFY(dev.listenTcp());
    Run r = connectAndWait(dev);
    // In both rows the page is refused and a "Get qmlui HW" dialog appears.
    QVERIFY(!r.zelk->qmlHwLoaded());
    QVERIFY(dialogTitles(*r.dialogs).contains("Get qmlui HW"));
    // The session carries on with the device.
    QVERIFY(r.zelk->fwRx());
    QVERIFY(r.zelk->isPortConnected());
}

void TestSessionHandshake::definitionsInflateBounded_data()
{
    QTest::addColumn<QByteArray>("compressed");
    // 64 MiB of blanks in about 64 KiB: once with its true length, once claiming 100 bytes.
    const QByteArray bomb = qCompress(QByteArray(64 * 1024 * 1024, ' '), 9);
    QByteArray lying = bomb;
    // The big-endian length becomes 00 00 00 64 in hex, which is 100.
    lying[0] = 0;
    lying[1] = 0;
    lying[2] = 0;
    lying[3] = 100;
    QTest::newRow("length field tells the truth") << bomb;
    QTest::newRow("length field lies") << lying;
}

void TestSessionHandshake::definitionsInflateBounded()
{
    // Custom configuration definitions arriving in the handshake inflate to 64 MiB; the next set is honest.
    QFETCH(QByteArray, compressed);
    Responder dev;
    dev.devs[-1].customConfigs = {compressed, customDefinitions(QStringLiteral("Honest Board"))};
    dev.devs[-1].hwConfCrc = 515;
    QVERIFY(dev.listenTcp());
    Run r = connectAndWait(dev);
    QVERIFY(hasStatus(*r.status,
                      "Custom configuration 0 from the device was not loaded: Compressed definitions too large"));
    // The refused set still counts, so later sets keep the device's numbering; set 0 is left
    // without parameters.
    QCOMPARE(r.zelk->customConfigNum(), 2);
    QVERIFY(r.zelk->customConfig(0)->getParamOrder().isEmpty());
    QCOMPARE(r.zelk->customConfig(1)->getLongName("hw_name"), QStringLiteral("Honest Board"));
    // The refused document is not kept for the next connection; the honest one is.
    const QDir dir(ZelkInterface::hwCacheDir(QString::fromLatin1(dev.devs[-1].uuid.toHex()), 515));
    QCOMPARE(dir.entryList({QStringLiteral("conf_custom_0-*.bin")}, QDir::Files).size(), 0);
    QCOMPARE(dir.entryList({QStringLiteral("conf_custom_1-*.bin")}, QDir::Files).size(), 1);
    QVERIFY(r.zelk->fwRx());
    QVERIFY(r.zelk->isPortConnected());
}

QTEST_MAIN(TestSessionHandshake)
#include "tst_session_handshake.moc"
