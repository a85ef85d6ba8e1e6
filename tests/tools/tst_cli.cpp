// zelk-cli end to end against the device simulator on loopback ports: every command over TCP, info and
// a configuration round trip over UDP and through a hub, --json output parsed, and the exit code of
// every failure. Most runs use the tool's library in-process; a few run the real program.

#include "clirun.h"
#include "config/configparams.h"
#include "simfixture.h"
#include "simulator/simbms.h"
#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simdevice.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "tools/cli/cli.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clijson.h"
#include "transport/tcphub.h"
#include "wire/commandcodes.h"
#include "wire/datatypes.h"
#include "wire/vbytearray.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// Bound for each spawned run of the tool; the QTRY wait ends as soon as the process finishes.
constexpr int kProcessWaitMs = 60000;
// The UUID the default scenario's local controller reports; the controller at CAN id 2 differs
// from it only in the last digit, as canAddressing checks.
const char kDefaultUuid[] = "3A0F5C1D2E4B6A7980C1D2E3";

// On a parse error the warning shows the raw text and a null document comes back, so the caller's
// object() is empty and its comparisons fail with that text already in the log.
QJsonDocument parseJson(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString() << text;
    return doc;
}

using Sim = SimFixture;

// extra is spliced into the device object after the firmware entry, so it must begin with a comma:
// extra ",\"definitions\":\"5.03\"" gives
// {"devices":[{"type":"motor","can_id":1,"firmware":{"version":"6.06"},"definitions":"5.03"}]}.
QByteArray oneMotorScenario(const QByteArray &firmware, const QByteArray &extra)
{
    return "{\"devices\":[{\"type\":\"motor\",\"can_id\":1,\"firmware\":{\"version\":\"" + firmware + "\"}" + extra
           + "}]}";
}

// One motor controller with the demo custom configuration, behind a link with these faults.
QByteArray lossyScenario(int seed, const QByteArray &faults)
{
    // faults is a JSON object placed at the scenario's top level, and the seed fixes the random
    // choices, so a given seed hits the same frames on every run.
    return "{\"seed\":" + QByteArray::number(seed) + ",\"faults\":" + faults
           + ",\"devices\":[{\"type\":\"motor\",\"can_id\":1,\"firmware\":{\"version\":\"6.06\"},"
             "\"custom_configs\":[{\"definitions\":\"builtin:demo_lights.xml\"}]}]}";
}

// A custom configuration with one parameter per transmit type (and the fixed-width types), none
// with limits of its own: they keep the defaults, which the device's values lie far outside of.
const char kEveryTxTypeDefs[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ConfigParams><Params>
<u8><type>2</type><vTx>1</vTx></u8>
<s8><type>2</type><vTx>2</vTx></s8>
<u16><type>2</type><vTx>3</vTx></u16>
<s16><type>2</type><vTx>4</vTx></s16>
<u32><type>2</type><vTx>5</vTx></u32>
<s32><type>2</type><vTx>6</vTx></s32>
<sc16><type>1</type><vTx>7</vTx><vTxDoubleScale>10</vTxDoubleScale></sc16>
<sc32><type>1</type><vTx>8</vTx><vTxDoubleScale>1000</vTxDoubleScale></sc32>
<f32><type>1</type><vTx>9</vTx></f32>
<choice><type>4</type><enumNames>a</enumNames><enumNames>b</enumNames></choice>
<flag><type>5</type></flag>
<bits><type>6</type><enumNames>x</enumNames></bits>
</Params><SerOrder>
<ser>u8</ser><ser>s8</ser><ser>u16</ser><ser>s16</ser><ser>u32</ser><ser>s32</ser><ser>sc16</ser><ser>sc32</ser>
<ser>f32</ser><ser>choice</ser><ser>flag</ser><ser>bits</ser>
</SerOrder></ConfigParams>
)";

// The configuration a command works on, in the simulated device.
SimConfigStore *deviceStore(const SimBus &bus, const QString &command)
{
    // mcconf and appconf read the local device as a motor controller, as every scenario used with
    // them has one at CAN id 1; any other command name falls back to custom configuration 0.
    SimDevice *dev = bus.localDevice();
    if (command == QLatin1String("mcconf"))
        return static_cast<SimMotorController *>(dev)->mcConfig();
    if (command == QLatin1String("appconf"))
        return static_cast<SimMotorController *>(dev)->appConfig();
    return dev->customConfig(0);
}

// The command code the tool sends to read the configuration the command names; anything but mcconf
// or appconf counts as custom. The tests watch the bus log for it.
int readCode(const QString &command)
{
    if (command == QLatin1String("mcconf"))
        return COMM_GET_MCCONF;
    return command == QLatin1String("appconf") ? COMM_GET_APPCONF : COMM_CUSTOM_CONFIG_GET;
}

// The matching write codes, counted in the bus log to learn how many writes reached the device.
int writeCode(const QString &command)
{
    if (command == QLatin1String("mcconf"))
        return COMM_SET_MCCONF;
    return command == QLatin1String("appconf") ? COMM_SET_APPCONF : COMM_CUSTOM_CONFIG_SET;
}

// Only custom takes a configuration number after the command word; these tests always use number
// 0, so "custom" becomes {"custom", "0"}.
QStringList commandWords(const QString &command)
{
    return command == QLatin1String("custom") ? QStringList{command, QStringLiteral("0")} : QStringList{command};
}

// The root element a value file for the command must carry; the tests build one-parameter files as
// <root><param>value</param></root>.
QString rootOf(const QString &command)
{
    if (command == QLatin1String("mcconf"))
        return QStringLiteral("MCConfiguration");
    return command == QLatin1String("appconf") ? QStringLiteral("APPConfiguration")
                                               : QStringLiteral("CustomConfiguration");
}

// Counts every logged request with the given code since the bus started: 2 after a write that the
// tool sent twice.
int countRequests(const SimBus &bus, int code)
{
    int n = 0;
    const auto requests = bus.requests();
    for (const SimRequest &r : requests)
        n += r.code == code ? 1 : 0;
    return n;
}

// Replaces the text of one element of a value file.
bool editValue(const QString &path, const QString &name, const QString &value)
{
    // The pattern matches only an element holding plain text and replaces every occurrence; false
    // means the file could not be read, held no such element or could not be written back.
    // Example: <l_current_max>30</l_current_max> with "55.5" becomes
    // <l_current_max>55.5</l_current_max>.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    const QRegularExpression re(QStringLiteral("<%1>[^<]*</%1>").arg(name));
    if (!text.contains(re))
        return false;
    text.replace(re, QStringLiteral("<%1>%2</%1>").arg(name, value));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text.toUtf8()) > 0;
}

// Returns the text of the first such element, or an empty string when the file cannot be opened or
// holds no element of that name.
QString valueInFile(const QString &path, const QString &name)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(name));
    return re.match(QString::fromUtf8(f.readAll())).captured(1);
}

// True only when every byte of data was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The tool's binary sits in tools/ beside the folder of the test binary; cleanPath resolves the
// "..".
QString cliExecutable()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/zelk-cli"));
}

} // namespace

// Each slot is one test, and each _data slot feeds rows to the slot of the same name; init() runs
// before every test function.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void badCommandLines_data();
    void badCommandLines();
    void infoOverTcp();
    void infoOverUdp();
    void infoThroughHub();
    void hubRefusesWrongPassword();
    void simulatorAndToolShareThePasswordFile();
    void scanCan();
    void valuesOnce();
    void valuesStream();
    void telemetryFamilies_data();
    void telemetryFamilies();
    void terminal();
    void motorConfigRoundTrip();
    void appConfigRoundTripOverUdp();
    void customConfigRoundTripThroughHub();
    void customConfigOutOfRange();
    void canAddressing();
    void badValueFileWritesNothing_data();
    void badValueFileWritesNothing();
    void noConnection();
    void handshakeTimeout();
    void limitedModeRefusesConfiguration();
    void signatureMismatch();
    void neverAcknowledgedWrite();
    void lossyLink_data();
    void lossyLink();
    void lostAcknowledgement_data();
    void lostAcknowledgement();
    void lostWriteSentAgain_data();
    void lostWriteSentAgain();
    void lostWriteDeviceHoldsNeither();
    void valuesOutsideLimits_data();
    void valuesOutsideLimits();
    void getThenSetRoundTrip_data();
    void getThenSetRoundTrip();
    void programStaysQuiet_data();
    void programStaysQuiet();
    void programExitCodes();
    void programLeavesNoPassword();

