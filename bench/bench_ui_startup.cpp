// Start-up time and memory of the main window, against a minimal Material window started the same way.
//
// Every iteration starts this program again as a child ("--child=app" or "--child=minimal"), so each
// start is a fresh process: same binary, same libraries, the only difference is the window it loads.
// The child exits on its first frame and prints the time; with "--rss" it first connects the main window
// to the demo device, shows the realtime page for two seconds of 50 ms polling and prints its resident
// memory. Run under xvfb-run (scripts/bench.sh does) or with QT_QPA_PLATFORM=offscreen.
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

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kRssPollMs = 2000;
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

// The child: prints "<ms since process start of the first frame> <resident KiB>" and exits.
int runChild(int argc, char *argv[], bool app, bool rss)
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
        QTimer::singleShot(kRssPollMs, &application, []() { QCoreApplication::exit(0); });
    });
    QTimer::singleShot(kChildTimeoutMs, &application, []() { QCoreApplication::exit(3); });
    const int rc = QApplication::exec();
    std::printf("%lld %ld\n", static_cast<long long>(firstFrameMs), residentKiB());
    std::fflush(stdout);
    return rc;
}

bool runOnce(const char *child, bool rss, double *ms, double *kib)
{
    QProcess process;
    QStringList args{QString::fromLatin1(child)};
    if (rss)
        args << QStringLiteral("--rss");
    process.start(QString::fromStdString(g_self), args);
    if (!process.waitForFinished(kChildTimeoutMs) || process.exitCode() != 0)
        return false;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 2)
        return false;
    *ms = fields.at(0).toDouble();
    *kib = fields.at(1).toDouble();
    return true;
}

void startUp(benchmark::State &state, const char *child, bool rss)
{
    double totalMs = 0;
    double totalKiB = 0;
    int runs = 0;
    for (auto _ : state) {
        double ms = 0;
        double kib = 0;
        if (!runOnce(child, rss, &ms, &kib)) {
            state.SkipWithError("child failed");
            return;
        }
        totalMs += ms;
        totalKiB += kib;
        ++runs;
    }
    state.counters["first_frame_ms"] = totalMs / runs;
    state.counters["rss_MiB"] = totalKiB / runs / 1024.0;
}

void BM_ColdStartMinimalWindow(benchmark::State &state) { startUp(state, "--child=minimal", false); }
void BM_ColdStartMainWindow(benchmark::State &state) { startUp(state, "--child=app", false); }
void BM_MemoryMinimalWindow(benchmark::State &state) { startUp(state, "--child=minimal", true); }
void BM_MemoryMainWindowPollingDemo(benchmark::State &state) { startUp(state, "--child=app", true); }

BENCHMARK(BM_ColdStartMinimalWindow)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ColdStartMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_MemoryMinimalWindow)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_MemoryMainWindowPollingDemo)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--child=", 8) == 0) {
            bool rss = false;
            for (int j = 1; j < argc; ++j)
                rss = rss || std::strcmp(argv[j], "--rss") == 0;
            return runChild(argc, argv, std::strcmp(argv[i] + 8, "app") == 0, rss);
        }
    }
    g_self = argv[0];
    // QProcess needs an application object in the parent.
    QCoreApplication parent(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
