// Frame time of the realtime page and of the plot page while the demo device streams values at 50 ms,
// against an empty window drawn the same way. A frame is timed from the start of its animation step to
// the swap of its buffers; a timer asks for a new frame every 10 ms, so every window draws continuously.
// The counters are the median and the worst frame in milliseconds and as a ratio to the empty window's.
// Run under xvfb-run (scripts/bench.sh does) so that the scene graph draws with OpenGL.
#include "app/zelkinterface.h"
#include "mobile/application.h"
#include "mobile/demodevice.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"
#include "mobile/rtplotdata.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kMeasureMs = 5000;
constexpr int kSettleMs = 1500;
constexpr int kFrameRequestMs = 10;
constexpr int kHandshakeTimeoutMs = 15000;
// Rows of history before the plot is measured: 10 minutes at 20 rows a second.
constexpr int kPlotRows = 12000;

const char *const kEmptyWindow = R"(
import QtQuick 2.12
import QtQuick.Controls 2.12
ApplicationWindow { visible: true; width: 1280; height: 800 }
)";

struct FrameStats
{
    double median = 0;
    double worst = 0;
};

// Times the frames of `window` for kMeasureMs after kSettleMs.
FrameStats measure(QQuickWindow *window)
{
    QElapsedTimer clock;
    clock.start();
    QMutex mutex;
    std::vector<double> frames;
    qint64 frameStart = -1;
    bool recording = false;
    // The animation step runs on the GUI thread; the swap may come from the render thread.
    auto start = QObject::connect(window, &QQuickWindow::afterAnimating, window, [&]() {
        QMutexLocker lock(&mutex);
        frameStart = clock.nsecsElapsed();
    });
    auto end = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&]() {
            QMutexLocker lock(&mutex);
            if (recording && frameStart >= 0)
                frames.push_back((clock.nsecsElapsed() - frameStart) / 1e6);
            frameStart = -1;
        },
        Qt::DirectConnection);
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, window, &QQuickWindow::update);
    driver.start(kFrameRequestMs);
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, [&]() {
        QMutexLocker lock(&mutex);
        recording = true;
    });
    QTimer::singleShot(kSettleMs + kMeasureMs, &loop, &QEventLoop::quit);
    loop.exec();
    driver.stop();
    QObject::disconnect(start);
    QObject::disconnect(end);
    QMutexLocker lock(&mutex);
    FrameStats stats;
    if (frames.empty())
        return stats;
    std::sort(frames.begin(), frames.end());
    stats.median = frames[frames.size() / 2];
    stats.worst = frames.back();
    return stats;
}

struct Fixture
{
    QQmlApplicationEngine emptyEngine;
    QQuickWindow *empty = nullptr;
    QmlUi ui;
    QQuickWindow *main = nullptr;
    FrameStats baseline;
    bool ready = false;

    bool setUp()
    {
        if (ready)
            return true;
        emptyEngine.loadData(kEmptyWindow);
        empty = qobject_cast<QQuickWindow *>(emptyEngine.rootObjects().value(0));
        // A returning user who loads device interfaces without asking: no dialog covers the pages.
        {
            QSettings user;
            user.setValue(QStringLiteral("introVersion"), ZelkInterface::kIntroVersion);
            user.setValue(QStringLiteral("intro_done"), true);
            user.setValue(QStringLiteral("askQmlLoad"), false);
        }
        ui.startUi();
        ZelkInterface *zelk = ui.session();
        main = ui.mainWindow();
        if (!empty || !main || !zelk)
            return false;
        main->hide();
        baseline = measure(empty);
        empty->hide();
        main->show();
        QEventLoop loop;
        QObject::connect(zelk, &ZelkInterface::fwRxChanged, &loop, [&loop](bool rx, bool) {
            if (rx)
                loop.quit();
        });
        QTimer::singleShot(kHandshakeTimeoutMs, &loop, &QEventLoop::quit);
        if (!ui.demoDevice()->startAndConnect(zelk))
            return false;
        loop.exec();
        ui.demoDevice()->setRiding(true);
        ready = zelk->fwRx();
        return ready;
    }
};

Fixture *g_fixture = nullptr;

void report(benchmark::State &state, const FrameStats &stats)
{
    const FrameStats &base = g_fixture->baseline;
    state.counters["median_ms"] = stats.median;
    state.counters["worst_ms"] = stats.worst;
    state.counters["empty_median_ms"] = base.median;
    state.counters["empty_worst_ms"] = base.worst;
    state.counters["median_ratio"] = base.median > 0 ? stats.median / base.median : 0;
    state.counters["worst_ratio"] = base.worst > 0 ? stats.worst / base.worst : 0;
}

QVariant showView(const QString &name)
{
    QVariant shown;
    QMetaObject::invokeMethod(g_fixture->main, "showView", Q_RETURN_ARG(QVariant, shown), Q_ARG(QVariant, name));
    return shown;
}

void BM_RealtimePageFrames(benchmark::State &state)
{
    if (!g_fixture->setUp()) {
        state.SkipWithError("no demo device");
        return;
    }
    showView(QStringLiteral("rt0"));
    FrameStats stats;
    for (auto _ : state)
        stats = measure(g_fixture->main);
    report(state, stats);
}

// The plot page with four series; `fullHistory` first fills the 10 minutes with fast-changing values, so
// that every pixel column of the plot holds a wide span of each series (the most it ever draws).
void plotPage(benchmark::State &state, bool fullHistory)
{
    if (!g_fixture->setUp()) {
        state.SkipWithError("no demo device");
        return;
    }
    QObject *rtPage = g_fixture->main->property("rtDataPage").value<QObject *>();
    auto *data = rtPage ? rtPage->property("plotData").value<RtPlotData *>() : nullptr;
    QObject *page = rtPage ? rtPage->property("plotPage").value<QObject *>() : nullptr;
    if (!data || !page) {
        state.SkipWithError("no plot page");
        return;
    }
    data->clear();
    if (fullHistory) {
        for (int i = 0; i < kPlotRows; ++i) {
            const double t = i * 0.05;
            data->append(t, {10 * std::sin(t), 5 * std::cos(t / 3), 50 + 40 * std::sin(t / 7), 20000 * std::sin(t / 11),
                             48, 500 * std::sin(t / 5), 30, 35});
        }
    }
    page->setProperty("shown", QVariantList{0, 1, 2, 5});
    page->setProperty("span", fullHistory ? 600 : 30);
    showView(QStringLiteral("rtplot"));
    FrameStats stats;
    for (auto _ : state)
        stats = measure(g_fixture->main);
    report(state, stats);
    QMetaObject::invokeMethod(page, "close");
}

void BM_PlotPageFourSeriesFrames(benchmark::State &state) { plotPage(state, false); }
void BM_PlotPageFourSeriesFullHistoryFrames(benchmark::State &state) { plotPage(state, true); }

BENCHMARK(BM_RealtimePageFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlotPageFourSeriesFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlotPageFourSeriesFullHistoryFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char *argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    applyAppIdentity();
    {
        QSettings settings;
        applyThemeChoice(settings);
    }
    registerQmlTypes();
    registerMetaTypes();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    chooseSceneGraphBackend();
    Fixture fixture;
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_fixture = nullptr;
    return 0;
}
