/*
 * Tests the hub server application both in process and as a built executable. Argument parsing is
 * table-driven and covers port, listen address, connection limit and the cluster options that must
 * be given together. connectionLimitFor() is checked against several file limits. In process,
 * start() returns kRunning or an exit code, and SIGTERM or SIGINT makes the app emit finished(0),
 * drop its devices and stop listening. The executable tests start the program through helpers,
 * register devices with line-based greetings over TCP, read its standard error as a log, and count
 * open descriptors while tools repeatedly attach and reset.
 */
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <vector>

#include "hubprocess.h"
#include "transport/hubserverapp.h"
#include "transport/tcphub.h"

namespace {
// Upper bound for each wait; the QTRY macros stop as soon as their condition holds.
constexpr int kWaitMs = 10000;
}

class TestHubServerApp : public QObject
{
    Q_OBJECT

private slots:
    void parseArguments_data();
    void parseArguments();
    void connectionLimit_data();
    void connectionLimit();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void listenFailureIsExitCode();
    void executableRunsAndStops();
    void toolsComingAndGoingFitTheFileLimit();
};

void TestHubServerApp::parseArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("help");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("address");
    QTest::newRow("defaults") << QStringList{"zelk-hub"} << true << false << 65101 << "0.0.0.0";
    QTest::newRow("port") << QStringList{"zelk-hub", "--port", "7000"} << true << false << 7000 << "0.0.0.0";
    // Port 0 is accepted, both as a separate value and in the option=value form.
    QTest::newRow("port=") << QStringList{"zelk-hub", "--port=0"} << true << false << 0 << "0.0.0.0";
    QTest::newRow("listen") << QStringList{"zelk-hub", "--listen", "127.0.0.1"} << true << false << 65101
                            << "127.0.0.1";
    QTest::newRow("listen v6") << QStringList{"zelk-hub", "--listen", "::1"} << true << false << 65101 << "::1";
    // --help succeeds and sets the help flag, leaving the options at their defaults.
    QTest::newRow("help") << QStringList{"zelk-hub", "--help"} << true << true << 65101 << "0.0.0.0";
    QTest::newRow("port not a number") << QStringList{"zelk-hub", "--port", "abc"} << false << false << 0 << "";
    QTest::newRow("port too large") << QStringList{"zelk-hub", "--port", "65536"} << false << false << 0 << "";
    // Ports must be numbers in 0..65535. A missing value, an unknown option and a bare positional
    // argument each fail with an error message.
    QTest::newRow("negative port") << QStringList{"zelk-hub", "--port", "-1"} << false << false << 0 << "";
    QTest::newRow("port missing value") << QStringList{"zelk-hub", "--port"} << false << false << 0 << "";
    // --listen takes only a numeric address, not a host name.
    QTest::newRow("bad address") << QStringList{"zelk-hub", "--listen", "example.org"} << false << false << 0 << "";
    QTest::newRow("unknown option") << QStringList{"zelk-hub", "--verbose"} << false << false << 0 << "";
    QTest::newRow("stray argument") << QStringList{"zelk-hub", "65101"} << false << false << 0 << "";
    // The connection limit must be a positive number.
    QTest::newRow("connection limit 0") << QStringList{"zelk-hub", "--max-connections", "0"} << false << false << 0
                                        << "";
    QTest::newRow("connection limit not a number")
        << QStringList{"zelk-hub", "--max-connections=many"} << false << false << 0 << "";
    // The registry, instance ID, peer address and secret file options are accepted together, and
    // --stats and --verifier-iterations may be added to them.
    QTest::newRow("cluster")
        << QStringList{"zelk-hub",      "--registry",    "redis://127.0.0.1:6379", "--instance-id", "hub-1",
                       "--peer-listen", "10.0.0.1:7000", "--cluster-secret-file",  "/tmp/s"}
        << true << false << 65101 << "0.0.0.0";
    QTest::newRow("cluster with stats and cost") << QStringList{"zelk-hub",
                                                                "--registry",
                                                                "redis://127.0.0.1:6379",
                                                                "--instance-id",
                                                                "hub-1",
                                                                "--peer-listen",
                                                                "10.0.0.1:7000",
                                                                "--cluster-secret-file",
                                                                "/tmp/s",
                                                                "--stats",
                                                                "5",
                                                                "--verifier-iterations",
                                                                "20000"}
                                                 << true << false << 65101 << "0.0.0.0";
    // --stats also works without the cluster options, but a value of 0 is refused.
    QTest::newRow("stats alone") << QStringList{"zelk-hub", "--stats", "10"} << true << false << 65101 << "0.0.0.0";
    QTest::newRow("stats 0") << QStringList{"zelk-hub", "--stats", "0"} << false << false << 0 << "";
    // Registry and instance ID each require the other, and a verifier cost is refused without a
    // registry.
    QTest::newRow("registry without instance") << QStringList{
        "zelk-hub", "--registry", "redis://127.0.0.1:6379", "--peer-listen", "10.0.0.1:7000", "--cluster-secret-file",
        "/tmp/s"} << false << false << 0 << "";
    QTest::newRow("instance without registry")
        << QStringList{"zelk-hub", "--instance-id", "hub-1"} << false << false << 0 << "";
    QTest::newRow("cost without registry")
        << QStringList{"zelk-hub", "--verifier-iterations", "20000"} << false << false << 0 << "";
    // An iteration count of 10 is below the accepted range.
    QTest::newRow("cost too low") << QStringList{"zelk-hub",
                                                 "--registry",
                                                 "redis://127.0.0.1:6379",
                                                 "--instance-id",
                                                 "hub-1",
                                                 "--peer-listen",
                                                 "10.0.0.1:7000",
                                                 "--cluster-secret-file",
                                                 "/tmp/s",
                                                 "--verifier-iterations",
                                                 "10"}
                                  << false << false << 0 << "";
    // The registry value goes through the redis URL rules, so an http URL fails; the instance ID
    // may not contain a space.
    QTest::newRow("bad registry scheme")
        << QStringList{"zelk-hub",      "--registry",    "http://127.0.0.1:6379", "--instance-id", "hub-1",
                       "--peer-listen", "10.0.0.1:7000", "--cluster-secret-file", "/tmp/s"}
        << false << false << 0 << "";
    QTest::newRow("bad instance name")
        << QStringList{"zelk-hub",      "--registry",    "redis://127.0.0.1",     "--instance-id", "hub 1",
                       "--peer-listen", "10.0.0.1:7000", "--cluster-secret-file", "/tmp/s"}
        << false << false << 0 << "";
    QTest::newRow("peer on every address")
        << QStringList{"zelk-hub",      "--registry",   "redis://127.0.0.1",     "--instance-id", "hub-1",
                       "--peer-listen", "0.0.0.0:7000", "--cluster-secret-file", "/tmp/s"}
        << false << false << 0 << "";
    QTest::newRow("peer without port")
        << QStringList{"zelk-hub",      "--registry", "redis://127.0.0.1",     "--instance-id", "hub-1",
                       "--peer-listen", "10.0.0.1",   "--cluster-secret-file", "/tmp/s"}
        << false << false << 0 << "";
}

