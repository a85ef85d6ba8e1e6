// Reviewing a long ride's log (100 MB): loading it for review against reading the same bytes with one
// QFile::readAll, the peak memory the load adds as a multiple of the file size (peak_per_file_byte), one
// scrub step of the replay (the row sampled and the realtime pages' gauges updated) against a frame of the
// realtime page (ratio scrub_over_frame), and drawing three series of the whole log against the same frame
// (plot_over_frame). The load parses on as many threads as there are cores, so it is measured twice: in
// wall time, what the user waits for (load_over_readall), and in the CPU time of all the process's threads
// (load_cpu_over_readall); the same load on one thread is given beside them. Reading and loading take
// turns, so that other processes on a shared machine stretch both alike. The other times are the thread's
// CPU time: the machine is shared, and other processes stretch wall-clock times unevenly between two
// measurements.
// Runs with QT_QPA_PLATFORM=offscreen when no display is set.
#include "app/logplotsource.h"
#include "app/logreview.h"
#include "app/logtable.h"
#include "app/rtlog.h"
#include "app/zelkinterface.h"
#include "mobile/application.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <ctime>
#include <malloc.h>
#include <memory>

namespace {

constexpr qint64 kLogBytes = 100LL * 1024 * 1024;
constexpr int kBlockRows = 20000;

double clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

double threadCpuNs() { return clockNs(CLOCK_THREAD_CPUTIME_ID); }

// Wall and process CPU time of what runs between start() and add().
struct Stopwatch
{
    double wallNs = 0;
    double cpuNs = 0;
    double wallAt = 0;
    double cpuAt = 0;
    void start()
    {
        wallAt = clockNs(CLOCK_MONOTONIC);
        cpuAt = clockNs(CLOCK_PROCESS_CPUTIME_ID);
    }
    void add()
    {
        wallNs += clockNs(CLOCK_MONOTONIC) - wallAt;
        cpuNs += clockNs(CLOCK_PROCESS_CPUTIME_ID) - cpuAt;
    }
};

// Rows of a ride at 20 a second: values as a ride gives them, a position moving along.
QByteArray rideBlock(int firstRow, int count)
{
    QRandomGenerator rng(42 + firstRow);
    const auto r = [&rng](double lo, double hi) { return lo + rng.generateDouble() * (hi - lo); };
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    for (int k = 0; k < count; ++k) {
        const int i = firstRow + k;
        LOG_DATA d;
        MC_VALUES &v = d.values;
        d.valTime = (36000000 + i * 50) % 86400000;
        v.v_in = r(40, 50.4);
        v.temp_mos = r(20, 80);
        v.temp_mos_1 = v.temp_mos - 1;
        v.temp_mos_2 = v.temp_mos - 2;
        v.temp_mos_3 = v.temp_mos - 3;
        v.temp_motor = r(20, 110);
        v.current_motor = r(-60, 60);
        v.current_in = r(-30, 40);
        v.id = r(-5, 5);
        v.iq = r(-60, 60);
        v.rpm = r(-30000, 30000);
        v.duty_now = r(-0.95, 0.95);
        v.amp_hours = i * 0.0003;
        v.amp_hours_charged = i * 0.00005;
        v.watt_hours = i * 0.014;
        v.watt_hours_charged = i * 0.002;
        v.tachometer = i * 37;
        v.tachometer_abs = i * 41;
        v.position = r(0, 360);
        v.fault_code = mc_fault_code(i % 50000 == 0 ? 2 : 0);
        v.zelk_id = 1;
        v.vd = r(-3, 3);
        v.vq = r(-40, 40);
        d.setupValTime = d.valTime;
        d.setupValues.amp_hours = v.amp_hours * 2;
        d.setupValues.watt_hours = v.watt_hours * 2;
        d.setupValues.battery_level = r(0.2, 1);
        d.setupValues.battery_wh = r(400, 800);
        d.setupValues.current_in = v.current_in * 2;
        d.setupValues.current_motor = v.current_motor * 2;
        d.setupValues.speed = 8 + 4 * std::sin(i / 400.0);
        d.setupValues.tachometer = i * 0.45;
        d.setupValues.tachometer_abs = i * 0.45;
        d.setupValues.num_zelks = 2;
        d.imuValTime = d.valTime;
        d.imuValues.roll = r(-0.5, 0.5);
        d.imuValues.pitch = r(-0.5, 0.5);
        d.imuValues.yaw = r(-3.14, 3.14);
        d.imuValues.accX = r(-2, 2);
        d.imuValues.accY = r(-2, 2);
        d.imuValues.accZ = r(8, 11);
        d.imuValues.gyroX = r(-100, 100);
        d.imuValues.gyroY = r(-100, 100);
        d.imuValues.gyroZ = r(-100, 100);
        d.posTime = d.valTime;
        d.lat = 48.1 + 0.01 * std::sin(i / 20000.0);
        d.lon = 11.5 + 0.01 * std::cos(i / 20000.0);
        d.alt = r(500, 600);
        d.gVel = d.setupValues.speed;
        d.vVel = r(-1, 1);
        d.hAcc = r(2, 10);
        d.vAcc = r(3, 15);
        RtLog::writeRow(out, d);
    }
    return out.data();
}

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;

    Fixture()
    {
        path = dir.filePath("ride.csv");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        RtLog::writeHeader(f);
        for (int row = 0; f.size() < kLogBytes; row += kBlockRows)
            f.write(rideBlock(row, kBlockRows));
        size = f.size();
    }
};

Fixture *g_fixture = nullptr;

