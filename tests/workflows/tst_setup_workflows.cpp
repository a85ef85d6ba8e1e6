// The setup workflows end to end: the real session on loopback TCP against simulated buses of one to three
// motor controllers and a BMS. Assertions look at the workflow's result, at the configurations the
// simulated devices hold afterwards, at the simulator's request log, and at the session's addressing and
// configuration sets after the call.

#include "sessionresponder.h"

#include "simfixture.h"

#include "protocol/commands.h"
#include "workflows/setupworkflows.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Upper bound for every wait on the simulator, in milliseconds; each wait ends as soon as its
// condition holds.
constexpr int kWaitMs = 15000;
// Detection power loss of the tests; the simulator limits the motor current to sqrt(P / (1.5 R)).
constexpr double kPowerLoss = 50.0;

// A second and third motor, different from the default one (12 mOhm, 12.5 uH, hall sensors).
const QJsonObject kSensorlessMotor{{"resistance", 0.045},
                                   {"inductance", 40e-6},
                                   {"ld_lq_diff", 5e-6},
                                   {"flux_linkage", 0.0125},
                                   {"sensors", "sensorless"}};
// The encoder motor for controller 3 has 100 mOhm, 100 uH, no Ld/Lq difference and 20 mWb, so each
// of its summary lines differs from the other two motors.
const QJsonObject kEncoderMotor{
    {"resistance", 0.1}, {"inductance", 100e-6}, {"ld_lq_diff", 0.0}, {"flux_linkage", 0.02}, {"sensors", "encoder"}};

// Controller 1 keeps the default motor and controllers 2 and 3 get the motors above, so a report
// that swapped controllers would show wrong numbers.
QHash<int, QJsonObject> distinctMotors()
{
    return {{2, QJsonObject{{"motor", kSensorlessMotor}}}, {3, QJsonObject{{"motor", kEncoderMotor}}}};
}

// The summary the report must hold for a controller, written out from the motor's parameters.
QString summary(int id, double currentA, double rOhm, double lH, double ldLqH, double fluxWb, const char *sensors)
{
    // Each value goes through arg with two decimals after scaling its unit, e.g. 0.045 Ohm becomes
    // "45.00 mΩ" and 40e-6 H becomes "40.00 µH". The layout must match the workflow's report
    // exactly, because detectionReport compares whole strings.
    return QStringLiteral("ZELK ID            : %1\n"
                          "Motor current      : %2 A\n"
                          "Motor R            : %3 mΩ\n"
                          "Motor L            : %4 µH\n"
                          "Motor Lq-Ld        : %5 µH\n"
                          "Motor Flux Linkage : %6 mWb\n"
                          "Temp Comp          : False\n"
                          "Sensors            : %7")
        .arg(id)
        .arg(currentA, 0, 'f', 2)
        .arg(rOhm * 1e3, 0, 'f', 2)
        .arg(lH * 1e6, 0, 'f', 2)
        .arg(ldLqH * 1e6, 0, 'f', 2)
        .arg(fluxWb * 1e3, 0, 'f', 2)
        .arg(QLatin1String(sensors));
}

double detectedCurrent(double rOhm) { return std::sqrt(kPowerLoss / (1.5 * rOhm)); }

// Ids 2 and 3 map to the motors from distinctMotors; any other id, including 1, maps to the
// default hall-sensor motor.
QString summaryOf(int id)
{
    switch (id) {
    case 2:
        return summary(2, detectedCurrent(0.045), 0.045, 40e-6, 5e-6, 0.0125, "Sensorless");
    case 3:
        return summary(3, detectedCurrent(0.1), 0.1, 100e-6, 0.0, 0.02, "Encoder");
    default:
        return summary(id, detectedCurrent(0.012), 0.012, 12.5e-6, 1.2e-6, 0.0062, "Hall Sensors");
    }
}

// Dialogs are matched on their first signal argument alone, which is compared with the title.
bool hasDialog(const QSignalSpy &spy, const QString &title)
{
    for (const auto &args : spy) {
        if (args.at(0).toString() == title)
            return true;
    }
    return false;
}

// A session connected to the simulator, with a spy on its dialogs.
struct Session
{
    // Each Session builds its own interface, so tests never share connection state.
    std::unique_ptr<ZelkInterface> zelk = makeSession();
    // The spies come after zelk because members initialise in declaration order, and the spies
    // need the interface to exist.
    QSignalSpy dialogs{zelk.get(), &ZelkInterface::messageDialog};
    QSignalSpy done{zelk.get(), &ZelkInterface::customConfigLoadDone};

