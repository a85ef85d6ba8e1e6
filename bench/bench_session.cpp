// Time from connectTcp until the handshake accepted the device (fwRxChanged(true, ...)) and both
// configurations arrived, against the in-process device simulator (default scenario) on loopback TCP.
// The session's own requests in that window are counted from the simulator's request log; the bare
// baseline makes that many request/reply round trips, one after the other, on a bare loopback socket
// pair (connect included). Each benchmark measures both sides itself, so either one run alone
// (--benchmark_filter) reports the same session_ratio: the session's time over the bare time.
//
// The custom configuration and the device QML of the default scenario come from the device cache: a
// warm-up connection fills it before timing starts.

#include "benchmain.h"
#include "sessionresponder.h"

#include "protocol/commands.h"
#include "simulator/simbus.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "wire/eventwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kGuardMs = 10000;
// Roughly the size of a configuration reply.
constexpr int kBareReplyBytes = 600;
constexpr int kBareRequestBytes = 8;

// Untimed runs of the other side, for the ratio each benchmark reports.
constexpr int kBaselineRuns = 30;
constexpr int kSessionSampleRuns = 5;

struct Simulator
{
    SimBus bus;
    SimServer server{&bus};
    Simulator()
    {
        SimScenario::loadDefault(&bus);
        server.listenTcp(QHostAddress::LocalHost, 0);
    }
};

// One connection: returns the elapsed time in ns (negative when the configurations did not arrive) and
// the number of requests the simulator received meanwhile.
qint64 connectOnce(Simulator &sim, int *requests)
{
    auto zelk = makeSession();
    int got = 0;
    QObject::connect(zelk.get(), &ZelkInterface::fwRxChanged, [&](bool rx, bool) {
        if (rx) {
            zelk->commands()->getMcconf();
            zelk->commands()->getAppConf();
        }
    });
    QObject::connect(zelk->mcConfig(), &ConfigParams::updated, [&got]() { ++got; });
    QObject::connect(zelk->appConfig(), &ConfigParams::updated, [&got]() { ++got; });

    sim.bus.clearRequests();
    QElapsedTimer t;
    t.start();
    zelk->connectTcp(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
    // The application configuration is asked for last on the one link, so its reply ends the wait.
    EventWait::waitUntil(
        zelk->appConfig(), &ConfigParams::updated, [&got]() { return got >= 2; }, kGuardMs);
    const qint64 ns = t.nsecsElapsed();
    *requests = sim.bus.requests().size();

    // Let the handshake finish and the simulator see the link go before the next round.
    zelk->disconnectPort();
    EventWait::waitUntil(
        &sim.server, &SimServer::clientDisconnected, [&sim]() { return sim.server.tcpClientCount() == 0; }, kGuardMs);
    return got == 2 ? ns : -1;
}

// A loopback server that answers every request with a reply of a configuration's size.
struct BareEcho
{
    QTcpServer server;
    BareEcho()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer]() {
                    peer->readAll();
                    peer->write(QByteArray(kBareReplyBytes, 'r'));
                });
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
    }
};

// One bare run: connect, then `roundTrips` requests each after the previous reply; the elapsed ns.
qint64 bareOnce(BareEcho &echo, int roundTrips)
{
    QTcpSocket client;
    int received = 0;
    int replies = 0;
    QObject::connect(&client, &QTcpSocket::connected, [&]() {
        client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        client.write(QByteArray(kBareRequestBytes, 'q'));
    });
    QObject::connect(&client, &QTcpSocket::readyRead, [&]() {
        received += int(client.readAll().size());
        while (received >= kBareReplyBytes) {
            received -= kBareReplyBytes;
            if (++replies == roundTrips)
                return;
            client.write(QByteArray(kBareRequestBytes, 'q'));
        }
    });
    QElapsedTimer t;
    t.start();
    client.connectToHost(QHostAddress::LocalHost, echo.server.serverPort());
    EventWait::waitUntil(
        &client, &QIODevice::readyRead, [&]() { return replies >= roundTrips; }, kGuardMs);
    const qint64 ns = t.nsecsElapsed();
    client.abort();
    return ns;
}

// A simulator whose device cache is filled, so every timed connection takes the same path.
struct WarmSimulator : Simulator
{
    WarmSimulator()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hw_cache"))
            .removeRecursively();
        int requests = 0;
        connectOnce(*this, &requests);
    }
};

void BM_SessionConnectToConfigs(benchmark::State &state)
{
    WarmSimulator sim;
    int requests = 0;
    double totalMs = 0.0;
    qint64 totalRequests = 0;
    int n = 0;
    for (auto _ : state) {
        const qint64 ns = connectOnce(sim, &requests);
        if (ns < 0) {
            state.SkipWithError("configurations not received");
            return;
        }
        state.SetIterationTime(double(ns) / 1e9);
        totalMs += double(ns) / 1e6;
        totalRequests += requests;
        ++n;
    }
    if (n == 0)
        return;
    const double roundTrips = double(totalRequests) / n;
    BareEcho echo;
    double bareMs = 0.0;
    for (int i = 0; i < kBaselineRuns; ++i)
        bareMs += double(bareOnce(echo, qMax(1, qRound(roundTrips)))) / 1e6;
    state.counters["round_trips"] = roundTrips;
    state.counters["bare_ms"] = bareMs / kBaselineRuns;
    if (bareMs > 0.0)
        state.counters["session_ratio"] = (totalMs / n) / (bareMs / kBaselineRuns);
}

void BM_BareLoopbackRoundTrips(benchmark::State &state)
{
    // The round-trip count and the session's time to compare with come from a few session runs here.
    WarmSimulator sim;
    double sessionMs = 0.0;
    qint64 sessionRequests = 0;
    for (int i = 0; i < kSessionSampleRuns; ++i) {
        int requests = 0;
        const qint64 ns = connectOnce(sim, &requests);
        if (ns < 0) {
            state.SkipWithError("configurations not received");
            return;
        }
        sessionMs += double(ns) / 1e6;
        sessionRequests += requests;
    }
    const int roundTrips = qMax(1, qRound(double(sessionRequests) / kSessionSampleRuns));

    BareEcho echo;
    double totalMs = 0.0;
    int n = 0;
    for (auto _ : state) {
        const qint64 ns = bareOnce(echo, roundTrips);
        state.SetIterationTime(double(ns) / 1e9);
        totalMs += double(ns) / 1e6;
        ++n;
    }
    state.counters["round_trips"] = roundTrips;
    state.counters["session_ms"] = sessionMs / kSessionSampleRuns;
    if (n > 0 && totalMs > 0.0)
        state.counters["session_ratio"] = (sessionMs / kSessionSampleRuns) / (totalMs / n);
}

BENCHMARK(BM_SessionConnectToConfigs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_BareLoopbackRoundTrips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char **argv) { return runSessionBenchmarks(argc, argv); }
