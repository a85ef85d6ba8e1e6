#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "app/logdata.h"

// Storage that grows in fixed blocks: appending never moves what is stored, so a long log costs its rows
// and no more, and no row is copied on the way.
template <typename T>
class BlockArray
{
public:
    static constexpr int kBlockBits = 14;
    static constexpr int kBlockSize = 1 << kBlockBits;

    int size() const { return m_size; }
    T at(int i) const { return m_blocks[size_t(i >> kBlockBits)][i & (kBlockSize - 1)]; }
    void append(T v)
    {
        if ((m_size & (kBlockSize - 1)) == 0) {
            m_blocks.emplace_back(new T[kBlockSize]);
            m_tail = m_blocks.back().get();
        }
        m_tail[m_size & (kBlockSize - 1)] = v;
        ++m_size;
    }
    void append(const T *values, int count)
    {
        while (count > 0) {
            if ((m_size & (kBlockSize - 1)) == 0) {
                m_blocks.emplace_back(new T[kBlockSize]);
                m_tail = m_blocks.back().get();
            }
            const int at = m_size & (kBlockSize - 1);
            const int n = std::min(count, kBlockSize - at);
            std::copy(values, values + n, m_tail + at);
            values += n;
            count -= n;
            m_size += n;
        }
    }
    void clear()
    {
        m_blocks.clear();
        m_tail = nullptr;
        m_size = 0;
    }
    qint64 bytes() const { return qint64(m_blocks.size()) * kBlockSize * qint64(sizeof(T)); }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    T *m_tail = nullptr;
    int m_size = 0;
};

// How a load of a log splits its work: it cuts the log into pieces of about pieceBytes at line ends and
// parses them on `threads` threads (0: as many as the machine has cores). The table is the same for
// every split.
struct LogLoadSplit
{
    // Small enough that a piece and the columns parsed from it stay in a core's own cache until they are
    // joined: larger pieces made the load slower.
    static constexpr qint64 kPieceBytes = 128 << 10;
    qint64 pieceBytes = kPieceBytes;
    int threads = 0;
};

// Something a reader of the log should know: a row it could not use, a value it could not read, a gap in
// time or a position that jumped. `row` is the row of the table it happened at (-1: the file as a whole).
struct LogIssue
{
    enum Kind { CutOff, ShortRow, BadNumber, TimeGap, TimeBackwards, PositionJump, LongLine };
    Kind kind = ShortRow;
    int row = -1;
    qint64 line = 0;
    QString text;
};

// A realtime data log read for review: one value per column and row, kept column by column in 4 bytes a
// value (positions in 8), so that a long ride stays smaller in memory than its file. Values that are not
// in a row, or that were not numbers, are NaN: plots leave a gap and summaries skip them. Besides the
// file's columns the table offers time since the start (crossing midnight), the distance covered, the
// speed in km/h and the input power. A table is a plain value: it may be built on any thread and handed
// to another once built.
class LogTable
{
public:
    // The file's columns (in the log's fixed order), then the derived ones, then any further columns the
    // file's header names (a BMS's cell voltages, for example).
    enum Column {
        MsToday = 0,
        InputVoltage = 1,
        TempMos = 2,
        TempMotor = 6,
        CurrentMotor = 7,
        CurrentIn = 8,
        Erpm = 11,
        Duty = 12,
        AmpHours = 13,
        AmpHoursCharged = 14,
        WattHours = 15,
        WattHoursCharged = 16,
        TachometerAbs = 18,
        FaultCode = 20,
        MsTodaySetup = 24,
        BatteryLevel = 29,
        SpeedMs = 33,
        TachoAbsMeters = 35,
        MsTodayImu = 37,
        PosTime = 47,
        Lat = 48,
        Lon = 49,
        GroundSpeed = 51,
        FileColumns = 55,
        PowerW = FileColumns,
        SpeedKmh,
        DistanceKm,
        TimeS,
        FirstExtraColumn
    };