    // customConfigLoadDone is taken as the end of the connection handshake; the method returns
    // false if it does not arrive within kWaitMs.
    bool connect(SimFixture &sim)
    {
        zelk->connectTcp(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
        return QTest::qWaitFor([&]() { return done.size() > 0; }, kWaitMs);
    }
    bool readConfigs()
    {
        // The spies are set up before the requests go out, so an update that arrives at once is
        // still counted.
        QSignalSpy mc(zelk->mcConfig(), &ConfigParams::updated);
        QSignalSpy app(zelk->appConfig(), &ConfigParams::updated);
        zelk->commands()->getMcconf();
        zelk->commands()->getAppConf();
        return QTest::qWaitFor([&]() { return mc.size() >= 1 && app.size() >= 1; }, kWaitMs);
    }

    // The addressing is what it was before the workflow and the session follows target changes again.
    // Without forwarding the command set may remember the last id; only the forwarding state counts.
    bool addressingRestored(bool sendCan = false, int canId = -1) const
    {
        // When sendCan is false, canId is not compared at all.
        return zelk->commands()->getSendCan() == sendCan && (!sendCan || zelk->commands()->getCanSendId() == canId)
               && !zelk->isIgnoringCanChanges();
    }
    // Reads the session's copy of the motor configuration, not the simulated device's.
    double mc(const char *name) const { return zelk->mcConfig()->getParamDouble(QLatin1String(name)); }
};

} // namespace

class TestSetupWorkflows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void detectionReport_data();
    void detectionReport();
    void detectionFailureTexts_data();
    void detectionFailureTexts();
    void detectionTimesOut();
    void detectionNoticesDisconnection();
    void detectionRefusesUnsafeArguments_data();
    void detectionRefusesUnsafeArguments();
    void detectionStopsAtUnsupportedFirmware();
    void detectionReportsNoControllerTwice();

    void batteryCutFromConfig_data();
    void batteryCutFromConfig();
    void batteryCutStopsWhenDeviceDropsOff();
    void batteryCutRefusesBadVoltages();
    void paramCopyReportsEachDevice();
    void resetInputKeepsCanIdAndStatus();
    void restoreDefaultsOnAllDevices();
    void restoreFailsWhenMotorWriteRefused();

    void directionPerDevice_data();
    void directionPerDevice();
    void directionUnsupportedFirmware();
    void testDirectionRampsDuty();
    void testDirectionNoticesDisconnection();
    void waitMotorStop();

private:
    // Holds the redirected settings for the whole run; QTemporaryDir removes the directory when
    // the test object is destroyed.
    QTemporaryDir m_settingsDir;
};

void TestSetupWorkflows::initTestCase()
{
    // Test mode and the redirected QSettings path keep the run away from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // Silences the simulator's debug output.
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.sim.debug=false"));
}

// Settings are wiped before each test function and each data row, so no test sees state saved by
// another.
void TestSetupWorkflows::init() { QSettings().clear(); }

void TestSetupWorkflows::detectionReport_data()
{
    QTest::addColumn<int>("controllers");
    QTest::addColumn<bool>("detectCan");
    QTest::newRow("one controller") << 1 << false;
    QTest::newRow("one controller, CAN") << 1 << true;
    // With detectCan off, the second controller is on the bus but takes no part in the detection.
    QTest::newRow("two controllers, connected only") << 2 << false;
    QTest::newRow("two controllers, CAN") << 2 << true;
    QTest::newRow("three controllers, CAN") << 3 << true;
}

void TestSetupWorkflows::detectionReport()
{
    QFETCH(int, controllers);
    QFETCH(bool, detectCan);
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(controllers, distinctMotors())));
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(s.readConfigs());

    // After detectCan come the power loss, the input current range -20 to 40 and two speeds. The
    // call returns only once its report string is complete.
    const QString report = SetupWorkflows::detectAllFoc(s.zelk.get(), detectCan, kPowerLoss, -20, 40, 1400, 4000);

    QString expected = QStringLiteral("Success!\n\n") + summaryOf(1);
    // The CAN section appears only when CAN detection was asked for and another controller exists;
    // each summary follows a blank line.
    if (detectCan && controllers > 1) {
        expected += QStringLiteral("\n\nZELKs on CAN-bus:");
        for (int id = 2; id <= controllers; ++id)
            expected += QStringLiteral("\n\n") + summaryOf(id);
    }
    QCOMPARE(report, expected);

    // Only the controllers that took part hold the detected motor.
    QCOMPARE(sim.mcconf(1)->getDouble(QStringLiteral("foc_motor_r"), 0), 0.012);
    for (int id = 2; id <= controllers; ++id) {
        const double r = sim.mcconf(id)->getDouble(QStringLiteral("foc_motor_r"), 0);
        // A CAN controller holds its own motor's resistance exactly when CAN detection ran;
        // otherwise it must keep its earlier value.
        QCOMPARE(r == sim.controller(id)->motor().resistance, detectCan);
    }
    // Input applications are off for the detection and on again afterwards.
    QTRY_COMPARE(sim.requests(COMM_DISABLE_APP_OUTPUT).size(), 2);
    const QList<SimRequest> disable = sim.requests(COMM_DISABLE_APP_OUTPUT);
    // The first request turns the inputs off for kDetectAppOutputOffMs, and the last one, with 0,
    // turns them back on.
    QCOMPARE(disable.first().fields.value("time_ms").toInt(), SetupWorkflows::kDetectAppOutputOffMs);
    QCOMPARE(disable.last().fields.value("time_ms").toInt(), 0);
    // The session describes the connected controller again.
    QVERIFY(s.addressingRestored());
    // After the CAN controllers were read, the session's configurations must describe controller 1
    // again.
    QCOMPARE(s.zelk->appConfig()->getParamInt(QStringLiteral("controller_id")), 1);
    QVERIFY(qAbs(s.mc("foc_motor_r") - 0.012) < 1e-7);
    QVERIFY(s.zelk->fwRx());
}

