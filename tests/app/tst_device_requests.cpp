// Requests addressed to one device each, against the real session and the simulated bus: replies reach
// the caller that asked that device, also when several requests are out at once, when replies come late,
// for nobody, or not at all, and when the device goes away. The bus's request log tells which device each
// request reached.

#include "sessionresponder.h"
#include "simfixture.h"

#include "app/sessionrequests.h"
#include "protocol/canscanjob.h"
#include "protocol/commands.h"
#include "protocol/devicerequests.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 15000;
constexpr int kRequestTimeoutMs = 4000;

// Controllers on CAN 1 (connected), 2 and 3, each with its own hardware name; CAN 2 answers slowly, so
// that a reply matched by arrival alone would reach the caller that asked CAN 3.
QJsonObject bus(int slowDelayMs = 300)
{
    QHash<int, QJsonObject> extra;
    for (int id = 1; id <= 3; ++id) {
        extra.insert(id, QJsonObject{{"firmware",
                                      QJsonObject{{"version", "6.06"}, {"hw_name", QStringLiteral("HW%1").arg(id)}}}});
    }
    extra[2].insert("faults", QJsonObject{{"delay_ms", slowDelayMs}});
    return SimFixture::scenario(3, extra);
}

// What one request saw: its reply (if any) and how often it ended.
struct Outcome
{
    FW_RX_PARAMS fw;
    int replies = 0;
    int ends = 0;
    JobResult result;
};

} // namespace

class TestDeviceRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
        QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
        QLoggingCategory::setFilterRules(QStringLiteral("zelk.sim.debug=false"));
    }
    // No session starts with the CAN device an earlier test chose.
    void init() { QSettings().clear(); }

    void eachReplyReachesItsCaller_data();
    void eachReplyReachesItsCaller();
    void badInput_data();
    void badInput();
    void disconnectEndsRequests();
    void scanAndConfigReadBesideCanRequest();
    void blockingCallsStayAddressed();

private:
    QTemporaryDir m_settingsDir;

    struct Rig
    {
        SimFixture sim;
        std::unique_ptr<ZelkInterface> zelk = makeSession();
        QSignalSpy done{zelk.get(), &ZelkInterface::customConfigLoadDone};

        bool up(const QJsonObject &scenario)
        {
            if (!sim.start(scenario))
                return false;
            zelk->connectTcp(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
            return QTest::qWaitFor([&]() { return zelk->fwRx() && done.size() > 0; }, kWaitMs);
        }
        DeviceRequests *requests() const { return zelk->requests(); }
        Commands *commands() const { return zelk->commands(); }

        // A firmware-version request to `target`, recorded into `out`.
        DeviceRequest *fwRequest(const DeviceTarget &target, Outcome *out, int timeoutMs = kRequestTimeoutMs)
        {
            Commands *c = commands();
            DeviceRequest *r = requests()->request(
                target, c, &Commands::fwVersionReceived, [c]() { c->getFwVersion(); },
                [out](FW_RX_PARAMS p) {
                    out->fw = p;
                    ++out->replies;
                    return EventWait::Verdict::Accept;
                },
                timeoutMs, zelk.get());
            QObject::connect(r, &Job::finished, zelk.get(), [out](const JobResult &res) {
                ++out->ends;
                out->result = res;
            });
            return r;
        }
    };
};

void TestDeviceRequests::eachReplyReachesItsCaller_data()
{
    QTest::addColumn<bool>("values");
    QTest::newRow("firmware version") << false;
    QTest::newRow("realtime values") << true;
}

// Two requests to two CAN devices started at once, the first device the slower one: each caller gets its
// own device's reply, and each request reached the device it named, once.
void TestDeviceRequests::eachReplyReachesItsCaller()
{
    QFETCH(bool, values);
    Rig rig;
    QVERIFY(rig.up(bus()));
    rig.sim.bus.clearRequests();
    Commands *c = rig.commands();

    QMap<int, QString> got;
    QMap<int, int> ends;
    std::vector<std::unique_ptr<DeviceRequest>> requests;
    for (int id : {2, 3}) {
        DeviceRequest *r = nullptr;
        if (values) {
            r = rig.requests()->request(
                DeviceTarget::canDevice(id), c, &Commands::valuesReceived, [c]() { c->getValues(); },
                [&got, id](MC_VALUES v, unsigned int) {
                    got[id] = QString::number(v.zelk_id);
                    return EventWait::Verdict::Accept;
                },
                kRequestTimeoutMs);
        } else {
            r = rig.requests()->request(
                DeviceTarget::canDevice(id), c, &Commands::fwVersionReceived, [c]() { c->getFwVersion(); },
                [&got, id](FW_RX_PARAMS p) {
                    got[id] = p.hw;
                    return EventWait::Verdict::Accept;
                },
                kRequestTimeoutMs);
        }
        connect(r, &Job::finished, this, [&ends, id]() { ++ends[id]; });
        requests.emplace_back(r);
    }
    for (auto &r : requests)
        r->start();

    QTRY_VERIFY_WITH_TIMEOUT(requests[0]->isDone() && requests[1]->isDone(), kWaitMs);
    QVERIFY(requests[0]->result().ok());
    QVERIFY(requests[1]->result().ok());
    if (values) {
        QCOMPARE(got.value(2), QStringLiteral("2"));
        QCOMPARE(got.value(3), QStringLiteral("3"));
    } else {
        QCOMPARE(got.value(2), QStringLiteral("HW2"));
        QCOMPARE(got.value(3), QStringLiteral("HW3"));
    }
    QCOMPARE(ends.value(2), 1);
    QCOMPARE(ends.value(3), 1);
    const int code = values ? COMM_GET_VALUES : COMM_FW_VERSION;
    QCOMPARE(rig.sim.requests(code, 2).size(), 1);
    QCOMPARE(rig.sim.requests(code, 3).size(), 1);
    QVERIFY(rig.sim.requests(code, 2).first().forwarded);
    // The user's own choice of target is untouched.
    QVERIFY(!c->getSendCan());
    QCOMPARE(rig.requests()->pendingCount(), 0);
}