private:
    // Holds every file the tests write, plus the device links and the folder made in initTestCase;
    // it is removed with the test object.
    QTemporaryDir m_dir;
    // QSettings is pointed here so the runs never read or change the user's own settings.
    QTemporaryDir m_settingsDir;
};

void TestCli::initTestCase()
{
    // QStandardPaths then returns test locations, keeping anything the library stores out of the
    // user's folders.
    QStandardPaths::setTestModeEnabled(true);
    // QSignalSpy on QProcess::finished needs QProcess::ExitStatus registered as a meta type.
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(m_dir.isValid());
    // Names that lead to an endless device: every size check passes a file of size 0.
    for (const char *name : {"zero.bin", "zero.hex", "zero.lisp", "zero.qml", "zero.xml", "zero.zelkpkg"}) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_dir.filePath(QLatin1String(name))));
    }
    // A folder whose name ends like a script, for the check that refuses folders.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.lisp")));
    // Set before any QSettings object exists, so every later one uses this path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // The QSettings() in init() finds its file through these names.
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("zelk-cli-test"));
}

// Clears stored settings before every test function, so nothing one test stores changes the next.
void TestCli::init() { QSettings().clear(); }

void TestCli::badCommandLines_data()
{
    // Each row holds the arguments and a fragment that the error output must contain.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Port 1 on loopback; badCommandLines explains why.
    const QString tcp = QStringLiteral("--tcp=127.0.0.1:1");
    QTest::newRow("unknown option") << QStringList{tcp, "--bogus", "info"} << "Unknown option 'bogus'";
    QTest::newRow("no command") << QStringList{tcp} << "no command given";
    QTest::newRow("unknown command") << QStringList{tcp, "reboot"} << "unknown command 'reboot'";
    QTest::newRow("no connection") << QStringList{"info"} << "no connection given";
    QTest::newRow("two connections") << QStringList{tcp, "--udp=127.0.0.1", "info"} << "only one of";
    // 70000 lies above 65535, the largest TCP port.
    QTest::newRow("bad port") << QStringList{"--tcp=127.0.0.1:70000", "info"} << "not HOST or HOST:PORT";
    QTest::newRow("hub without id") << QStringList{"--hub=127.0.0.1", "info"} << "--hub needs --id and --pass-file";
    QTest::newRow("id without hub") << QStringList{tcp, "--id=x", "--pass-file=/nonexistent", "info"}
                                    << "belong to --hub";
    QTest::newRow("missing password file")
        << QStringList{"--hub=127.0.0.1", "--id=bench", "--pass-file=/nonexistent/pw", "info"}
        << "cannot read the password file";
    // 256 is one past the largest value a byte holds, so it is refused.
    QTest::newRow("CAN id out of range") << QStringList{tcp, "--can=256", "info"} << "--can needs a CAN id";
    QTest::newRow("rate on info") << QStringList{tcp, "--rate=5", "info"}
                                  << "belong to the values, bms and stats commands";
    QTest::newRow("imu on bms") << QStringList{tcp, "bms", "--imu"} << "--setup and --imu belong to the values command";
    QTest::newRow("setup and imu") << QStringList{tcp, "values", "--setup", "--imu"} << "not both";
    QTest::newRow("bms with an argument") << QStringList{tcp, "bms", "x"} << "bms";
    QTest::newRow("count without rate") << QStringList{tcp, "--count=5", "values"} << "--count needs --rate";
    // A rate of zero is refused like a rate that is no number.
    QTest::newRow("zero rate") << QStringList{tcp, "--rate=0", "values"} << "--rate needs a number";
    QTest::newRow("get without file") << QStringList{tcp, "mcconf", "get"} << "missing argument";
    QTest::newRow("neither get nor set") << QStringList{tcp, "appconf", "put", "x.xml"} << "expected get or set";
    QTest::newRow("custom number") << QStringList{tcp, "custom", "x", "get", "x.xml"} << "not a configuration number";
    // set refuses "-" although get accepts it for standard output, as motorConfigRoundTrip shows.
    QTest::newRow("set from standard input") << QStringList{tcp, "mcconf", "set", "-"} << "needs a file";
    QTest::newRow("terminal without command") << QStringList{tcp, "terminal"} << "terminal: missing command";
    QTest::newRow("missing value file") << QStringList{tcp, "mcconf", "set", "/nonexistent/mc.xml"} << "cannot read";
    QTest::newRow("get into a missing folder")
        << QStringList{tcp, "mcconf", "get", "/nonexistent/mc.xml"} << "the folder does not exist";
    // Builds paths to the links and the folder made in initTestCase.
    const auto file = [this](const char *name) { return m_dir.filePath(QLatin1String(name)); };
    QTest::newRow("firmware linked to a device")
        << QStringList{tcp, "fw-upload", file("zero.bin")} << "is not a regular file. Choose a firmware file";
    QTest::newRow("hex firmware linked to a device")
        << QStringList{tcp, "fw-upload", file("zero.hex")} << "is not a regular file. Choose a firmware file";
    QTest::newRow("script linked to a device")
        << QStringList{tcp, "lisp-upload", file("zero.lisp")} << "zero.lisp is a device; give the name of a file";
    QTest::newRow("streamed script linked to a device")
        << QStringList{tcp, "lisp-stream", file("zero.lisp")} << "zero.lisp is a device; give the name of a file";
    QTest::newRow("script is a folder") << QStringList{tcp, "lisp-upload", file("folder.lisp")}
                                        << "folder.lisp is a folder; give the name of a file";
    QTest::newRow("QML linked to a device")
        << QStringList{tcp, "qml-upload", file("zero.qml")} << "zero.qml is a device; give the name of a file";
    // pkg-info needs no connection, so this row has no --tcp.
    QTest::newRow("package linked to a device")
        << QStringList{"pkg-info", file("zero.zelkpkg")} << "zero.zelkpkg is a device; give the name of a file";
    QTest::newRow("value file linked to a device")
        << QStringList{tcp, "mcconf", "set", file("zero.xml")} << "zero.xml is a device; give the name of a file";
    // The password-file check names the path as a device instead of reading it.
    QTest::newRow("password file is a device")
        << QStringList{"--hub=127.0.0.1", "--id=bench", "--pass-file=/dev/zero", "info"}
        << "cannot read the password file: /dev/zero is a device";
}

void TestCli::badCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // Port 1 on loopback is closed: a run that got as far as connecting would exit with 2, not 1.
    const CliResult r = runCli(args);
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Usage errors write only to standard error.
    QVERIFY(r.out.isEmpty());
}

