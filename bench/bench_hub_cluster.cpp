// A hub cluster against a single hub, with real processes: redis-server and zelk-hub on loopback.
// Compare in one run: BM_Relay/1 against BM_Relay/0 (a pair through a peer hop against a pair on
// one instance), BM_RoundTrip/1 against /0 (latency a hop adds), BM_Register/1 against /0
// (registrations per second with the registry), BM_IdleDeviceMemory/1 against /0.
#include <QFile>
#include <QTcpSocket>

#include <memory>
#include <vector>

#include "benchmain.h"
#include "clusterfixture.h"

namespace {
// Upper bound for every wait in this file: the waitFor loops, makePair's search for a PONG, and
// the hub log waits in Setup.
constexpr int kWaitMs = 30000;
// Fixed idle time BM_IdleDeviceMemory lets pass before it reads resident memory again.
constexpr int kSettleMs = 4000;

// A client connection that writes its greeting line right after asking to connect, so the line is
// the first thing the hub reads from it; afterwards it counts what arrives and can echo it back.
class Endpoint : public QObject
{
public:
    QTcpSocket socket;
    static constexpr int kHeadBytes = 16;
    // Running byte count: the benchmarks record it before an exchange and wait for it to grow past
    // that mark.
    qint64 received = 0;
    // Holds only the first kHeadBytes bytes ever received; makePair compares it with "PONG\n".
    QByteArray head; // the first bytes received
    bool echo = false;
    Endpoint(const QHostAddress &address, quint16 port, const QByteArray &line)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this]() {
            const QByteArray bytes = socket.readAll();
            received += bytes.size();
            if (head.size() < kHeadBytes) {
                // Takes only the part still missing: with 10 bytes held and 20 arriving, left(6)
                // fills head to 16.
                head += bytes.left(kHeadBytes - head.size());
            }
            // Set on the device side in BM_RoundTrip so each byte the tool sends comes straight
            // back.
            if (echo) {
                socket.write(bytes);
            }
        });
        socket.connectToHost(address, port);
        socket.write(line);
    }
};

// Pumps the event loop in 5 ms slices until done holds or kWaitMs passes, then checks done once
// more so a condition met on the last slice still counts.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < kWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Linux only: VmRSS is given in kB, so "VmRSS:   12345 kB" yields 12345 * 1024 = 12641280 bytes;
// an unreadable file or a missing line gives 0.
qint64 rssBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}

// Two cluster members and one hub on its own, started once for every benchmark.
struct Setup
{
    // Holds the shared secret file the two cluster members are started with; it lives as long as
    // Setup.
    QTemporaryDir dir;
    RedisServer redis;
    std::unique_ptr<HubInstance> a;
    std::unique_ptr<HubInstance> b;
    QProcess single;
    quint16 singlePort = 0;
    QByteArray singleLog;
    // True only when redis, both members (each logging "Registry in use") and the single hub all
    // started; every benchmark checks it first.
    bool ok = false;

    Setup()
    {
        // On failure here a and b stay null and ok stays false.
        QFile secret(dir.filePath("secret"));
        if (!secret.open(QIODevice::WriteOnly) || !redis.start()) {
            return;
        }
        secret.write("bench secret\n");
        secret.close();
        a = std::make_unique<HubInstance>("bench-a", "127.0.0.1");
        b = std::make_unique<HubInstance>("bench-b", "127.0.0.2");
        // The default verifier cost: what a real cluster pays per registration and per hop.
        ok = a->start(redis.port(), secret.fileName(), {"--verifier-iterations", "10000"})
             && b->start(redis.port(), secret.fileName(), {"--verifier-iterations", "10000"})
             && a->waitForLog(QRegularExpression("Registry in use"), kWaitMs)
             && b->waitForLog(QRegularExpression("Registry in use"), kWaitMs);
        // The single hub is started even when the cluster failed; ok && keeps that failure.
        singlePort = startHubProcess(single, hubExecutable());
        ok = ok && singlePort != 0;
    }
    ~Setup()
    {
        // Stops the single hub and waits up to 5 s for it to exit.
        single.kill();
        single.waitForFinished(5000);
    }
    // The device's hub, and where a tool attaches: B when hop, else the device's own.
    QPair<QHostAddress, quint16> deviceHub(bool cluster) const
    {
        // In cluster mode devices register on member a; otherwise on the single hub at the
        // loopback address.
        return cluster ? qMakePair(a->address(), a->port())
                       : qMakePair(QHostAddress(QHostAddress::LocalHost), singlePort);
    }
};

Setup &setup()
{
    // Built by the first benchmark that calls setup() and shared by all later ones, so the
    // processes start once per run.
    static Setup instance;
    return instance;
}

// Makes every device id unique across pairs and iterations, so old registrations never match a new
// wait.
int g_serial = 0;

struct Pair
{
    std::unique_ptr<Endpoint> device;
    std::unique_ptr<Endpoint> tool;
};

