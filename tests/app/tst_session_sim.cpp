// The real session against the device simulator, in-process on ephemeral loopback ports: the handshake
// over TCP, UDP and a hub, firmware variants, CAN forwarding and reconnect, link and device faults, and
// blocking requests. Assertions look at what the session shows and at the simulator's request log.

#include "pollticks.h"
#include "sessionresponder.h"
#include "simfixture.h"

#include "protocol/commands.h"
#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "transport/tcphub.h"
#include "wire/vbytearray.h"
#include "workflows/utility.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kWaitMs = 15000;
const QString kLocalUuidSpaced = QStringLiteral("3A 0F 5C 1D 2E 4B 6A 79 80 C1 D2 E3");
const QString kCan2Uuid = QStringLiteral("3A0F5C1D2E4B6A7980C1D2E4");
const QString kHubId = QStringLiteral("simdevice");
const QString kHubPass = QStringLiteral("pw");
// Hardware configuration CRC of the default scenario's first device.
constexpr quint32 kDefaultHwConfCrc = 3456789012u;

enum class Transport { Tcp, Udp, Hub };

QJsonObject defaultScenario() { return QJsonDocument::fromJson(SimScenario::defaultScenarioJson()).object(); }

// One motor controller on CAN id 1 with the given firmware block and definitions, nothing else.
QJsonObject singleController(const QJsonObject &firmware, const QString &definitions = QString())
{
    QJsonObject dev{
        {"type", "motor"}, {"can_id", 1}, {"firmware", firmware}, {"mcconf", QJsonObject{{"l_current_max", 55}}}};
    if (!definitions.isEmpty())
        dev.insert("definitions", definitions);
    return QJsonObject{{"devices", QJsonArray{dev}}};
}

// Changes one key of the first device of a scenario.
QJsonObject withLocal(QJsonObject scenario, const QString &key, const QJsonValue &value)
{
    QJsonArray devs = scenario.value("devices").toArray();
    QJsonObject local = devs.at(0).toObject();
    local.insert(key, value);
    devs[0] = local;
    scenario.insert("devices", devs);
    return scenario;
}

int countRequests(const SimBus &bus, int code, int canId = -2, int forwarded = -1)
{
    int n = 0;
    for (const SimRequest &r : bus.requests()) {
        if (r.code == code && (canId == -2 || r.canId == canId) && (forwarded < 0 || r.forwarded == bool(forwarded)))
            ++n;
    }
    return n;
}

int chunkRequests(const SimBus &bus)
{
    return countRequests(bus, COMM_CUSTOM_CONFIG_GET_CHUNK) + countRequests(bus, COMM_QMLUI_HW_GET)
           + countRequests(bus, COMM_QMLUI_APP_GET);
}

QStringList titles(const QSignalSpy &spy)
{
    QStringList t;
    for (const auto &args : spy)
        t << args.at(0).toString();
    return t;
}

bool hasText(const QSignalSpy &spy, const QString &text)
{
    for (const auto &args : spy) {
        if (args.at(0).toString() == text)
            return true;
    }
    return false;
}

// The simulator on loopback with a bus built from a scenario, plus a hub when asked for.
struct Simulator : SimFixture
{
    explicit Simulator(const QJsonObject &scenario)
    {
        if (!start(scenario))
            qFatal("simulator does not start");
    }

    bool startHub() { return SimFixture::startHub(kHubId, kHubPass, kWaitMs); }

    void connect(ZelkInterface *zelk, Transport link)
    {
        switch (link) {
        case Transport::Tcp:
            zelk->connectTcp(QStringLiteral("127.0.0.1"), server.tcpPort());
            break;
        case Transport::Udp:
            zelk->connectUdp(QStringLiteral("127.0.0.1"), server.udpPort());
            break;
        case Transport::Hub:
            zelk->connectTcpHub(QStringLiteral("127.0.0.1"), hub->serverPort(), kHubId, kHubPass);
            break;
        }
    }
};

// A session with spies on what it shows.
struct Session
{
    std::unique_ptr<ZelkInterface> zelk = makeSession();
    QSignalSpy rx{zelk.get(), &ZelkInterface::fwRxChanged};
    QSignalSpy status{zelk.get(), &ZelkInterface::statusMessage};
    QSignalSpy dialogs{zelk.get(), &ZelkInterface::messageDialog};
    QSignalSpy done{zelk.get(), &ZelkInterface::customConfigLoadDone};

