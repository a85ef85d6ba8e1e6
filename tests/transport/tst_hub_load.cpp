#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "hubprocess.h"
#include "transport/hubserverapp.h"
#include "transport/tcphub.h"
#include "wire/eventwait.h"

// Many devices and tools relaying at once through one zelk-hub process, next to silent and
// garbage connections; every byte is checked per pair. Prints throughput, memory and time-out
// figures. Loopback only, bounded in time (about 20 s on an idle two-core machine).
namespace {
constexpr int kPairs = 500;
constexpr int kSilent = 200;
constexpr int kGarbage = 50;
constexpr qint64 kPairBytes = 256 * 1024; // per direction and pair
// One pair, one direction. Long enough that a round spans many scheduler slices on a busy machine,
// so neither measurement can fit into one lucky slice.
constexpr qint64 kThroughputBytes = 256 * 1024 * 1024;
constexpr int kThroughputRounds = 5;
constexpr int kChunk = 16 * 1024;
constexpr qint64 kHighWater = 64 * 1024;
constexpr int kConnectsInFlight = 40; // stays below the listen backlog
constexpr int kPhaseTimeoutMs = 60000;
// Relaying takes about ten seconds alone; the wait allows for a machine that is busy with other work.
constexpr int kRelayTimeoutMs = 3 * kPhaseTimeoutMs;

long rssKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &l : f.readAll().split('\n')) {
        if (l.startsWith("VmRSS:")) {
            return l.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// User plus system CPU time of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Fields after the command: state is index 0, utime 11, stime 12.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// One end of a relayed pair: sends a seeded pseudo-random stream and checksums what it gets.
class Endpoint : public QObject
{
public:
    QTcpSocket socket;
    QRandomGenerator gen;
    qint64 budget;
    qint64 sent = 0;
    uLong txCrc = crc32(0, nullptr, 0);
    qint64 received = 0;
    uLong rxCrc = crc32(0, nullptr, 0);
    bool closed = false;
    bool started = false;

    Endpoint(quint32 seed, qint64 sendBudget) : gen(seed), budget(sendBudget)
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this]() {
            const QByteArray d = socket.readAll();
            rxCrc = crc32(rxCrc, reinterpret_cast<const Bytef *>(d.constData()), uInt(d.size()));
            received += d.size();
        });
        connect(&socket, &QTcpSocket::bytesWritten, this, [this]() { pump(); });
        connect(&socket, &QTcpSocket::disconnected, this, [this]() { closed = true; });
    }
    void pump()
    {
        while (started && sent < budget && socket.bytesToWrite() < kHighWater) {
            const qint64 n = qMin<qint64>(kChunk, budget - sent);
            QByteArray chunk(int((n + 3) / 4 * 4), Qt::Uninitialized);
            gen.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            chunk.truncate(int(n));
            txCrc = crc32(txCrc, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(n));
            socket.write(chunk);
            sent += n;
        }
    }
};

// Sends a fixed block as fast as the socket takes it.
class Blaster : public QObject
{
public:
    QTcpSocket *out;
    qint64 budget;
    qint64 sent = 0;
    QByteArray block = QByteArray(64 * 1024, '\x5a');

    Blaster(QTcpSocket *o, qint64 b) : out(o), budget(b)
    {
        connect(out, &QTcpSocket::bytesWritten, this, [this]() { pump(); });
    }
    void pump()
    {
        while (sent < budget && out->bytesToWrite() < 4 * block.size()) {
            out->write(block);
            sent += block.size();
        }
    }
};

// The receiving end of a throughput pair, on a thread of its own: a device and a tool are separate
// programs, so in both the direct and the relayed measurement sender and receiver are scheduled
// apart and every byte crosses from one to the other, rather than the direct pair handing its
// bytes over within one thread while the relayed pair has to cross to the hub and back.
class Sink : public QObject
{
public:
    QTcpSocket *socket = nullptr;
    qint64 expected = 0;
    qint64 received = 0;
    const QElapsedTimer *clock = nullptr;
    QObject *waiter = nullptr;
    std::function<void(qint64)> done; // called on the waiter's thread with the elapsed ns

