// How long the interface thread is held while a configuration backup of three motor controllers and a
// firmware upload run against the demo bus (the default scenario with a third controller), every reply
// 50 ms late. A 1 ms timer ticks on the main thread; a tick counts only when it is delivered by the
// outermost event loop, since a tick delivered inside a nested loop runs while the handler below it still
// holds the thread. The figure is the longest gap between counted ticks, as a ratio to the 50 ms a frame
// may take at most. Two ways in the same run:
// - "Blocking": the blocking calls device pages keep (confStoreBackup, uploadFirmwareImage), started from a
//   handler as the interface did before its jobs: the handler returns when both are done.
// - "Jobs": the backup job and then the upload job, started from a handler that returns at once.

#include "tests/app/sessionresponder.h"
#include "tests/common/firmwareimages.h"

#include "app/configbackuprunner.h"
#include "app/fwupload.h"
#include "simulator/simbus.h"
#include "simulator/simfaults.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {
constexpr int kLinkDelayMs = 50;
constexpr int kImageSize = 16384;
constexpr int kGuardMs = 120000;

// Counts how deep event deliveries nest: 1 while the outermost loop delivers an event.
class DepthApp : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        ++depth;
        const bool res = QCoreApplication::notify(receiver, event);
        --depth;
        return res;
    }
    int depth = 0;
};

DepthApp *app() { return static_cast<DepthApp *>(QCoreApplication::instance()); }

// The longest gap between 1 ms ticks delivered by the outermost loop, while it runs.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            if (app()->depth != 1)
                return;
            const qint64 now = m_clock.nsecsElapsed();
            m_maxNs = qMax(m_maxNs, now - m_lastNs);
            m_lastNs = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_lastNs = 0;
        m_maxNs = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        m_maxNs = qMax(m_maxNs, m_clock.nsecsElapsed() - m_lastNs);
        return m_maxNs / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_maxNs = 0;
};

QByteArray threeControllers()
{
    QJsonObject s = QJsonDocument::fromJson(SimScenario::defaultScenarioJson()).object();
    QJsonArray devs = s.value("devices").toArray();
    QJsonObject third = devs.at(1).toObject();
    third.insert("can_id", 3);
    QJsonObject fw = third.value("firmware").toObject();
    fw.insert("uuid", "3a0f5c1d2e4b6a7980c1d2e5");
    third.insert("firmware", fw);
    devs.append(third);
    s.insert("devices", devs);
    return QJsonDocument(s).toJson();
}

struct Rig
{
    SimBus bus;
    SimServer server{&bus};
    std::unique_ptr<ZelkInterface> zelk = makeSession();

    bool connect()
    {
        if (!SimScenario::load(threeControllers(), &bus) || !server.listenTcp(QHostAddress::LocalHost, 0))
            return false;
        bool loaded = false;
        const auto conn = QObject::connect(zelk.get(), &ZelkInterface::customConfigLoadDone,
                                           [&loaded]() { loaded = true; });
        zelk->connectTcp(QStringLiteral("127.0.0.1"), server.tcpPort());
        QElapsedTimer guard;
        guard.start();
        while (!loaded && guard.elapsed() < kGuardMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(conn);
        if (!loaded)
            return false;
        SimFaults slow;
        slow.delayMs = kLinkDelayMs;
        bus.setLinkFaults(slow);
        return true;
    }
};

void report(benchmark::State &state, double stallMs, bool ok)
{
    state.counters["stall_ms"] = stallMs;
    state.counters["stall_per_50ms"] = stallMs / kLinkDelayMs;
    if (!ok)
        state.SkipWithError("the backup or the upload failed");
}

void BM_StallBlocking(benchmark::State &state)
{
    for (auto _ : state) {
        Rig rig;
        if (!rig.connect()) {
            state.SkipWithError("no connection to the simulator");
            return;
        }
        const QByteArray image = firmwareLikeImage(kImageSize, 7);
        StallMeter meter;
        bool ok = false;
        bool done = false;
        meter.start();
        QTimer::singleShot(0, [&]() {
            ok = rig.zelk->confStoreBackup(true, QStringLiteral("bench"))
                 && rig.zelk->uploadFirmwareImage(image, false, false, true, false);
            done = true;
        });
        QElapsedTimer guard;
        guard.start();
        while (!done && guard.elapsed() < kGuardMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        report(state, meter.stop(), ok);
    }
}

void BM_StallJobs(benchmark::State &state)
{
    for (auto _ : state) {
        Rig rig;
        if (!rig.connect()) {
            state.SkipWithError("no connection to the simulator");
            return;
        }
        const QByteArray image = firmwareLikeImage(kImageSize, 7);
        StallMeter meter;
        bool ok = false;
        bool done = false;
        meter.start();
        QTimer::singleShot(0, [&]() {
            Job *backup = rig.zelk->backupRunner()->startBackup(true, QStringLiteral("bench"));
            QObject::connect(backup, &Job::finished, [&](const JobResult &res) {
                if (!res.ok()) {
                    done = true;
                    return;
                }
                Job *upload = rig.zelk->fwUploader()->start(image, false, false, true, false);
                QObject::connect(upload, &Job::finished, [&](const JobResult &r) {
                    ok = r.ok();
                    done = true;
                });
            });
        });
        QElapsedTimer guard;
        guard.start();
        while (!done && guard.elapsed() < kGuardMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        report(state, meter.stop(), ok);
    }
}

BENCHMARK(BM_StallBlocking)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallJobs)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    DepthApp a(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.*.debug=false\nzelk.*.info=false"));
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
