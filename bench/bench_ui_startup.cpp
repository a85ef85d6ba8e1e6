// Start-up time and memory of the main window, against a minimal Material window started the same way.
//
// Every iteration starts this program again as a child ("--child=app" or "--child=minimal"), so each
// start is a fresh process: same binary, same libraries, the only difference is the window it loads.
// The child exits on its first frame and prints the time; with "--rss" it first connects the main window
// to the demo device, shows the realtime page for two seconds of 50 ms polling and prints its resident
// memory. With "--frames" the child also redraws continuously for a few seconds after that settling
// time and prints the median and the worst frame (synchronising, rendering and swapping one frame), so
// the main window's realtime page is compared with the minimal window drawing the same number of frames.
// Run under xvfb-run (scripts/bench.sh does) or with QT_QPA_PLATFORM=offscreen.
#include "app/zelkinterface.h"
#include "mobile/application.h"
#include "mobile/demodevice.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kRssPollMs = 2000;
constexpr int kFrameSampleMs = 3000;
constexpr int kChildTimeoutMs = 60000;

const char *const kMinimalWindow = R"(
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Controls.Material 2.12
ApplicationWindow {
    visible: true
    width: 1280
    height: 800
    header: TabBar { TabButton { text: "One" } TabButton { text: "Two" } }
    Label { anchors.centerIn: parent; text: "Minimal window" }
    footer: ToolBar { Label { text: "Footer" } }
}
)";

std::string g_self;

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Durations of frames from the start of synchronisation to the swap, on the render thread.
class FrameClock
{
public:
    void watch(QQuickWindow *window)
    {
        m_clock.start();
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [this]() { m_frameStartNs = m_clock.nsecsElapsed(); },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this, window]() {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_recording && m_frameStartNs >= 0)
                    m_framesMs.push_back(double(m_clock.nsecsElapsed() - m_frameStartNs) / 1e6);
                m_frameStartNs = -1;
                if (m_recording)
                    QMetaObject::invokeMethod(window, "update", Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }
    void record(QQuickWindow *window)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_recording = true;
        }
        window->update();
    }
    void stop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recording = false;
    }
    // "<median ms> <worst ms>" of the recorded frames.
    std::pair<double, double> medianAndWorst()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_framesMs.empty())
            return {-1, -1};
        std::vector<double> sorted = m_framesMs;
        std::sort(sorted.begin(), sorted.end());
        return {sorted[sorted.size() / 2], sorted.back()};
    }

private:
    QElapsedTimer m_clock;
    std::mutex m_mutex;
    qint64 m_frameStartNs = -1;
    bool m_recording = false;
    std::vector<double> m_framesMs;
};

// The child: prints "<ms since process start of the first frame> <resident KiB> <median frame ms>
// <worst frame ms>" and exits (the frame figures are -1 without "--frames").
int runChild(int argc, char *argv[], bool app, bool rss, bool frames)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QStandardPaths::setTestModeEnabled(true);
    applyAppIdentity();
    {
        QSettings settings;
        applyThemeChoice(settings);
    }
    registerQmlTypes();
    registerMetaTypes();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Without a display (scripts/bench.sh on a server) both windows draw offscreen, the same way.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    chooseSceneGraphBackend();

    QmlUi ui;
    QQmlApplicationEngine minimal;
    QQuickWindow *window = nullptr;
    if (app) {
        ui.startUi();
        window = ui.mainWindow();
    } else {
        minimal.loadData(kMinimalWindow);
        window = qobject_cast<QQuickWindow *>(minimal.rootObjects().value(0));
    }
    if (!window)
        return 2;

    FrameClock frameClock;
    if (frames)
        frameClock.watch(window);
    qint64 firstFrameMs = -1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &application, [&]() {
        if (firstFrameMs >= 0)
            return;
        firstFrameMs = sinceStart.elapsed();
        if (!rss) {
            QCoreApplication::exit(0);
            return;
        }
        if (app) {
            ZelkInterface *zelk = ui.session();
            ui.demoDevice()->startAndConnect(zelk);
            QObject::connect(zelk, &ZelkInterface::fwRxChanged, window, [window](bool rx, bool) {
                if (rx)
                    QMetaObject::invokeMethod(window, "showView", Q_ARG(QVariant, QStringLiteral("rt0")));
            });
        }
        if (!frames) {
            QTimer::singleShot(kRssPollMs, &application, []() { QCoreApplication::exit(0); });
            return;
        }
        QTimer::singleShot(kRssPollMs, &application, [&frameClock, window]() { frameClock.record(window); });
        QTimer::singleShot(kRssPollMs + kFrameSampleMs, &application, [&frameClock]() {
            frameClock.stop();
            QCoreApplication::exit(0);
        });
    });
    QTimer::singleShot(kChildTimeoutMs, &application, []() { QCoreApplication::exit(3); });
    const int rc = QApplication::exec();
    const auto frameMs = frameClock.medianAndWorst();
    std::printf("%lld %ld %.3f %.3f\n", static_cast<long long>(firstFrameMs), residentKiB(), frameMs.first,
                frameMs.second);
    std::fflush(stdout);
    return rc;
}