    // Runs on the sink's thread.
    bool open(quint16 port, const QByteArray &line)
    {
        socket = new QTcpSocket(this);
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (!socket->waitForConnected(5000)) {
            return false;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->write(line);
        socket->flush();
        connect(socket, &QTcpSocket::readyRead, this, [this]() {
            received += socket->readAll().size();
            if (expected > 0 && received >= expected) {
                const qint64 ns = clock->nsecsElapsed();
                expected = 0;
                QMetaObject::invokeMethod(
                    waiter, [this, ns]() { done(ns); }, Qt::QueuedConnection);
            }
        });
        return true;
    }
    void expect(qint64 bytes)
    {
        received = 0;
        expected = bytes;
    }
};

// Opens connections a few at a time, so a burst never overflows the hub's listen backlog.
class Connector : public QObject
{
public:
    struct Job
    {
        QTcpSocket *socket;
        QByteArray firstBytes;
    };
    QList<Job> queue;
    int inFlight = 0;
    int done = 0;
    quint16 port;
    const QElapsedTimer *clock = nullptr;
    explicit Connector(quint16 p) : port(p) { }
    void add(QTcpSocket *socket, const QByteArray &firstBytes) { queue.append({socket, firstBytes}); }
    void run()
    {
        while (inFlight < kConnectsInFlight && !queue.isEmpty()) {
            const Job job = queue.takeFirst();
            ++inFlight;
            auto finish = std::make_shared<bool>(false);
            auto onDone = [this, job, finish]() {
                if (*finish) {
                    return;
                }
                *finish = true;
                --inFlight;
                ++done;
                if (!job.firstBytes.isEmpty() && job.socket->state() == QAbstractSocket::ConnectedState) {
                    job.socket->write(job.firstBytes);
                }
                run();
            };
            connect(job.socket, &QTcpSocket::connected, this, onDone);
            connect(job.socket, &QTcpSocket::errorOccurred, this, onDone);
            if (clock) {
                job.socket->setProperty("startedMs", clock->elapsed());
            }
            job.socket->connectToHost(QHostAddress::LocalHost, port);
        }
    }
};
}

class TestHubLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void relayThroughputAgainstDirect();
    void manyPairsWithFaultyConnections();

private:
    double timeTransfer(QTcpSocket *out, Sink *sink);
    int hubLogCount(const QString &text);

    QProcess m_hub;
    quint16 m_port = 0;
    QString m_hubLog;
};

void TestHubLoad::initTestCase()
{
    HubServerApp::raiseFileLimit();
    const QString program = hubExecutable();
    if (program.isEmpty()) {
        QSKIP("zelk-hub is not built next to the tests");
    }
    m_port = startHubProcess(m_hub, program);
    QVERIFY(m_port != 0);
    connect(&m_hub, &QProcess::readyReadStandardError, this,
            [this]() { m_hubLog += QString::fromLocal8Bit(m_hub.readAllStandardError()); });
}

void TestHubLoad::cleanupTestCase()
{
    if (m_hub.state() == QProcess::Running) {
        m_hub.terminate();
        QVERIFY(m_hub.waitForFinished(10000));
        QCOMPARE(m_hub.exitCode(), 0);
    }
}

int TestHubLoad::hubLogCount(const QString &text)
{
    m_hubLog += QString::fromLocal8Bit(m_hub.readAllStandardError());
    return m_hubLog.count(text);
}

