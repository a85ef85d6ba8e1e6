// Realtime log costs: writing rows as the logger does (formatted onto the file stream, flushed per row)
// against writing the same bytes with one QFile::write, and loading a long ride's log.
//
// Compare BM_RtLogWriteRows with BM_RtLogSameBytesOneWrite (bytes per second of both, same bytes);
// BM_RtLogFormatRows is the formatting alone, into memory, without the write per row;
// BM_RtLogSameBytesRowByRow is the cost of the write per row alone.
// BM_RtLogLoad reports the peak memory it added as a multiple of the file size (peak_per_file_byte).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include "app/rtlog.h"

namespace {

constexpr int kRows = 10000;
// A log of a long ride: at 20 rows per second about four hours.
constexpr qint64 kLoadBytes = 100LL * 1024 * 1024;

// Rows with values as a ride produces them: varied magnitudes and signs, a position.
QVector<LOG_DATA> rideRows(int count)
{
    // A fixed seed makes every call yield the same rows, so each benchmark formats identical
    // values and their byte counts match.
    QRandomGenerator rng(42);
    const auto r = [&rng](double lo, double hi) { return lo + rng.generateDouble() * (hi - lo); };
    QVector<LOG_DATA> rows(count);
    for (int i = 0; i < count; ++i) {
        LOG_DATA &d = rows[i];
        MC_VALUES &v = d.values;
        // Rows step 50 ms apart, 20 a second, so the last of kRows rows lies 499950 ms after the
        // first at 36000000.
        d.valTime = 36000000 + i * 50;
        v.v_in = r(40, 50.4);
        v.temp_mos = r(20, 80);
        v.temp_mos_1 = v.temp_mos - 1;
        v.temp_mos_2 = v.temp_mos - 2;
        v.temp_mos_3 = v.temp_mos - 3;
        v.temp_motor = r(20, 110);
        v.current_motor = r(-60, 60);
        v.current_in = r(-30, 40);
        v.id = r(-5, 5);
        v.iq = r(-60, 60);
        v.rpm = r(-30000, 30000);
        v.duty_now = r(-0.95, 0.95);
        // Energy and tachometer values grow with the row index, e.g. row 1000 gives amp_hours 0.3
        // and tachometer 37000, so their printed width widens along the log.
        v.amp_hours = i * 0.0003;
        v.amp_hours_charged = i * 0.00005;
        v.watt_hours = i * 0.014;
        v.watt_hours_charged = i * 0.002;
        v.tachometer = i * 37;
        v.tachometer_abs = i * 41;
        v.position = r(0, 360);
        v.zelk_id = 1;
        v.vd = r(-3, 3);
        v.vq = r(-40, 40);
        // Setup, IMU and position samples are stamped 20, 10 and 300 ms before the motor values.
        d.setupValTime = d.valTime - 20;
        d.setupValues.amp_hours = v.amp_hours * 2;
        d.setupValues.watt_hours = v.watt_hours * 2;
        d.setupValues.battery_level = r(0.2, 1);
        d.setupValues.battery_wh = r(400, 800);
        d.setupValues.current_in = v.current_in * 2;
        d.setupValues.current_motor = v.current_motor * 2;
        d.setupValues.speed = r(0, 15);
        d.setupValues.tachometer = i * 0.8;
        d.setupValues.tachometer_abs = i * 0.9;
        d.setupValues.num_zelks = 2;
        d.imuValTime = d.valTime - 10;
        d.imuValues.roll = r(-0.5, 0.5);
        d.imuValues.pitch = r(-0.5, 0.5);
        d.imuValues.yaw = r(-3.14, 3.14);
        d.imuValues.accX = r(-2, 2);
        d.imuValues.accY = r(-2, 2);
        d.imuValues.accZ = r(8, 11);
        d.imuValues.gyroX = r(-100, 100);
        d.imuValues.gyroY = r(-100, 100);
        d.imuValues.gyroZ = r(-100, 100);
        d.posTime = d.valTime - 300;
        d.lat = 48.1 + r(0, 0.1);
        d.lon = 11.5 + r(0, 0.1);
        d.alt = r(500, 600);
        d.gVel = r(0, 15);
        d.vVel = r(-1, 1);
        d.hAcc = r(2, 10);
        d.vAcc = r(3, 15);
    }
    return rows;
}

const QVector<LOG_DATA> &rows()
{
    // Built once on first use and then shared by all benchmarks, so generating the rows is never
    // part of a timed loop.
    static const QVector<LOG_DATA> r = rideRows(kRows);
    return r;
}

// Formats the header and every row into memory; a call reformats all rows, so callers take it
// outside their timed loops.
QByteArray rowBytes()
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    RtLog::writeHeader(out);
    for (const LOG_DATA &d : rows())
        RtLog::writeRow(out, d);
    return out.data();
}

