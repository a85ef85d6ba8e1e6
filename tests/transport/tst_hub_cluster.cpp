// Several zelk-hub processes sharing one registry in a real redis-server, on 127.0.0.1-3.
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <sys/resource.h>
#include <vector>

#include "clusterfixture.h"
#include "transport/hubpeerprotocol.h"
#include "transport/hubregistryentry.h"
#include "wire/packet.h"

namespace {
// Upper bound in milliseconds for every poll in these tests (pings, relays, log lines, closes), so
// a hub that never answers fails a check after 20 s instead of hanging.
constexpr int kWaitMs = 20000;
// A device's registration moved to a survivor, and a tool reaching it again, after its instance died.
constexpr int kReRegisterWithinMs = 15000;
// Only this text counts as the secret: initTestCase writes it as the first line of the secret
// file, and badPeerInputIsRefused checks the owner's proof against it alone.
const QByteArray kSecret("cluster secret for the tests");

// A raw connection that keeps everything it receives.
class Peer : public QObject
{
public:
    // Each Peer owns its socket, so destroying a Peer at the end of a scope closes that
    // connection.
    QTcpSocket socket;
    // Grows with every read and is never cleared here; callers compare it whole, or compare only
    // the part after an earlier size.
    QByteArray received;
    // Set once the remote side or the socket closes; tests poll it to see that a hub refused a
    // connection.
    bool closed = false;
    // The line is written right after connectToHost; QTcpSocket buffers it until the connection is
    // up, so it is the first thing the hub reads. An empty line opens a connection that sends
    // nothing.
    Peer(const QHostAddress &address, quint16 port, const QByteArray &line)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this]() { received += socket.readAll(); });
        connect(&socket, &QTcpSocket::disconnected, this, [this]() { closed = true; });
        socket.connectToHost(address, port);
        if (!line.isEmpty()) {
            socket.write(line);
        }
    }
};

// Bytes over the full range 0 to 255, so payloads can contain newlines and zeros and cannot pass
// for a connect line.
QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &c : bytes) {
        c = char(QRandomGenerator::global()->bounded(256));
    }
    return bytes;
}

// Frame layout: a byte 2, the payload length, the payload, the CRC of the payload high byte first,
// then a byte 3. With its one zero payload byte the frame is six bytes: 2, 1, 0, crc high, crc
// low, 3.
QByteArray fwVersionRequest()
{
    const QByteArray payload(1, '\0');
    QByteArray frame;
    frame.append(char(2)).append(char(payload.size())).append(payload);
    const quint16 crc = Packet::crc16(payload);
    frame.append(char(crc >> 8)).append(char(crc & 0xff)).append(char(3));
    return frame;
}

// Forwards every connection to the first of its back ends that takes it: three instances behind one
// name, as a load balancer or a name with several addresses gives them.
class Front : public QObject
{
public:
    // Listens on an ephemeral localhost port; simulators are given serverPort() as their hub
    // address.
    QTcpServer server;
    // Tried in list order for each new connection; the order decides which instance a client lands
    // on.
    QList<QPair<QHostAddress, quint16>> backends;
    Front()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            // Drains every pending connection, since one newConnection signal can stand for
            // several.
            while (QTcpSocket *in = server.nextPendingConnection()) {
                forward(in, 0);
            }
        });
    }
    // index is the back end to try next; each failed connect attempt moves to index + 1.
    void forward(QTcpSocket *in, int index)
    {
        // Every back end refused: the client connection is dropped and the client has to dial
        // again.
        if (index >= backends.size()) {
            in->deleteLater();
            return;
        }
        // Parented to the incoming socket, so deleting that socket also deletes this one.
        auto *out = new QTcpSocket(in);
        // Relay wiring is added only once the back end accepts, so bytes are never written to a
        // socket that is still connecting.
        connect(out, &QTcpSocket::connected, in, [in, out]() {
            connect(in, &QTcpSocket::readyRead, out, [in, out]() { out->write(in->readAll()); });
            connect(out, &QTcpSocket::readyRead, in, [in, out]() { in->write(out->readAll()); });
            connect(in, &QTcpSocket::disconnected, out, [out]() { out->disconnectFromHost(); });
            connect(out, &QTcpSocket::disconnected, in, [in]() {
                in->disconnectFromHost();
                in->deleteLater();
            });
            // Bytes the client sent while the back end was connecting are still buffered in the
            // incoming socket; this flushes them first.
            out->write(in->readAll());
        });
        // A back end that errors before it ever connected is skipped. Once the "forwarded"
        // property is set, a later error such as a killed hub is not retried: the client is closed
        // through the disconnected path and must dial the front again.
        connect(out, &QAbstractSocket::errorOccurred, in, [this, in, out, index]() {
            if (out->state() != QAbstractSocket::ConnectedState && !in->property("forwarded").toBool()) {
                out->deleteLater();
                forward(in, index + 1);
            }
        });
        // Runs after the handler connected first above, since Qt calls slots in connection order.
        connect(out, &QTcpSocket::connected, in, [in]() { in->setProperty("forwarded", true); });
        out->connectToHost(backends.at(index).first, backends.at(index).second);
    }
};
}