    // A gap in time longer than this breaks plot lines and does not count as moving time.
    static constexpr int kGapMs = 5000;
    // A step back in time of more than this is the log crossing midnight; a shorter one is a clock
    // correction and keeps the time still.
    static constexpr int kMidnightJumpMs = 12 * 3600 * 1000;
    // Faster than this between two positions is a position that jumped, not a ride.
    static constexpr double kMaxGroundSpeedMs = 150.0;
    // Lines longer than this are not rows of this log.
    static constexpr int kMaxLineBytes = 64 * 1024;
    // Files up to this size are read; beyond it a phone would run out of memory.
    static constexpr qint64 kMaxFileBytes = qint64(1) << 30;
    // Issues kept with their row; further ones are only counted.
    static constexpr int kMaxIssues = 200;
    // Extra columns taken from a header beyond the fixed ones.
    static constexpr int kMaxExtraColumns = 64;
    // Rows of the older, shorter format carry the device's values only: this many columns.
    static constexpr int kValueColumns = 22;
    // What an integer column holds where the row has no value.
    static constexpr qint32 kNoInt = std::numeric_limits<qint32>::min();
    // Threads a load parses on at most.
    static constexpr int kMaxLoadThreads = 4;
    using Split = LogLoadSplit;

    // Progress (0..1) while loading; returning false cancels.
    using Progress = std::function<bool(double)>;

    LogTable();

    // Reads a log file; on failure an empty table with error() set. The file is only read.
    static std::shared_ptr<LogTable> fromFile(const QString &path, const Progress &progress = Progress(),
                                              const std::atomic<bool> *cancel = nullptr, const Split &split = Split());
    static std::shared_ptr<LogTable> fromData(const QByteArray &data, const Split &split = Split());

    QString error() const { return m_error; }
    bool cancelled() const { return m_cancelled; }
    QString path() const { return m_path; }
    qint64 fileBytes() const { return m_fileBytes; }

    int rowCount() const { return m_rows; }
    int columnCount() const { return FirstExtraColumn + m_extraNames.size(); }
    QString columnName(int column) const;
    QStringList columnNames() const;
    // The column of that header name (or derived name), -1 when the log has none.
    int columnIndex(const QString &name) const;
    // Whether any row holds a number in the column.
    bool hasValues(int column) const;

    // NaN where the row has no readable value.
    double value(int column, int row) const;
    // Seconds since the first row; the log's time axis.
    double timeS(int row) const { return m_elapsedMs.at(row) / 1000.0; }
    double distanceM(int row) const { return m_distanceM.at(row); }
    // Whether the row starts after a gap in time (the line before it does not join it).
    bool gapBefore(int row) const;
    // Whether the row has a usable position, and whether it jumped away from the one before.
    bool hasPosition(int row) const;
    bool positionJumpBefore(int row) const;
    // The first row at or after t seconds (rowCount() when none), and the same by distance.
    int rowAtTime(double t) const;
    int rowAtDistance(double metres) const;

    // The row as the session's record, for replaying it on the realtime pages.
    LOG_DATA logData(int row) const;

    QVector<LogIssue> issues() const { return m_issues; }
    int issueCount() const { return m_issueCount; }
    // One line on what was wrong with the file, empty when nothing was.
    QString issueSummary() const;
    // Bytes the table holds.
    qint64 memoryBytes() const;

    // How a value of a column is stored.
    static bool isIntColumn(int column);
    // Whether a row's position time and coordinates make a usable position.
    static bool isPosition(qint32 posTime, double lat, double lon);
    // The distance between two positions along the great circle.
    static double greatCircleM(double lat1, double lon1, double lat2, double lon2);
    static const char *fileColumnName(int column);

private:
    class Builder;
    friend class Builder;
    class Loader;

    float floatAt(int column, int row) const;
    void addIssue(LogIssue::Kind kind, int row, qint64 line, const QString &text);

    // One block array per file column: ints and floats as 4-byte words, positions as doubles.
    BlockArray<quint32> m_cols[FileColumns];
    BlockArray<double> m_lat;
    BlockArray<double> m_lon;
    BlockArray<qint32> m_elapsedMs;
    BlockArray<float> m_distanceM;
    std::vector<BlockArray<float>> m_extra;
    QStringList m_extraNames;
    // Rows after a gap in time, and rows whose position jumped from the one before; both ascending.
    std::vector<int> m_gapRows;
    std::vector<int> m_jumpRows;
    std::vector<bool> m_hasValues;
    // The column the speed comes from: the vehicle's setup values, else the phone's ground speed.
    int m_speedColumn = -1;
    int m_rows = 0;
    QVector<LogIssue> m_issues;
    int m_issueCount = 0;
    QString m_error;
    QString m_path;
    qint64 m_fileBytes = 0;
    bool m_cancelled = false;
};