void TestCli::infoOverTcp()
{
    Sim sim;
    QVERIFY(sim.start());
    CliResult r = runCli({"--tcp", sim.tcp(), "--json", "info"});
    QCOMPARE(r.code, int(CliOk));
    const QJsonObject obj = parseJson(r.out).object();
    // The JSON must have exactly the FW_RX_PARAMS gadget's keys plus four the tool adds;
    // QJsonObject::keys() comes sorted, so the expected list is sorted too.
    QStringList expectedKeys = cliGadgetKeys(FW_RX_PARAMS::staticMetaObject);
    expectedKeys << "limited"
                 << "configSupported"
                 << "supportedFirmwares"
                 << "definitions";
    expectedKeys.sort();
    QCOMPARE(obj.keys(), expectedKeys);
    QCOMPARE(obj.value("major").toInt(), 6);
    QCOMPARE(obj.value("minor").toInt(), 6);
    // The built-in definitions serve 6.06, among others.
    const QJsonArray definitions = obj.value("definitions").toArray();
    QVERIFY(!definitions.isEmpty());
    // At least one built-in definition set must list "6.06" among its versions.
    QVERIFY(std::any_of(definitions.begin(), definitions.end(), [](const QJsonValue &v) {
        return v.toObject().value("builtIn").toBool()
               && v.toObject().value("versions").toArray().contains(QJsonValue(QStringLiteral("6.06")));
    }));
    QCOMPARE(obj.value("hw").toString(), QStringLiteral("60"));
    QCOMPARE(obj.value("uuid").toString(), QString::fromLatin1(kDefaultUuid));
    QCOMPARE(obj.value("hwType").toInt(), int(HW_TYPE_ZELK));
    QCOMPARE(obj.value("customConfigNum").toInt(), 1);
    QCOMPARE(obj.value("hasQmlHw").toBool(), true);
    QCOMPARE(obj.value("limited").toBool(), false);
    QCOMPARE(obj.value("configSupported").toBool(), true);
    QVERIFY(obj.value("supportedFirmwares").toArray().contains(QStringLiteral("6.06")));

    // Without --json the same fields print as "name: value" lines; MultilineOption lets ^ and $
    // match at every line.
    r = runCli({"--tcp", sim.tcp(), "info"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(r.out.contains(
        QRegularExpression(QStringLiteral("^uuid: +%1$").arg(kDefaultUuid), QRegularExpression::MultilineOption)));
    QVERIFY(
        r.out.contains(QRegularExpression(QStringLiteral("^limited: +false$"), QRegularExpression::MultilineOption)));
}

void TestCli::infoOverUdp()
{
    Sim sim;
    QVERIFY(sim.start());
    // The same handshake over UDP; two fields are enough to show it worked.
    const CliResult r = runCli({"--udp", sim.udp(), "--json", "info"});
    QCOMPARE(r.code, int(CliOk));
    const QJsonObject obj = parseJson(r.out).object();
    QCOMPARE(obj.value("uuid").toString(), QString::fromLatin1(kDefaultUuid));
    QCOMPARE(obj.value("limited").toBool(), false);
}

void TestCli::infoThroughHub()
{
    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress(QHostAddress::LocalHost)));
    Sim sim;
    QVERIFY(sim.start());
    // The simulator registers with the hub under this id and password; the wait allows time for it
    // to connect.
    sim.server.connectToHub(QStringLiteral("127.0.0.1"), hub.serverPort(), QStringLiteral("bench-one"),
                            QStringLiteral("s3cret pass"));
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered(QStringLiteral("bench-one")), 10000);
    const QString passFile = m_dir.filePath("hubpass");
    // The password file ends in a newline, and the run below succeeds, so the newline is not taken
    // as part of the password.
    QVERIFY(writeFile(passFile, "s3cret pass\n"));

    const CliResult r = runCli({"--hub", QStringLiteral("127.0.0.1:%1").arg(hub.serverPort()), "--id", "bench-one",
                                "--pass-file", passFile, "--json", "info"});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(parseJson(r.out).object().value("uuid").toString(), QString::fromLatin1(kDefaultUuid));
    // Neither output stream may show the password.
    QVERIFY(!r.out.contains("s3cret") && !r.err.contains("s3cret"));
    // Leaves the hub explicitly, before sim and hub are destroyed at the end of the function.
    sim.server.disconnectFromHub();
}

void TestCli::hubRefusesWrongPassword()
{
    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress(QHostAddress::LocalHost)));
    Sim sim;
    QVERIFY(sim.start());
    sim.server.connectToHub(QStringLiteral("127.0.0.1"), hub.serverPort(), QStringLiteral("bench-one"),
                            QStringLiteral("right"));
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered(QStringLiteral("bench-one")), 10000);
    const QString passFile = m_dir.filePath("wrongpass");
    // A wrong password with a CRLF ending; the hub refuses it and the tool exits with
    // CliNoConnection.
    QVERIFY(writeFile(passFile, "wrong-guess\r\n"));
    const CliResult r = runCli({"--hub", QStringLiteral("127.0.0.1:%1").arg(hub.serverPort()), "--id", "bench-one",
                                "--pass-file", passFile, "info"});
    QCOMPARE(r.code, int(CliNoConnection));
    QVERIFY2(r.err.contains("check the hub address, the id and the password"), qPrintable(r.err));
    // The refused password is not shown in the error either.
    QVERIFY(!r.err.contains("wrong-guess"));
    sim.server.disconnectFromHub();
}

void TestCli::simulatorAndToolShareThePasswordFile()
{
    // Runs the real simulator program rather than the in-process one, and skips the test when that
    // program is missing.
    const QString simulator = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tools/zelk-sim");
    if (!QFileInfo(simulator).isExecutable()) {
        QSKIP("zelk-sim is not built next to the tests");
    }
    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress(QHostAddress::LocalHost)));
    // One file for both ends: its first line, spaces included, is the password.
    const QString passFile = m_dir.filePath("sharedpass");
    QVERIFY(writeFile(passFile, " two words \r\nnot the password\n"));
    QProcess sim;
    // The simulator's standard error goes straight into the test's log.
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The simulator reads its hub password from the same file the tool gets below; in this test
    // the tool reaches it only through the hub.
    sim.start(simulator,
              {"--tcp-port", "-1", "--udp-port", "-1", "--hub", QStringLiteral("127.0.0.1:%1").arg(hub.serverPort()),
               "--hub-id", "shared", "--hub-pass-file", passFile});
    QVERIFY(sim.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered(QStringLiteral("shared")), 10000);

    const CliResult r = runCli({"--hub", QStringLiteral("127.0.0.1:%1").arg(hub.serverPort()), "--id", "shared",
                                "--pass-file", passFile, "info"});
    QCOMPARE(r.code, int(CliOk));
    // Zero wrong passwords on the hub shows that both programs took the same password from the
    // file.
    QCOMPARE(hub.wrongPasswords(), qint64(0));
    // terminate() asks the program to stop, and the wait gives it time to exit.
    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
}

void TestCli::scanCan()
{
    Sim sim;
    QVERIFY(sim.start());
    CliResult r = runCli({"--tcp", sim.tcp(), "--json", "scan-can"});
    QCOMPARE(r.code, int(CliOk));
    const QJsonDocument doc = parseJson(r.out);
    QVERIFY(doc.isArray());
    // The default scenario's other devices sit at CAN ids 2 and 10; the scan lists them as a JSON
    // array in that order.
    QCOMPARE(doc.array(), QJsonArray({2, 10}));

    r = runCli({"--tcp", sim.tcp(), "scan-can"});
    QCOMPARE(r.code, int(CliOk));
    // Plain output prints one id per line.
    QCOMPARE(r.out, QStringLiteral("2\n10\n"));
}

void TestCli::valuesOnce()
{
    Sim sim;
    QVERIFY(sim.start());
    CliResult r = runCli({"--tcp", sim.tcp(), "--json", "values"});
    QCOMPARE(r.code, int(CliOk));
    const QJsonObject obj = parseJson(r.out).object();
    // Compared as sorted lists, since QJsonObject sorts its keys.
    QStringList expectedKeys = cliGadgetKeys(MC_VALUES::staticMetaObject);
    expectedKeys.sort();
    QCOMPARE(obj.keys(), expectedKeys);
    // 12 cells near 90 % charge.
    QVERIFY(obj.value("v_in").toDouble() > 40.0);
    // The local controller reports CAN id 1.
    QCOMPARE(obj.value("zelk_id").toInt(), 1);
    QCOMPARE(obj.value("fault_code").toInt(), int(FAULT_CODE_NONE));
    // The fault shows both as its number and as its enum name.
    QCOMPARE(obj.value("fault_str").toString(), QStringLiteral("FAULT_CODE_NONE"));

    r = runCli({"--tcp", sim.tcp(), "values"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(
        r.out.contains(QRegularExpression(QStringLiteral("^v_in: +[0-9.]+$"), QRegularExpression::MultilineOption)));
}

void TestCli::valuesStream()
{
    Sim sim;
    QVERIFY(sim.start());
    // With --rate and --count, JSON mode prints each reading as one object on its own line: 3
    // readings give 3 lines.
    CliResult r = runCli({"--tcp", sim.tcp(), "--json", "--rate", "20", "--count", "3", "values"});
    QCOMPARE(r.code, int(CliOk));
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    for (const QString &line : lines)
        QVERIFY(parseJson(line).object().contains("rpm"));

    // Plain streaming first prints a tab-separated header of the MC_VALUES keys, so 2 readings
    // give 3 rows.
    r = runCli({"--tcp", sim.tcp(), "--rate", "20", "--count", "2", "values"});
    QCOMPARE(r.code, int(CliOk));
    const QStringList rows = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), cliGadgetKeys(MC_VALUES::staticMetaObject).join('\t'));
}