void TestDeviceRequests::badInput_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("reply for a CAN id nobody asked") << "unasked";
    QTest::newRow("reply after cancel") << "cancelled";
    QTest::newRow("reply after time-out") << "timedOut";
    QTest::newRow("two requests for the same device") << "sameDevice";
}

// Each request ends once, nothing is written twice, and no reply reaches a caller that did not ask its
// device.
void TestDeviceRequests::badInput()
{
    QFETCH(QString, scenario);
    Rig rig;
    // CAN 2 answers after 600 ms: later than a short time-out, within the grace for late replies.
    QVERIFY(rig.up(bus(600)));
    rig.sim.bus.clearRequests();
    Commands *c = rig.commands();
    QSignalSpy anyReply(c, &Commands::fwVersionReceived);

    Outcome first;
    Outcome second;
    if (scenario == "unasked") {
        // A reply nobody waits for: the command set's listeners see it, no request takes it.
        c->sendTo(DeviceTarget::canDevice(3), [c]() { c->getFwVersion(); });
        QTRY_COMPARE_WITH_TIMEOUT(anyReply.size(), 1, kWaitMs);
        std::unique_ptr<DeviceRequest> r(rig.fwRequest(DeviceTarget::canDevice(2), &first));
        r->start();
        QTRY_VERIFY_WITH_TIMEOUT(r->isDone(), kWaitMs);
        QCOMPARE(first.fw.hw, QStringLiteral("HW2"));
        QCOMPARE(first.replies, 1);
        QCOMPARE(first.ends, 1);
        return;
    }

    const int firstTimeout = scenario == "timedOut" ? 200 : kRequestTimeoutMs;
    std::unique_ptr<DeviceRequest> slow(rig.fwRequest(DeviceTarget::canDevice(2), &first, firstTimeout));
    const DeviceTarget secondTarget = DeviceTarget::canDevice(scenario == "sameDevice" ? 2 : 3);
    std::unique_ptr<DeviceRequest> next(rig.fwRequest(secondTarget, &second));
    slow->start();
    next->start();
    if (scenario == "cancelled")
        slow->cancel();

    QTRY_VERIFY_WITH_TIMEOUT(slow->isDone() && next->isDone(), kWaitMs);
    // Let any late reply arrive.
    QTRY_VERIFY_WITH_TIMEOUT(anyReply.size() >= 2, kWaitMs);
    QTest::qWait(DeviceRequests::kLateReplyGraceMs / 2);

    QCOMPARE(first.ends, 1);
    QCOMPARE(second.ends, 1);
    QVERIFY(second.result.ok());
    QCOMPARE(second.replies, 1);
    QCOMPARE(second.fw.hw, scenario == "sameDevice" ? QStringLiteral("HW2") : QStringLiteral("HW3"));
    if (scenario == "sameDevice") {
        QVERIFY(first.result.ok());
        QCOMPARE(first.fw.hw, QStringLiteral("HW2"));
        QCOMPARE(rig.sim.requests(COMM_FW_VERSION, 2).size(), 2);
    } else {
        // The late reply of CAN 2 reached no one.
        QCOMPARE(first.replies, 0);
        QCOMPARE(first.result.code, scenario == "cancelled" ? JobResult::Cancelled : JobResult::TimedOut);
        QCOMPARE(rig.sim.requests(COMM_FW_VERSION, 2).size(), 1);
        QCOMPARE(rig.sim.requests(COMM_FW_VERSION, 3).size(), 1);
    }
    QCOMPARE(rig.requests()->pendingCount(), 0);
}

