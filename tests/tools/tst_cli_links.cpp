// zelk-cli's serial and BLE connections and its two commands that need none: serial-list, and
// ble-scan, which on a machine without Bluetooth ends with exit code 2 and says what is missing. The
// serial connection runs over a pseudo-terminal served by the simulator.

#include "clirun.h"
#include "simulator/simbus.h"
#include "simulator/simpty.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "tools/cli/cli.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clioptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

// Each `_data` slot is run by QtTest before its namesake, which reads one row at a time through
// QFETCH. `m_settingsDir` lives as long as the test object, so the QSettings path set in
// `initTestCase` stays valid for every test.
class TestCliLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serialPathAndBaud_data();
    void serialPathAndBaud();
    void usage_data();
    void usage();
    void infoOverSerial();
    void serialList();
    void withoutBluetooth_data();
    void withoutBluetooth();

private:
    QTemporaryDir m_settingsDir;
};

// Test mode moves the standard paths into a test location, and the user-scope QSettings path
// points into the temporary directory. Together these keep anything the CLI remembers out of the
// real user's settings. The organization and application names give default-constructed QSettings
// a fixed file inside that directory.
void TestCliLinks::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("zelk-cli-links-test"));
}

void TestCliLinks::serialPathAndBaud_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("baud");
    // With no ":baud" suffix the default passed in at the call is used, so this row only passes
    // while `CliOptions::kDefaultSerialBaud` is 115200.
    QTest::newRow("path only") << "/dev/ttyACM0" << true << "/dev/ttyACM0" << 115200;
    QTest::newRow("with baud") << "/dev/ttyUSB1:921600" << true << "/dev/ttyUSB1" << 921600;
    // The three refusals cover a baud that is not a number, a baud of zero, and a colon with
    // nothing before it.
    QTest::newRow("bad baud") << "/dev/ttyUSB1:fast" << false << "" << 0;
    QTest::newRow("zero baud") << "/dev/ttyUSB1:0" << false << "" << 0;
    QTest::newRow("empty path") << ":115200" << false << "" << 0;
}

void TestCliLinks::serialPathAndBaud()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, path);
    QFETCH(int, baud);
    QString p;
    int b = 0;
    // The outputs are checked only when parsing succeeds; on a refused text the rows give "" and
    // 0, but nothing compares them.
    QCOMPARE(splitSerialPath(text, CliOptions::kDefaultSerialBaud, &p, &b), ok);
    if (ok) {
        QCOMPARE(p, path);
        QCOMPARE(b, baud);
    }
}

void TestCliLinks::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("part");
    // Every row is refused while the options are parsed, so no link is opened; `part` is only a
    // fragment of the standard error text.
    QTest::newRow("two links") << QStringList{"--serial", "/dev/ttyACM0", "--ble", "AA:BB:CC:DD:EE:FF", "info"}
                               << "give only one";
    QTest::newRow("scan with a link") << QStringList{"--tcp", "127.0.0.1", "ble-scan"} << "needs no connection";
    QTest::newRow("seconds elsewhere") << QStringList{"--tcp", "127.0.0.1", "--seconds", "3", "info"}
                                       << "--seconds belongs";
    // `ble-scan` needs no connection, so only the range of `--seconds` is at fault here.
    QTest::newRow("seconds out of range") << QStringList{"--seconds", "0", "ble-scan"} << "--seconds needs";
}

void TestCliLinks::usage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, part);
    // `runCli` gives back the exit code and the captured standard output and error of one run.
    const CliResult r = runCli(args);
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY2(r.err.contains(part), qPrintable(r.err));
}

void TestCliLinks::infoOverSerial()
{
    // The default scenario is loaded onto the bus, and the server answers on the pseudo-terminal's
    // master side. The CLI then opens the slave path as if it were a serial device.
    SimBus bus;
    QVERIFY(SimScenario::loadDefault(&bus));
    SimServer server(&bus);
    SimPty pty;
    QString error;
    QVERIFY2(pty.openPair(&error), qPrintable(error));
    server.attachDevice(&pty);
    const CliResult r = runCli({"--serial", pty.slavePath() + QStringLiteral(":115200"), "--json", "info"});
    QCOMPARE(r.code, int(CliOk));
    // This UUID is the one the default scenario gives its device; the reply is read from the JSON
    // object that `--json` prints.
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("uuid").toString(),
             QStringLiteral("3A0F5C1D2E4B6A7980C1D2E3"));

    // A port path that does not exist counts as a failed connection (`CliNoConnection`), not as a
    // usage error.
    const CliResult missing = runCli({"--serial", "/dev/ttyNOSUCHPORT7", "info"});
    QCOMPARE(missing.code, int(CliNoConnection));
    QVERIFY2(missing.err.contains(QStringLiteral("does not exist")), qPrintable(missing.err));
}

void TestCliLinks::serialList()
{
    // Only the JSON form is checked, because the machine may have any number of serial ports,
    // including none.
    const CliResult r = runCli({"--json", "serial-list"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(QJsonDocument::fromJson(r.out.toUtf8()).isArray());
}

void TestCliLinks::withoutBluetooth_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("ble-scan") << QStringList{"ble-scan", "--seconds", "2"};
    QTest::newRow("--ble") << QStringList{"--ble", "AA:BB:CC:DD:EE:FF", "info"};
}

void TestCliLinks::withoutBluetooth()
{
    // This machine has no Bluetooth adapter or service.
    QFETCH(QStringList, args);
    // A scan and a `--ble` connection both end with `CliNoConnection`. The message may name either
    // "Bluetooth" or "BLE".
    const CliResult r = runCli(args);
    QCOMPARE(r.code, int(CliNoConnection));
    QVERIFY2(r.err.contains(QStringLiteral("Bluetooth")) || r.err.contains(QStringLiteral("BLE")), qPrintable(r.err));
}

QTEST_MAIN(TestCliLinks)
#include "tst_cli_links.moc"