void TestCli::telemetryFamilies_data()
{
    // The row tags double as family names in telemetryFamilies, so a renamed tag must be renamed
    // there too.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("setup values") << QStringList{"values", "--setup"} << cliGadgetKeys(SETUP_VALUES::staticMetaObject);
    QTest::newRow("IMU values") << QStringList{"values", "--imu"} << cliGadgetKeys(IMU_VALUES::staticMetaObject);
    QTest::newRow("BMS values") << QStringList{"bms"} << cliGadgetKeys(BMS_VALUES::staticMetaObject);
    QTest::newRow("statistics") << QStringList{"stats"} << cliGadgetKeys(STAT_VALUES::staticMetaObject);
}

// Each family the pages show, read through the tool from the demo bus at rest and compared field by
// field with what the simulated devices hold.
void TestCli::telemetryFamilies()
{
    QFETCH(QStringList, command);
    QFETCH(QStringList, keys);
    Sim sim;
    QVERIFY(sim.start());
    // The command words follow the options.
    CliResult r = runCli(QStringList{"--tcp", sim.tcp(), "--json"} + command);
    QCOMPARE(r.code, int(CliOk));
    const QJsonObject obj = parseJson(r.out).object();
    QStringList sorted = keys;
    sorted.sort();
    QCOMPARE(obj.keys(), sorted);
    SimMotorController *mc = sim.controller(1);
    // Prints the key, the value read and the one expected before failing, since QVERIFY alone
    // would show only the expression.
    const auto near = [&](const char *key, double expected, double tolerance) {
        const double got = obj.value(QLatin1String(key)).toDouble();
        if (qAbs(got - expected) > tolerance)
            qWarning() << key << got << "expected" << expected;
        return qAbs(got - expected) <= tolerance;
    };
    // Chooses the checks by data tag.
    const QString family = QTest::currentDataTag();
    if (family == QLatin1String("setup values")) {
        // The default bus has two motor controllers; the values come from the one at CAN id 1,
        // which the tool talks to.
        QCOMPARE(obj.value("num_zelks").toInt(), 2);
        QVERIFY(near("v_in", mc->inputVoltage(), 0.1));
        QVERIFY(near("battery_level", mc->battery().soc, 0.001));
        // At rest, so speed must be zero up to rounding.
        QVERIFY(near("speed", 0.0, 1e-9));
        QCOMPARE(obj.value("zelk_id").toInt(), 1);
    } else if (family == QLatin1String("IMU values")) {
        // Radians: the board lies on the road of the demo's hill.
        QVERIFY(near("pitch", std::atan(mc->roadGrade()), 0.002));
        // Gravity along the board's z axis is cos(pitch): a grade of 0.1 gives a pitch of
        // atan(0.1) ≈ 0.0997 rad and accZ ≈ 0.995, checked within 0.05.
        QVERIFY(near("accZ", std::cos(std::atan(mc->roadGrade())), 0.05));
        // The orientation quaternion must have unit length, so the squares of q0 to q3 add up to 1
        // within 1e-4.
        double norm = 0;
        for (const char *q : {"q0", "q1", "q2", "q3"})
            norm += std::pow(obj.value(QLatin1String(q)).toDouble(), 2);
        QVERIFY(qAbs(norm - 1.0) < 1e-4);
        QCOMPARE(obj.value("zelk_id").toInt(), 1);
    } else if (family == QLatin1String("BMS values")) {
        // The cast relies on CAN id 10 being the BMS in the default scenario.
        auto *bms = static_cast<SimBms *>(sim.bus.device(10));
        const QVector<double> cells = bms->cellVoltages();
        const QJsonArray got = obj.value("v_cells").toArray();
        // One JSON entry per simulated cell, in the same order, each within 0.001.
        QCOMPARE(got.size(), cells.size());
        for (int i = 0; i < cells.size(); ++i)
            QVERIFY(qAbs(got.at(i).toDouble() - cells.at(i)) <= 0.001);
        // The balancing flags also come one per cell.
        QCOMPARE(obj.value("is_balancing").toArray().size(), cells.size());
        QVERIFY(near("soc", bms->soc(), 0.001));
        QCOMPARE(obj.value("can_id").toInt(), 10);
    } else {
        // At rest since the bus started: no speed, no power, counted for as long as it has run.
        QVERIFY(obj.value("count_time").toDouble() >= 0.0);
        // The bus's uptime bounds the counted time, with 0.1 s of slack for the time between the
        // reply and this check.
        QVERIFY(obj.value("count_time").toDouble() <= sim.bus.uptimeMs() / 1000.0 + 0.1);
        QVERIFY(near("speed_max", 0.0, 1e-6));
        QVERIFY(near("power_max", 0.0, 1e-6));
    }

    // Streamed: a header of the same keys, then one line per reading.
    r = runCli(QStringList{"--tcp", sim.tcp(), "--rate", "20", "--count", "3"} + command);
    QCOMPARE(r.code, int(CliOk));
    const QStringList rows = r.out.split('\n', Qt::SkipEmptyParts);
    // A header plus three readings.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0), keys.join('\t'));
    // Each reading row has one tab fewer than there are keys, so every key fills exactly one
    // field, arrays included.
    QCOMPARE(rows.at(1).count('\t'), keys.size() - 1);
}

