// Parameter-set costs on the start-up and configuration-read paths.
//
// Definitions: set ZELK_BENCH_DEFS to a definitions document (for example a built-in motor
// configuration) to measure that; otherwise a generated 209-parameter motor-like document is used.
// Compare BM_LoadDefinitions with BM_BareXmlReader (a plain reader pass over the same bytes).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QXmlStreamReader>

#include "config/configparams.h"
#include "motorfixture.h"
#include "wire/vbytearray.h"

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &) { }

const QByteArray &definitions()
{
    static const QByteArray doc = [] {
        const QByteArray path = qgetenv("ZELK_BENCH_DEFS");
        if (!path.isEmpty()) {
            QFile f(QString::fromLocal8Bit(path));
            if (f.open(QIODevice::ReadOnly)) {
                return f.readAll();
            }
        }
        return MotorFixture::definitions();
    }();
    return doc;
}

void BM_BareXmlReader(benchmark::State &state)
{
    const QByteArray &doc = definitions();
    for (auto _ : state) {
        QXmlStreamReader r(doc);
        while (!r.atEnd()) {
            r.readNext();
        }
        benchmark::DoNotOptimize(r.hasError());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * doc.size());
}
BENCHMARK(BM_BareXmlReader)->Unit(benchmark::kMicrosecond);

void BM_LoadDefinitions(benchmark::State &state)
{
    qInstallMessageHandler(silence);
    const QByteArray &doc = definitions();
    for (auto _ : state) {
        ConfigParams set;
        QXmlStreamReader r(doc);
        benchmark::DoNotOptimize(set.loadParamDefinitions(r));
    }
    state.SetBytesProcessed(qint64(state.iterations()) * doc.size());
}
BENCHMARK(BM_LoadDefinitions)->Unit(benchmark::kMicrosecond);

// One motor configuration read and write: encode the held values, then decode them into a second
// set that holds different values (so every field is applied and signalled).
void BM_SerializeDeserialize(benchmark::State &state)
{
    qInstallMessageHandler(silence);
    ConfigParams a;
    ConfigParams b;
    {
        QXmlStreamReader r(definitions());
        a.loadParamDefinitions(r);
        QXmlStreamReader r2(definitions());
        b.loadParamDefinitions(r2);
    }
    bool flip = false;
    VByteArray blobs[2];
    a.serialize(blobs[0]);
    for (const QString &name : a.getParamOrder()) {
        ConfigParam *p = a.getParam(name);
        p->valDouble += 1.0;
        p->valInt ^= 1;
        p->valString += QLatin1Char('x');
    }
    for (auto _ : state) {
        VByteArray vb;
        a.serialize(vb);
        // Alternate between two blobs so that the decode always changes values.
        VByteArray in = flip ? blobs[0] : vb;
        flip = !flip;
        benchmark::DoNotOptimize(b.deSerialize(in));
    }
    state.counters["blob_bytes"] = double(blobs[0].size());
}
BENCHMARK(BM_SerializeDeserialize)->Unit(benchmark::kMicrosecond);

void BM_Signature(benchmark::State &state)
{
    ConfigParams a;
    QXmlStreamReader r(definitions());
    a.loadParamDefinitions(r);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.getSignature());
    }
}
BENCHMARK(BM_Signature)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
