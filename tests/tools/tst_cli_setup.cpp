// zelk-cli's setup commands (detect-foc, restore-defaults, battery-cut, direction) end to end against the
// device simulator on loopback TCP, in-process: the printed report, the exit codes, the progress line, and
// what the simulated controllers hold afterwards.

#include "clirun.h"
#include "simfixture.h"

#include "config/configparams.h"
#include "tools/cli/cli.h"
#include "tools/cli/cliexit.h"
#include "wire/commandcodes.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

namespace {

// Packs the exit code and both output streams into one text, shown when a check fails.
QString describe(const CliResult &r)
{
    return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(r.code).arg(r.out, r.err);
}

} // namespace

class TestCliSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void badCommandLines_data();
    void badCommandLines();
    void detectFocAllCan();
    void detectFocFailure();
    void detectFocHfi();
    void restoreDefaults();
    void batteryCutFromConfig();
    void batteryCutVoltages();
    void direction();
    void directionWriteRefused();

private:
    QTemporaryDir m_settingsDir;
};

void TestCliSetup::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.*.debug=false"));
}

// Clears remembered settings before each test so none carries over from the one before.
void TestCliSetup::init() { QSettings().clear(); }

void TestCliSetup::badCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    // The "=" form hands the negative number to the option itself.
    QTest::newRow("negative current") << QStringList{"detect-foc", "--current-max=-5"};
    QTest::newRow("NaN power loss") << QStringList{"detect-foc", "--power-loss", "nan"};
    QTest::newRow("zero power loss") << QStringList{"detect-foc", "--power-loss", "0"};
    QTest::newRow("infinite ERPM") << QStringList{"detect-foc", "--erpm-min", "inf"};
    QTest::newRow("detection option elsewhere") << QStringList{"info", "--hfi"};
    QTest::newRow("battery-cut without source") << QStringList{"battery-cut"};
    QTest::newRow("battery-cut with both")
        << QStringList{"battery-cut", "--from-config", "--start", "40", "--end", "30"};
    QTest::newRow("battery-cut start below end") << QStringList{"battery-cut", "--start", "30", "--end", "40"};
    QTest::newRow("battery-cut negative") << QStringList{"battery-cut", "--start", "40", "--end=-1"};
    QTest::newRow("battery-cut only start") << QStringList{"battery-cut", "--start", "40"};
    QTest::newRow("cautious with voltages") << QStringList{"battery-cut", "--cautious", "--start", "40", "--end", "30"};
    QTest::newRow("direction without action") << QStringList{"direction"};
    QTest::newRow("direction sideways") << QStringList{"direction", "set", "sideways"};
    QTest::newRow("duty above 1") << QStringList{"direction", "test", "--duty", "2"};
    QTest::newRow("duty for get") << QStringList{"direction", "get", "--duty", "0.1"};
    QTest::newRow("all-can for direction") << QStringList{"direction", "get", "--all-can"};
}

void TestCliSetup::badCommandLines()
{
    QFETCH(QStringList, args);
    // Refused while parsing: nothing listens on the port, so a connection attempt would show up as exit 2.
    const CliResult r = runCli(QStringList{"--tcp", "127.0.0.1:1"} + args);
    QVERIFY2(r.code == CliUsage, qPrintable(describe(r)));
}

// With two controllers and `--all-can`, the report lists the connected controller 1 first and then
// controller 2 under the CAN-bus heading. The progress line goes to standard error, not standard
// output.
void TestCliSetup::detectFocAllCan()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(2)));
    const CliResult r = runCli({"--tcp", sim.tcp(), "detect-foc", "--all-can", "--current-max", "25", "--power-loss",
                                "50", "--erpm-min", "3000"});
    QVERIFY2(r.code == CliOk, qPrintable(describe(r)));
    QVERIFY(r.out.startsWith(QLatin1String("Success!\n\nZELK ID            : 1\nMotor current      : 52.70 A\n")));
    QVERIFY(r.out.contains(QLatin1String("\n\nZELKs on CAN-bus:\n\nZELK ID            : 2\n")));
    QVERIFY(!r.out.contains(QLatin1String("ZELK ID            : 10")));
    QVERIFY2(r.err.startsWith(QLatin1String("Detecting motors...")), qPrintable(r.err));
    const QVariantMap sent = sim.requests(COMM_DETECT_ALL_FOC).first().fields;
    QCOMPARE(sent.value("detect_can").toBool(), true);
    QCOMPARE(sent.value("max_current_in").toDouble(), 25.0);
    // The CLI sends the negative of `--current-max` as the minimum input current: 25 becomes -25.
    QCOMPARE(sent.value("min_current_in").toDouble(), -25.0);
    QCOMPARE(sent.value("max_power_loss").toDouble(), 50.0);
    QCOMPARE(sent.value("sl_erpm").toDouble(), 3000.0);
}

void TestCliSetup::detectFocFailure()
{
    SimFixture sim;
    // Controller 1's simulated detection returns the fault result -97. The expected reason is the
    // text the CLI prints for that result, with exit `CliDetectFailed`.
    QVERIFY(sim.start(SimFixture::scenario(1, {{1, QJsonObject{{"faults", QJsonObject{{"detect_result", -97}}}}}})));
    const CliResult r = runCli({"--tcp", sim.tcp(), "detect-foc"});
    QVERIFY2(r.code == CliDetectFailed, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral(
                        "Detection failed. Reason:\nDRV fault, hardware fault occured. Check there are no shorts\n"));
}

