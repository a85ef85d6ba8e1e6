// Cost of decoding the two realtime replies, against copying the same bytes into a VByteArray.
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "protocol/commands.h"
#include "wire/vbytearray.h"

namespace {
QByteArray fullValuesReply()
{
    return QByteArray::fromHex("04 00fd 0191 000004d2 ffffff6a 00000032 000003e8 01f4 00002ee0 01e2 00003039 "
                               "000003e8 0007a120 000061a8 ffffff9c 00001388 05 075bcd15 11 012d 012e 012f "
                               "000005dc fffff736 03");
}

// The fields a realtime page asks for: temperatures, currents, duty, rpm, voltage, absolute tachometer, fault,
// position, id.
QByteArray selectiveValuesReply()
{
    return QByteArray::fromHex("32 0003c1cf 00fd 0191 000004d2 ffffff6a 01f4 00002ee0 01e2 ffffff9c 05 "
                               "075bcd15 11");
}

void decode(benchmark::State &state, const QByteArray &reply)
{
    Commands commands;
    MC_VALUES last;
    QObject::connect(&commands, &Commands::valuesReceived, [&last](MC_VALUES v, unsigned int) { last = v; });
    for (auto _ : state) {
        commands.processPacket(reply);
        benchmark::DoNotOptimize(last.rpm);
    }
}

void copy(benchmark::State &state, const QByteArray &reply)
{
    for (auto _ : state) {
        VByteArray vb;
        vb.append(reply.constData(), reply.size());
        benchmark::DoNotOptimize(vb.data());
    }
}

void BM_DecodeFullValues(benchmark::State &state) { decode(state, fullValuesReply()); }
void BM_CopyFullValues(benchmark::State &state) { copy(state, fullValuesReply()); }
void BM_DecodeSelectiveValues(benchmark::State &state) { decode(state, selectiveValuesReply()); }
void BM_CopySelectiveValues(benchmark::State &state) { copy(state, selectiveValuesReply()); }
}

BENCHMARK(BM_DecodeFullValues);
BENCHMARK(BM_CopyFullValues);
BENCHMARK(BM_DecodeSelectiveValues);
BENCHMARK(BM_CopySelectiveValues);

int main(int argc, char **argv)
{
    // The dispatcher's poll timer needs an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