void TestSetupWorkflows::detectionFailureTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    // Known codes map to fixed texts; an unknown one such as -5 is shown as its number.
    QTest::newRow("DRV fault") << -97 << QStringLiteral("DRV fault, hardware fault occured. Check there are no shorts");
    QTest::newRow("unknown code") << -5 << QStringLiteral("-5");
    QTest::newRow("CAN detection") << -51 << QStringLiteral("CAN detection failed");
    QTest::newRow("flux linkage") << -10 << QStringLiteral("Flux linkage detection failed");
    QTest::newRow("persistent fault") << -1 << QStringLiteral("Persistent fault, check realtime data page");
}

void TestSetupWorkflows::detectionFailureTexts()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    // The fault sits on a CAN controller: its code ends the detection of the whole bus.
    SimFixture sim;
    // The detect_result fault makes controller 2 answer the detection with the given code.
    QVERIFY(sim.start(SimFixture::scenario(2, {{2, QJsonObject{{"faults", QJsonObject{{"detect_result", code}}}}}})));
    Session s;
    QVERIFY(s.connect(sim));
    const double rBefore = sim.mcconf(1)->getDouble(QStringLiteral("foc_motor_r"), 0);

    const QString report = SetupWorkflows::detectAllFoc(s.zelk.get(), true, kPowerLoss, -20, 40, 1400, 4000);
    QCOMPARE(report, QStringLiteral("Detection failed. Reason:\n") + reason);
    // A failed detection writes nothing to controller 1.
    QCOMPARE(sim.mcconf(1)->getDouble(QStringLiteral("foc_motor_r"), 0), rBefore);
    QTRY_COMPARE(sim.requests(COMM_DISABLE_APP_OUTPUT).last().fields.value("time_ms").toInt(), 0);
    QVERIFY(s.addressingRestored());
}

void TestSetupWorkflows::detectionTimesOut()
{
    SimFixture sim;
    // A time scale of 10 stretches the detection far past the 300 ms timeout passed as the last
    // argument.
    QVERIFY(sim.start(SimFixture::scenario(1, {{1, QJsonObject{{"detect_time_scale", 10.0}}}})));
    Session s;
    QVERIFY(s.connect(sim));
    const QString report = SetupWorkflows::detectAllFoc(s.zelk.get(), false, kPowerLoss, -20, 40, 1400, 4000, 300);
    QCOMPARE(report, QStringLiteral("Detection timed out."));
    // Only one detection request goes out, so the timeout does not resend it.
    QCOMPARE(sim.requests(COMM_DETECT_ALL_FOC).size(), 1);
    // The input applications are enabled again even so.
    QTRY_COMPARE(sim.requests(COMM_DISABLE_APP_OUTPUT).size(), 2);
    QCOMPARE(sim.requests(COMM_DISABLE_APP_OUTPUT).last().fields.value("time_ms").toInt(), 0);
}

void TestSetupWorkflows::detectionNoticesDisconnection()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(2, {{1, QJsonObject{{"detect_time_scale", 10.0}}}})));
    Session s;
    QVERIFY(s.connect(sim));
    QElapsedTimer sinceDrop;
    // The timer can only fire while detectAllFoc is waiting if that call keeps the event loop
    // running. sinceDrop starts at the moment the link closes.
    QTimer::singleShot(500, [&]() {
        sinceDrop.start();
        sim.server.close();
    });
    const QString report = SetupWorkflows::detectAllFoc(s.zelk.get(), true, kPowerLoss, -20, 40, 1400, 4000);
    const qint64 noticedAfterMs = sinceDrop.elapsed();
    QCOMPARE(report, QStringLiteral("Detection failed. Reason:\nZELK disconnected during detection."));
    // The connection is looked at every 100 ms; the bound leaves room for a loaded machine.
    QVERIFY2(noticedAfterMs < 1500, qPrintable(QString::number(noticedAfterMs)));
    qInfo("disconnection noticed after %lld ms", noticedAfterMs);
    QVERIFY(s.addressingRestored());
}

