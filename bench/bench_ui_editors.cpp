// The parameter editors: building the editors of the largest subgroup of the newest motor configuration,
// against creating as many plain Rectangles in the same run (the ratio is the figure that travels between
// machines), once for creation alone and once until the window has drawn them; and switching the motor
// configuration page between its two largest subgroups, drawn; and the resident memory of the main window
// with both configuration pages (motor and application) open, against a minimal Material window, each a
// fresh process of this program ("--child=config" or "--child=minimal").
// Runs with QT_QPA_PLATFORM=offscreen when no display is set.
#include "app/definitions.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "mobile/application.h"
#include "mobile/demodevice.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

// Time each configuration page is given to build its editors and draw, and the rest before the memory
// is read.
constexpr int kPageSettleMs = 1500;
// The same bound serves as the child's own exit timer (exit code 3) and as the parent's wait for
// the child to finish.
constexpr int kChildTimeoutMs = 60000;

// The baseline for the memory figure: a Material ApplicationWindow of the same 1280x800 size, with
// only a tab bar, a label and a footer.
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

// Path of this program, taken from argv[0], used to start the child processes.
std::string g_self;

// Reads the VmRSS line of /proc/self/status; for "VmRSS:   123456 kB", mid(6) and trimmed() leave
// "123456 kB", and the first space-separated field gives 123456. Returns -1 when the file cannot
// be opened or has no such line.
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

// The child: the main window connected to the demo device with the motor and then the application
// configuration page shown, or the minimal window; prints its resident KiB once settled and exits.
int runChild(int argc, char *argv[], bool config)
{
    QStandardPaths::setTestModeEnabled(true);
    applyAppIdentity();
    {
        QSettings settings;
        applyThemeChoice(settings);
    }
    registerQmlTypes();
    registerMetaTypes();
    // Qt reads this attribute only if it is set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // With no display and no platform chosen, the child renders offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    chooseSceneGraphBackend();
    QmlUi ui;
    // Declared outside the branch so that the minimal window's engine lives until exec() returns.
    QQmlApplicationEngine minimal;
    QQuickWindow *window = nullptr;
    if (config) {
        ui.startUi();
        window = ui.mainWindow();
    } else {
        minimal.loadData(kMinimalWindow);
        window = qobject_cast<QQuickWindow *>(minimal.rootObjects().value(0));
    }
    // Exit code 2 means no window was created; the parent treats any non-zero exit code as a
    // failure.
    if (!window)
        return 2;
    // The parent parses this one stdout line as the resident KiB, so nothing else may be printed
    // to stdout.
    const auto finish = [&application]() {
        std::printf("%ld\n", residentKiB());
        std::fflush(stdout);
        application.exit(0);
    };
    // Only the first swapped frame starts the sequence; later frames return at once.
    bool started = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &application, [&]() {
        if (started)
            return;
        started = true;
        if (!config) {
            // The minimal window waits 2 × 1500 = 3000 ms, matching the two page steps of the
            // config path.
            QTimer::singleShot(2 * kPageSettleMs, &application, finish);
            return;
        }
        ZelkInterface *zelk = ui.session();
        // Once the device is accepted, the child shows the motor page, shows the application page
        // 1500 ms later, and reads the memory a further 1500 ms after that.
        QObject::connect(zelk, &ZelkInterface::fwRxChanged, window, [&, window](bool rx, bool) {
            if (!rx)
                return;
            QMetaObject::invokeMethod(window, "showView", Q_ARG(QVariant, QStringLiteral("mccfg")));
            QTimer::singleShot(kPageSettleMs, window, [&, window]() {
                QMetaObject::invokeMethod(window, "showView", Q_ARG(QVariant, QStringLiteral("appcfg")));
                QTimer::singleShot(kPageSettleMs, &application, finish);
            });
        });
        // The demo device connects only after the window has drawn its first frame.
        ui.demoDevice()->startAndConnect(zelk);
    });
    // If the sequence never finishes, the child exits with code 3, and the parent reads this as a
    // failure.
    QTimer::singleShot(kChildTimeoutMs, &application, []() { QCoreApplication::exit(3); });
    return QApplication::exec();
}

// Runs this program with the single child argument; returns -1 on timeout or a non-zero exit code.
// Output that is not a number parses as 0, which the caller also treats as a failure.
double childKiB(const char *child)
{
    QProcess process;
    process.start(QString::fromStdString(g_self), {QString::fromLatin1(child)});
    if (!process.waitForFinished(kChildTimeoutMs) || process.exitCode() != 0)
        return -1;
    return process.readAllStandardOutput().trimmed().toDouble();
}

