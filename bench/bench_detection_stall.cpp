// The interface thread's longest stall while a motor detection runs against the demo bus whose link answers
// 50 ms late: a 1 ms timer on the main thread starts the detection from one of its ticks, as a button
// handler of the interface would, and the longest gap between two of its ticks until the detection ended
// is the stall. A timer does not fire again while its own handler runs, so a handler that waits for the
// detection (the blocking form device pages keep) holds it for the whole procedure; one that starts the
// job returns at once. Each benchmark reports stall_ratio: the longest gap over the 50 ms link delay.

#include "benchmain.h"
#include "sessionresponder.h"

#include "simulator/simbus.h"
#include "simulator/simfaults.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "wire/eventwait.h"
#include "workflows/focdetectionjob.h"
#include "workflows/setupworkflows.h"

#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kLinkDelayMs = 50;
constexpr int kGuardMs = 60000;
// The demo bus's detection takes 12 s per controller at scale 1.
constexpr double kDetectTimeScale = 0.05;

struct DemoBus
{
    SimBus bus;
    SimServer server{&bus};
    DemoBus()
    {
        SimScenario::loadDefault(&bus);
        for (SimDevice *d : bus.devices()) {
            if (d->kind() == SimDevice::Kind::MotorController)
                static_cast<SimMotorController *>(d)->setDetectTimeScale(kDetectTimeScale);
        }
        server.listenTcp(QHostAddress::LocalHost, 0);
    }
};

std::unique_ptr<ZelkInterface> connectedSession(DemoBus &demo)
{
    auto zelk = makeSession();
    zelk->connectTcp(QStringLiteral("127.0.0.1"), demo.server.tcpPort());
    EventWait::waitUntil(
        zelk.get(), &ZelkInterface::fwRxChanged, [&]() { return zelk->fwRx(); }, kGuardMs);
    return zelk;
}

// Runs `start` from a tick of a 1 ms timer and returns the longest gap between ticks (ms) until `ended`.
template <typename Start, typename Ended>
double longestGap(Start start, Ended ended)
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    bool started = false;
    QObject::connect(&tick, &QTimer::timeout, [&]() {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            longest = qMax(longest, now - last);
        if (!started) {
            started = true;
            start();
        }
        last = clock.nsecsElapsed();
        if (last - now > 0)
            longest = qMax(longest, last - now);
    });
    clock.start();
    tick.start();
    EventWait::waitUntil(&tick, &QTimer::timeout, ended, kGuardMs, 1);
    tick.stop();
    return longest / 1e6;
}

void run(benchmark::State &state, bool blocking)
{
    DemoBus demo;
    auto zelk = connectedSession(demo);
    SimFaults slow;
    slow.delayMs = kLinkDelayMs;
    demo.bus.setLinkFaults(slow);
    double worst = 0.0;
    for (auto _ : state) {
        bool ended = false;
        std::unique_ptr<FocDetectionJob> job;
        const double gap = longestGap(
            [&]() {
                if (blocking) {
                    SetupWorkflows::detectAllFoc(zelk.get(), true, 50, -20, 40, 1400, 4000);
                    ended = true;
                    return;
                }
                job = std::make_unique<FocDetectionJob>(zelk.get());
                job->setDetectCan(true);
                job->setMaxPowerLoss(50);
                job->setMinCurrentIn(-20);
                job->setMaxCurrentIn(40);
                job->setOpenloopErpm(1400);
                job->setSlErpm(4000);
                QObject::connect(job.get(), &Job::finished, [&ended]() { ended = true; });
                job->start();
            },
            [&ended]() { return ended; });
        worst = qMax(worst, gap);
    }
    state.counters["longest_gap_ms"] = worst;
    state.counters["stall_ratio"] = worst / kLinkDelayMs;
}

void BM_DetectionBlockingForm(benchmark::State &state) { run(state, true); }
void BM_DetectionJob(benchmark::State &state) { run(state, false); }

} // namespace

BENCHMARK(BM_DetectionBlockingForm)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DetectionJob)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv) { return runSessionBenchmarks(argc, argv); }