void TestSetupWorkflows::detectionRefusesUnsafeArguments_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<double>("powerLoss");
    QTest::addColumn<double>("minIn");
    QTest::addColumn<double>("maxIn");
    QTest::addColumn<double>("openloop");
    QTest::addColumn<double>("slErpm");
    // Each row has exactly one bad value: NaN, negative or infinite.
    QTest::newRow("NaN power loss") << nan << -20.0 << 40.0 << 1400.0 << 4000.0;
    QTest::newRow("negative power loss") << -5.0 << -20.0 << 40.0 << 1400.0 << 4000.0;
    // Here the maximum input current, -40, lies below the minimum, -20.
    QTest::newRow("negative current") << kPowerLoss << -20.0 << -40.0 << 1400.0 << 4000.0;
    QTest::newRow("infinite current") << kPowerLoss << -20.0 << inf << 1400.0 << 4000.0;
    QTest::newRow("NaN speed") << kPowerLoss << -20.0 << 40.0 << nan << 4000.0;
    QTest::newRow("negative speed") << kPowerLoss << -20.0 << 40.0 << 1400.0 << -1.0;
}

void TestSetupWorkflows::detectionRefusesUnsafeArguments()
{
    QFETCH(double, powerLoss);
    QFETCH(double, minIn);
    QFETCH(double, maxIn);
    QFETCH(double, openloop);
    QFETCH(double, slErpm);
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(1)));
    Session s;
    QVERIFY(s.connect(sim));
    const QString report = SetupWorkflows::detectAllFoc(s.zelk.get(), false, powerLoss, minIn, maxIn, openloop, slErpm);
    QVERIFY2(report.startsWith(QLatin1String("Detection failed. Reason:\n")), qPrintable(report));
    // Arguments are checked before anything goes out: no detection request and not even the
    // request that switches the app outputs off.
    QVERIFY(sim.requests(COMM_DETECT_ALL_FOC).isEmpty());
    QVERIFY(sim.requests(COMM_DISABLE_APP_OUTPUT).isEmpty());
}

void TestSetupWorkflows::detectionStopsAtUnsupportedFirmware()
{
    // Controller 2 runs firmware without definitions; controller 3 is never reached.
    SimFixture sim;
    // No definitions and firmware 4.01 make controller 2 an unsupported device.
    QJsonObject old = SimFixture::motor(2, QJsonObject{{"definitions", "none"}});
    old.insert("firmware", QJsonObject{{"version", "4.01"}});
    QJsonObject scenario = SimFixture::scenario(3);
    QJsonArray devices = scenario.value("devices").toArray();
    // Replaces the second entry of scenario(3)'s device list with that controller.
    devices[1] = old;
    scenario.insert("devices", devices);
    QVERIFY(sim.start(scenario));
    Session s;
    QVERIFY(s.connect(sim));

    const QString report = SetupWorkflows::detectAllFoc(s.zelk.get(), true, kPowerLoss, -20, 40, 1400, 4000);
    // The CAN header is still printed, but no summary follows it because the walk stopped at
    // controller 2.
    QCOMPARE(report, QStringLiteral("Success!\n\n") + summaryOf(1) + QStringLiteral("\n\nZELKs on CAN-bus:"));
    QVERIFY(hasDialog(s.dialogs, QStringLiteral("FW Versions")));
    // Controller 3's configuration is never requested.
    QVERIFY(sim.requests(COMM_GET_MCCONF, 3).isEmpty());
    QVERIFY(s.addressingRestored());
    QCOMPARE(s.zelk->appConfig()->getParamInt(QStringLiteral("controller_id")), 1);
}

// Controller 2 runs the detection but then sends no configuration: its summary would hold the values of
// the controller read before it. No controller is summarised twice, and none with another's values.
void TestSetupWorkflows::detectionReportsNoControllerTwice()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(3, distinctMotors())));
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(s.readConfigs());
    // Controller 2 drops its configuration replies, and the count of 1000 outlasts the run, so its
    // summary cannot come from fresh data.
    sim.controller(2)->loseReplies(COMM_GET_MCCONF, 1000);

    const QString report = SetupWorkflows::detectAllFoc(s.zelk.get(), true, kPowerLoss, -20, 40, 1400, 4000);
    QVERIFY2(report.startsWith(QStringLiteral("Success!\n\n") + summaryOf(1)), qPrintable(report));
    QCOMPARE(report.count(summaryOf(1)), 1);
    QVERIFY2(!report.contains(summaryOf(2)), qPrintable(report));
    // Every "ZELK ID" heading must belong either to controller 1 or to a correct controller 3
    // summary; whether controller 3 is reported at all is left open.
    QCOMPARE(report.count(QStringLiteral("ZELK ID            : ")), 1 + report.count(summaryOf(3)));
    QVERIFY(s.addressingRestored());
    QCOMPARE(s.zelk->appConfig()->getParamInt(QStringLiteral("controller_id")), 1);
}