void TestCliSetup::detectFocHfi()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(2)));
    const CliResult r = runCli({"--tcp", sim.tcp(), "detect-foc", "--all-can", "--hfi"});
    QVERIFY2(r.code == CliOk, qPrintable(describe(r)));
    QVERIFY(r.out.endsWith(QLatin1String("Sensor mode set to HFI.\n")));
    // `--hfi` with `--all-can` leaves both controllers' `foc_sensor_mode` at 3.
    for (int id : {1, 2})
        QCOMPARE(sim.mcconf(id)->values()->getParamEnum(QStringLiteral("foc_sensor_mode")), 3);
}

void TestCliSetup::restoreDefaults()
{
    // Both controllers start with a changed motor current and a changed app choice. Only `--mc` is
    // given, so only the motor value must return to its default of 60.
    const QJsonObject changed{{"mcconf", QJsonObject{{"l_current_max", 88}}},
                              {"appconf", QJsonObject{{"app_to_use", 2}}}};
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(2, {{1, changed}, {2, changed}})));
    const CliResult r = runCli({"--tcp", sim.tcp(), "restore-defaults", "--all-can", "--mc"});
    QVERIFY2(r.code == CliOk, qPrintable(describe(r)));
    for (int id : {1, 2}) {
        QCOMPARE(sim.mcconf(id)->getDouble(QStringLiteral("l_current_max"), 0), 60.0);
        // Only the motor configuration was asked for.
        QCOMPARE(sim.appconf(id)->values()->getParamEnum(QStringLiteral("app_to_use")), 2);
    }
}

void TestCliSetup::batteryCutFromConfig()
{
    SimFixture sim;
    // Only controller 1 is configured with 12 cells of battery type 0, yet both controllers must
    // end with the same cut-off. 32.40 V and 30.00 V are 2.70 V and 2.50 V per cell over the 12
    // cells.
    QVERIFY(sim.start(SimFixture::scenario(
        2, {{1, QJsonObject{{"mcconf", QJsonObject{{"si_battery_type", 0}, {"si_battery_cells", 12}}}}}})));
    const CliResult r = runCli({"--tcp", sim.tcp(), "battery-cut", "--all-can", "--from-config"});
    QVERIFY2(r.code == CliOk, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral("Battery cut-off: start 32.40 V, end 30.00 V\n"));
    for (int id : {1, 2}) {
        QVERIFY(qAbs(sim.mcconf(id)->getDouble(QStringLiteral("l_battery_cut_start"), 0) - 32.4) < 1e-3);
        QVERIFY(qAbs(sim.mcconf(id)->getDouble(QStringLiteral("l_battery_cut_end"), 0) - 30.0) < 1e-3);
    }
}

void TestCliSetup::batteryCutVoltages()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(2)));
    // Controller 2's value is read before the run, to show afterwards that it did not change.
    const double before = sim.mcconf(2)->getDouble(QStringLiteral("l_battery_cut_start"), 0);
    const CliResult r = runCli({"--tcp", sim.tcp(), "battery-cut", "--start", "42", "--end", "39.5"});
    QVERIFY2(r.code == CliOk, qPrintable(describe(r)));
    QCOMPARE(sim.mcconf(1)->getDouble(QStringLiteral("l_battery_cut_start"), 0), 42.0);
    QCOMPARE(sim.mcconf(1)->getDouble(QStringLiteral("l_battery_cut_end"), 0), 39.5);
    // Without --all-can the controllers behind the connected one keep theirs.
    QCOMPARE(sim.mcconf(2)->getDouble(QStringLiteral("l_battery_cut_start"), 0), before);
}

void TestCliSetup::direction()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(2)));
    // `--can 2` addresses controller 2 through the connected controller 1; controller 1's
    // direction must stay normal.
    CliResult r = runCli({"--tcp", sim.tcp(), "--can", "2", "direction", "set", "inverted"});
    QVERIFY2(r.code == CliOk, qPrintable(describe(r)));
    QVERIFY(sim.controller(2)->invertDirection());
    QVERIFY(!sim.controller(1)->invertDirection());

    r = runCli({"--tcp", sim.tcp(), "--can", "2", "direction", "get"});
    QVERIFY2(r.code == CliOk, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral("inverted\n"));
    r = runCli({"--tcp", sim.tcp(), "direction", "get"});
    QCOMPARE(r.out, QStringLiteral("normal\n"));

    // The test spin must send duty-cycle requests to controller 2 only.
    r = runCli({"--tcp", sim.tcp(), "--can", "2", "direction", "test", "--duty", "0.05", "--time-ms", "300"});
    QVERIFY2(r.code == CliOk, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral("Ok\n"));
    QVERIFY(r.err.startsWith(QLatin1String("Spinning the motor...")));
    QVERIFY(!sim.requests(COMM_SET_DUTY_CYCLE, 2).isEmpty());
    QVERIFY(sim.requests(COMM_SET_DUTY_CYCLE, 1).isEmpty());
}

void TestCliSetup::directionWriteRefused()
{
    SimFixture sim;
    // With `refuse_writes` set, the direction write fails with `CliWriteFailed` and the controller
    // keeps its normal direction.
    QVERIFY(sim.start(SimFixture::scenario(1, {{1, QJsonObject{{"faults", QJsonObject{{"refuse_writes", true}}}}}})));
    const CliResult r = runCli({"--tcp", sim.tcp(), "direction", "set", "inverted"});
    QVERIFY2(r.code == CliWriteFailed, qPrintable(describe(r)));
    QVERIFY(!sim.controller(1)->invertDirection());
}

QTEST_MAIN(TestCliSetup)
#include "tst_cli_setup.moc"