void TestCli::terminal()
{
    Sim sim;
    QVERIFY(sim.start());
    // The output of the terminal command passes through to standard output.
    CliResult r = runCli({"--tcp", sim.tcp(), "terminal", "hw_status"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY2(r.out.contains("Firmware: 6.06"), qPrintable(r.out));
    QVERIFY(r.out.contains("CAN id: 1"));

    // With --json the tool wraps the command and its output text in one object.
    r = runCli({"--tcp", sim.tcp(), "--json", "terminal", "can_devs"});
    QCOMPARE(r.code, int(CliOk));
    const QJsonObject obj = parseJson(r.out).object();
    QCOMPARE(obj.value("command").toString(), QStringLiteral("can_devs"));
    QVERIFY(obj.value("output").toString().contains("ID: 10"));
}

void TestCli::motorConfigRoundTrip()
{
    Sim sim;
    QVERIFY(sim.start());
    const QString file = m_dir.filePath("mc.xml");
    // get writes the motor configuration to a file; 30 is the default scenario's maximum current.
    CliResult r = runCli({"--tcp", sim.tcp(), "mcconf", "get", file});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(valueInFile(file, "l_current_max"), QStringLiteral("30"));

    QVERIFY(editValue(file, "l_current_max", "55.5"));
    // The JSON result says whether the write went through and lists the parameters the device did
    // not keep, none here.
    r = runCli({"--tcp", sim.tcp(), "--json", "mcconf", "set", file});
    QCOMPARE(r.code, int(CliOk));
    const QJsonObject obj = parseJson(r.out).object();
    QCOMPARE(obj.value("written").toBool(), true);
    QCOMPARE(obj.value("notKept").toArray(), QJsonArray());
    // Read straight from the simulated store, not through the tool.
    QCOMPARE(sim.mcconf(1)->values()->getParamDouble("l_current_max"), 55.5);

    // A file naming one parameter changes only that one.
    const QString partial = m_dir.filePath("partial.xml");
    QVERIFY(writeFile(partial, "<MCConfiguration><l_current_min>-42</l_current_min></MCConfiguration>"));
    r = runCli({"--tcp", sim.tcp(), "mcconf", "set", partial});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(sim.mcconf(1)->values()->getParamDouble("l_current_min"), -42.0);
    // l_current_max keeps the 55.5 written before.
    QCOMPARE(sim.mcconf(1)->values()->getParamDouble("l_current_max"), 55.5);

    // "-" sends the XML to standard output instead of to a file.
    r = runCli({"--tcp", sim.tcp(), "mcconf", "get", "-"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(r.out.startsWith("<?xml"));
    QVERIFY(r.out.contains("<l_current_max>55.5</l_current_max>"));
}

void TestCli::appConfigRoundTripOverUdp()
{
    Sim sim;
    QVERIFY(sim.start());
    const QString file = m_dir.filePath("app.xml");
    // Over UDP this time; with --json, get reports which configuration root it wrote.
    CliResult r = runCli({"--udp", sim.udp(), "--json", "appconf", "get", file});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(parseJson(r.out).object().value("configuration").toString(), QStringLiteral("APPConfiguration"));
    // The current id is read from the simulator rather than assumed, so the check holds for any
    // scenario value.
    const int before = sim.appconf(1)->values()->getParamInt("controller_id");
    QCOMPARE(valueInFile(file, "controller_id"), QString::number(before));

    QVERIFY(editValue(file, "controller_id", "7"));
    r = runCli({"--udp", sim.udp(), "appconf", "set", file});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(sim.appconf(1)->values()->getParamInt("controller_id"), 7);
}

void TestCli::customConfigRoundTripThroughHub()
{
    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress(QHostAddress::LocalHost)));
    Sim sim;
    QVERIFY(sim.start());
    sim.server.connectToHub(QStringLiteral("127.0.0.1"), hub.serverPort(), QStringLiteral("lights"),
                            QStringLiteral("pw"));
    // The hub lists the id "lights" as LIGHTS.
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered(QStringLiteral("LIGHTS")), 10000);
    const QString passFile = m_dir.filePath("lightspass");
    // A password file with no line ending at all.
    QVERIFY(writeFile(passFile, "pw"));
    const QStringList hubArgs{
        "--hub", QStringLiteral("127.0.0.1:%1").arg(hub.serverPort()), "--id", "lights", "--pass-file", passFile};

    const QString file = m_dir.filePath("custom.xml");
    CliResult r = runCli(hubArgs + QStringList{"custom", "0", "get", file});
    QCOMPARE(r.code, int(CliOk));
    // 60 is the demo configuration's LED count at start.
    QCOMPARE(valueInFile(file, "led_count"), QStringLiteral("60"));
    QVERIFY(editValue(file, "led_count", "120"));
    r = runCli(hubArgs + QStringList{"custom", "0", "set", file});
    QCOMPARE(r.code, int(CliOk));
    // The change lands in custom configuration 0 of the local device.
    QCOMPARE(sim.bus.localDevice()->customConfig(0)->values()->getParamInt("led_count"), 120);
    sim.server.disconnectFromHub();
}

void TestCli::customConfigOutOfRange()
{
    Sim sim;
    QVERIFY(sim.start());
    // The device has one custom configuration, so asking for number 3 is a usage error.
    const CliResult r = runCli({"--tcp", sim.tcp(), "custom", "3", "get", m_dir.filePath("c3.xml")});
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY2(r.err.contains("has 1 custom configuration(s); there is no number 3"), qPrintable(r.err));
}

void TestCli::canAddressing()
{
    Sim sim;
    QVERIFY(sim.start());
    // --can 2 reaches the controller at CAN id 2 through the local one, and that controller
    // reports its own UUID.
    CliResult r = runCli({"--tcp", sim.tcp(), "--can", "2", "--json", "info"});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(parseJson(r.out).object().value("uuid").toString(), QStringLiteral("3A0F5C1D2E4B6A7980C1D2E4"));

    const QString file = m_dir.filePath("mc2.xml");
    QVERIFY(writeFile(file, "<MCConfiguration><l_current_max>33</l_current_max></MCConfiguration>"));
    r = runCli({"--tcp", sim.tcp(), "--can", "2", "mcconf", "set", file});
    QCOMPARE(r.code, int(CliOk));
    // Only the addressed controller changes; CAN id 1 keeps its 30.
    QCOMPARE(sim.mcconf(2)->values()->getParamDouble("l_current_max"), 33.0);
    QCOMPARE(sim.mcconf(1)->values()->getParamDouble("l_current_max"), 30.0);

    // A BMS has no motor configuration.
    r = runCli({"--tcp", sim.tcp(), "--can", "10", "mcconf", "get", file});
    // A BMS is refused with CliLimited, not with a usage error.
    QCOMPARE(r.code, int(CliLimited));
    QVERIFY2(r.err.contains("has no motor configuration"), qPrintable(r.err));

    // Nobody answers on CAN id 7.
    r = runCli({"--tcp", sim.tcp(), "--can", "7", "info"});
    // No device answers at id 7, so the request times out and the error names the id.
    QCOMPARE(r.code, int(CliTimeout));
    QVERIFY2(r.err.contains("from CAN id 7"), qPrintable(r.err));
}

void TestCli::badValueFileWritesNothing_data()
{
    // Each row is the content of a value file and a fragment of the error it must cause.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // The first element is valid, yet the whole file is refused.
    QTest::newRow("unknown parameter") << QByteArray(
        "<MCConfiguration><l_current_max>50</l_current_max><no_such_param>1</no_such_param></MCConfiguration>")
                                       << "no_such_param: no such parameter";
    QTest::newRow("not a number") << QByteArray(
        "<MCConfiguration><l_current_max>fifty</l_current_max></MCConfiguration>")
                                  << "l_current_max: 'fifty' is not a number";
    QTest::newRow("enum out of range") << QByteArray("<MCConfiguration><motor_type>99</motor_type></MCConfiguration>")
                                       << "motor_type: 99 is not one of";
    QTest::newRow("bool not 0 or 1") << QByteArray(
        "<MCConfiguration><l_slow_abs_current>2</l_slow_abs_current></MCConfiguration>")
                                     << "is not 0 or 1";
    QTest::newRow("wrong root") << QByteArray("<APPConfiguration><controller_id>1</controller_id></APPConfiguration>")
                                << "expected <MCConfiguration>";
    // The root element is never closed.
    QTest::newRow("malformed XML") << QByteArray("<MCConfiguration><l_current_max>50</l_current_max>")
                                   << "XML error at line 1";
    QTest::newRow("nested element") << QByteArray(
        "<MCConfiguration><l_current_max><x/></l_current_max></MCConfiguration>")
                                    << "XML error";
    QTest::newRow("duplicate") << QByteArray(
        "<MCConfiguration><l_current_max>1</l_current_max><l_current_max>2</l_current_max></MCConfiguration>")
                               << "appears more than once";
}

// Every file is checked before anything goes out: the device receives no COMM_SET_MCCONF and keeps
// 30.
void TestCli::badValueFileWritesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    Sim sim;
    QVERIFY(sim.start());
    const QString file = m_dir.filePath("bad.xml");
    QVERIFY(writeFile(file, content));
    const CliResult r = runCli({"--tcp", sim.tcp(), "mcconf", "set", file});
    QCOMPARE(r.code, int(CliUsage));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!sim.received(COMM_SET_MCCONF));
    QCOMPARE(sim.mcconf(1)->values()->getParamDouble("l_current_max"), 30.0);
}