void TestSetupWorkflows::batteryCutFromConfig_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("cells");
    QTest::addColumn<bool>("cautious");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    // Per cell, the rows work out to: Li-ion 2.7 V start and 2.5 V end (32.4/12 and 30/12), 3.4
    // and 3.0 when cautious; LiFePO4 2.5 and 2.2, or 2.9 and 2.6 when cautious. Type 2 is refused.
    QTest::newRow("Li-ion 12s") << 0 << 12 << false << true << 32.4 << 30.0;
    QTest::newRow("Li-ion 10s cautious") << 0 << 10 << true << true << 34.0 << 30.0;
    QTest::newRow("LiFePO4 16s") << 1 << 16 << false << true << 40.0 << 35.2;
    QTest::newRow("LiFePO4 16s cautious") << 1 << 16 << true << true << 46.4 << 41.6;
    QTest::newRow("lead acid") << 2 << 6 << false << false << 0.0 << 0.0;
}

void TestSetupWorkflows::batteryCutFromConfig()
{
    QFETCH(int, type);
    QFETCH(int, cells);
    QFETCH(bool, cautious);
    QFETCH(bool, ok);
    QFETCH(double, start);
    QFETCH(double, end);
    // The connected controller knows the battery; the others start with another cell count.
    SimFixture sim;
    const QJsonObject battery{{"si_battery_type", type}, {"si_battery_cells", cells}};
    // Controller 3 also gets its own current limit of 77, which shows that only the battery
    // parameters are copied.
    QVERIFY(sim.start(SimFixture::scenario(
        3, {{1, QJsonObject{{"mcconf", battery}}}, {3, QJsonObject{{"mcconf", QJsonObject{{"l_current_max", 77}}}}}})));
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(s.readConfigs());
    // Clearing the log leaves only the workflow's own requests, so the refused row can check that
    // nothing was sent.
    sim.bus.clearRequests();

    // Only ids 2 and 3 are passed, yet the loop below expects the connected controller 1 to be
    // written as well.
    QCOMPARE(SetupWorkflows::setBatteryCutCanFromCurrentConfig(s.zelk.get(), {2, 3}, cautious), ok);
    if (!ok) {
        QVERIFY(sim.bus.requests().isEmpty());
        return;
    }
    for (int id : {1, 2, 3}) {
        QVERIFY(qAbs(sim.mcconf(id)->getDouble(QStringLiteral("l_battery_cut_start"), 0) - start) < 1e-3);
        QVERIFY(qAbs(sim.mcconf(id)->getDouble(QStringLiteral("l_battery_cut_end"), 0) - end) < 1e-3);
        QCOMPARE(sim.mcconf(id)->values()->getParamInt(QStringLiteral("si_battery_cells")), cells);
        QCOMPARE(sim.mcconf(id)->values()->getParamEnum(QStringLiteral("si_battery_type")), type);
    }
    // Only the named parameters travel: controller 3 keeps its own current limit.
    QCOMPARE(sim.mcconf(3)->getDouble(QStringLiteral("l_current_max"), 0), 77.0);
    // Nothing reaches the BMS, and the session holds the connected controller's configuration again.
    QVERIFY(sim.requests(COMM_SET_MCCONF, 10).isEmpty());
    QVERIFY(s.addressingRestored());
    QVERIFY(qAbs(s.mc("l_battery_cut_start") - start) < 1e-3);
    // 60 is controller 1's unchanged limit, read back into the session.
    QCOMPARE(s.mc("l_current_max"), 60.0);
}

void TestSetupWorkflows::batteryCutStopsWhenDeviceDropsOff()
{
    // Controller 2 answers its two version requests, then drops off before its configuration is read.
    SimFixture sim;
    // silent_after 2 makes controller 2 stop answering after two replies.
    QVERIFY(sim.start(SimFixture::scenario(3, {{2, QJsonObject{{"faults", QJsonObject{{"silent_after", 2}}}}}})));
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(s.readConfigs());
    // This leaves the command set remembering id 3 without forwarding, which is the state the
    // workflow must put back.
    s.zelk->commands()->setSendCan(true, 3);
    s.zelk->commands()->setSendCan(false, -1);

    // The call fails because controller 2 goes silent, and the "Read Motor Configuration" dialog
    // announces it.
    QVERIFY(!SetupWorkflows::setBatteryCutCan(s.zelk.get(), {2, 3}, 42.0, 39.0));
    QVERIFY(hasDialog(s.dialogs, QStringLiteral("Read Motor Configuration")));
    // The connected controller was written before; controller 3 was never reached.
    QCOMPARE(sim.mcconf(1)->getDouble(QStringLiteral("l_battery_cut_start"), 0), 42.0);
    QVERIFY(sim.requests(COMM_SET_MCCONF, 3).isEmpty());
    // Only the forwarding state is compared here, since addressingRestored ignores the id when
    // sendCan is false.
    QVERIFY(s.addressingRestored(false, 3));
    QCOMPARE(s.mc("l_battery_cut_start"), 42.0);
}