    // Connects and waits until the handshake has run to its end.
    bool connectAndWait(Simulator &sim, Transport link = Transport::Tcp)
    {
        const int before = done.size();
        sim.connect(zelk.get(), link);
        return QTest::qWaitFor([&]() { return done.size() > before; }, kWaitMs);
    }

    // Reads both configurations; true when both arrived and decoded.
    bool readConfigs()
    {
        QSignalSpy mc(zelk->mcConfig(), &ConfigParams::updated);
        QSignalSpy app(zelk->appConfig(), &ConfigParams::updated);
        zelk->commands()->getMcconf();
        zelk->commands()->getAppConf();
        return QTest::qWaitFor([&]() { return mc.size() == 1 && app.size() == 1; }, kWaitMs);
    }
};
} // namespace

Q_DECLARE_METATYPE(Transport)

class TestSessionSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fullSupportThenCache_data();
    void fullSupportThenCache();
    void firmwareVariants_data();
    void firmwareVariants();
    void forwardingChange_data();
    void forwardingChange();
    void canReconnectToRememberedDevice();
    void scanAndBlockingRequests();
    void unansweredVersionRequests();
    void refusedWriteShowsCheckDialog();
    void otherLayoutDialogOncePerConnection();
    void otherLayoutOfFullLengthRefused();
    void droppedRepliesAreRetried();

private:
    QTemporaryDir m_settingsDir;
};

void TestSessionSim::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.sim.debug=false"));
}

void TestSessionSim::init()
{
    QSettings().clear();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/hw_cache").removeRecursively();
}

void TestSessionSim::fullSupportThenCache_data()
{
    QTest::addColumn<Transport>("link");
    QTest::newRow("tcp") << Transport::Tcp;
    QTest::newRow("udp") << Transport::Udp;
    QTest::newRow("hub") << Transport::Hub;
}