// A device that goes away mid-request: the request out and the one queued behind it end Disconnected,
// once each, and nothing is written afterwards.
void TestDeviceRequests::disconnectEndsRequests()
{
    Rig rig;
    QVERIFY(rig.up(bus(2000)));
    rig.sim.bus.clearRequests();
    Outcome first;
    Outcome second;
    std::unique_ptr<DeviceRequest> out(rig.fwRequest(DeviceTarget::canDevice(2), &first));
    std::unique_ptr<DeviceRequest> queued(rig.fwRequest(DeviceTarget::canDevice(3), &second));
    out->start();
    queued->start();
    QTRY_COMPARE_WITH_TIMEOUT(rig.sim.requests(COMM_FW_VERSION, 2).size(), 1, kWaitMs);
    rig.zelk->disconnectPort();
    QTRY_VERIFY_WITH_TIMEOUT(out->isDone() && queued->isDone(), kWaitMs);
    QCOMPARE(first.result.code, JobResult::Disconnected);
    QCOMPARE(second.result.code, JobResult::Disconnected);
    QTest::qWait(500);
    QCOMPARE(first.ends, 1);
    QCOMPARE(second.ends, 1);
    QCOMPARE(first.replies, 0);
    QCOMPARE(rig.sim.requests(COMM_FW_VERSION, 3).size(), 0);
}

// A bus scan and a configuration read of the user's device while a request to a CAN device is out: the
// scan goes to the connected device, the read to the chosen one, the request to its CAN device.
void TestDeviceRequests::scanAndConfigReadBesideCanRequest()
{
    Rig rig;
    QVERIFY(rig.up(bus()));
    rig.sim.bus.clearRequests();
    Commands *c = rig.commands();
    Outcome can2;
    std::unique_ptr<DeviceRequest> r(rig.fwRequest(DeviceTarget::canDevice(2), &can2));
    r->start();
    CanScanJob *scan = rig.zelk->startCanScan();
    QSignalSpy scanDone(scan, &Job::finished);
    QSignalSpy mcUpdated(rig.zelk->mcConfig(), &ConfigParams::updated);
    c->getMcconf();

    QTRY_COMPARE_WITH_TIMEOUT(scanDone.size(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(r->isDone(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(mcUpdated.size(), 1, kWaitMs);
    QVERIFY(scanDone.first().first().value<JobResult>().ok());
    QCOMPARE(rig.zelk->getCanDevsLast(), QVector<int>({2, 3, 10}));
    QCOMPARE(can2.fw.hw, QStringLiteral("HW2"));

    QCOMPARE(rig.sim.requests(COMM_PING_CAN).size(), 1);
    QCOMPARE(rig.sim.requests(COMM_PING_CAN).first().canId, 1);
    QVERIFY(!rig.sim.requests(COMM_PING_CAN).first().forwarded);
    QCOMPARE(rig.sim.requests(COMM_GET_MCCONF).size(), 1);
    QCOMPARE(rig.sim.requests(COMM_GET_MCCONF).first().canId, 1);
    QCOMPARE(rig.sim.requests(COMM_FW_VERSION).size(), 1);
    QCOMPARE(rig.sim.requests(COMM_FW_VERSION).first().canId, 2);
    QVERIFY(!c->getSendCan());
    QVERIFY(!rig.zelk->isIgnoringCanChanges());
}

// The blocking forms wait on addressed requests: a per-id version request goes to that id and leaves the
// user's choice alone, also while the user has chosen another CAN device.
void TestDeviceRequests::blockingCallsStayAddressed()
{
    Rig rig;
    QVERIFY(rig.up(bus()));
    Commands *c = rig.commands();
    c->setSendCan(true, 3);
    QTRY_VERIFY_WITH_TIMEOUT(rig.zelk->fwRx() && rig.zelk->getLastFwRxParams().hw == QStringLiteral("HW3"), kWaitMs);
    rig.sim.bus.clearRequests();
    QSignalSpy rx(rig.zelk.get(), &ZelkInterface::fwRxChanged);

    bool got = false;
    const FW_RX_PARAMS p = SessionRequests::fwVersionCan(rig.zelk.get(), 2, kRequestTimeoutMs, &got);
    QVERIFY(got);
    QCOMPARE(p.hw, QStringLiteral("HW2"));
    QCOMPARE(SessionRequests::fwVersion(rig.zelk.get()).hw, QStringLiteral("HW3"));
    QCOMPARE(SessionRequests::fwVersionCan(rig.zelk.get(), -1, kRequestTimeoutMs, nullptr).hw, QStringLiteral("HW1"));
    QCOMPARE(rig.zelk->scanCan(), QVector<int>({2, 3, 10}));
    QVERIFY(c->getSendCan());
    QCOMPARE(c->getCanSendId(), 3);
    QTest::qWait(200);
    QCOMPARE(rx.size(), 0);
    const auto versions = rig.sim.requests(COMM_FW_VERSION);
    QCOMPARE(versions.size(), 3);
    QCOMPARE(versions.at(0).canId, 2);
    QCOMPARE(versions.at(1).canId, 3);
    QCOMPARE(versions.at(2).canId, 1);
    QCOMPARE(rig.sim.requests(COMM_PING_CAN).first().canId, 1);
}

QTEST_MAIN(TestDeviceRequests)
#include "tst_device_requests.moc"