void TestSetupWorkflows::paramCopyReportsEachDevice()
{
    // Reached through a BMS: the BMS is skipped, controller 1 takes the copy, 2 refuses it, 3 is not reached.
    QJsonArray devices{SimFixture::bms(10), SimFixture::motor(1),
                       SimFixture::motor(2, QJsonObject{{"faults", QJsonObject{{"refuse_mcconf_writes", true}}}}),
                       SimFixture::motor(3)};
    SimFixture sim;
    QVERIFY(sim.start(QJsonObject{{"devices", devices}}));
    Session s;
    QVERIFY(s.connect(sim));
    // Talking to controller 1 is a new handshake; the copy starts once it is done.
    QSignalSpy fw(s.zelk.get(), &ZelkInterface::fwRxChanged);
    // Forwarding to controller 1 starts a new handshake, and fwRxChanged carrying true marks its
    // end.
    s.zelk->commands()->setSendCan(true, 1);
    QVERIFY(QTest::qWaitFor([&]() { return !fw.isEmpty() && fw.last().at(0).toBool(); }, kWaitMs));
    QVERIFY(s.readConfigs());
    // The local value 42 is what gets copied to each device.
    s.zelk->mcConfig()->updateParamDouble(QStringLiteral("l_current_max"), 42.0, nullptr);

    // The report is a map holding an overall ok flag and one row per device, each with a canId and
    // a result.
    const QVariantMap report = SetupWorkflows::setMcParamsReport(s.zelk.get(), {1, 2, 3},
                                                                 {QStringLiteral("l_current_max")});
    QVERIFY(!report.value("ok").toBool());
    QStringList results;
    const QVariantList rows = report.value("devices").toList();
    for (const QVariant &row : rows)
        results << QStringLiteral("%1:%2")
                       .arg(row.toMap().value("canId").toInt())
                       .arg(row.toMap().value("result").toString());
    // The connected BMS is listed first, under canId -1, and skipped. After controller 2 refuses,
    // the walk stops, so controller 3 is notReached.
    QCOMPARE(results, QStringList({"-1:skipped", "1:written", "2:failed", "3:notReached"}));
    QCOMPARE(sim.mcconf(1)->getDouble(QStringLiteral("l_current_max"), 0), 42.0);
    QVERIFY(sim.requests(COMM_SET_MCCONF, 3).isEmpty());
    // The user's forwarding to controller 1 is back in place afterwards.
    QVERIFY(s.addressingRestored(true, 1));
}

void TestSetupWorkflows::batteryCutRefusesBadVoltages()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(1)));
    Session s;
    QVERIFY(s.connect(sim));
    sim.bus.clearRequests();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN start, a negative end and a start below the end are each refused before any request
    // goes out.
    QVERIFY(!SetupWorkflows::setBatteryCutCan(s.zelk.get(), {}, nan, 30.0));
    QVERIFY(!SetupWorkflows::setBatteryCutCan(s.zelk.get(), {}, 40.0, -1.0));
    QVERIFY(!SetupWorkflows::setBatteryCutCan(s.zelk.get(), {}, 30.0, 40.0));
    QVERIFY(sim.bus.requests().isEmpty());
}

void TestSetupWorkflows::resetInputKeepsCanIdAndStatus()
{
    // Controller 2 has an input application set and status-message values, and the reset must keep
    // those values.
    const QJsonObject app2{
        {"controller_id", 2}, {"can_status_msgs_r1", 15}, {"can_status_msgs_r2", 3}, {"app_to_use", 3}};
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(
        2, {{1, QJsonObject{{"appconf", QJsonObject{{"app_to_use", 2}, {"can_status_msgs_r1", 7}}}}},
            {2, QJsonObject{{"appconf", app2}}}})));
    Session s;
    QVERIFY(s.connect(sim));

    // Only id 2 is passed, yet the checks below show the connected controller 1 is reset too.
    QVERIFY(SetupWorkflows::resetInputCan(s.zelk.get(), {2}));
    ConfigParams *dev2 = sim.appconf(2)->values();
    QCOMPARE(dev2->getParamInt(QStringLiteral("controller_id")), 2);
    QCOMPARE(dev2->getParamInt(QStringLiteral("can_status_msgs_r1")), 15);
    QCOMPARE(dev2->getParamInt(QStringLiteral("can_status_msgs_r2")), 3);
    // The input application goes to 0, while the controller id and status-message rates stay.
    QCOMPARE(dev2->getParamEnum(QStringLiteral("app_to_use")), 0);
    ConfigParams *dev1 = sim.appconf(1)->values();
    QCOMPARE(dev1->getParamInt(QStringLiteral("controller_id")), 1);
    QCOMPARE(dev1->getParamInt(QStringLiteral("can_status_msgs_r1")), 7);
    QCOMPARE(dev1->getParamEnum(QStringLiteral("app_to_use")), 0);
    QVERIFY(s.addressingRestored());
    QCOMPARE(s.zelk->appConfig()->getParamInt(QStringLiteral("controller_id")), 1);
    QCOMPARE(s.zelk->appConfig()->getParamInt(QStringLiteral("can_status_msgs_r1")), 7);
}