void BM_RtLogWriteRows(benchmark::State &state)
{
    QTemporaryDir dir;
    // Only the size is kept; this benchmark formats again on every iteration.
    const qint64 bytes = rowBytes().size();
    for (auto _ : state) {
        QFile f(dir.filePath("log.csv"));
        // Unbuffered with a flush after the header and after each row hands every row to the
        // system separately; Truncate makes each iteration start from an empty file.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered);
        RtLog::writeHeader(f);
        f.flush();
        for (const LOG_DATA &d : rows()) {
            RtLog::writeRow(f, d);
            f.flush();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_RtLogWriteRows)->Unit(benchmark::kMillisecond);

// The floor of a write per row: the same, already formatted lines handed to the system one by one.
void BM_RtLogSameBytesRowByRow(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray bytes = rowBytes();
    for (auto _ : state) {
        QFile f(dir.filePath("log.csv"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        // Each slice runs through its newline: a newline at index 120 with start 0 gives next 121
        // and writes 121 bytes. The header line is sliced too, so an iteration makes kRows plus
        // one writes.
        for (int start = 0; start < bytes.size();) {
            const int next = bytes.indexOf('\n', start) + 1;
            f.write(bytes.constData() + start, next - start);
            start = next;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_RtLogSameBytesRowByRow)->Unit(benchmark::kMillisecond);

void BM_RtLogSameBytesOneWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray bytes = rowBytes();
    for (auto _ : state) {
        QFile f(dir.filePath("log.csv"));
        // Buffered and written in one call; close sits inside the loop so the final handover to
        // the system is timed with it.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_RtLogSameBytesOneWrite)->Unit(benchmark::kMillisecond);

void BM_RtLogFormatRows(benchmark::State &state)
{
    // The same formatting as BM_RtLogWriteRows, but through QFile's buffer with one close at the
    // end, which leaves out the per-row flush.
    QTemporaryDir dir;
    const qint64 bytes = rowBytes().size();
    for (auto _ : state) {
        QFile f(dir.filePath("log.csv"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        RtLog::writeHeader(f);
        for (const LOG_DATA &d : rows())
            RtLog::writeRow(f, d);
        f.close();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_RtLogFormatRows)->Unit(benchmark::kMillisecond);

// Peak resident memory (VmHWM) in bytes; writing 5 to clear_refs resets it.
qint64 peakRss()
{
    // A line such as "VmHWM:   2048 kB" gives 2048 * 1024 bytes. An unreadable file or a missing
    // key gives 0.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

qint64 currentRss()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident page count, turned into bytes with 4096-byte
    // pages.
    return f.readAll().split(' ').value(1).toLongLong() * 4096;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // If clear_refs cannot be opened nothing is reset, and the peak can then include memory held
    // before the load.
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void BM_RtLogLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ride.csv");
    qint64 size = 0;
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        const QByteArray block = rowBytes();
        // The header goes in once; only the data rows are then appended again and again until the
        // file reaches kLoadBytes. The last block can overshoot, so the real size is what gets
        // recorded.
        const int headerEnd = block.indexOf('\n') + 1;
        f.write(block.left(headerEnd));
        while (f.size() < kLoadBytes)
            f.write(block.constData() + headerEnd, block.size() - headerEnd);
        size = f.size();
    }
    double peakRatio = 0;
    int loaded = 0;
    for (auto _ : state) {
        // A fresh RtLog each iteration is destroyed at its end, so the rows of one load are gone
        // before the next measurement starts.
        RtLog log;
        resetPeak();
        const qint64 before = currentRss();
        log.loadFile(path);
        loaded = log.rowsRef().size();
        // Peak minus the resident size before loading, over the file size: a 100 MB file whose
        // load lifts the peak by 250 MB gives 2.5. Only the last iteration's ratio is reported.
        peakRatio = double(peakRss() - before) / double(size);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["rows"] = loaded;
    state.counters["file_MB"] = double(size) / (1024 * 1024);
    state.counters["peak_per_file_byte"] = peakRatio;
    // The in-memory size of one row, to set beside the bytes a row takes in the file.
    state.counters["row_bytes_in_memory"] = double(sizeof(LOG_DATA));
}
// Two iterations; each loads the whole file of kLoadBytes or more.
BENCHMARK(BM_RtLogLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