// The grid, hidden by default, receives the editors or Rectangles; the motor configuration page is
// visible only while the grid is hidden. showSubgroup changes the group only when it differs, and
// returns how many items the page shows.
const char *const kHarness = R"(
import QtQuick 2.12
import QtQuick.Layouts 1.12
import QtQuick.Window 2.12
import Drommel.zelk.zelkinterface 1.0
import "qrc:/mobile"

Window {
    width: 1280
    height: 800
    visible: true
    property alias page: page
    ParamEditors { id: factory }
    Component { id: rectComp; Rectangle { height: 140; Layout.fillWidth: true; color: "gray" } }
    property alias gridShown: grid.visible
    GridLayout { id: grid; width: 1200; columns: 2; visible: false; z: 1 }
    ConfigPageMotor { id: page; anchors.fill: parent; visible: !grid.visible }

    function buildEditors(names) {
        var items = []
        for (var i = 0; i < names.length; i++)
            items.push(factory.createEditorMc(grid, names[i]))
        return items
    }
    function buildRects(n) {
        var items = []
        for (var i = 0; i < n; i++)
            items.push(rectComp.createObject(grid))
        return items
    }
    function destroyAll(items) {
        for (var i = 0; i < items.length; i++)
            if (items[i])
                items[i].destroy()
    }
    function showSubgroup(group, subgroup) {
        var g = page.groupNames.indexOf(group)
        if (g !== page.groupBox.currentIndex) {
            page.groupBox.currentIndex = g
            page.updateSubgroups()
        }
        page.subgroupBox.currentIndex = page.subgroupNames.indexOf(subgroup)
        return page.items.length
    }
}
)";

// Holds the QML engine, the session and the parameter subgroups that the benchmarks draw on;
// start() must succeed before any call.
struct Harness
{
    std::unique_ptr<QQmlEngine> engine;
    QObject *root = nullptr;
    ZelkInterface *zelk = nullptr;
    // The two largest subgroups: (group, subgroup, parameter names without separators).
    struct Sub
    {
        QString group;
        QString subgroup;
        QStringList names;
    };
    QVector<Sub> subs;

    bool start()
    {
        engine = std::make_unique<QQmlEngine>();
        // The session's ownership passes to the engine by parenting, so destroying the engine also
        // deletes the session.
        zelk = ZelkInterface::create().release();
        zelk->setParent(engine.get());
        engine->setProperty("zelkSession", QVariant::fromValue<QObject *>(zelk));
        // The subgroups can be collected only after a configuration definition has been loaded.
        if (!Definitions::loadNewest(zelk))
            return false;
        ConfigParams *mc = zelk->mcConfig();
        for (const QString &g : mc->getParamGroups()) {
            for (const QString &s : mc->getParamSubgroups(g)) {
                Sub sub{g, s, {}};
                // Names for which hasParam returns false are left out of the subgroup's list.
                for (const QString &n : mc->getParamsFromSubgroup(g, s)) {
                    if (mc->hasParam(n))
                        sub.names << n;
                }
                subs << sub;
            }
        }
        // Sorted by descending parameter count, so subs[0] and subs[1] are the two largest;
        // std::sort leaves the order of equal-sized subgroups unspecified.
        std::sort(subs.begin(), subs.end(), [](const Sub &a, const Sub &b) { return a.names.size() > b.names.size(); });
        QQmlComponent comp(engine.get());
        comp.setData(kHarness, QUrl(QStringLiteral("qrc:/bench/harness.qml")));
        root = comp.create();
        if (!root)
            qWarning() << comp.errors();
        // The switch benchmark needs two subgroups, so start() fails with fewer.
        return root && subs.size() >= 2;
    }

    // Calls a QML function that takes and returns a var; if the call fails, the returned QVariant
    // stays invalid.
    QVariant call(const char *fn, const QVariant &arg)
    {
        QVariant ret;
        QMetaObject::invokeMethod(root, fn, Q_RETURN_ARG(QVariant, ret), Q_ARG(QVariant, arg));
        return ret;
    }

    QVariant call2(const char *fn, const QVariant &a, const QVariant &b)
    {
        QVariant ret;
        QMetaObject::invokeMethod(root, fn, Q_RETURN_ARG(QVariant, ret), Q_ARG(QVariant, a), Q_ARG(QVariant, b));
        return ret;
    }
};

// Set in main before any benchmark runs; every benchmark dereferences it.
Harness *g_harness = nullptr;

