// The interface thread's longest stall while it talks to devices whose answers take 50 ms: the largest gap
// between ticks of a 1 ms timer on the session's thread, as a ratio to that 50 ms delay.
//
// - Handshake: a fresh session connects to the demo device (in-process link, default scenario, every reply
//   of the bus 50 ms late) and runs the firmware handshake until its custom configurations are done. The
//   device cache is emptied first, so the custom configuration and the QML are fetched chunk by chunk.
// - Hub ping: three hubs that answer 50 ms after the request are asked whether a device is registered.
//
// A stall below 1.0 means no tick waited as long as one reply; the whole exchange takes many replies.

#include "benchmain.h"
#include "sessionresponder.h"

#include "mobile/demodevice.h"
#include "transport/hubpinger.h"
#include "wire/eventwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kLinkDelayMs = 50;
constexpr int kTickMs = 1;
constexpr int kGuardMs = 30000;
constexpr int kHubs = 3;

// Largest gap between 1 ms ticks from start() until stop().
class StallMeter
{
public:
    StallMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this]() { mark(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_maxGapNs = 0;
        m_tick.start(kTickMs);
    }
    double stopMs()
    {
        mark();
        m_tick.stop();
        return double(m_maxGapNs) / 1e6;
    }
    double elapsedMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    void mark()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_maxGapNs = qMax(m_maxGapNs, now - m_last);
        m_last = now;
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_maxGapNs = 0;
};

void report(benchmark::State &state, const QVector<double> &stalls, double totalMs)
{
    if (stalls.isEmpty())
        return;
    QVector<double> sorted = stalls;
    std::sort(sorted.begin(), sorted.end());
    state.counters["stall_median_ms"] = sorted.at(sorted.size() / 2);
    state.counters["stall_worst_ms"] = sorted.last();
    state.counters["stall_median_to_delay"] = sorted.at(sorted.size() / 2) / kLinkDelayMs;
    state.counters["stall_worst_to_delay"] = sorted.last() / kLinkDelayMs;
    state.counters["exchange_ms"] = totalMs / stalls.size();
}

void BM_HandshakeStall(benchmark::State &state)
{
    DemoDevice demo;
    QString error;
    if (!demo.start(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    demo.setAnswerDelayMs(kLinkDelayMs);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/hw_cache";

    QVector<double> stalls;
    double totalMs = 0.0;
    for (auto _ : state) {
        QDir(cache).removeRecursively();
        auto zelk = makeSession();
        StallMeter meter;
        meter.start();
        demo.connectSession(zelk.get());
        const bool done = EventWait::waitUntil(
            zelk.get(), &ZelkInterface::customConfigLoadDone,
            [&zelk]() { return zelk->customConfigRxDone() && zelk->customConfigsLoaded(); }, kGuardMs);
        totalMs += meter.elapsedMs();
        const double stall = meter.stopMs();
        if (!done || !zelk->fwRx()) {
            state.SkipWithError("handshake did not complete");
            return;
        }
        state.SetIterationTime(stall / 1e3);
        stalls << stall;
        zelk->disconnectPort();
        EventWait::sleep(kLinkDelayMs);
    }
    report(state, stalls, totalMs);
}

// A hub that answers a ping line with "PONG" 50 ms after it arrived, then closes.
class SlowHub : public QObject
{
public:
    SlowHub()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s]() {
                    if (!s->canReadLine())
                        return;
                    s->readAll();
                    QTimer::singleShot(kLinkDelayMs, s, [s]() {
                        s->write("PONG\n");
                        s->disconnectFromHost();
                    });
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

void BM_HubPingStall(benchmark::State &state)
{
    std::vector<std::unique_ptr<SlowHub>> hubs;
    for (int i = 0; i < kHubs; ++i)
        hubs.push_back(std::make_unique<SlowHub>());

    QVector<double> stalls;
    double totalMs = 0.0;
    for (auto _ : state) {
        HubPinger pinger;
        StallMeter meter;
        meter.start();
        for (int i = 0; i < kHubs; ++i)
            pinger.ping(QString::number(i), QStringLiteral("127.0.0.1"), hubs.at(i)->port(), QStringLiteral("DEV"));
        const bool done = EventWait::waitUntil(
            &pinger, &HubPinger::resultsChanged, [&pinger]() { return pinger.pending() == 0; }, kGuardMs);
        totalMs += meter.elapsedMs();
        const double stall = meter.stopMs();
        if (!done || pinger.results().value(QStringLiteral("0")).toInt() != HubPinger::Online) {
            state.SkipWithError("hubs did not answer");
            return;
        }
        state.SetIterationTime(stall / 1e3);
        stalls << stall;
    }
    report(state, stalls, totalMs);
}

BENCHMARK(BM_HandshakeStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_HubPingStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv) { return runSessionBenchmarks(argc, argv); }