void TestSessionSim::fullSupportThenCache()
{
    QFETCH(Transport, link);
    Simulator sim(defaultScenario());
    if (link == Transport::Hub)
        QVERIFY(sim.startHub());

    {
        Session s;
        QVERIFY(s.connectAndWait(sim, link));
        QCOMPARE(s.rx.size(), 1);
        QCOMPARE(s.rx.at(0), QVariantList({true, false}));
        QCOMPARE(titles(s.dialogs), QStringList());
        QVERIFY(hasText(s.status, "ZELK Firmware Version 6.6, Hardware: 60, UUID: " + kLocalUuidSpaced));
        QCOMPARE(s.zelk->getFirmwareNow(), "Fw: 6.6, Hw: 60\n" + kLocalUuidSpaced);

        // Device-supplied descriptions, fetched in chunks and cached.
        QVERIFY(s.zelk->customConfigsLoaded());
        QCOMPARE(s.zelk->customConfigNum(), 1);
        QCOMPARE(s.zelk->customConfig(0)->getLongName("hw_name"), QStringLiteral("Demo Lights"));
        QVERIFY(s.zelk->qmlHwLoaded());
        QVERIFY(s.zelk->qmlHw().startsWith("import QtQuick 2.7"));
        QVERIFY(hasText(s.status, "Got Demo Lights"));
        QVERIFY(hasText(s.status, "Got qmlui HW"));
        QVERIFY(chunkRequests(sim.bus) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(hasText(s.status, "Demo Lights updated"), kWaitMs);

        // Both configurations decode with the layout of the definitions in use (the demo scooter's
        // current limits).
        QVERIFY(s.readConfigs());
        QCOMPARE(s.zelk->mcConfig()->getParamDouble("l_current_max"), 30.0);
        QCOMPARE(s.zelk->mcConfig()->getParamDouble("l_current_min"), -20.0);
        QVERIFY(!s.zelk->deserializeFailedSinceConnected());
        s.zelk->disconnectPort();
    }
    // Kept for this device (its UUID) and its configuration, each file named with its content's hash.
    const QDir dir(ZelkInterface::hwCacheDir(QString(kLocalUuidSpaced).remove(' '), kDefaultHwConfCrc));
    QCOMPARE(dir.entryList({"conf_custom_0-*.bin"}, QDir::Files).size(), 1);
    QCOMPARE(dir.entryList({"qml_hw-*.bin"}, QDir::Files).size(), 1);

    // A second connection takes both from the cache and asks the device for no chunk at all.
    if (link == Transport::Hub)
        QTRY_VERIFY_WITH_TIMEOUT(sim.server.isHubConnected(), kWaitMs);
    sim.bus.clearRequests();
    Session s;
    QVERIFY(s.connectAndWait(sim, link));
    QVERIFY(s.zelk->fwRx());
    QVERIFY(hasText(s.status, "Got cached Demo Lights"));
    QVERIFY(hasText(s.status, "Got cached qmlui HW"));
    QVERIFY(s.zelk->qmlHw().startsWith("import QtQuick 2.7"));
    QCOMPARE(chunkRequests(sim.bus), 0);
    QVERIFY(countRequests(sim.bus, COMM_FW_VERSION) >= 1);
}

void TestSessionSim::firmwareVariants_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("definitions"); // empty: those of the version
    QTest::addColumn<int>("testFw");
    QTest::addColumn<bool>("fwRx");
    QTest::addColumn<bool>("limited");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QString>("supported");
    QTest::addColumn<int>("firstCommand"); // of the limited-mode list; -1: empty
    QTest::addColumn<int>("configRead"); // 1: read and decoded, 0: not sent in limited mode, -1: disconnected

    const QStringList none;
    QTest::newRow("6.05 older definitions")
        << "6.05"
        << "" << 0 << true << true << QStringList{"Firmware Update Available"} << "6.05" << 4 << 1;
    QTest::newRow("5.03 older definitions")
        << "5.03"
        << "" << 0 << true << true << QStringList{"Firmware Update Available"} << "5.03" << 4 << 1;
    QTest::newRow("7.00 newer") << "7.00"
                                << "none" << 0 << true << true << QStringList{"Warning"} << "6.06" << 4 << 0;
    QTest::newRow("3.40 empty list") << "3.40"
                                     << "none" << 0 << true << true << QStringList{"Warning"} << "6.06" << -1 << 0;
    QTest::newRow("3.47 list from 4") << "3.47"
                                      << "none" << 0 << true << true << QStringList{"Warning"} << "6.06" << 4 << 0;
    QTest::newRow("3.63 known issue") << "3.63"
                                      << "none" << 0 << true << true << QStringList{"Warning", "Firmware Known Issues"}
                                      << "6.06" << 4 << 0;
    QTest::newRow("0.09 too old") << "0.09"
                                  << "none" << 0 << false << false << QStringList{"Error"} << "6.06" << -1 << -1;
    QTest::newRow("6.06 test firmware") << "6.06"
                                        << "" << 3 << true << false << QStringList{"Test Firmware"} << "6.06" << 4 << 1;
}

void TestSessionSim::firmwareVariants()
{
    QFETCH(QString, version);
    QFETCH(QString, definitions);
    QFETCH(int, testFw);
    QFETCH(bool, fwRx);
    QFETCH(bool, limited);
    QFETCH(QStringList, dialogs);
    QFETCH(QString, supported);
    QFETCH(int, firstCommand);
    QFETCH(int, configRead);

    Simulator sim(singleController(QJsonObject{{"version", version}, {"test_fw", testFw}}, definitions));
    Session s;
    QVERIFY(s.connectAndWait(sim));
    QCOMPARE(s.zelk->fwRx(), fwRx);
    QCOMPARE(s.zelk->commands()->isLimitedMode(), limited);
    QCOMPARE(titles(s.dialogs), dialogs);
    QCOMPARE(s.zelk->getSupportedFirmwares(), QStringList{supported});
    const QVector<int> cmds = s.zelk->commands()->getLimitedCompatibilityCommands();
    QCOMPARE(cmds.isEmpty() ? -1 : cmds.first(), firstCommand);

    if (configRead == 1) {
        // The definitions of exactly this firmware are in use: the device's blobs decode.
        QVERIFY(s.readConfigs());
        QCOMPARE(s.zelk->mcConfig()->getParamDouble("l_current_max"), 55.0);
        QVERIFY(!s.zelk->deserializeFailedSinceConnected());
    } else if (configRead == 0) {
        // Limited mode without configuration support: the request never leaves.
        int sent = 0;
        const auto c = QObject::connect(s.zelk->commands(), &Commands::dataToSend, [&sent](QByteArray &) { ++sent; });
        s.zelk->commands()->getMcconf();
        QObject::disconnect(c);
        QCOMPARE(sent, 0);
    } else {
        QTRY_VERIFY(!s.zelk->isPortConnected());
    }
}