class TestHubCluster : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void thousandDevicesRelayThroughOtherInstances();
    void killedInstanceLosesOnlyItsOwn();
    void hijackThroughAnotherInstanceIsRefused();
    void registryStoppedAndRestarted();
    void badPeerInputIsRefused_data();
    void badPeerInputIsRefused();
    void foreignRegistryEntries_data();
    void foreignRegistryEntries();
    void plantedOwnerMustProveTheSecret();
    void instanceIdUsedTwice();

private:
    // Valid only after startHubs has filled three instances; i must be 0, 1 or 2.
    HubInstance &hub(int i) { return *m_hubs[size_t(i)]; }
    bool startHubs();
    // Waits until the instance answers a ping for id with the expected word.
    bool pingIs(int instance, const QByteArray &id, const QByteArray &answer);
    // Registers a device at one instance and attaches a tool through another; both ends returned.
    std::pair<std::unique_ptr<Peer>, std::unique_ptr<Peer>> pair(int deviceAt, int toolAt, const QByteArray &id);
    static bool exchange(Peer &device, Peer &tool, int bytes);

    // Holds the secret file and the simulator password file for the whole test case.
    QTemporaryDir m_dir;
    QString m_secretFile;
    // Replaced by init for each test function, and by registryStoppedAndRestarted when it restarts
    // the server.
    std::unique_ptr<RedisServer> m_redis;
    // Index i is hub-a, hub-b or hub-c, as startHubs creates them.
    std::vector<std::unique_ptr<HubInstance>> m_hubs;
};

void TestHubCluster::initTestCase()
{
    // Fails the whole case rather than skipping when the hub binary is missing.
    QVERIFY2(!hubExecutable().isEmpty(), "zelk-hub not built");
    // A thousand devices and their tools in this one process.
    struct rlimit limit;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
    // The thousand-device test holds about two thousand sockets in this process, so the soft
    // descriptor limit is raised to the hard one; a failing setrlimit is not checked.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    m_secretFile = m_dir.filePath("secret");
    QFile file(m_secretFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The trailing line stays out of the secret: the proof check in badPeerInputIsRefused uses
    // kSecret alone, so a hub that read both lines would fail it.
    file.write(kSecret + "\nsecond line is not part of it\n");
}

void TestHubCluster::init()
{
    // A fresh registry and fresh hubs for each test function, so no entry or registration carries
    // over between tests.
    m_redis = std::make_unique<RedisServer>();
    // Fails, never skips: without a registry server nothing here is tested.
    QVERIFY2(m_redis->start(), "redis-server could not be started");
    QVERIFY(startHubs());
}

void TestHubCluster::cleanup()
{
    // Hubs are stopped before the registry, so they never see it vanish during teardown.
    m_hubs.clear();
    m_redis.reset();
}

bool TestHubCluster::startHubs()
{
    m_hubs.clear();
    for (int i = 0; i < 3; ++i) {
        // Instance i gets the name hub-(a+i) and the address 127.0.0.(i+1); for i = 2 that is
        // hub-c on 127.0.0.3.
        m_hubs.push_back(std::make_unique<HubInstance>(QStringLiteral("hub-%1").arg(char('a' + i)),
                                                       QStringLiteral("127.0.0.%1").arg(i + 1)));
        if (!m_hubs.back()->start(m_redis->port(), m_secretFile)) {
            return false;
        }
    }
    // All three are started before any is waited for, so their start-ups overlap.
    for (auto &instance : m_hubs) {
        if (!instance->waitForLog(QRegularExpression("Registry in use as instance"), kWaitMs)) {
            return false;
        }
    }
    return true;
}

bool TestHubCluster::pingIs(int instance, const QByteArray &id, const QByteArray &answer)
{
    // Registry updates reach other instances after some delay, so this retries with a new
    // connection until kWaitMs runs out.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWaitMs) {
        Peer ping(hub(instance).address(), hub(instance).port(), "PING:" + id + ":0\n");
        QElapsedTimer wait;
        wait.start();
        // Waits for the hub to close the ping connection, or 5 s, before judging the reply.
        while (!ping.closed && wait.elapsed() < 5000) {
            QTest::qWait(10);
        }
        // The whole reply must match exactly; a partial or longer answer counts as a miss and the
        // ping is retried.
        if (ping.received == answer + "\n") {
            return true;
        }
        QTest::qWait(100);
    }
    return false;
}