void TestHubServerApp::connectionLimit_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<long>("files");
    QTest::addColumn<int>("limit");
    // files is the process's file limit. With -1 or with a large limit, the requested or default
    // count passes through unchanged.
    QTest::newRow("default") << QStringList{"zelk-hub"} << -1L << int(TcpHub::kDefaultMaxConnections);
    QTest::newRow("given") << QStringList{"zelk-hub", "--max-connections", "500"} << 1048576L << 500;
    QTest::newRow("default under a generous file limit")
        << QStringList{"zelk-hub"} << 1048576L << int(TcpHub::kDefaultMaxConnections);
    // Every relayed pair holds two sockets and two pipes: three descriptors a connection.
    QTest::newRow("lowered to the file limit")
        << QStringList{"zelk-hub", "--max-connections=5000"} << 1024L << int((1024 - HubServerApp::kReservedFiles) / 3);
}

void TestHubServerApp::connectionLimit()
{
    QFETCH(QStringList, args);
    QFETCH(long, files);
    QFETCH(int, limit);
    HubServerApp::Options options;
    QString error;
    bool help = false;
    QVERIFY(HubServerApp::parseArguments(args, &options, &error, &help));
    // Worked case: 5000 requested under 1024 files gives (1024 - kReservedFiles) / 3, because
    // there the file limit binds instead of the request.
    QCOMPARE(HubServerApp::connectionLimitFor(options.maxConnections, files), limit);
}