void TestSessionSim::forwardingChange_data()
{
    QTest::addColumn<bool>("ignore");
    QTest::newRow("handshake again") << false;
    QTest::newRow("changes ignored") << true;
}

void TestSessionSim::forwardingChange()
{
    QFETCH(bool, ignore);
    Simulator sim(defaultScenario());
    Session s;
    QVERIFY(s.connectAndWait(sim));
    s.rx.clear();
    sim.bus.clearRequests();

    s.zelk->ignoreCanChange(ignore);
    s.zelk->commands()->setSendCan(true, 2);
    if (ignore) {
        // Several version-request periods pass without a new handshake.
        QVERIFY(waitPollTicks(s.zelk.get(), 4 * ZelkInterface::kFwRequestEveryTicks));
        QCOMPARE(s.rx.size(), 0);
        QCOMPARE(countRequests(sim.bus, COMM_FW_VERSION), 0);
        QVERIFY(s.zelk->getConnectedUuid() != kCan2Uuid);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(s.rx.size(), 2, kWaitMs);
        QCOMPARE(s.rx.at(0).at(0).toBool(), false);
        QCOMPARE(s.rx.at(1), QVariantList({true, false}));
        QCOMPARE(s.zelk->getConnectedUuid(), kCan2Uuid);
        QVERIFY(countRequests(sim.bus, COMM_FW_VERSION, 2, true) >= 1);
        QCOMPARE(countRequests(sim.bus, COMM_FW_VERSION, 1), 0);
        // The second device has no custom configuration.
        QTRY_COMPARE_WITH_TIMEOUT(s.done.size(), 2, kWaitMs);
        QCOMPARE(s.zelk->customConfigNum(), 0);
    }
}

void TestSessionSim::canReconnectToRememberedDevice()
{
    Simulator sim(defaultScenario());
    {
        Session s;
        QVERIFY(s.connectAndWait(sim));
        s.zelk->commands()->setSendCan(true, 2);
        QTRY_COMPARE_WITH_TIMEOUT(s.done.size(), 2, kWaitMs);
        QCOMPARE(s.zelk->getConnectedUuid(), kCan2Uuid);
    } // the session stores which device it led to

    sim.bus.clearRequests();
    {
        Session s;
        QVERIFY(s.connectAndWait(sim));
        QTRY_COMPARE_WITH_TIMEOUT(s.zelk->getConnectedUuid(), kCan2Uuid, kWaitMs);
        QVERIFY(s.zelk->commands()->getSendCan());
        QCOMPARE(s.zelk->commands()->getCanSendId(), 2);
        // One version request to the local device, then the check of device 2 and its handshake.
        QVERIFY(countRequests(sim.bus, COMM_FW_VERSION, 2, true) >= 2);
    }

    // Another device answering on id 2 is not switched to.
    sim.bus.device(2)->firmware().uuid = QByteArray::fromHex("999999999999999999999999");
    Session s;
    QVERIFY(s.connectAndWait(sim));
    QVERIFY(!s.zelk->commands()->getSendCan());
    QCOMPARE(s.zelk->getConnectedUuid(), QString(kLocalUuidSpaced).remove(' '));
}

void TestSessionSim::scanAndBlockingRequests()
{
    Simulator sim(defaultScenario());
    Session s;
    QVERIFY(s.connectAndWait(sim));
    QTRY_VERIFY_WITH_TIMEOUT(hasText(s.status, "Demo Lights updated"), kWaitMs);
    s.rx.clear();
    s.done.clear();
    sim.bus.clearRequests();

    QCOMPARE(s.zelk->scanCan(), QVector<int>({2, 10}));
    QCOMPARE(s.zelk->getCanDevsLast(), QVector<int>({2, 10}));
    // The BMS is not a motor controller.
    QCOMPARE(Utility::scanCanZelkOnly(s.zelk.get()), QVector<int>({2}));
    QCOMPARE(countRequests(sim.bus, COMM_FW_VERSION, 10, true), 1);

    const FW_RX_PARAMS p = Utility::getFwVersionBlocking(s.zelk.get());
    QCOMPARE(p.major, 6);
    QCOMPARE(p.minor, 6);
    QCOMPARE(Utility::uuid2Str(p.uuid, true), kLocalUuidSpaced);
    const MC_VALUES v = Utility::getMcValuesBlocking(s.zelk.get());
    QVERIFY(v.v_in > 40.0); // twelve cells
    QCOMPARE(countRequests(sim.bus, COMM_GET_VALUES), 1);

    // None of them restarted the handshake.
    QVERIFY(waitPollTicks(s.zelk.get()));
    QCOMPARE(s.rx.size(), 0);
    QCOMPARE(s.done.size(), 0);
    QVERIFY(s.zelk->fwRx());
    QVERIFY(!s.zelk->commands()->getSendCan());
    QVERIFY(!s.zelk->isIgnoringCanChanges());
    QCOMPARE(chunkRequests(sim.bus), 0);
}