qint64 statusKiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void BM_LogLoadPeakMemory(benchmark::State &state)
{
    const Fixture &fx = *g_fixture;
    double peak = 0;
    double held = 0;
    for (auto _ : state) {
        // Memory freed earlier stays with the allocator unless handed back; the peak is then measured from
        // what the process really holds.
        malloc_trim(0);
        resetPeak();
        const qint64 before = statusKiB("VmRSS:");
        const auto table = LogTable::fromFile(fx.path);
        peak = double(statusKiB("VmHWM:") - before) * 1024;
        held = double(table->memoryBytes());
    }
    state.counters["peak_per_file_byte"] = peak / double(fx.size);
    state.counters["table_per_file_byte"] = held / double(fx.size);
}
BENCHMARK(BM_LogLoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LogLoadVsReadAll(benchmark::State &state)
{
    const Fixture &fx = *g_fixture;
    LogTable::Split oneThread;
    oneThread.threads = 1;
    Stopwatch read;
    Stopwatch load;
    Stopwatch loadOne;
    int rows = 0;
    int threads = 0;
    for (auto _ : state) {
        read.start();
        {
            QFile f(fx.path);
            f.open(QIODevice::ReadOnly);
            const QByteArray all = f.readAll();
            benchmark::DoNotOptimize(all.constData());
        }
        read.add();
        load.start();
        {
            const auto table = LogTable::fromFile(fx.path);
            rows = table->rowCount();
        }
        load.add();
        loadOne.start();
        {
            const auto table = LogTable::fromFile(fx.path, LogTable::Progress(), nullptr, oneThread);
            benchmark::DoNotOptimize(table->rowCount());
        }
        loadOne.add();
    }
    threads = std::min(QThread::idealThreadCount(), LogTable::kMaxLoadThreads);
    const double n = double(state.iterations());
    state.counters["file_MB"] = double(fx.size) / (1024 * 1024);
    state.counters["rows"] = rows;
    state.counters["threads"] = threads;
    state.counters["readall_ms"] = read.wallNs / n / 1e6;
    state.counters["readall_cpu_ms"] = read.cpuNs / n / 1e6;
    state.counters["load_ms"] = load.wallNs / n / 1e6;
    state.counters["load_cpu_ms"] = load.cpuNs / n / 1e6;
    state.counters["load_over_readall"] = load.wallNs / std::max(1.0, read.wallNs);
    state.counters["load_cpu_over_readall"] = load.cpuNs / std::max(1.0, read.cpuNs);
    state.counters["one_thread_over_readall"] = loadOne.wallNs / std::max(1.0, read.wallNs);
    state.counters["one_thread_cpu_over_readall"] = loadOne.cpuNs / std::max(1.0, read.cpuNs);
}
BENCHMARK(BM_LogLoadVsReadAll)->Unit(benchmark::kMillisecond)->Iterations(5);

const char *const kHarness = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import Drommel.zelk.logreview 1.0
import "qrc:/mobile"

Window {
    width: 400
    height: 800
    visible: true
    property alias review: review
    LogReview { id: review }
    RtPages { anchors.fill: parent; replay: review }
}
)";

void BM_ScrubStepVsFrame(benchmark::State &state)
{
    const Fixture &fx = *g_fixture;
    QQmlEngine engine;
    auto *zelk = ZelkInterface::create().release();
    zelk->setParent(&engine);
    engine.setProperty("zelkSession", QVariant::fromValue<QObject *>(zelk));
    QQmlComponent comp(&engine);
    comp.setData(kHarness, QUrl(QStringLiteral("qrc:/bench/harness.qml")));
    std::unique_ptr<QObject> root(comp.create());
    if (!root) {
        state.SkipWithError(comp.errorString().toStdString().c_str());
        return;
    }
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    auto *review = root->property("review").value<LogReview *>();
    review->load(fx.path);
    review->waitLoaded(600000);
    review->setReplayActive(true);
    QCoreApplication::processEvents();
    window->grabWindow();

    LogPlotSource plot;
    plot.setTable(review->table());
    plot.setColumns({LogTable::CurrentIn, LogTable::SpeedKmh, LogTable::TempMos});
    PlotView view;
    view.x0 = plot.firstX();
    view.x1 = plot.lastX();
    view.y0 = -50;
    view.y1 = 100;
    view.width = 1200;
    view.height = 500;

    QRandomGenerator rng(7);
    double scrubNs = 0;
    double frameNs = 0;
    double plotNs = 0;
    int points = 0;
    for (auto _ : state) {
        double t = threadCpuNs();
        review->setPosition(int(rng.bounded(review->rowCount())));
        scrubNs += threadCpuNs() - t;
        t = threadCpuNs();
        QCoreApplication::processEvents();
        window->grabWindow();
        frameNs += threadCpuNs() - t;
        t = threadCpuNs();
        for (int s = 0; s < 3; ++s)
            points += plotSegments(plot, s, view).size();
        plotNs += threadCpuNs() - t;
    }
    benchmark::DoNotOptimize(points);
    state.counters["rows"] = review->rowCount();
    state.counters["scrub_cpu_ms"] = scrubNs / state.iterations() / 1e6;
    state.counters["frame_cpu_ms"] = frameNs / state.iterations() / 1e6;
    state.counters["plot_cpu_ms"] = plotNs / state.iterations() / 1e6;
    state.counters["scrub_over_frame"] = scrubNs / std::max(1.0, frameNs);
    state.counters["plot_over_frame"] = plotNs / std::max(1.0, frameNs);
}
BENCHMARK(BM_ScrubStepVsFrame)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char *argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    applyAppIdentity();
    registerQmlTypes();
    registerMetaTypes();
    QApplication app(argc, argv);
    installThemeColors(true);
    registerUiSingletons();
    Fixture fixture;
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