std::pair<std::unique_ptr<Peer>, std::unique_ptr<Peer>> TestHubCluster::pair(int deviceAt, int toolAt,
                                                                             const QByteArray &id)
{
    // The password is "pw-" plus the ID; for "HELD" the line is "ZELK:HELD:pw-HELD\n".
    auto device = std::make_unique<Peer>(hub(deviceAt).address(), hub(deviceAt).port(),
                                         "ZELK:" + id + ":pw-" + id + "\n");
    // The tool connects only after the tool's instance reports PONG, so it never races the
    // registration. On a miss both pointers are null, and callers check both.
    if (!pingIs(toolAt, id, "PONG")) {
        return {};
    }
    auto tool = std::make_unique<Peer>(hub(toolAt).address(), hub(toolAt).port(),
                                       "ZELKTOOL:" + id + ":pw-" + id + "\n");
    return {std::move(device), std::move(tool)};
}

bool TestHubCluster::exchange(Peer &device, Peer &tool, int bytes)
{
    // Separate random blocks per direction, so a byte that comes back to its own sender cannot
    // pass the check.
    const QByteArray up = randomBytes(bytes);
    const QByteArray down = randomBytes(bytes);
    // Only bytes arriving after these sizes are compared, so earlier traffic on the same peers
    // does not matter, but any extra byte makes the comparison fail.
    const int deviceHad = device.received.size();
    const int toolHad = tool.received.size();
    tool.socket.write(up);
    device.socket.write(down);
    QElapsedTimer clock;
    clock.start();
    while ((device.received.size() < deviceHad + bytes || tool.received.size() < toolHad + bytes)
           && clock.elapsed() < kWaitMs) {
        QTest::qWait(10);
    }
    // On time-out the received parts are shorter than the blocks, so this yields false.
    return device.received.mid(deviceHad) == up && tool.received.mid(toolHad) == down;
}