void TestSessionSim::unansweredVersionRequests()
{
    Simulator sim(singleController(QJsonObject{{"version", "6.06"}}));
    sim.bus.setLinkFaults(SimFaults::fromJson(QJsonObject{{"ignore_fw_version", true}}));
    Session s;
    QElapsedTimer t;
    t.start();
    sim.connect(s.zelk.get(), Transport::Tcp);
    QTRY_VERIFY_WITH_TIMEOUT(hasText(s.dialogs, "Read Firmware Version"), kWaitMs);
    const qint64 elapsed = t.elapsed();
    QTRY_VERIFY(!s.zelk->isPortConnected());
    QCOMPARE(s.status.last().at(0).toString(), QStringLiteral("No firmware read response"));
    QCOMPARE(s.rx.size(), 0);
    // 25 requests 80 ms apart, the first at once: about two seconds. The command set lets one request
    // out per second, so the device sees a few of them.
    QVERIFY2(elapsed >= 1500, qPrintable(QString::number(elapsed)));
    QVERIFY(countRequests(sim.bus, COMM_FW_VERSION) >= 2);
    QVERIFY(countRequests(sim.bus, COMM_FW_VERSION) <= 25);
}

void TestSessionSim::refusedWriteShowsCheckDialog()
{
    QJsonObject scenario = singleController(QJsonObject{{"version", "6.06"}});
    scenario = withLocal(
        scenario, "mcconf",
        QJsonObject{
            {"l_current_max", 60}, {"l_current_min", -60}, {"l_abs_current_max", 150}, {"l_slow_abs_current", false}});
    scenario = withLocal(scenario, "faults", QJsonObject{{"refuse_writes", true}});
    Simulator sim(scenario);
    Session s;
    QVERIFY(s.connectAndWait(sim));
    QVERIFY(s.readConfigs());
    s.dialogs.clear();

    ConfigParams *mc = s.zelk->mcConfig();
    mc->updateParamDouble("l_abs_current_max", 70.0);
    mc->updateParamBool("l_slow_abs_current", true);
    QSignalSpy check(s.zelk->commands(), &Commands::mcConfigCheckResult);
    s.zelk->commands()->setMcconf(true);

    QCOMPARE(titles(s.dialogs), QStringList{"Potential Configuration Issues"});
    const QString text = s.dialogs.at(0).at(1).toString();
    QVERIFY(text.startsWith("<b>Current Checks</b>"));
    QVERIFY(text.contains(".<br><br><b>Limit Checks</b>"));
    QCOMPARE(s.dialogs.at(0).at(3).toBool(), true);

    // The device kept nothing: the read-back names both changed parameters.
    QTRY_COMPARE_WITH_TIMEOUT(check.size(), 1, kWaitMs);
    const QStringList notSet = check.at(0).at(0).toStringList();
    QCOMPARE(QSet<QString>(notSet.begin(), notSet.end()), QSet<QString>({"l_abs_current_max", "l_slow_abs_current"}));
    QCOMPARE(countRequests(sim.bus, COMM_SET_MCCONF), 1);
    QCOMPARE(sim.controller(1)->mcConfig()->getDouble("l_abs_current_max", 0), 150.0);
}

