// Firmware update figures:
// - heatshrink encode and decode speed (bytes per second) and the compression ratio on a firmware-like
//   image;
// - the upload of a 393208-byte image (the largest sent raw) from the session to the in-process device
//   simulator over loopback TCP, and, in the same run, one request/reply round trip of the same sizes on
//   a bare loopback socket pair. The upload's time is reported as a ratio to its lower bound: the chunks
//   it sent times that round trip.

#include "benchmain.h"
#include "firmwareimages.h"
#include "sessionresponder.h"

#include "app/fwupload.h"
#include "simulator/simbus.h"
#include "simulator/simdevice.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "wire/eventwait.h"
#include "wire/heatshrink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
constexpr int kImageSize = 393208;
constexpr int kGuardMs = 20000;
// A chunk-write reply: code, ok flag, 32-bit offset, in a frame of 2 + 6 + 3 bytes.
constexpr int kReplyBytes = 11;

// Filled by the upload benchmark, used by the bare one.
double g_uploadMeanMs = 0.0;
double g_chunks = 0.0;
double g_requestBytes = 0.0;

const QByteArray &image()
{
    static const QByteArray img = firmwareLikeImage(kImageSize, 42);
    return img;
}

void BM_HeatshrinkEncode(benchmark::State &state)
{
    QByteArray packed;
    for (auto _ : state) {
        packed = Heatshrink::encode(image());
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * image().size());
    state.counters["ratio"] = double(packed.size()) / image().size();
}

void BM_HeatshrinkDecode(benchmark::State &state)
{
    const QByteArray packed = Heatshrink::encode(image());
    QByteArray out;
    for (auto _ : state) {
        Heatshrink::decode(packed, &out, image().size());
        benchmark::DoNotOptimize(out.data());
    }
    if (out != image()) {
        state.SkipWithError("round trip differs");
    }
    state.SetBytesProcessed(qint64(state.iterations()) * image().size());
}

void BM_UploadToSimulator(benchmark::State &state)
{
    SimBus bus;
    SimScenario::load(R"({"devices":[{"type":"motor","can_id":1,"firmware":{"version":"6.06","hw_name":"60"}}]})",
                      &bus);
    SimServer server(&bus);
    server.listenTcp(QHostAddress::LocalHost, 0);
    auto zelk = makeSession();
    zelk->connectTcp(QStringLiteral("127.0.0.1"), server.tcpPort());
    if (!EventWait::waitUntil(
            zelk.get(), &ZelkInterface::fwRxChanged, [&zelk]() { return zelk->fwRx(); }, kGuardMs)) {
        state.SkipWithError("no handshake");
        return;
    }

    double totalMs = 0.0;
    double chunks = 0.0;
    double bytes = 0.0;
    int n = 0;
    for (auto _ : state) {
        bus.clearRequests();
        if (!zelk->fwUpdate(image()) || bus.device(1)->installed().image != image()) {
            state.SkipWithError("upload failed");
            return;
        }
        const FwUpload::Stats stats = zelk->fwUploader()->lastStats();
        state.SetIterationTime(stats.seconds);
        totalMs += stats.seconds * 1000.0;
        chunks += stats.chunks;
        for (const SimRequest &r : bus.requests()) {
            if (r.code == COMM_WRITE_NEW_APP_DATA || r.code == COMM_WRITE_NEW_APP_DATA_LZO) {
                bytes += r.payload.size() + 5; // frame start, length, CRC and end
            }
        }
        ++n;
    }
    g_uploadMeanMs = totalMs / n;
    g_chunks = chunks / n;
    g_requestBytes = bytes / chunks;
    state.counters["chunks"] = g_chunks;
    state.counters["request_bytes"] = g_requestBytes;
}

void BM_BareLoopbackRoundTrip(benchmark::State &state)
{
    const int requestBytes = qMax(1, qRound(g_requestBytes));
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&]() {
        while (QTcpSocket *peer = server.nextPendingConnection()) {
            peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, requestBytes]() {
                static int got = 0;
                got += int(peer->readAll().size());
                while (got >= requestBytes) {
                    got -= requestBytes;
                    peer->write(QByteArray(kReplyBytes, 'r'));
                }
            });
        }
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    client.waitForConnected();
    client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray request(requestBytes, 'q');

    double totalMs = 0.0;
    int n = 0;
    for (auto _ : state) {
        int received = 0;
        QElapsedTimer t;
        t.start();
        client.write(request);
        EventWait::waitUntil(
            &client, &QIODevice::readyRead,
            [&]() {
                received += int(client.readAll().size());
                return received >= kReplyBytes;
            },
            kGuardMs);
        const qint64 ns = t.nsecsElapsed();
        state.SetIterationTime(double(ns) / 1e9);
        totalMs += double(ns) / 1e6;
        ++n;
    }
    const double rttMs = totalMs / n;
    state.counters["request_bytes"] = requestBytes;
    if (g_chunks > 0) {
        state.counters["lower_bound_ms"] = g_chunks * rttMs;
        state.counters["upload_ratio"] = g_uploadMeanMs / (g_chunks * rttMs);
    }
}

BENCHMARK(BM_HeatshrinkEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatshrinkDecode)->Unit(benchmark::kMillisecond);
// The upload runs first: the bare round trip uses its chunk count and request size.
BENCHMARK(BM_UploadToSimulator)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareLoopbackRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5000);
} // namespace

int main(int argc, char **argv)
{
    return runSessionBenchmarks(argc, argv, QStringLiteral("zelk.*.debug=false\nzelk.*.info=false"));
}