// CPU time of this thread: the machine is shared, and other processes stretch wall-clock times unevenly
// between two short measurements.
double threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Combines seconds and nanoseconds; for example, 1 s and 500 ns give 1,000,000,500 ns.
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// Creation only, and created, laid out and drawn (a frame of the window), each against Rectangles.
void buildVsRectangles(benchmark::State &state, bool shown)
{
    Harness &h = *g_harness;
    auto *window = qobject_cast<QQuickWindow *>(h.root);
    // Making the grid visible hides the page, so only the created items are laid out and drawn.
    h.root->setProperty("gridShown", shown);
    const Harness::Sub &sub = h.subs.first();
    // When shown, posted events such as polish and layout are processed, then grabWindow renders a
    // frame, so the measured span includes drawing.
    const auto finish = [&]() {
        if (shown) {
            QCoreApplication::processEvents();
            window->grabWindow();
        }
    };
    double editorsNs = 0;
    double rectsNs = 0;
    int runs = 0;
    for (auto _ : state) {
        double t = threadCpuNs();
        QVariant editors = h.call("buildEditors", QVariant(sub.names));
        finish();
        editorsNs += threadCpuNs() - t;
        // Destruction stays out of both the benchmark's clock and the CPU sums, because a fresh
        // CPU reading is taken before the next build.
        state.PauseTiming();
        h.call("destroyAll", editors);
        // destroy() only schedules deletion, so delivering the deferred deletes here empties the
        // grid before the next build.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        t = threadCpuNs();
        QVariant rects = h.call("buildRects", QVariant(sub.names.size()));
        finish();
        rectsNs += threadCpuNs() - t;
        state.PauseTiming();
        h.call("destroyAll", rects);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        ++runs;
    }
    // The grid is hidden again so the page is visible for the switch benchmark.
    h.root->setProperty("gridShown", false);
    state.counters["editors"] = sub.names.size();
    state.counters["editors_cpu_ms"] = editorsNs / runs / 1e6;
    state.counters["rects_cpu_ms"] = rectsNs / runs / 1e6;
    // A ratio of sums over equal run counts, which equals the ratio of the means; std::max keeps
    // the divisor at least 1.
    state.counters["ratio"] = editorsNs / std::max(1.0, rectsNs);
    state.SetLabel((sub.group + QLatin1String(" / ") + sub.subgroup).toStdString());
}

void BM_CreateLargestSubgroupVsRectangles(benchmark::State &state) { buildVsRectangles(state, false); }
void BM_ShowLargestSubgroupVsRectangles(benchmark::State &state) { buildVsRectangles(state, true); }

void BM_SwitchBetweenTwoSubgroups(benchmark::State &state)
{
    Harness &h = *g_harness;
    auto *window = qobject_cast<QQuickWindow *>(h.root);
    int i = 0;
    for (auto _ : state) {
        // Alternates between the two largest subgroups: 0, 1, 0, 1 and so on.
        const Harness::Sub &sub = h.subs.at(i++ % 2);
        h.call2("showSubgroup", sub.group, sub.subgroup);
        // Drawn, as the user sees it: layout, delayed destruction of the old editors, a frame.
        QCoreApplication::processEvents();
        window->grabWindow();
    }
    state.SetLabel((h.subs.at(0).subgroup + QLatin1String(" <-> ") + h.subs.at(1).subgroup).toStdString());
}

// Resident memory of the main window with both configuration pages open, against the minimal window.
void BM_MemoryConfigPagesVsMinimalWindow(benchmark::State &state)
{
    double configKiB = 0;
    double minimalKiB = 0;
    int runs = 0;
    for (auto _ : state) {
        const double c = childKiB("--child=config");
        const double m = childKiB("--child=minimal");
        // Either child failing ends the benchmark with an error, so runs is never 0 in the sums
        // below.
        if (c <= 0 || m <= 0) {
            state.SkipWithError("child failed");
            return;
        }
        configKiB += c;
        minimalKiB += m;
        ++runs;
    }
    state.counters["config_pages_MiB"] = configKiB / runs / 1024.0;
    state.counters["minimal_MiB"] = minimalKiB / runs / 1024.0;
    state.counters["ratio"] = configKiB / minimalKiB;
}

BENCHMARK(BM_CreateLargestSubgroupVsRectangles)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();
BENCHMARK(BM_ShowLargestSubgroupVsRectangles)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_SwitchBetweenTwoSubgroups)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_MemoryConfigPagesVsMinimalWindow)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char *argv[])
{
    // A child argument is checked before anything else, so a child process never runs the
    // benchmarks.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--child=", 8) == 0)
            return runChild(argc, argv, std::strcmp(argv[i] + 8, "config") == 0);
    }
    g_self = argv[0];
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    applyAppIdentity();
    registerQmlTypes();
    registerMetaTypes();
    // The QML types and metatypes are registered before the application object exists.
    QApplication app(argc, argv);
    installThemeColors(true);
    registerUiSingletons();
    // The harness lives on main's stack for the whole run, so the g_harness pointer stays valid
    // while the benchmarks run.
    Harness harness;
    if (!harness.start()) {
        qWarning("The harness does not start");
        return 1;
    }
    g_harness = &harness;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