void TestHubCluster::thousandDevicesRelayThroughOtherInstances()
{
    constexpr int kDevices = 1000;
    constexpr int kBytes = 2048;
    std::vector<std::unique_ptr<Peer>> devices;
    std::vector<std::unique_ptr<Peer>> tools;
    std::vector<QByteArray> up;
    std::vector<QByteArray> down;
    for (int i = 0; i < kDevices; ++i) {
        const QByteArray id = "DEV" + QByteArray::number(i);
        // Devices spread round-robin: device i sits at instance i % 3.
        devices.push_back(
            std::make_unique<Peer>(hub(i % 3).address(), hub(i % 3).port(), "ZELK:" + id + ":p" + id + "\n"));
        // Sent before any tool is there: the owner keeps it for the tool.
        down.push_back(randomBytes(kBytes));
        devices.back()->socket.write(down.back());
    }
    // All registrations must be held before any tool attaches, so the bytes sent above wait at
    // their owners.
    QTRY_VERIFY_WITH_TIMEOUT(hub(0).devicesHeld() + hub(1).devicesHeld() + hub(2).devicesHeld() == kDevices, 40000);
    for (int i = 0; i < kDevices; ++i) {
        const QByteArray id = "DEV" + QByteArray::number(i);
        // The tool always attaches at a different instance from its device; for i = 4 the device
        // is at hub-b and the tool at hub-c.
        const int at = (i + 1) % 3;
        tools.push_back(std::make_unique<Peer>(hub(at).address(), hub(at).port(), "ZELKTOOL:" + id + ":p" + id + "\n"));
        up.push_back(randomBytes(kBytes));
        tools.back()->socket.write(up.back());
    }
    // Checks only that enough bytes arrived; the exact comparison below catches any extra or
    // reordered bytes.
    const auto allArrived = [&]() {
        for (int i = 0; i < kDevices; ++i) {
            if (devices[size_t(i)]->received.size() < kBytes || tools[size_t(i)]->received.size() < kBytes) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allArrived(), 40000);
    for (int i = 0; i < kDevices; ++i) {
        QCOMPARE(devices[size_t(i)]->received, up[size_t(i)]);
        QCOMPARE(tools[size_t(i)]->received, down[size_t(i)]);
        // No tool may have been closed, even after all its data arrived.
        QVERIFY(!tools[size_t(i)]->closed);
    }
}

void TestHubCluster::killedInstanceLosesOnlyItsOwn()
{
    // Pairs whose devices and tools are on the two instances that stay.
    auto [deviceA, toolB] = pair(0, 1, "STAYS1");
    auto [deviceB, toolA] = pair(1, 0, "STAYS2");
    // pair returns null pointers when the ping never reports PONG, so all four are checked.
    QVERIFY(deviceA && toolB && deviceB && toolA);
    QVERIFY(exchange(*deviceA, *toolB, 65536));
    QVERIFY(exchange(*deviceB, *toolA, 65536));

    // Simulated controllers reach the cluster through one front; it sends them to hub-c while it lives.
    Front front;
    // hub-c comes first, so while it lives every simulator lands there; once it is gone, new
    // connections go on to hub-a.
    front.backends = {
        {hub(2).address(), hub(2).port()}, {hub(0).address(), hub(0).port()}, {hub(1).address(), hub(1).port()}};
    QFile pass(m_dir.filePath("simpass"));
    QVERIFY(pass.open(QIODevice::WriteOnly));
    pass.write("sim password\n");
    pass.close();
    // The simulator binary is looked for relative to the test binary's directory.
    const QString sim = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tools/zelk-sim");
    std::vector<std::unique_ptr<QProcess>> sims;
    for (int i = 0; i < 3; ++i) {
        sims.push_back(std::make_unique<QProcess>());
        sims.back()->start(sim, {"--tcp-port", "-1", "--udp-port", "-1", "--hub",
                                 QStringLiteral("127.0.0.1:%1").arg(front.server.serverPort()), "--hub-id",
                                 QStringLiteral("sim%1").arg(i), "--hub-pass-file", pass.fileName()});
        QVERIFY(sims.back()->waitForStarted(5000));
    }
    for (int i = 0; i < 3; ++i) {
        // Pinged as SIM0 to SIM2 while registered as sim0 to sim2; these tests treat IDs that
        // differ only in letter case as one, as the hijack test also does.
        QVERIFY(pingIs(0, "SIM" + QByteArray::number(i), "PONG"));
    }
    // All three simulators are held at hub-c before it is killed, so the killed instance does lose
    // something.
    QTRY_COMPARE_WITH_TIMEOUT(hub(2).devicesHeld(), 3, kWaitMs);

    hub(2).kill(); // SIGKILL: nothing is cleaned up
    QElapsedTimer sinceKill;
    sinceKill.start();

    // What the two survivors hold goes on, nothing lost.
    QVERIFY(exchange(*deviceA, *toolB, 65536));
    QVERIFY(exchange(*deviceB, *toolA, 65536));
    QVERIFY(!toolA->closed && !toolB->closed);

    // The simulators register again through the front, now at a survivor, and answer a tool that
    // attaches through the other survivor.
    for (int i = 0; i < 3; ++i) {
        const QByteArray id = "sim" + QByteArray::number(i);
        bool answered = false;
        // The limit counts from the kill, not per simulator, so all three must be reachable within
        // 15 s of it.
        while (!answered && sinceKill.elapsed() < kReRegisterWithinMs) {
            // The tool attaches at hub-b while the simulators re-register through the front at
            // hub-a, so the reply crosses instances.
            Peer tool(hub(1).address(), hub(1).port(), "ZELKTOOL:" + id + ":sim password\n");
            tool.socket.write(fwVersionRequest());
            QElapsedTimer clock;
            clock.start();
            while (!tool.closed && tool.received.isEmpty() && clock.elapsed() < 2000) {
                QTest::qWait(20);
            }
            // Any reply counts; its content is not checked.
            answered = !tool.received.isEmpty();
            if (!answered) {
                QTest::qWait(200);
            }
        }
        QVERIFY2(answered, qPrintable(QStringLiteral("%1 not reachable %2 ms after its instance died")
                                          .arg(QString::fromLatin1(id))
                                          .arg(kReRegisterWithinMs)));
    }
    // Simulators are killed here; a failed check above returns early and leaves them to the
    // QProcess destructors.
    for (auto &process : sims) {
        process->kill();
        process->waitForFinished(5000);
    }
}

void TestHubCluster::hijackThroughAnotherInstanceIsRefused()
{
    Peer device(hub(0).address(), hub(0).port(), "ZELK:VICTIM:right\n");
    // The registration must be visible at a third instance before the hijack attempts start.
    QVERIFY(pingIs(2, "VICTIM", "PONG"));

    // Another password cannot take the ID over at another instance...
    Peer thief(hub(1).address(), hub(1).port(), "ZELK:victim:wrong\n");
    QTRY_VERIFY_WITH_TIMEOUT(thief.closed, kWaitMs);
    QVERIFY(hub(1).waitForLog(QRegularExpression("Registration refused.*VICTIM"), kWaitMs));
    // ...nor attach to it.
    Peer spy(hub(2).address(), hub(2).port(), "ZELKTOOL:VICTIM:wrong\n");
    // Written before the hub refuses; the check further down shows none of it reached the device.
    spy.socket.write("let me in");
    QTRY_VERIFY_WITH_TIMEOUT(spy.closed, kWaitMs);
    QVERIFY(hub(2).waitForLog(QRegularExpression("Invalid password"), kWaitMs));

    // The right password still reaches the one registered device, and nothing of the spy's did.
    Peer tool(hub(2).address(), hub(2).port(), "ZELKTOOL:VICTIM:right\n");
    QVERIFY(exchange(device, tool, 1000));
    QVERIFY(!device.received.contains("let me in"));
    QVERIFY(!device.closed);
}

void TestHubCluster::registryStoppedAndRestarted()
{
    auto [device, tool] = pair(0, 1, "HELD");
    QVERIFY(device && tool);
    QVERIFY(exchange(*device, *tool, 4096));
    // Kept so the new server listens where the hubs already look for the registry.
    const quint16 port = m_redis->port();

    m_redis->kill();
    QVERIFY(hub(0).waitForLog(QRegularExpression("Registry unreachable"), kWaitMs));
    // Held pairs keep relaying; new registrations are refused with a log line.
    QVERIFY(exchange(*device, *tool, 4096));
    Peer refused(hub(0).address(), hub(0).port(), "ZELK:NEWCOMER:pw\n");
    QTRY_VERIFY_WITH_TIMEOUT(refused.closed, kWaitMs);
    QVERIFY(hub(0).waitForLog(QRegularExpression("Registration refused.*registry"), kWaitMs));

    // An empty registry on the same port: the instances write what they hold again by themselves.
    m_redis = std::make_unique<RedisServer>();
    QVERIFY(m_redis->start(port));
    QVERIFY(exchange(*device, *tool, 4096));
    // PONG at hub-c needs hub-a to have rewritten HELD's entry into the new registry.
    QVERIFY(pingIs(2, "HELD", "PONG"));
    Peer again(hub(2).address(), hub(2).port(), "ZELKTOOL:HELD:pw-HELD\n");
    // The newer tool takes the device over from the first one.
    QTRY_VERIFY_WITH_TIMEOUT(tool->closed, kWaitMs);
    QVERIFY(exchange(*device, again, 4096));
    // The ID refused while the registry was down registers normally now.
    auto [late, lateTool] = pair(1, 2, "NEWCOMER");
    QVERIFY(late && lateTool);
    QVERIFY(exchange(*late, *lateTool, 4096));
}

void TestHubCluster::badPeerInputIsRefused_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<bool>("answerWithSecret"); // the second line is a proper one, with this secret
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("garbage") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false << QByteArray();
    QTest::newRow("connect line") << QByteArray("ZELKTOOL:PEERED:pw\n") << false << QByteArray();
    QTest::newRow("bad nonce") << QByteArray("ZELKPEER1 zz\n") << false << QByteArray();
    QTest::newRow("too long") << QByteArray(2000, 'a') << false << QByteArray();
    QTest::newRow("half line") << QByteArray("ZELKPEER1 0011") << false << QByteArray();
    QTest::newRow("wrong secret") << QByteArray() << true << QByteArray("not the secret");
    // An empty secret selects a line "00 PEERED pw" that has no valid proof in place of a computed
    // attach line.
    QTest::newRow("malformed request") << QByteArray() << true << QByteArray();
}