void TestSetupWorkflows::restoreDefaultsOnAllDevices()
{
    // Both configurations are moved away from their defaults on all three controllers.
    const QJsonObject changed{{"mcconf", QJsonObject{{"l_current_max", 88}}},
                              {"appconf", QJsonObject{{"app_to_use", 2}}}};
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(3, {{1, changed}, {2, changed}, {3, changed}})));
    Session s;
    // The user looks at controller 3 through the connected one.
    s.zelk->commands()->setSendCan(true, 3);
    QVERIFY(s.connect(sim));
    QVERIFY(s.readConfigs());

    // With all three flags true, every controller returns to its defaults: current limit 60 and
    // input application 0.
    QVERIFY(SetupWorkflows::restoreConfAll(s.zelk.get(), true, true, true));
    for (int id : {1, 2, 3}) {
        QCOMPARE(sim.mcconf(id)->getDouble(QStringLiteral("l_current_max"), 0), 60.0);
        QCOMPARE(sim.appconf(id)->values()->getParamEnum(QStringLiteral("app_to_use")), 0);
    }
    // The BMS at id 10 is never asked for default motor settings.
    QVERIFY(sim.requests(COMM_GET_MCCONF_DEFAULT, 10).isEmpty());
    QVERIFY(s.addressingRestored(true, 3));
    QCOMPARE(s.mc("l_current_max"), 60.0);
}

void TestSetupWorkflows::restoreFailsWhenMotorWriteRefused()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(1, {{1, QJsonObject{{"faults", QJsonObject{{"refuse_mcconf_writes", true}}},
                                                               {"appconf", QJsonObject{{"app_to_use", 2}}}}}})));
    Session s;
    QVERIFY(s.connect(sim));
    // refuse_mcconf_writes makes the motor part fail, so the call returns false.
    QVERIFY(!SetupWorkflows::restoreConfAll(s.zelk.get(), false, true, true));
    // The application write was acknowledged and kept.
    QCOMPARE(sim.appconf(1)->values()->getParamEnum(QStringLiteral("app_to_use")), 0);
    QVERIFY(s.addressingRestored());
}

void TestSetupWorkflows::directionPerDevice_data()
{
    QTest::addColumn<int>("canId");
    QTest::newRow("connected") << -1;
    QTest::newRow("CAN 2") << 2;
    QTest::newRow("CAN 3") << 3;
}

void TestSetupWorkflows::directionPerDevice()
{
    QFETCH(int, canId);
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(3)));
    Session s;
    QVERIFY(s.connect(sim));
    // canId -1 addresses the connected controller, which is controller 1.
    const int deviceId = canId < 0 ? 1 : canId;

    QVERIFY(SetupWorkflows::setInvertDirection(s.zelk.get(), canId, true));
    for (int id : {1, 2, 3})
        QCOMPARE(sim.controller(id)->invertDirection(), id == deviceId);
    QVERIFY(SetupWorkflows::getInvertDirection(s.zelk.get(), canId));
    // Reading another controller (3 when 2 is under test, 2 otherwise) gives false.
    QVERIFY(!SetupWorkflows::getInvertDirection(s.zelk.get(), deviceId == 2 ? 3 : 2));
    // The session holds the connected controller's flag afterwards.
    QCOMPARE(s.zelk->mcConfig()->getParamBool(QStringLiteral("m_invert_direction")), deviceId == 1);

    QVERIFY(SetupWorkflows::setInvertDirection(s.zelk.get(), canId, false));
    QVERIFY(!sim.controller(deviceId)->invertDirection());
    QVERIFY(!SetupWorkflows::getInvertDirection(s.zelk.get(), canId));
    QVERIFY(s.addressingRestored());
}