// The device always registers on a; the tool attaches on b when hop, else on a. Until a PING for
// the id gets PONG, or kWaitMs passes, pings are repeated, each waited on until the hub closes it;
// the tool attaches after that either way.
Pair makePair(bool hop)
{
    Setup &s = setup();
    const QByteArray id = "BENCH" + QByteArray::number(++g_serial);
    Pair pair;
    pair.device = std::make_unique<Endpoint>(s.a->address(), s.a->port(), "ZELK:" + id + ":pw\n");
    // Attached once the device is known where the tool asks.
    const HubInstance &at = hop ? *s.b : *s.a;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWaitMs) {
        Endpoint ping(at.address(), at.port(), "PING:" + id + ":0\n");
        waitFor([&]() { return ping.socket.state() == QAbstractSocket::UnconnectedState; });
        if (ping.head == "PONG\n") {
            break;
        }
    }
    pair.tool = std::make_unique<Endpoint>(at.address(), at.port(), "ZELKTOOL:" + id + ":pw\n");
    return pair;
}

void BM_Relay(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("cluster did not start");
        return;
    }
    Pair pair = makePair(state.range(0) != 0);
    // 8 MiB per iteration; an iteration ends once the tool has counted all of it beyond its
    // earlier total.
    const QByteArray block(8 * 1024 * 1024, 'x');
    for (auto _ : state) {
        const qint64 before = pair.tool->received;
        pair.device->socket.write(block);
        if (!waitFor([&]() { return pair.tool->received >= before + block.size(); })) {
            state.SkipWithError("relay stalled");
            return;
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * block.size());
}
BENCHMARK(BM_Relay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RoundTrip(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("cluster did not start");
        return;
    }
    Pair pair = makePair(state.range(0) != 0);
    // One iteration is a single byte going tool to device and back through the echo.
    pair.device->echo = true;
    for (auto _ : state) {
        const qint64 before = pair.tool->received;
        pair.tool->socket.write("p");
        if (!waitFor([&]() { return pair.tool->received > before; })) {
            state.SkipWithError("no echo");
            return;
        }
    }
}
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Registrations per second: 200 devices at once, until the hub logged each.
void BM_Register(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("cluster did not start");
        return;
    }
    const bool cluster = state.range(0) != 0;
    constexpr int kDevices = 200;
    for (auto _ : state) {
        const QPair<QHostAddress, quint16> at = s.deviceHub(cluster);
        std::vector<std::unique_ptr<Endpoint>> devices;
        const int serial = ++g_serial;
        for (int i = 0; i < kDevices; ++i) {
            devices.push_back(std::make_unique<Endpoint>(
                at.first, at.second, "ZELK:REG" + QByteArray::number(serial) + "X" + QByteArray::number(i) + ":pw\n"));
        }
        // The hub logs this prefix per device; at least kDevices matches means all of this batch
        // registered.
        const QByteArray marker = "UUID REG" + QByteArray::number(serial) + "X";
        const auto registered = [&]() {
            // Standard error is read out and lost from the process, so it is gathered into
            // singleLog for later counts.
            s.singleLog += s.single.readAllStandardError();
            return (cluster ? s.a->log() : s.singleLog).count(marker) >= kDevices;
        };
        if (!waitFor(registered)) {
            state.SkipWithError("registrations did not complete");
            return;
        }
        // Closing the 200 connections is kept out of the timing.
        state.PauseTiming();
        devices.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // kIsRate divides by elapsed time: 3 iterations of 200 devices over 1.5 s gives 400 per
    // second.
    state.counters["registrations/s"] = benchmark::Counter(double(state.iterations()) * kDevices,
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Register)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Resident memory a hub grows by per idle registered device.
void BM_IdleDeviceMemory(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("cluster did not start");
        return;
    }
    const bool cluster = state.range(0) != 0;
    constexpr int kDevices = 1000;
    // The measured process is the one devices register on: member a or the single hub.
    const qint64 pid = cluster ? s.a->processId() : s.single.processId();
    double perDevice = 0;
    for (auto _ : state) {
        const QPair<QHostAddress, quint16> at = s.deviceHub(cluster);
        const qint64 before = rssBytes(pid);
        std::vector<std::unique_ptr<Endpoint>> devices;
        const int serial = ++g_serial;
        for (int i = 0; i < kDevices; ++i) {
            devices.push_back(std::make_unique<Endpoint>(
                at.first, at.second, "ZELK:MEM" + QByteArray::number(serial) + "X" + QByteArray::number(i) + ":pw\n"));
        }
        // Every registration settles (the registry's answers, the verifiers) before the measure.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < kSettleMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Growth spread over the batch: 5,120,000 bytes more over 1000 devices gives 5120 bytes
        // per device.
        perDevice = double(rssBytes(pid) - before) / kDevices;
    }
    state.counters["bytes/device"] = perDevice;
}
// One iteration only: the connections close at the end of the loop body, and a second pass would
// start from a hub that held them.
BENCHMARK(BM_IdleDeviceMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv) { return runSessionBenchmarks(argc, argv); }
