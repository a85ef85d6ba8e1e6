// Framer throughput: a stream of frames with 10000-byte payloads fed to Packet::processData in chunks of
// 1, 20 (one BLE notification) and 4096 bytes, against a plain table-driven CRC-16 pass over the same
// bytes. Compare bytes_per_second of BM_ProcessData/N with BM_Crc16Pass.
#include <benchmark/benchmark.h>

#include "wire/packet.h"

namespace {
constexpr int kPayloadLen = 10000;
constexpr int kFrames = 20;

QByteArray makeStream()
{
    Packet p;
    QByteArray stream;
    QObject::connect(&p, &Packet::dataToSend, [&](QByteArray &f) { stream += f; });
    for (int i = 0; i < kFrames; ++i) {
        QByteArray payload(kPayloadLen, '\0');
        for (int k = 0; k < kPayloadLen; ++k) {
            payload[k] = char((k * 31 + i) & 0xFF);
        }
        p.sendPacket(payload);
    }
    return stream;
}

const QByteArray &stream()
{
    static const QByteArray s = makeStream();
    return s;
}

void BM_ProcessData(benchmark::State &state)
{
    const int chunk = int(state.range(0));
    const QByteArray &s = stream();
    // Chunks are cut before timing, as a transport hands them over.
    QVector<QByteArray> chunks;
    for (int i = 0; i < s.size(); i += chunk) {
        chunks.append(s.mid(i, chunk));
    }
    Packet p;
    qint64 received = 0;
    QObject::connect(&p, &Packet::packetReceived, [&](QByteArray &payload) { received += payload.size(); });
    for (auto _ : state) {
        for (const QByteArray &c : qAsConst(chunks)) {
            p.processData(c);
        }
    }
    if (received != qint64(state.iterations()) * kFrames * kPayloadLen) {
        state.SkipWithError("frames lost");
    }
    state.SetBytesProcessed(qint64(state.iterations()) * s.size());
}
BENCHMARK(BM_ProcessData)->Arg(1)->Arg(20)->Arg(4096);

void BM_Crc16Pass(benchmark::State &state)
{
    const QByteArray &s = stream();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Packet::crc16(s));
    }
    state.SetBytesProcessed(qint64(state.iterations()) * s.size());
}
BENCHMARK(BM_Crc16Pass);
}

BENCHMARK_MAIN();