void TestCli::noConnection()
{
    // A bound socket that never listens keeps its port reserved, so connections are refused.
    QTcpSocket reserved;
    QVERIFY(reserved.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
    const CliResult r = runCli({"--tcp", QStringLiteral("127.0.0.1:%1").arg(reserved.localPort()), "info"});
    QCOMPARE(r.code, int(CliNoConnection));
    QVERIFY2(r.err.contains("cannot connect to 127.0.0.1:"), qPrintable(r.err));
    // A failed connection prints nothing to standard output.
    QVERIFY(r.out.isEmpty());
}

void TestCli::handshakeTimeout()
{
    Sim sim;
    // The simulator ignores the firmware-version request, so the tool's handshake never completes.
    QVERIFY(sim.start(oneMotorScenario("6.06", ",\"faults\":{\"ignore_fw_version\":true}")));
    const CliResult r = runCli({"--tcp", sim.tcp(), "info"});
    QCOMPARE(r.code, int(CliTimeout));
    QVERIFY2(r.err.contains("no answer to the firmware-version request"), qPrintable(r.err));
}

void TestCli::limitedModeRefusesConfiguration()
{
    Sim sim;
    // Firmware 7.00 served with 6.06 definitions: the tool connects, but in limited mode.
    QVERIFY(sim.start(oneMotorScenario("7.00", ",\"definitions\":\"6.06\"")));
    CliResult r = runCli({"--tcp", sim.tcp(), "--json", "info"});
    QCOMPARE(r.code, int(CliOk));
    QCOMPARE(parseJson(r.out).object().value("limited").toBool(), true);
    QCOMPARE(parseJson(r.out).object().value("major").toInt(), 7);

    const QString file = m_dir.filePath("limited.xml");
    // Configuration commands are refused before any request is sent: no file appears and the
    // device never sees COMM_GET_MCCONF.
    r = runCli({"--tcp", sim.tcp(), "mcconf", "get", file});
    QCOMPARE(r.code, int(CliLimited));
    QVERIFY2(r.err.contains("limited mode"), qPrintable(r.err));
    QVERIFY(!QFile::exists(file));
    QVERIFY(!sim.received(COMM_GET_MCCONF));

    // Commands of the compatible list still work.
    r = runCli({"--tcp", sim.tcp(), "terminal", "hw_status"});
    QCOMPARE(r.code, int(CliOk));
    QVERIFY(r.out.contains("Firmware: 7.00"));
}

void TestCli::signatureMismatch()
{
    Sim sim;
    // Firmware 6.06 with 5.03 definitions gives a configuration signature that the tool's
    // definitions do not match.
    QVERIFY(sim.start(oneMotorScenario("6.06", ",\"definitions\":\"5.03\"")));
    const QString file = m_dir.filePath("mismatch.xml");
    QVERIFY(writeFile(file, "<MCConfiguration><l_current_max>50</l_current_max></MCConfiguration>"));
    // The library warns about the signature; ignoreMessage keeps the warning out of the log and
    // fails the test if it never comes.
    QTest::ignoreMessage(QtWarningMsg, "Invalid signature");
    const CliResult r = runCli({"--tcp", sim.tcp(), "mcconf", "set", file});
    QCOMPARE(r.code, int(CliSignature));
    QVERIFY2(r.err.contains("signature mismatch"), qPrintable(r.err));
    QVERIFY(r.err.contains("nothing was written"));
    // The mismatch is found before any write.
    QVERIFY(!sim.received(COMM_SET_MCCONF));
}

void TestCli::neverAcknowledgedWrite()
{
    // A device that acknowledges nothing and keeps nothing: after the second write the tool gives up
    // and says what the device holds.
    Sim sim;
    // refuse_writes makes the device drop every write without storing or acknowledging it.
    QVERIFY(sim.start(oneMotorScenario("6.06", ",\"faults\":{\"refuse_writes\":true}")));
    const QString file = m_dir.filePath("refused.xml");
    QVERIFY(writeFile(file, "<MCConfiguration><l_current_max>50</l_current_max></MCConfiguration>"));
    const CliResult r = runCli({"--tcp", sim.tcp(), "mcconf", "set", file});
    QCOMPARE(r.code, int(CliWriteFailed));
    QVERIFY2(r.err.contains("did not acknowledge the write of the motor configuration, and it still holds the old "
                            "values after 2 writes"),
             qPrintable(r.err));
    // The error names the file and the parameters in which the device differs from it.
    QVERIFY2(r.err.contains(QStringLiteral("differ from %1: l_current_max").arg(file)), qPrintable(r.err));
    QCOMPARE(countRequests(sim.bus, COMM_SET_MCCONF), 2);
    // The device still holds 60, its value in this scenario.
    QCOMPARE(sim.mcconf(1)->values()->getParamDouble("l_current_max"), 60.0);
}

void TestCli::lossyLink_data()
{
    // Each row: the command, the link faults, the seed, and one parameter to change with its new
    // value.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<int>("seed");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("value");
    // Fixed seeds, so that each row repeats itself. (The session's firmware handshake gives up after two
    // or three lost replies in a row, which some seeds run into before the tool's reads begin.)
    const QByteArray drop = "{\"drop_fraction\":0.34}";
    const QByteArray corrupt = "{\"corrupt_fraction\":0.25}";
    QTest::newRow("mcconf, a third of the replies dropped") << "mcconf" << drop << 3 << "l_current_max"
                                                            << "55.5";
    QTest::newRow("mcconf, a quarter of the frames damaged") << "mcconf" << corrupt << 2 << "l_current_max"
                                                             << "42";
    QTest::newRow("appconf, a third dropped") << "appconf" << drop << 5 << "controller_id"
                                              << "7";
    QTest::newRow("appconf, a quarter damaged") << "appconf" << corrupt << 1 << "controller_id"
                                                << "9";
    QTest::newRow("custom, a third dropped") << "custom" << drop << 7 << "led_count"
                                             << "120";
    QTest::newRow("custom, a quarter damaged") << "custom" << corrupt << 3 << "led_count"
                                               << "99";
}

void TestCli::lossyLink()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, faults);
    QFETCH(int, seed);
    QFETCH(QString, param);
    QFETCH(QString, value);
    Sim sim;
    // A full get and set through a link that drops or damages a share of the frames; the tool's
    // retries must bring both through.
    QVERIFY(sim.start(lossyScenario(seed, faults)));
    const QString file = m_dir.filePath(QStringLiteral("lossy-%1.xml").arg(seed));
    // commandWords adds the configuration number for custom.
    CliResult r = runCli(QStringList{"--tcp", sim.tcp()} + commandWords(command) + QStringList{"get", file});
    // QVERIFY2 prints the tool's error output if the run fails.
    QVERIFY2(r.code == CliOk, qPrintable(r.err));
    QVERIFY(editValue(file, param, value));
    r = runCli(QStringList{"--tcp", sim.tcp()} + commandWords(command) + QStringList{"set", file});
    QVERIFY2(r.code == CliOk, qPrintable(r.err));
    const ConfigParams *device = deviceStore(sim.bus, command)->values();
    // Integer parameters are compared as doubles, so the file's "7" and a stored 7 match.
    QCOMPARE(device->isParamDouble(param) ? device->getParamDouble(param) : double(device->getParamInt(param)),
             value.toDouble());
}

void TestCli::lostAcknowledgement_data()
{
    // Each row pairs a command with one parameter and a value inside its limits.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("value");
    QTest::newRow("mcconf") << "mcconf"
                            << "l_current_max"
                            << "44";
    QTest::newRow("appconf") << "appconf"
                             << "controller_id"
                             << "12";
    QTest::newRow("custom") << "custom"
                            << "led_count"
                            << "150";
}

void TestCli::lostAcknowledgement()
{
    // The device takes the write but its acknowledgement is lost on the way: the read-back shows the
    // written values, which is success, and nothing is written twice.
    QFETCH(QString, command);
    QFETCH(QString, param);
    QFETCH(QString, value);
    Sim sim;
    // Empty faults: the link starts clean, and the lambda below sets faults as requests arrive.
    QVERIFY(sim.start(lossyScenario(1, "{}")));
    // The reply to the write is the first one after the tool's read: drop replies from that read on
    // until the write has arrived.
    bool armed = false;
    bool written = false;
    // Runs for every request the bus logs and sets the faults for what follows it.
    connect(&sim.bus, &SimBus::requestLogged, this, [&](const SimRequest &req) {
        // Trace: a read of this configuration before any write sets armed, so the drop fraction
        // becomes 1.0; the write request clears armed and sets written; a later read finds written
        // set, so armed stays false and the read-back goes through.
        armed = (armed || (!written && req.code == readCode(command))) && req.code != writeCode(command);
        written = written || req.code == writeCode(command);
        SimFaults f;
        f.dropFraction = armed ? 1.0 : 0.0;
        sim.bus.setLinkFaults(f);
    });
    const QString file = m_dir.filePath("ack.xml");
    // A one-parameter value file such as
    // <MCConfiguration><l_current_max>44</l_current_max></MCConfiguration>.
    QVERIFY(writeFile(file, QStringLiteral("<%1><%2>%3</%2></%1>").arg(rootOf(command), param, value).toUtf8()));
    const CliResult r = runCli(QStringList{"--tcp", sim.tcp(), "--json"} + commandWords(command)
                               + QStringList{"set", file});
    QVERIFY2(r.code == CliOk, qPrintable(r.err));
    // The tool says on standard error that it judged the write by reading back.
    QVERIFY2(r.err.contains("the acknowledgement of the write was lost, but reading back shows that"),
             qPrintable(r.err));
    const QJsonObject obj = parseJson(r.out).object();
    // toBool(true) makes a missing key count as acknowledged, so the check passes only if the tool
    // reports false explicitly.
    QCOMPARE(obj.value("acknowledged").toBool(true), false);
    QCOMPARE(obj.value("attempts").toInt(), 1);
    // One write only: the read-back already showed the new values, so no second write was sent.
    QCOMPARE(countRequests(sim.bus, writeCode(command)), 1);
    const ConfigParams *device = deviceStore(sim.bus, command)->values();
    QCOMPARE(device->isParamDouble(param) ? device->getParamDouble(param) : double(device->getParamInt(param)),
             value.toDouble());
}