double TestHubLoad::timeTransfer(QTcpSocket *out, Sink *sink)
{
    QElapsedTimer t;
    QObject waiter;
    qint64 doneNs = -1;
    sink->clock = &t;
    sink->waiter = &waiter;
    sink->done = [&](qint64 ns) { doneNs = ns; };
    QMetaObject::invokeMethod(
        sink, [sink]() { sink->expect(kThroughputBytes); }, Qt::BlockingQueuedConnection);
    Blaster blaster(out, kThroughputBytes);
    t.start();
    blaster.pump();
    // A real event loop, so that the blaster keeps writing at full speed; the sink takes the time on its
    // own thread, so how soon this wait notices the end does not count.
    if (!EventWait::waitUntil(
            out, &QIODevice::bytesWritten, [&doneNs]() { return doneNs >= 0; }, kPhaseTimeoutMs)) {
        return -1;
    }
    return double(kThroughputBytes) / (1024.0 * 1024.0) / (double(doneNs) / 1e9);
}

void TestHubLoad::relayThroughputAgainstDirect()
{
    // Both receivers run on one thread of their own; both senders on this one.
    QThread sinkThread;
    sinkThread.start();
    Sink directIn;
    Sink tool;
    directIn.moveToThread(&sinkThread);
    tool.moveToThread(&sinkThread);
    auto openSink = [](Sink *sink, quint16 port, const QByteArray &line) {
        bool ok = false;
        QMetaObject::invokeMethod(
            sink, [&]() { ok = sink->open(port, line); }, Qt::BlockingQueuedConnection);
        return ok;
    };
    auto stopSinks = qScopeGuard([&]() {
        QThread *home = thread();
        for (Sink *sink : {&directIn, &tool}) {
            QMetaObject::invokeMethod(
                sink,
                [sink, home]() {
                    delete sink->socket;
                    sink->socket = nullptr;
                    sink->moveToThread(home);
                },
                Qt::BlockingQueuedConnection);
        }
        sinkThread.quit();
        sinkThread.wait();
    });

    // Direct loopback pair.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QVERIFY(openSink(&directIn, server.serverPort(), QByteArray()));
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket *directOut = server.nextPendingConnection();

    // Relayed pair: the same two ends, with the hub process in between.
    QTcpSocket device;
    device.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(device.waitForConnected(5000));
    device.write("ZELK:THROUGHPUT:pw\n");
    QTRY_VERIFY_WITH_TIMEOUT(hubLogCount("ZELK with UUID THROUGHPUT connected") == 1, 10000);
    QVERIFY(openSink(&tool, m_port, "ZELKTOOL:THROUGHPUT:pw\n"));
    QTRY_VERIFY_WITH_TIMEOUT(hubLogCount("ZELK Tool connected to THROUGHPUT") == 1, 10000);

    for (QTcpSocket *s : {directOut, &device}) {
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    QVector<double> direct;
    QVector<double> relayed;
    for (int round = 0; round < kThroughputRounds; ++round) {
        const double selfBefore = cpuSeconds(QCoreApplication::applicationPid());
        direct.append(timeTransfer(directOut, &directIn));
        const double selfMid = cpuSeconds(QCoreApplication::applicationPid());
        const double hubBefore = cpuSeconds(m_hub.processId());
        relayed.append(timeTransfer(&device, &tool));
        const double selfAfter = cpuSeconds(QCoreApplication::applicationPid());
        const double hubAfter = cpuSeconds(m_hub.processId());
        qInfo("CPU direct: ends %.3f s; relayed: ends %.3f s, hub %.3f s", selfMid - selfBefore, selfAfter - selfMid,
              hubAfter - hubBefore);
        QVERIFY(direct.last() > 0);
        QVERIFY(relayed.last() > 0);
    }
    const double bestDirect = *std::max_element(direct.begin(), direct.end());
    const double bestRelayed = *std::max_element(relayed.begin(), relayed.end());
    qInfo("THROUGHPUT one pair, %lld MiB, best of %d: direct %.0f MiB/s, relayed %.0f MiB/s, ratio %.2f",
          kThroughputBytes >> 20, kThroughputRounds, bestDirect, bestRelayed, bestRelayed / bestDirect);
    auto median = [](QVector<double> v) {
        std::sort(v.begin(), v.end());
        return v.at(v.size() / 2);
    };
    qInfo("THROUGHPUT median of %d: direct %.0f MiB/s, relayed %.0f MiB/s, ratio %.2f", kThroughputRounds,
          median(direct), median(relayed), median(relayed) / median(direct));
    for (int i = 0; i < kThroughputRounds; ++i) {
        qInfo("THROUGHPUT round %d: direct %.0f MiB/s, relayed %.0f MiB/s", i + 1, direct[i], relayed[i]);
    }
    device.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(hubLogCount("ZELK with UUID THROUGHPUT disconnected") == 1, 10000);
}

void TestHubLoad::manyPairsWithFaultyConnections()
{
    QElapsedTimer total;
    total.start();
    const long rssBefore = rssKiB(m_hub.processId());

    // Devices register and start sending at once; the hub holds their bytes until a tool attaches.
    std::vector<std::unique_ptr<Endpoint>> devices;
    std::vector<std::unique_ptr<Endpoint>> tools;
    Connector deviceConnector(m_port);
    for (int i = 0; i < kPairs; ++i) {
        devices.push_back(std::make_unique<Endpoint>(quint32(2 * i + 1), kPairBytes));
        deviceConnector.add(&devices.back()->socket, QString("ZELK:LOAD%1:pw%1\n").arg(i).toUtf8());
    }
    deviceConnector.run();
    QTRY_VERIFY_WITH_TIMEOUT(hubLogCount("ZELK with UUID LOAD") >= kPairs, kPhaseTimeoutMs);
    const long rssRegistered = rssKiB(m_hub.processId());
    const double perDevice = double(rssRegistered - rssBefore) * 1024.0 / kPairs;

    // Silent and garbage connections occupy the hub while the pairs relay.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    QVector<qint64> silentHeld(kSilent, -1);
    QElapsedTimer clock;
    clock.start();
    Connector faultConnector(m_port);
    faultConnector.clock = &clock;
    for (int i = 0; i < kSilent; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket *s = silent.back().get();
        // Measured from the connect call: late handling of events under load can only lengthen it.
        connect(s, &QTcpSocket::disconnected, this,
                [&, i, s]() { silentHeld[i] = clock.elapsed() - s->property("startedMs").toLongLong(); });
        faultConnector.add(s, QByteArray());
    }
    std::vector<std::unique_ptr<QTcpSocket>> garbage;
    QVector<bool> garbageClosed(kGarbage, false);
    QTimer trickle;
    QVector<int> trickled(kGarbage, 0);
    const QByteArray slowLine = "ZELK:SLOWLY:pw\n";
    for (int i = 0; i < kGarbage; ++i) {
        garbage.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket *s = garbage.back().get();
        connect(s, &QTcpSocket::disconnected, this, [&, i]() { garbageClosed[i] = true; });
        QByteArray bytes;
        QRandomGenerator gen(quint32(1000 + i));
        QByteArray random(1200, Qt::Uninitialized);
        gen.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        switch (i % 8) {
        case 0:
            bytes = random.left(64).replace('\n', ' ') + "\n";
            break; // binary line
        case 1:
            bytes = random.replace('\n', ' ');
            break; // far too long
        case 2:
            bytes = "\n";
            break; // empty line
        case 3:
            bytes = "ZELK:AB:pw\n";
            break; // short ID
        case 4:
            bytes = "HELLO:LOAD1:pw1\n";
            break; // unknown type
        case 5:
            bytes = "ZELKTOOL:LOAD2\n";
            break; // missing field
        case 6:
            bytes = random.left(100).replace('\n', ' ');
            break; // no line end
        case 7:
            break; // one byte a second
        }
        faultConnector.add(s, bytes);
    }
    connect(&trickle, &QTimer::timeout, this, [&]() {
        for (int i = 7; i < kGarbage; i += 8) {
            if (!garbageClosed[i] && garbage[i]->state() == QAbstractSocket::ConnectedState
                && trickled[i] < slowLine.size()) {
                garbage[i]->write(slowLine.mid(trickled[i]++, 1));
            }
        }
    });
    trickle.start(1000);
    faultConnector.run();

    // Tools attach with their first bytes right behind the connect line.
    Connector toolConnector(m_port);
    for (int i = 0; i < kPairs; ++i) {
        tools.push_back(std::make_unique<Endpoint>(quint32(2 * i + 2), kPairBytes));
        toolConnector.add(&tools.back()->socket, QString("ZELKTOOL:LOAD%1:pw%1\n").arg(i).toUtf8());
        Endpoint *tool = tools.back().get();
        connect(&tool->socket, &QTcpSocket::connected, tool, [tool]() {
            // The connect line is written first by the connector's handler of the same signal.
            QTimer::singleShot(0, tool, [tool]() {
                tool->started = true;
                tool->pump();
            });
        });
    }
    for (auto &d : devices) {
        d->started = true;
        d->pump();
    }
    QElapsedTimer relayTime;
    relayTime.start();
    toolConnector.run();

    auto allDone = [&]() {
        for (int i = 0; i < kPairs; ++i) {
            if (tools[i]->received < kPairBytes || devices[i]->received < kPairBytes) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allDone(), kRelayTimeoutMs);
    const qint64 relayMs = relayTime.elapsed();
    int incomplete = 0;
    for (int i = 0; i < kPairs; ++i) {
        if (tools[i]->received != kPairBytes || devices[i]->received != kPairBytes) {
            ++incomplete;
        }
    }
    QCOMPARE(incomplete, 0);
    int silentClosedDuringRelay = 0;
    for (qint64 held : silentHeld) {
        silentClosedDuringRelay += held >= 0 ? 1 : 0;
    }
    for (int i = 0; i < kPairs; ++i) {
        QCOMPARE(tools[i]->rxCrc, devices[i]->txCrc);
        QCOMPARE(devices[i]->rxCrc, tools[i]->txCrc);
        QVERIFY(!tools[i]->closed && !devices[i]->closed);
    }

    // Every faulty connection is closed by the hub; the silent ones after the connect-line wait.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(garbageClosed.begin(), garbageClosed.end(), [](bool c) { return c; }),
                             TcpHub::kConnectLineTimeoutMs + 10000);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(silentHeld.begin(), silentHeld.end(), [](qint64 h) { return h >= 0; }),
                             TcpHub::kConnectLineTimeoutMs + 10000);
    QVector<qint64> held = silentHeld;
    std::sort(held.begin(), held.end());
    QVERIFY(held.first() >= TcpHub::kConnectLineTimeoutMs - 500);
    QCOMPARE(hubLogCount("ZELK with UUID SLOWLY connected"), 0);
    // The relays are still up after all that.
    QCOMPARE(hubLogCount("ZELK Tool connected to LOAD"), kPairs);
    for (int i = 0; i < kPairs; ++i) {
        QVERIFY(tools[i]->socket.state() == QAbstractSocket::ConnectedState);
    }

    const double relayedMiB = 2.0 * kPairs * double(kPairBytes) / (1024.0 * 1024.0);
    qInfo("LOAD %d pairs x %lld KiB each way: %.0f MiB relayed in %lld ms (%.0f MiB/s aggregate), "
          "%d silent connections still open when relaying ended",
          kPairs, kPairBytes >> 10, relayedMiB, relayMs, relayedMiB / (double(relayMs) / 1000.0),
          kSilent - silentClosedDuringRelay);
    qInfo("MEMORY hub RSS %ld KiB before, %ld KiB with %d idle registered devices: %.0f bytes per device", rssBefore,
          rssRegistered, kPairs, perDevice);
    qInfo("TIMEOUT silent connection holds its slot: min %lld ms, median %lld ms, max %lld ms", held.first(),
          held.at(held.size() / 2), held.last());
    qInfo("TOTAL %lld ms", total.elapsed());
}

QTEST_GUILESS_MAIN(TestHubLoad)
#include "tst_hub_load.moc"