void TestSetupWorkflows::directionUnsupportedFirmware()
{
    SimFixture sim;
    QJsonObject old = SimFixture::motor(2, QJsonObject{{"definitions", "none"}});
    old.insert("firmware", QJsonObject{{"version", "4.01"}});
    QVERIFY(sim.start(QJsonObject{{"devices", QJsonArray{SimFixture::motor(1), old}}}));
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(!SetupWorkflows::setInvertDirection(s.zelk.get(), 2, true));
    QVERIFY(hasDialog(s.dialogs, QStringLiteral("FW Versions")));
    QCOMPARE(SetupWorkflows::testDirection(s.zelk.get(), 2, 0.1, 500), QStringLiteral("FW not up to date"));
    QVERIFY(sim.requests(COMM_SET_DUTY_CYCLE).isEmpty());
    QVERIFY(s.addressingRestored());
}

void TestSetupWorkflows::testDirectionRampsDuty()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(2)));
    Session s;
    QVERIFY(s.connect(sim));
    QVERIFY(SetupWorkflows::setInvertDirection(s.zelk.get(), 2, true));
    sim.bus.clearRequests();

    QCOMPARE(SetupWorkflows::testDirection(s.zelk.get(), 2, 0.1, 2000), QStringLiteral("Ok"));
    const QList<SimRequest> duty = sim.requests(COMM_SET_DUTY_CYCLE, 2);
    QVERIFY(duty.size() > 20);
    // The ramp starts with the test's timers, one tick before the first command.
    const qint64 t0 = duty.first().timeMs - SetupWorkflows::kDirectionTickMs;
    for (const SimRequest &r : duty) {
        const double elapsed = r.timeMs - t0;
        const double d = r.fields.value("duty").toDouble();
        // From 1100 ms on, the duty holds the target 0.1. Between 450 and 550 ms it must be within
        // 0.015 of 0.05, which means a roughly linear ramp over about 1000 ms.
        if (elapsed >= 1100) {
            QCOMPARE(d, 0.1);
        } else if (elapsed >= 450 && elapsed <= 550) {
            QVERIFY2(qAbs(d - 0.05) < 0.015, qPrintable(QStringLiteral("%1 at %2 ms").arg(d).arg(elapsed)));
        }
        QVERIFY(d <= 0.1);
    }
    // Commands keep coming until at least 1900 ms of the 2000 ms test.
    QVERIFY(duty.last().timeMs - t0 >= 1900);
    // The motor is released at the end, and it turned against the command since its flag is inverted.
    QTRY_COMPARE(sim.requests(COMM_SET_CURRENT, 2).size(), 1);
    const QList<SimRequest> current = sim.requests(COMM_SET_CURRENT, 2);
    // The release is a current of 0, sent no earlier than the last duty command.
    QCOMPARE(current.first().fields.value("current").toDouble(), 0.0);
    QVERIFY(current.first().timeMs >= duty.last().timeMs);
    QVERIFY(sim.controller(2)->shaftErpm() < 0);
    // The inputs are switched off for the test's full 2000 ms.
    QCOMPARE(sim.requests(COMM_DISABLE_APP_OUTPUT).first().fields.value("time_ms").toInt(), 2000);
    // Only controller 2 is driven; the connected controller receives no duty.
    QVERIFY(sim.requests(COMM_SET_DUTY_CYCLE, 1).isEmpty());
    QVERIFY(s.addressingRestored());
}

void TestSetupWorkflows::testDirectionNoticesDisconnection()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(1)));
    Session s;
    QVERIFY(s.connect(sim));
    // The link drops 600 ms into a 10 s test.
    QTimer::singleShot(600, [&]() { sim.server.close(); });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(SetupWorkflows::testDirection(s.zelk.get(), -1, 0.1, 10000), QStringLiteral("ZELK disconnected."));
    // The call must return well before its 10 s duration, within 5 s of starting.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(s.addressingRestored());
}

void TestSetupWorkflows::waitMotorStop()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(1)));
    Session s;
    QVERIFY(s.connect(sim));
    // The arguments are a speed limit of 100 and a timeout in ms; a motor at rest passes at once.
    QVERIFY(SetupWorkflows::waitMotorStop(s.zelk.get(), 100, 2000));
    // 0.2 duty for 1 s spins controller 1 up.
    QCOMPARE(SetupWorkflows::testDirection(s.zelk.get(), -1, 0.2, 1000), QStringLiteral("Ok"));
    // Released at speed, the motor coasts for seconds.
    QVERIFY(qAbs(sim.controller(1)->erpm()) > 1000);
    // With a limit of 100 and only 300 ms, the coasting motor does not get slow enough.
    QVERIFY(!SetupWorkflows::waitMotorStop(s.zelk.get(), 100, 300));
    // A limit of 1e6 is already met by the coasting speed, so the call succeeds.
    QVERIFY(SetupWorkflows::waitMotorStop(s.zelk.get(), 1e6, 2000));
}

// QTEST_MAIN creates an application object, which the sockets and timers here need.
QTEST_MAIN(TestSetupWorkflows)
#include "tst_setup_workflows.moc"