// The same rows as lostAcknowledgement.
void TestCli::lostWriteSentAgain_data() { lostAcknowledgement_data(); }

void TestCli::lostWriteSentAgain()
{
    // The write itself is lost (the device neither stores nor acknowledges it): the read-back shows
    // the old values, so the tool writes once more, and that one arrives.
    QFETCH(QString, command);
    QFETCH(QString, param);
    QFETCH(QString, value);
    Sim sim;
    QVERIFY(sim.start(lossyScenario(1, "{}")));
    bool written = false;
    // refuseWrites is on for every request logged before the first write and off from that write's
    // log onward.
    connect(&sim.bus, &SimBus::requestLogged, this, [&](const SimRequest &req) {
        written = written || req.code == writeCode(command);
        SimFaults f;
        f.refuseWrites = !written;
        sim.bus.setLinkFaults(f);
    });
    const QString file = m_dir.filePath("again.xml");
    QVERIFY(writeFile(file, QStringLiteral("<%1><%2>%3</%2></%1>").arg(rootOf(command), param, value).toUtf8()));
    const CliResult r = runCli(QStringList{"--tcp", sim.tcp(), "--json"} + commandWords(command)
                               + QStringList{"set", file});
    QVERIFY2(r.code == CliOk, qPrintable(r.err));
    const QJsonObject obj = parseJson(r.out).object();
    // The second write is acknowledged, after two attempts, and the bus logs two writes.
    QCOMPARE(obj.value("acknowledged").toBool(), true);
    QCOMPARE(obj.value("attempts").toInt(), 2);
    QCOMPARE(countRequests(sim.bus, writeCode(command)), 2);
    const ConfigParams *device = deviceStore(sim.bus, command)->values();
    QCOMPARE(device->isParamDouble(param) ? device->getParamDouble(param) : double(device->getParamInt(param)),
             value.toDouble());
}

void TestCli::lostWriteDeviceHoldsNeither()
{
    // No acknowledgement, and the device holds neither the written nor its former values (something
    // else changed it meanwhile): no second write over values nobody knows, exit 6 with the names.
    Sim sim;
    QVERIFY(sim.start(lossyScenario(1, "{}")));
    bool written = false;
    // f is built before written changes, so the write request itself still sets refuseWrites; from
    // the next request on, writes are taken.
    connect(&sim.bus, &SimBus::requestLogged, this, [&](const SimRequest &req) {
        SimFaults f;
        f.refuseWrites = !written;
        if (req.code == COMM_SET_MCCONF) {
            written = true;
            // Changes another parameter directly in the store when the write arrives, so the
            // read-back matches neither the file nor the old values.
            sim.mcconf(1)->values()->updateParamDouble("l_current_min", -33.0);
        }
        sim.bus.setLinkFaults(f);
    });
    const QString file = m_dir.filePath("neither.xml");
    QVERIFY(writeFile(file, "<MCConfiguration><l_current_max>50</l_current_max></MCConfiguration>"));
    const CliResult r = runCli({"--tcp", sim.tcp(), "mcconf", "set", file});
    QCOMPARE(r.code, int(CliWriteFailed));
    QVERIFY2(r.err.contains("holds neither the written values nor the ones it had before"), qPrintable(r.err));
    // Both differing parameters are named: the one the file sets and the one changed behind the
    // tool's back.
    QVERIFY2(r.err.contains("l_current_max") && r.err.contains("l_current_min"), qPrintable(r.err));
    // The tool does not write a second time.
    QCOMPARE(countRequests(sim.bus, COMM_SET_MCCONF), 1);
}

void TestCli::valuesOutsideLimits_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("clamp");
    QTest::addColumn<QString>("message");
    QTest::addColumn<double>("written"); // with --clamp
    // 99999 lies above the maximum of 5000 and is refused without --clamp.
    QTest::newRow("above the maximum") << "mcconf"
                                       << "l_current_max"
                                       << "99999" << false
                                       << "l_current_max: 99999 is outside the allowed range 0 to 5000" << 0.0;
    QTest::newRow("a braking current is negative")
        << "mcconf"
        << "l_current_min"
        << "5" << false << "l_current_min: 5 is outside the allowed range -5000 to 0" << 0.0;
    QTest::newRow("integer above its maximum")
        << "appconf"
        << "controller_id"
        << "254" << false << "controller_id: 254 is outside the allowed range 0 to 253" << 0.0;
    QTest::newRow("custom integer below its minimum")
        << "custom"
        << "led_count"
        << "0" << false << "led_count: 0 is outside the allowed range 1 to 300" << 0.0;
    QTest::newRow("custom real above its maximum")
        << "custom"
        << "brightness"
        << "1.5" << false << "brightness: 1.5 is outside the allowed range 0 to 1" << 0.0;
    // With --clamp, 99999 becomes the maximum 5000 and the message says so.
    QTest::newRow("clamped to the maximum")
        << "mcconf"
        << "l_current_max"
        << "99999" << true << "l_current_max: 99999 is outside the allowed range 0 to 5000; writing 5000 instead"
        << 5000.0;
    QTest::newRow("clamped to the maximum of a braking current")
        << "mcconf"
        << "l_current_min"
        << "5" << true << "l_current_min: 5 is outside the allowed range -5000 to 0; writing 0 instead" << 0.0;
    // Below the minimum, -7 becomes 1.
    QTest::newRow("custom integer clamped to its minimum")
        << "custom"
        << "led_count"
        << "-7" << true << "led_count: -7 is outside the allowed range 1 to 300; writing 1 instead" << 1.0;
}

void TestCli::valuesOutsideLimits()
{
    QFETCH(QString, command);
    QFETCH(QString, param);
    QFETCH(QString, value);
    QFETCH(bool, clamp);
    QFETCH(QString, message);
    QFETCH(double, written);
    Sim sim;
    QVERIFY(sim.start());
    // device points into the live store, so held() reads the current value each time it is called.
    const ConfigParams *device = deviceStore(sim.bus, command)->values();
    const auto held = [&]() {
        return device->isParamDouble(param) ? device->getParamDouble(param) : double(device->getParamInt(param));
    };
    // Taken before the run, to show that a refused file changes nothing.
    const double before = held();
    const QString file = m_dir.filePath("limits.xml");
    QVERIFY(writeFile(file, QStringLiteral("<%1><%2>%3</%2></%1>").arg(rootOf(command), param, value).toUtf8()));
    QStringList args{"--tcp", sim.tcp(), "--json"};
    if (clamp)
        args << "--clamp";
    const CliResult r = runCli(args + commandWords(command) + QStringList{"set", file});
    // The message appears both with and without --clamp.
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    if (!clamp) {
        QCOMPARE(r.code, int(CliUsage));
        QVERIFY(r.err.contains("nothing was written"));
        QVERIFY(r.err.contains("--clamp writes the nearest allowed value instead"));
        QVERIFY(!sim.received(writeCode(command)));
        QCOMPARE(held(), before);
        return;
    }
    QVERIFY2(r.code == CliOk, qPrintable(r.err));
    QCOMPARE(held(), written);
    // The JSON lists each clamped parameter with its name, the text given in the file and the
    // value written.
    const QJsonArray clamped = parseJson(r.out).object().value("clamped").toArray();
    QCOMPARE(clamped.size(), 1);
    QCOMPARE(clamped.at(0).toObject().value("name").toString(), param);
    QCOMPARE(clamped.at(0).toObject().value("given").toString(), value);
    QCOMPARE(clamped.at(0).toObject().value("written").toDouble(), written);
}