void TestSessionSim::otherLayoutDialogOncePerConnection()
{
    // The device claims 6.06 but holds configurations of the 6.05 layout.
    Simulator sim(singleController(QJsonObject{{"version", "6.06"}}, "6.05"));
    Session s;
    QVERIFY(s.connectAndWait(sim));
    QVERIFY(s.zelk->fwRx());

    QSignalSpy mcFailed(s.zelk->commands(), &Commands::deserializeConfigFailed);
    s.zelk->commands()->getMcconf();
    s.zelk->commands()->getAppConf();
    QTRY_COMPARE_WITH_TIMEOUT(mcFailed.size(), 2, kWaitMs);
    s.zelk->commands()->getMcconf();
    QTRY_COMPARE_WITH_TIMEOUT(mcFailed.size(), 3, kWaitMs);
    QCOMPARE(titles(s.dialogs), QStringList{"Deserializing motor configuration failed"});
    QVERIFY(s.zelk->deserializeFailedSinceConnected());

    // A new connection shows it again, once.
    s.zelk->disconnectPort();
    QTRY_VERIFY_WITH_TIMEOUT(!s.zelk->deserializeFailedSinceConnected(), kWaitMs);
    QVERIFY(s.connectAndWait(sim));
    s.zelk->commands()->getAppConf();
    QTRY_COMPARE_WITH_TIMEOUT(mcFailed.size(), 4, kWaitMs);
    QCOMPARE(titles(s.dialogs),
             QStringList({"Deserializing motor configuration failed", "Deserializing app configuration failed"}));
}

void TestSessionSim::otherLayoutOfFullLengthRefused()
{
    // The device's layout differs from the definitions only in the names of one enum's choices: its
    // blob has the same length and other values, and only the signature tells them apart.
    Simulator sim(singleController(QJsonObject{{"version", "6.06"}}));
    ConfigParams *device = sim.controller(1)->mcConfig()->values();
    device->getParam(QStringLiteral("motor_type"))->enumNames.append(QStringLiteral("Another motor"));
    device->updateParamDouble(QStringLiteral("l_current_max"), 77.0);
    Session s;
    QVERIFY(s.connectAndWait(sim));
    QVERIFY(s.zelk->fwRx());
    VByteArray ours;
    s.zelk->mcConfig()->serialize(ours);
    QCOMPARE(sim.controller(1)->mcConfig()->blob().size(), ours.size());
    QVERIFY(VByteArray(sim.controller(1)->mcConfig()->blob()).popUint32() != s.zelk->mcConfig()->getSignature());

    ConfigParams before;
    before = *s.zelk->mcConfig();
    QSignalSpy failed(s.zelk->commands(), &Commands::deserializeConfigFailed);
    QSignalSpy updated(s.zelk->mcConfig(), &ConfigParams::updated);
    s.zelk->commands()->getMcconf();
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kWaitMs);
    QCOMPARE(failed.at(0).at(0).toBool(), true);
    QCOMPARE(updated.size(), 0);
    QCOMPARE(s.zelk->mcConfig()->getDifferingParams(before), QStringList());
    QVERIFY(s.zelk->mcConfig()->getParamDouble(QStringLiteral("l_current_max")) != 77.0);
    QCOMPARE(titles(s.dialogs), QStringList{"Deserializing motor configuration failed"});
}

void TestSessionSim::droppedRepliesAreRetried()
{
    // Without the BMS nothing but the session's own requests draws from the seeded generator; with this
    // seed the first reply lost is one of a chunked read.
    QJsonObject scenario = defaultScenario();
    QJsonArray devs = scenario.value("devices").toArray();
    devs.removeLast();
    scenario.insert("devices", devs);
    scenario.insert("faults", QJsonObject{{"drop_fraction", 0.2}});
    scenario.insert("seed", 6);
    Simulator sim(scenario);

    Session s;
    QVERIFY(s.connectAndWait(sim));
    QVERIFY(s.zelk->fwRx());
    QVERIFY(s.zelk->customConfigsLoaded());
    QCOMPARE(s.zelk->customConfig(0)->getLongName("hw_name"), QStringLiteral("Demo Lights"));
    QVERIFY(s.zelk->qmlHwLoaded());
    QCOMPARE(titles(s.dialogs), QStringList());

    // Some request was repeated: a lost reply cost a retry, not the handshake.
    QSet<QByteArray> seen;
    bool repeated = false;
    for (const SimRequest &r : sim.bus.requests()) {
        if (r.code != COMM_CUSTOM_CONFIG_GET_CHUNK && r.code != COMM_QMLUI_HW_GET && r.code != COMM_FW_VERSION)
            continue;
        repeated = repeated || seen.contains(r.payload);
        seen.insert(r.payload);
    }
    QVERIFY(repeated);
}

QTEST_MAIN(TestSessionSim)
#include "tst_session_sim.moc"
