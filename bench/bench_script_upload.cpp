// Upload of a 120 KiB script image to the in-process device simulator over loopback TCP, through the
// real session and CodeLoader (chunks of 384 bytes, one reply awaited per chunk). The second benchmark
// makes the same number of request/reply round trips with chunk-sized requests on a bare loopback socket
// pair and reports the upload's time as a ratio to it (target: at most 1.5).

#include "benchmain.h"
#include "sessionresponder.h"

#include "scripting/codeloader.h"
#include "scripting/scriptimage.h"
#include "simulator/simbus.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "wire/eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Upper bound in ms handed to each EventWait call, so a link that never answers ends the wait
// instead of hanging the run.
constexpr int kGuardMs = 20000;
// The script source is made 5 bytes shorter than this, and ScriptImage::build turns that source
// into the image that is uploaded.
constexpr int kImageBytes = 120 * 1024;
// A write-code reply: code, ok flag, offset.
constexpr int kReplyBytes = 6;

// Written by the upload benchmark and read by the bare one for upload_ratio; it stays 0 when the
// upload benchmark did not run or had no successful iteration, and then the ratio is 0.
double g_uploadMeanMs = 0.0;
// Upload chunk count shared with the bare benchmark; when it stays 0, the bare benchmark falls
// back to one round trip.
int g_chunks = 0;

// The simulator holds one motor at CAN id 1, and the session connects once before the loop; each
// iteration erases outside the timed span, then times uploadImage alone.
void BM_ScriptImageUpload(benchmark::State &state)
{
    SimBus bus;
    SimServer server(&bus);
    SimScenario::load(R"({"devices":[{"type":"motor","can_id":1,"firmware":{"version":"6.06"}}]})", &bus);
    // Port 0 lets the system pick a free port, which tcpPort() reads back for connectTcp.
    server.listenTcp(QHostAddress::LocalHost, 0);
    auto zelk = makeSession();
    // connectTcp is started from the lambda, and the wait accepts the first customConfigLoadDone,
    // so uploads begin only once the session has finished loading.
    EventWait::waitFor(
        zelk.get(), &ZelkInterface::customConfigLoadDone,
        [&]() { zelk->connectTcp(QStringLiteral("127.0.0.1"), server.tcpPort()); },
        []() { return EventWait::Verdict::Accept; }, kGuardMs);
    CodeLoader loader;
    loader.setZelk(zelk.get());
    QByteArray source(kImageBytes - 5, 'x');
    const QByteArray image = ScriptImage::build(source, {});
    const int frame = ScriptImage::uploadFrame(image).size();
    // Ceiling division over the upload frame: with 384-byte chunks, a 122,900-byte frame gives
    // (122900+383)/384 = 321, because 320 chunks cover only 122,880 bytes.
    g_chunks = (frame + CodeLoader::kChunkSize - 1) / CodeLoader::kChunkSize;

    double totalMs = 0.0;
    int n = 0;
    for (auto _ : state) {
        // The erase, sized as the image plus kEraseMargin, runs before every upload; if it fails,
        // the iteration is skipped and the loop stops.
        if (!loader.lispErase(image.size() + CodeLoader::kEraseMargin)) {
            state.SkipWithError("erase failed");
            break;
        }
        QElapsedTimer t;
        t.start();
        const bool ok = loader.uploadImage(image);
        const qint64 ns = t.nsecsElapsed();
        if (!ok) {
            state.SkipWithError("upload failed");
            break;
        }
        // With UseManualTime, this is the time the benchmark reports for the iteration, given in
        // seconds.
        state.SetIterationTime(double(ns) / 1e9);
        totalMs += double(ns) / 1e6;
        ++n;
    }
    // The mean counts only completed uploads, and the guard avoids a division by zero when the
    // first erase or upload fails.
    if (n > 0)
        g_uploadMeanMs = totalMs / n;
    state.counters["chunks"] = g_chunks;
    zelk->disconnectPort();
}

void BM_BareLoopbackChunks(benchmark::State &state)
{
    // Uses the upload's chunk count, so both benchmarks make the same number of round trips.
    const int roundTrips = qMax(1, g_chunks);
    const int requestBytes = CodeLoader::kChunkSize + 8; // chunk, command code, offset, framing
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&]() {
        while (QTcpSocket *peer = server.nextPendingConnection()) {
            peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // The byte count lives in a shared_ptr so that each peer's copied lambda keeps its own
            // running total across reads; TCP may split or join requests, so a read holding one
            // and a half requests sends one reply and keeps the half.
            auto pending = std::make_shared<int>(0);
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, pending, requestBytes]() {
                *pending += int(peer->readAll().size());
                while (*pending >= requestBytes) {
                    *pending -= requestBytes;
                    peer->write(QByteArray(kReplyBytes, 'r'));
                }
            });
            // Each accepted peer is deleted once its connection closes.
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        }
    });

    QTcpSocket client;
    EventWait::waitFor(
        &client, &QTcpSocket::connected, [&]() { client.connectToHost(QHostAddress::LocalHost, server.serverPort()); },
        []() { return EventWait::Verdict::Accept; }, kGuardMs);
    // LowDelayOption disables Nagle's algorithm, so each small request leaves at once instead of
    // waiting to be coalesced.
    client.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    double totalMs = 0.0;
    int n = 0;
    for (auto _ : state) {
        int received = 0;
        int replies = 0;
        // The handler sends the next request only after a full reply arrives, so the round trips
        // run one after another.
        const auto conn = QObject::connect(&client, &QTcpSocket::readyRead, [&]() {
            received += int(client.readAll().size());
            while (received >= kReplyBytes) {
                received -= kReplyBytes;
                // The last reply ends the chain without a further request, so each iteration sends
                // exactly roundTrips requests.
                if (++replies == roundTrips)
                    return;
                client.write(QByteArray(requestBytes, 'q'));
            }
        });
        QElapsedTimer t;
        t.start();
        // Only the first request is sent here; the readyRead handler sends all later ones.
        client.write(QByteArray(requestBytes, 'q'));
        EventWait::waitUntil(
            &client, &QIODevice::readyRead, [&]() { return replies >= roundTrips; }, kGuardMs);
        const qint64 ns = t.nsecsElapsed();
        // The handler captures the iteration's local counters by reference, so it is disconnected
        // before they go out of scope.
        QObject::disconnect(conn);
        state.SetIterationTime(double(ns) / 1e9);
        totalMs += double(ns) / 1e6;
        ++n;
    }
    state.counters["round_trips"] = roundTrips;
    // Ratio of the mean upload time to the mean bare time; for example, 30 ms against 24 ms gives
    // 1.25.
    if (n > 0 && totalMs > 0.0)
        state.counters["upload_ratio"] = g_uploadMeanMs / (totalMs / n);
}

// The upload runs first: the bare benchmark uses its chunk count.
BENCHMARK(BM_ScriptImageUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
// Registered second, so it runs after the upload benchmark and sees its g_chunks and
// g_uploadMeanMs.
BENCHMARK(BM_BareLoopbackChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv) { return runSessionBenchmarks(argc, argv); }