void TestCli::getThenSetRoundTrip_data()
{
    QTest::addColumn<QByteArray>("fields"); // the values on the wire, after the signature
    // The low row holds the smallest value of each field's wire type, in the SerOrder of
    // kEveryTxTypeDefs: u8, s8, u16, s16, u32, s32, then sc16 and sc32 as raw int16 and int32,
    // f32, choice, flag and bits; the appends must keep that order.
    VByteArray low;
    low.appendUint8(0);
    low.appendInt8(-128);
    low.appendUint16(0);
    low.appendInt16(-32768);
    low.appendUint32(0);
    low.appendInt32(std::numeric_limits<qint32>::min());
    low.appendInt16(-32768);
    low.appendInt32(std::numeric_limits<qint32>::min());
    low.appendFloat32Auto(-double(std::numeric_limits<float>::max()));
    low.appendInt8(-128);
    low.appendInt8(0);
    low.appendUint8(0);
    // The high row holds the largest values in the same order, with 1 for the flag.
    VByteArray high;
    high.appendUint8(255);
    high.appendInt8(127);
    high.appendUint16(65535);
    high.appendInt16(32767);
    high.appendUint32(0xFFFFFFFFu); // an unset mask
    high.appendInt32(std::numeric_limits<qint32>::max());
    high.appendInt16(32767);
    high.appendInt32(std::numeric_limits<qint32>::max());
    high.appendFloat32Auto(double(std::numeric_limits<float>::max()));
    high.appendInt8(127);
    high.appendInt8(1);
    high.appendUint8(255);
    QTest::newRow("low ends") << QByteArray(low);
    QTest::newRow("high ends") << QByteArray(high);
}

void TestCli::getThenSetRoundTrip()
{
    // Whatever get writes, set takes back and sends as the same bytes, even for values outside the
    // limits of the definitions (which such fields may not even have).
    QFETCH(QByteArray, fields);
    const QString defs = m_dir.filePath("everytx.xml");
    QVERIFY(writeFile(defs, kEveryTxTypeDefs));
    Sim sim;
    // Custom configuration 0 uses the definitions above, so the tool reads and writes fields of
    // every type.
    QVERIFY(sim.start(oneMotorScenario("6.06", ",\"custom_configs\":[{\"definitions\":\"" + defs.toUtf8() + "\"}]")));
    SimConfigStore *store = sim.bus.localDevice()->customConfig(0);
    VByteArray blob;
    // The stored blob is the definitions' signature followed by the fields.
    blob.appendUint32(store->values()->getSignature());
    blob.append(fields);
    const QByteArray expected = blob;
    // Written straight into the store, without the tool; the read-back shows that the store kept
    // the bytes unchanged, so any later difference comes from the tool.
    QVERIFY(store->write(blob));
    QCOMPARE(store->blob(), expected);

    const QString file = m_dir.filePath("everytx-values.xml");
    CliResult r = runCli({"--tcp", sim.tcp(), "custom", "0", "get", file});
    QVERIFY2(r.code == CliOk, qPrintable(r.err));
    r = runCli({"--tcp", sim.tcp(), "custom", "0", "set", file});
    QVERIFY2(r.code == CliOk, qPrintable(r.err));
    QByteArray sent;
    const auto requests = sim.bus.requests();
    // Keeps the payload of the last set request.
    for (const SimRequest &req : requests) {
        if (req.code == COMM_CUSTOM_CONFIG_SET)
            sent = req.payload.mid(2); // after the command code and the configuration number
    }
    // Compared as spaced hex, so a failure shows which byte differs.
    QCOMPARE(sent.toHex(' '), expected.toHex(' '));
    // After the tool's write the store holds the same bytes.
    QCOMPARE(store->blob(), expected);
}

void TestCli::programStaysQuiet_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // the tool's own, when it has something to say
    // The default scenario's info run must leave standard error empty.
    QTest::newRow("info") << SimScenario::defaultScenarioJson() << QStringList{"info"} << int(CliOk) << QString();
    // The mismatch row may print only the tool's own message.
    QTest::newRow("another layout") << oneMotorScenario("6.06", ",\"definitions\":\"5.03\"")
                                    << QStringList{"mcconf", "get", "-"} << int(CliSignature) << "signature mismatch";
}

void TestCli::programStaysQuiet()
{
    // Without a secret service and without a hub, the tool says only what matters to the command:
    // no diagnostics of the library (a missing credential store, the decoder's warnings).
    QFETCH(QByteArray, scenario);
    QFETCH(QStringList, command);
    QFETCH(int, code);
    QFETCH(QString, message);
    Sim sim;
    QVERIFY(sim.start(scenario));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Logging rules inherited from the caller could hide library messages that the test must
    // catch.
    env.remove("QT_LOGGING_RULES");
    // Points the session bus at a path that is never created, so no secret service can answer.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-bus"));
    process.setProcessEnvironment(env);
    // QOverload picks the finished signal that carries the exit code and status.
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(cliExecutable(), QStringList{"--tcp", sim.tcp()} + command);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, kProcessWaitMs);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), code);
    if (message.isEmpty()) {
        QCOMPARE(err, QString());
    } else {
        QVERIFY2(err.contains(message), qPrintable(err));
        // One line: the tool's message and nothing more.
        QCOMPARE(err.count('\n'), 1);
    }
}

void TestCli::programExitCodes()
{
    const QString program = cliExecutable();
    // Fails rather than skips when the program is missing.
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    Sim sim;
    QVERIFY(sim.start());
    QTcpSocket reserved;
    // Bound but never listening, so connections to this port are refused.
    QVERIFY(reserved.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));

    struct Run
    {
        QStringList args;
        int code;
        QString needle; // in standard output for 0, else in standard error
    };
    // One run per exit path: help, a bad option, a refused connection and a successful info.
    const QList<Run> runs{
        {{"--help"}, CliOk, "Exit codes:"},
        {{"--tcp", sim.tcp(), "--bogus", "info"}, CliUsage, "Unknown option 'bogus'"},
        {{"--tcp", QStringLiteral("127.0.0.1:%1").arg(reserved.localPort()), "info"},
         CliNoConnection,
         "cannot connect"},
        {{"--tcp", sim.tcp(), "--json", "info"}, CliOk, kDefaultUuid},
    };
    for (const Run &run : runs) {
        QProcess process;
        QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        process.start(program, run.args);
        // The simulator lives in this process: keep its event loop running while the tool talks to it.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, kProcessWaitMs);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), run.code);
        // Standard output for successful runs, standard error otherwise.
        const QString text = QString::fromUtf8(run.code == CliOk ? process.readAllStandardOutput()
                                                                 : process.readAllStandardError());
        QVERIFY2(text.contains(run.needle), qPrintable(text));
    }
}

void TestCli::programLeavesNoPassword()
{
    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress(QHostAddress::LocalHost)));
    Sim sim;
    QVERIFY(sim.start());
    sim.server.connectToHub(QStringLiteral("127.0.0.1"), hub.serverPort(), QStringLiteral("bench-two"),
                            QStringLiteral("hub-secret-42"));
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered(QStringLiteral("bench-two")), 10000);
    const QString passFile = m_dir.filePath("hubpass2");
    QVERIFY(writeFile(passFile, "hub-secret-42\n"));
    // A fresh home for the child process; every place it might store files points inside it.
    QTemporaryDir home;
    QVERIFY(home.isValid());

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG variables steer where settings and data go, TMPDIR where temporary files
    // go.
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("TMPDIR", home.filePath("tmp"));
    // The folder must exist for the last check to show that it stays empty.
    QVERIFY(QDir().mkpath(home.filePath("tmp")));
    process.setProcessEnvironment(env);
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // --verbose, so even the most detailed output must not contain the password.
    process.start(cliExecutable(), {"--hub", QStringLiteral("127.0.0.1:%1").arg(hub.serverPort()), "--id", "bench-two",
                                    "--pass-file", passFile, "--verbose", "info"});
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, kProcessWaitMs);
    QCOMPARE(process.exitCode(), int(CliOk));
    // Both streams are searched together.
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    QVERIFY(!output.contains("hub-secret-42"));

    // Nothing the tool left behind holds the password: no settings, no temporary store.
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Hidden files and every subfolder are searched.
    while (it.hasNext()) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(!f.readAll().contains("hub-secret-42"), qPrintable(f.fileName()));
    }
    // No temporary file may be left, not even one without the password.
    QVERIFY(QDir(home.filePath("tmp")).isEmpty());
    sim.server.disconnectFromHub();
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