void TestHubServerApp::parseArguments()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(bool, help);
    QFETCH(int, port);
    QFETCH(QString, address);
    HubServerApp::Options options;
    QString error;
    bool isHelp = false;
    QCOMPARE(HubServerApp::parseArguments(args, &options, &error, &isHelp), ok);
    QCOMPARE(isHelp, help);
    if (ok) {
        QCOMPARE(options.port, port);
        QCOMPARE(options.address.toString(), address);
    } else {
        // Every refusal must come with a message.
        QVERIFY(!error.isEmpty());
    }
}

void TestHubServerApp::stopsOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestHubServerApp::stopsOnSignal()
{
    QFETCH(int, signalNumber);
    HubServerApp app;
    QSignalSpy finished(&app, &HubServerApp::finished);
    // Port 0 makes the system pick a port, which the running hub reports through serverPort().
    QCOMPARE(app.start({"zelk-hub", "--port", "0", "--listen", "127.0.0.1"}), HubServerApp::kRunning);
    const quint16 port = app.hub()->serverPort();
    QVERIFY(port != 0);

    QTcpSocket device;
    device.connectToHost(QHostAddress::LocalHost, port);
    // Registration line for device DEV with password pw. The hub handles it asynchronously, hence
    // the polling wait.
    device.write("ZELK:DEV:pw\n");
    QTRY_VERIFY_WITH_TIMEOUT(app.hub()->isDeviceRegistered("DEV"), kWaitMs);

    ::raise(signalNumber);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    // finished carries the exit code as its first argument, and a signal stop reports 0.
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    // Stopping drops every device and closes its connection.
    QCOMPARE(app.hub()->deviceCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(device.state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    // Refused at once on loopback once nothing listens.
    QTRY_COMPARE_WITH_TIMEOUT(late.error(), QAbstractSocket::ConnectionRefusedError, kWaitMs);
    QCOMPARE(late.state(), QAbstractSocket::UnconnectedState);
}

void TestHubServerApp::listenFailureIsExitCode()
{
    QTcpServer occupier;
    QVERIFY(occupier.listen(QHostAddress::LocalHost, 0));
    HubServerApp app;
    // A port already in use gives kExitListenFailed and an unparsable port gives kExitUsage. Both
    // are returned from start() rather than ending the process.
    QCOMPARE(app.start({"zelk-hub", "--port", QString::number(occupier.serverPort()), "--listen", "127.0.0.1"}),
             HubServerApp::kExitListenFailed);
    QCOMPARE(app.start({"zelk-hub", "--port", "x"}), HubServerApp::kExitUsage);
    // A failed start leaves the process's own signal handling alone: a second app can still start.
    HubServerApp other;
    QCOMPARE(other.start({"zelk-hub", "--port", "0", "--listen", "127.0.0.1"}), HubServerApp::kRunning);
}

void TestHubServerApp::executableRunsAndStops()
{
    // Skipped when the helper finds no built executable.
    const QString program = hubExecutable();
    if (program.isEmpty()) {
        QSKIP("zelk-hub is not built next to the tests");
    }
    QProcess process;
    // A returned port of 0 fails the test.
    const quint16 port = startHubProcess(process, program);
    QVERIFY(port != 0);

    QTcpSocket device;
    device.connectToHost(QHostAddress::LocalHost, port);
    device.write("ZELK:DEV:secretpw\n");
    QVERIFY(device.waitForConnected(kWaitMs));
    // ping() is retried until the separate process answers for DEV, which shows the registration
    // took effect there.
    QTRY_VERIFY_WITH_TIMEOUT(TcpHub::ping("127.0.0.1", port, "DEV"), kWaitMs);

    // On Unix, terminate() sends SIGTERM. The log must report it as signal 15, followed by a
    // normal exit with code 0.
    process.terminate();
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString log = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(log.contains("ZELK with UUID DEV connected"), qPrintable(log));
    QVERIFY2(log.contains("Stopping on signal 15"), qPrintable(log));
    // The log must never contain the device's password.
    QVERIFY(!log.contains("secretpw"));
}

void TestHubServerApp::toolsComingAndGoingFitTheFileLimit()
{
    const QString program = hubExecutable();
    if (program.isEmpty()) {
        QSKIP("zelk-hub is not built next to the tests");
    }
    // With this limit the hub takes 112 connections. Every device below has had a tool attached and
    // gone: a relay that kept its pipes for the next tool held five descriptors per device, and the
    // hub ran out long before its connection limit.
    constexpr int kFileLimit = 400;
    // 90 devices in six batches of 15.
    constexpr int kDevices = 90;
    constexpr int kBatch = 15;
    LimitedProcess process;
    // fileLimit is set before the program starts.
    process.fileLimit = kFileLimit;
    const quint16 port = startHubProcess(process, program);
    QVERIFY(port != 0);
    QString log;
    // readAllStandardError() drains only what has arrived since the last call, so the text is kept
    // in log and each count covers everything read so far. That is why the batch loop waits for
    // first + kBatch.
    auto logCount = [&](const QString &text) {
        log += QString::fromLocal8Bit(process.readAllStandardError());
        return log.count(text);
    };

    std::vector<std::unique_ptr<QTcpSocket>> devices;
    // Connects and queues the greeting without waiting; the log counts that follow show when the
    // hub has handled it.
    auto connectWith = [port](const QByteArray &lineBytes) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->write(lineBytes);
        return socket;
    };
    for (int first = 0; first < kDevices; first += kBatch) {
        for (int i = first; i < first + kBatch; ++i) {
            // Device greeting for FD<i>; the tool greetings below name the same IDs.
            devices.push_back(connectWith(QStringLiteral("ZELK:FD%1:pw\n").arg(i).toUtf8()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(logCount("ZELK with UUID FD"), first + kBatch, kWaitMs);
        std::vector<std::unique_ptr<QTcpSocket>> tools;
        for (int i = first; i < first + kBatch; ++i) {
            tools.push_back(connectWith(QStringLiteral("ZELKTOOL:FD%1:pw\n").arg(i).toUtf8()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(logCount("ZELK Tool connected to FD"), first + kBatch, kWaitMs);
        // The tools vanish (a reset, as when a phone loses its network).
        for (auto &t : tools) {
            // SO_LINGER enabled with a zero timeout makes the close that follows send a reset
            // instead of an orderly shutdown.
            const struct linger reset = {1, 0};
            ::setsockopt(int(t->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        }
        // Destroying the sockets closes them, which sends the resets.
        tools.clear();
        // Each reset must be logged as a tool disconnect before the next batch starts.
        QTRY_COMPARE_WITH_TIMEOUT(logCount("ZELK Tool disconnected from FD"), first + kBatch, kWaitMs);
    }

    // Every device is still there, and one more device and its tool relay both ways.
    for (int i = 0; i < kDevices; ++i) {
        // No device was dropped while its tool came and went.
        QVERIFY(devices[i]->state() == QAbstractSocket::ConnectedState);
    }
    QVERIFY(TcpHub::ping("127.0.0.1", port, "FD0"));
    QVERIFY(TcpHub::ping("127.0.0.1", port, QStringLiteral("FD%1").arg(kDevices - 1)));
    auto device = connectWith("ZELK:LATE:pw\n");
    QTRY_COMPARE_WITH_TIMEOUT(logCount("ZELK with UUID LATE connected"), 1, kWaitMs);
    // Bytes after the tool's greeting line, in the same write, are relayed to the device: 13 bytes
    // here and 11 on the way back.
    auto tool = connectWith("ZELKTOOL:LATE:pw\nto the device");
    QTRY_COMPARE_WITH_TIMEOUT(device->bytesAvailable(), qint64(13), kWaitMs);
    QCOMPARE(device->readAll(), QByteArray("to the device"));
    device->write("to the tool");
    QTRY_COMPARE_WITH_TIMEOUT(tool->bytesAvailable(), qint64(11), kWaitMs);
    QCOMPARE(tool->readAll(), QByteArray("to the tool"));
    // Well below the limit: one descriptor per parked device, six for the relayed pair.
    const int open = QDir(QStringLiteral("/proc/%1/fd").arg(process.processId())).count() - 2;
    // Requires at least 2 * kBatch = 30 descriptors to remain below the limit.
    QVERIFY2(open < kFileLimit - 2 * kBatch, qPrintable(QString::number(open)));

    // A normal stop still exits with code 0 after all this traffic.
    process.terminate();
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestHubServerApp)
#include "tst_hubserverapp.moc"
