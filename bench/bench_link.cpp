// A motor configuration read (request to decoded configuration) over the BLE transport, whose
// stand-in platform carries the bytes to the in-process simulator as 20-byte writes and 20-byte
// notifications, as a ratio to the same read over loopback TCP measured in the same run. Both sessions
// stay connected; the reads alternate, so machine load falls on both alike. The radio's own time is not
// part of it: the ratio is the cost of the small pieces.

#include "benchmain.h"
#include "fakebleplatform.h"
#include "sessionresponder.h"

#include "protocol/commands.h"
#include "simulator/simbus.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "transport/bleuart.h"
#include "wire/eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kGuardMs = 10000;
const QString kBleAddr = QStringLiteral("{12345678-9ABC-DEF0-1234-56789ABCDEF0}");

// Waits until the session has the firmware accepted and its custom configurations done.
bool waitHandshake(ZelkInterface *zelk)
{
    EventWait::waitUntil(
        zelk, &ZelkInterface::customConfigLoadDone, [zelk]() { return zelk->customConfigRxDone(); }, kGuardMs);
    return zelk->fwRx();
}

// One read of the motor configuration; ns, or -1 when it did not arrive.
qint64 readMcconf(ZelkInterface *zelk)
{
    QElapsedTimer t;
    t.start();
    const bool got = EventWait::request(
        zelk->mcConfig(), &ConfigParams::updated, [zelk]() { zelk->commands()->getMcconf(); }, []() {}, kGuardMs);
    const qint64 ns = t.nsecsElapsed();
    return got ? ns : -1;
}

void BM_McconfReadBleVersusTcp(benchmark::State &state)
{
    SimBus bus;
    SimScenario::loadDefault(&bus);
    SimServer server(&bus);
    server.listenTcp(QHostAddress::LocalHost, 0);

    auto tcp = makeSession();
    tcp->connectTcp(QStringLiteral("127.0.0.1"), server.tcpPort());

    FakeBlePlatform platform;
    platform.simulator = &server;
    auto ble = makeSession();
    ble->bleDevice()->setPlatform(&platform);
    ble->connectBle(kBleAddr);

    if (!waitHandshake(tcp.get()) || !waitHandshake(ble.get())) {
        state.SkipWithError("handshake did not complete");
        return;
    }
    // Warm-up: definitions and buffers in place on both.
    readMcconf(tcp.get());
    readMcconf(ble.get());

    double bleMs = 0.0;
    double tcpMs = 0.0;
    int n = 0;
    for (auto _ : state) {
        const qint64 bleNs = readMcconf(ble.get());
        const qint64 tcpNs = readMcconf(tcp.get());
        if (bleNs < 0 || tcpNs < 0) {
            state.SkipWithError("configuration not received");
            break;
        }
        state.SetIterationTime(double(bleNs) / 1e9);
        bleMs += double(bleNs) / 1e6;
        tcpMs += double(tcpNs) / 1e6;
        ++n;
    }
    if (n > 0 && tcpMs > 0.0) {
        state.counters["tcp_ms"] = tcpMs / n;
        state.counters["ble_ms"] = bleMs / n;
        state.counters["ble_to_tcp"] = bleMs / tcpMs;
        int writes = 0;
        for (const auto &c : platform.centrals)
            writes += c ? c->rxWrites.size() : 0;
        state.counters["rx_writes"] = writes;
    }
}

BENCHMARK(BM_McconfReadBleVersusTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv) { return runSessionBenchmarks(argc, argv); }