struct ChildFigures
{
    double firstFrameMs = 0;
    double kib = 0;
    double medianFrameMs = 0;
    double worstFrameMs = 0;
};

bool runOnce(const char *child, bool rss, bool frames, ChildFigures *out)
{
    QProcess process;
    QStringList args{QString::fromLatin1(child)};
    if (rss || frames)
        args << QStringLiteral("--rss");
    if (frames)
        args << QStringLiteral("--frames");
    process.start(QString::fromStdString(g_self), args);
    if (!process.waitForFinished(kChildTimeoutMs) || process.exitCode() != 0)
        return false;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 4)
        return false;
    out->firstFrameMs = fields.at(0).toDouble();
    out->kib = fields.at(1).toDouble();
    out->medianFrameMs = fields.at(2).toDouble();
    out->worstFrameMs = fields.at(3).toDouble();
    return true;
}

void startUp(benchmark::State &state, const char *child, bool rss, bool frames = false)
{
    ChildFigures total;
    int runs = 0;
    for (auto _ : state) {
        ChildFigures once;
        if (!runOnce(child, rss, frames, &once)) {
            state.SkipWithError("child failed");
            return;
        }
        total.firstFrameMs += once.firstFrameMs;
        total.kib += once.kib;
        total.medianFrameMs += once.medianFrameMs;
        total.worstFrameMs = std::max(total.worstFrameMs, once.worstFrameMs);
        ++runs;
    }
    state.counters["first_frame_ms"] = total.firstFrameMs / runs;
    state.counters["rss_MiB"] = total.kib / runs / 1024.0;
    if (frames) {
        state.counters["median_frame_ms"] = total.medianFrameMs / runs;
        state.counters["worst_frame_ms"] = total.worstFrameMs;
    }
}

void BM_ColdStartMinimalWindow(benchmark::State &state) { startUp(state, "--child=minimal", false); }
void BM_ColdStartMainWindow(benchmark::State &state) { startUp(state, "--child=app", false); }
void BM_MemoryMinimalWindow(benchmark::State &state) { startUp(state, "--child=minimal", true); }
void BM_MemoryMainWindowPollingDemo(benchmark::State &state) { startUp(state, "--child=app", true); }
void BM_FramesMinimalWindow(benchmark::State &state) { startUp(state, "--child=minimal", true, true); }
void BM_FramesMainWindowPollingDemo(benchmark::State &state) { startUp(state, "--child=app", true, true); }

BENCHMARK(BM_ColdStartMinimalWindow)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ColdStartMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_MemoryMinimalWindow)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_MemoryMainWindowPollingDemo)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FramesMinimalWindow)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FramesMainWindowPollingDemo)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--child=", 8) == 0) {
            bool rss = false;
            bool frames = false;
            for (int j = 1; j < argc; ++j) {
                rss = rss || std::strcmp(argv[j], "--rss") == 0;
                frames = frames || std::strcmp(argv[j], "--frames") == 0;
            }
            return runChild(argc, argv, std::strcmp(argv[i] + 8, "app") == 0, rss, frames);
        }
    }
    g_self = argv[0];
    // QProcess needs an application object in the parent.
    QCoreApplication parent(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