void TestHubCluster::badPeerInputIsRefused()
{
    QFETCH(QByteArray, greeting);
    QFETCH(bool, answerWithSecret);
    QFETCH(QByteArray, secret);
    Peer device(hub(0).address(), hub(0).port(), "ZELK:PEERED:pw\n");
    QVERIFY(pingIs(0, "PEERED", "PONG"));

    // A fixed nonce of 0x11 bytes, so the expected proof can be recomputed in the test.
    const QByteArray nonce(HubPeerProtocol::kNonceBytes, '\x11');
    // Rows that answer with a secret first send a proper hello; the others send only their
    // greeting.
    Peer peer(hub(0).address(), hub(0).peerPort(), answerWithSecret ? HubPeerProtocol::hello(nonce) : greeting);
    if (answerWithSecret) {
        // Waits for a whole owner line before parsing it.
        QTRY_VERIFY_WITH_TIMEOUT(peer.received.endsWith('\n'), kWaitMs);
        QByteArray ownerNonce;
        QByteArray proof;
        QVERIFY(HubPeerProtocol::parseOwnerLine(peer.received.trimmed(), &ownerNonce, &proof));
        // The owner proves the real secret; a relay that does not know it learns nothing from that.
        QCOMPARE(proof, HubPeerProtocol::ownerProof(kSecret, nonce, ownerNonce));
        peer.received.clear();
        peer.socket.write(secret.isEmpty() ? QByteArray("00 PEERED pw\n")
                                           : HubPeerProtocol::attachLine(secret, nonce, ownerNonce, "PEERED", "pw"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(peer.closed, kWaitMs);
    // No row may get an OK out of the owner.
    QVERIFY(!peer.received.contains("OK"));
    QVERIFY(hub(0).waitForLog(QRegularExpression("Peer refused"), kWaitMs));
    // The device saw nothing and stays reachable.
    QVERIFY(device.received.isEmpty());
    Peer tool(hub(1).address(), hub(1).port(), "ZELKTOOL:PEERED:pw\n");
    QVERIFY(exchange(device, tool, 100));
}

void TestHubCluster::foreignRegistryEntries_data()
{
    QTest::addColumn<QByteArrayList>("command"); // writes the key "%KEY%"
    QTest::addColumn<bool>("canRegister");
    QTest::newRow("garbage") << QByteArrayList{"SET", "%KEY%", "\x01\xff garbage"} << true;
    QTest::newRow("half an entry") << QByteArrayList{"SET", "%KEY%", "1 hub-a 0011"} << true;
    QTest::newRow("name for an address")
        << QByteArrayList{"SET", "%KEY%",
                          "1 hub-a 0011223344556677 localhost 1 1000 00112233445566778899aabbccddeeff "
                          "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"}
        << true;
    // A hash under the device key is expected to make registration fail, while the string entries
    // above are expected to be replaced.
    QTest::newRow("another type") << QByteArrayList{"HSET", "%KEY%", "a", "b"} << false;
}

void TestHubCluster::foreignRegistryEntries()
{
    QFETCH(QByteArrayList, command);
    QFETCH(bool, canRegister);
    // An entry that names a live instance's token but a port of ours: whoever answers there must
    // prove the secret before it sees a password.
    QTcpServer impostor;
    QVERIFY(impostor.listen(QHostAddress::LocalHost, 0));
    const QByteArray key = HubRegistryEntry::deviceKey("PLANTED");
    // The "%KEY%" placeholder becomes the real device key of PLANTED.
    for (QByteArray &arg : command) {
        if (arg == "%KEY%") {
            arg = key;
        }
    }
    // A registry reply starting with '-' is an error reply, which would mean the foreign entry was
    // never written.
    QVERIFY(!redisCall(m_redis->port(), command).startsWith('-'));

    Peer tool(hub(1).address(), hub(1).port(), "ZELKTOOL:PLANTED:pw\n");
    QTRY_VERIFY_WITH_TIMEOUT(tool.closed, kWaitMs);
    // No hub may dial the impostor: the entry is not trusted as a route.
    QVERIFY(!impostor.hasPendingConnections());
    // The foreign entry reads as no registration at all.
    QCOMPARE(pingIs(1, "PLANTED", "NULL"), true);

    Peer device(hub(0).address(), hub(0).port(), "ZELK:PLANTED:pw\n");
    if (canRegister) {
        QVERIFY(hub(0).waitForLog(QRegularExpression("Registry entry of ID PLANTED is not a hub's"), kWaitMs));
        QVERIFY(pingIs(2, "PLANTED", "PONG"));
        Peer good(hub(2).address(), hub(2).port(), "ZELKTOOL:PLANTED:pw\n");
        QVERIFY(exchange(device, good, 100));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(device.closed, kWaitMs);
        QVERIFY(hub(0).waitForLog(QRegularExpression("Registration refused"), kWaitMs));
    }
}

void TestHubCluster::plantedOwnerMustProveTheSecret()
{
    // Something with write access to the registry names a live "instance" whose peer port is its own.
    QTcpServer impostor;
    QVERIFY(impostor.listen(QHostAddress::LocalHost, 0));
    HubRegistryEntry entry;
    entry.instance = "evil";
    // The same token is stored under the instance key below, so the entry names an instance that
    // looks alive.
    entry.token = "0011223344556677";
    entry.address = QHostAddress::LocalHost;
    entry.port = impostor.serverPort();
    entry.iterations = HubRegistryEntry::kMinIterations;
    entry.salt = QByteArray(HubRegistryEntry::kSaltBytes, 's');
    // The verifier comes from the tool's real password, so only the secret proof stands between
    // the tool and the impostor.
    entry.verifier = HubRegistryEntry::deriveVerifier("tool password", entry.salt, entry.iterations);
    QCOMPARE(redisCall(m_redis->port(), {"SET", HubRegistryEntry::instanceKey("evil"), entry.token}), "+OK");
    QCOMPARE(redisCall(m_redis->port(), {"SET", HubRegistryEntry::deviceKey("PLANTED"), entry.toText()}), "+OK");

    Peer tool(hub(1).address(), hub(1).port(), "ZELKTOOL:PLANTED:tool password\n");
    // The hub does dial the planted port; what it then sends is checked.
    QTRY_VERIFY_WITH_TIMEOUT(impostor.hasPendingConnections(), kWaitMs);
    QTcpSocket *dialled = impostor.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(dialled->canReadLine(), kWaitMs);
    QByteArray hello = dialled->readLine();
    QByteArray nonce;
    QVERIFY(HubPeerProtocol::parseHello(hello.trimmed(), &nonce));
    // An owner line with fields of 32 and 64 characters that are not derived from the secret.
    dialled->write(QByteArray(32, 'a') + ' ' + QByteArray(64, 'b') + '\n');
    QTRY_VERIFY_WITH_TIMEOUT(tool.closed, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialled->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    // Neither the tool's password nor anything signed with the secret reached it.
    QVERIFY(dialled->readAll().isEmpty());
    QVERIFY(hub(1).waitForLog(QRegularExpression("Cannot relay to ZELK with UUID PLANTED"), kWaitMs));
}

void TestHubCluster::instanceIdUsedTwice()
{
    // Reuses hub-a's ID on a fourth address; it lives only for this function.
    HubInstance twin(QStringLiteral("hub-a"), QStringLiteral("127.0.0.4"));
    QVERIFY(twin.start(m_redis->port(), m_secretFile));
    QVERIFY(twin.waitForLog(QRegularExpression("Instance ID hub-a is in use by another running instance"), kWaitMs));
    Peer device(twin.address(), twin.port(), "ZELK:TWIN:pw\n");
    // The twin refuses devices once it finds its ID in use.
    QTRY_VERIFY_WITH_TIMEOUT(device.closed, kWaitMs);
    // The first hub-a is untouched.
    auto [held, tool] = pair(0, 1, "FIRST");
    QVERIFY(held && tool);
    QVERIFY(exchange(*held, *tool, 100));
}

QTEST_GUILESS_MAIN(TestHubCluster)
#include "tst_hub_cluster.moc"
