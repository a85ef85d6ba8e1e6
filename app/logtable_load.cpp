// Loading a log into a table: the file is cut into pieces at line ends, the pieces are parsed into
// columns on the calling thread and helpers, and the parsed chunks are joined in the file's order, where
// what depends on the rows before (time across midnight, distance, gaps and jumps) is worked out.
#include "app/logchunk.h"
#include "app/logpieces.h"
#include "app/logtable.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

namespace {

QString tr(const char *text, const char *disambiguation = nullptr, int n = -1)
{
    return QCoreApplication::translate("LogTable", text, disambiguation, n);
}

constexpr int kMsPerDay = 86400000;

float bitsFloat(quint32 u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

} // namespace

// Joins parsed chunks into the table in the log's order and derives what needs the rows before.
class LogTable::Builder
{
public:
    explicit Builder(LogTable &t) : m_t(t) { }

    void add(const LogChunk &chunk);
    void finish();

private:
    // An issue whose words are only made while the table keeps issues.
    template <typename Text>
    void note(LogIssue::Kind kind, int row, qint64 line, const Text &text)
    {
        ++m_t.m_issueCount;
        if (m_t.m_issues.size() < kMaxIssues)
            m_t.m_issues.append(LogIssue{kind, row, line, text()});
    }
    void chunkIssue(const LogChunkIssue &issue, int firstRow, int headerFields);
    // `positionStep`: the distance from the chunk's last position before the row, NaN where the chunk
    // has none.
    void derive(int row, double positionStep);

    LogTable &m_t;
    // Lines of the chunks joined so far, and the line of the row being derived.
    qint64 m_lines = 0;
    qint64 m_line = 0;
    // Time.
    bool m_haveTime = false;
    int m_lastValTime = 0;
    qint64 m_dayOffset = 0;
    qint64 m_lastElapsed = 0;
    // Distance by the vehicle's counter and by the phone's positions; the better one is kept.
    BlockArray<float> m_tachoDist;
    double m_tachoSum = 0;
    double m_lastTacho = std::numeric_limits<double>::quiet_NaN();
    double m_gnssSum = 0;
    int m_lastPosRow = -1;
    bool m_anySetup = false;
    bool m_anyPosition = false;
    // Columns that held a number in some row.
    std::bitset<LogChunk::kMaxFields> m_seen;
};

void LogTable::Builder::add(const LogChunk &chunk)
{
    LogTable &t = m_t;
    if (chunk.foundHeader) {
        t.m_extraNames = chunk.extraNames;
        t.m_extra.resize(size_t(t.m_extraNames.size()));
    }
    const int first = t.m_rows;
    const int n = chunk.rows;
    for (int c = 0; c < FileColumns; ++c)
        t.m_cols[c].append(chunk.cols[c].data(), n);
    t.m_lat.append(chunk.lat.data(), n);
    t.m_lon.append(chunk.lon.data(), n);
    for (size_t x = 0; x < t.m_extra.size() && x < chunk.extra.size(); ++x)
        t.m_extra[x].append(chunk.extra[x].data(), n);
    t.m_rows += n;
    m_seen |= chunk.seen;

    // A row's own parse issues come before what its derivation notes, as when the rows are read one by one.
    size_t next = 0;
    for (int r = 0; r < n; ++r) {
        while (next < chunk.issues.size() && chunk.issues[next].rowKey <= r)
            chunkIssue(chunk.issues[next++], first, chunk.header.fields);
        m_line = m_lines + chunk.rowLine[r];
        derive(first + r, chunk.step[r]);
    }
    while (next < chunk.issues.size())
        chunkIssue(chunk.issues[next++], first, chunk.header.fields);
    // Issues the chunk only counted: the table keeps no more than that many either.
    t.m_issueCount += chunk.issueCount - int(chunk.issues.size());
    m_lines += chunk.lines;
}

void LogTable::Builder::chunkIssue(const LogChunkIssue &issue, int firstRow, int headerFields)
{
    const qint64 line = m_lines + issue.line;
    const int row = firstRow + issue.rowKey;
    switch (issue.what) {
    case LogChunkIssue::LongLine:
        note(LogIssue::LongLine, row, line, [&] { return tr("Line %1 is too long to be a row").arg(line); });
        break;
    case LogChunkIssue::TooFewFields:
        note(LogIssue::ShortRow, row, line,
             [&] { return tr("Line %1 has %2 fields, too few for a row").arg(line).arg(issue.detail); });
        break;
    case LogChunkIssue::FewerFields:
        note(LogIssue::ShortRow, row, line,
             [&] { return tr("Line %1 has %2 of %3 fields").arg(line).arg(issue.detail).arg(headerFields); });
        break;
    case LogChunkIssue::NotANumber:
        note(LogIssue::BadNumber, row, line, [&] {
            return tr("Line %1: \"%2\" is not a number").arg(line).arg(QString::fromUtf8(fileColumnName(issue.detail)));
        });
        break;
    case LogChunkIssue::CutOff:
        note(LogIssue::CutOff, -1, line, [] { return tr("The last row is cut off and was left out"); });
        break;
    }
}

void LogTable::Builder::derive(int r, double positionStep)
{
    LogTable &t = m_t;
    // Time since the first row; a step back by many hours is midnight.
    const qint32 valTime = qint32(t.m_cols[MsToday].at(r));
    qint64 elapsed = m_lastElapsed;
    if (valTime != kNoInt) {
        if (!m_haveTime) {
            m_haveTime = true;
            m_lastValTime = valTime;
            m_dayOffset = -valTime;
        }
        qint64 step = qint64(valTime) - m_lastValTime;
        if (step < -kMidnightJumpMs) {
            m_dayOffset += kMsPerDay;
        } else if (step < 0) {
            if (r > 0)
                note(LogIssue::TimeBackwards, r, m_line, [&] { return tr("Line %1 goes back in time").arg(m_line); });
        }
        elapsed = std::max(m_lastElapsed, qint64(valTime) + m_dayOffset);
        m_lastValTime = valTime;
    }
    if (r > 0 && elapsed - m_lastElapsed > kGapMs) {
        t.m_gapRows.push_back(r);
        note(LogIssue::TimeGap, r, m_line, [&] {
            return tr("No rows for %1 s before line %2").arg((elapsed - m_lastElapsed) / 1000.0, 0, 'f', 1).arg(m_line);
        });
    }
    const double dtS = r > 0 ? (elapsed - m_lastElapsed) / 1000.0 : 0.0;
    m_lastElapsed = elapsed;
    t.m_elapsedMs.append(qint32(std::min<qint64>(elapsed, std::numeric_limits<qint32>::max())));

    // Distance by the vehicle's counter: increments only, a reset of the counter adds nothing.
    if (qint32(t.m_cols[MsTodaySetup].at(r)) >= 0 && qint32(t.m_cols[MsTodaySetup].at(r)) != kNoInt)
        m_anySetup = true;
    const double tacho = bitsFloat(t.m_cols[TachoAbsMeters].at(r));
    if (std::isfinite(tacho)) {
        if (std::isfinite(m_lastTacho)) {
            const double d = tacho - m_lastTacho;
            if (d > 0 && d <= kMaxGroundSpeedMs * std::max(dtS, 1.0))
                m_tachoSum += d;
        }
        m_lastTacho = tacho;
    }
    m_tachoDist.append(float(m_tachoSum));

    // Distance along the positions; a position far from the last one in little time jumped.
    if (t.hasPosition(r)) {
        m_anyPosition = true;
        if (m_lastPosRow >= 0) {
            const double d = std::isnan(positionStep) ? greatCircleM(t.m_lat.at(m_lastPosRow), t.m_lon.at(m_lastPosRow),
                                                                     t.m_lat.at(r), t.m_lon.at(r))
                                                      : positionStep;
            if (d > 0) {
                qint64 dtMs = qint64(qint32(t.m_cols[PosTime].at(r))) - qint32(t.m_cols[PosTime].at(m_lastPosRow));
                if (dtMs < 0)
                    dtMs += kMsPerDay;
                if (dtMs <= 0)
                    dtMs = qint64(t.m_elapsedMs.at(r)) - t.m_elapsedMs.at(m_lastPosRow);
                const double speed = d / std::max(0.2, dtMs / 1000.0);
                if (speed > kMaxGroundSpeedMs) {
                    t.m_jumpRows.push_back(r);
                    note(LogIssue::PositionJump, r, m_line, [&] {
                        return tr("Line %1: the position jumped %2 km").arg(m_line).arg(d / 1000.0, 0, 'f', 1);
                    });
                } else {
                    m_gnssSum += d;
                }
            }
        }
        m_lastPosRow = r;
    }
    t.m_distanceM.append(float(m_gnssSum));
}

void LogTable::Builder::finish()
{
    LogTable &t = m_t;
    t.m_hasValues.assign(size_t(t.columnCount()), false);
    for (int c = 0; c < FileColumns; ++c)
        t.m_hasValues[size_t(c)] = m_seen[size_t(c)];
    for (size_t x = 0; x < t.m_extra.size(); ++x)
        t.m_hasValues[size_t(FirstExtraColumn) + x] = m_seen[size_t(FileColumns) + x];
    // The vehicle's counter is the better measure when it moved; the phone's positions otherwise.
    if (m_anySetup && m_tachoSum > 0)
        std::swap(t.m_distanceM, m_tachoDist);
    if (m_anySetup && t.m_hasValues[SpeedMs])
        t.m_speedColumn = SpeedMs;
    else if (m_anyPosition && t.m_hasValues[GroundSpeed])
        t.m_speedColumn = GroundSpeed;
    if (t.m_rows > 0) {
        t.m_hasValues[size_t(TimeS)] = true;
        t.m_hasValues[size_t(DistanceKm)] = true;
        t.m_hasValues[size_t(PowerW)] = t.m_hasValues[InputVoltage] && t.m_hasValues[CurrentIn];
        t.m_hasValues[size_t(SpeedKmh)] = t.m_speedColumn >= 0;
    }
}

// Hands pieces to the threads that parse them and the parsed chunks, in order, to the builder. The
// calling thread reads, parses and joins; helpers only parse. Until the header is found only the next
// piece in order is parsed, since the rows after it depend on it. A few pieces at most are held at once,
// so the memory a load needs beyond the table stays small whatever the file's size.
class LogTable::Loader
{
public:
    enum Outcome { Done, Cancelled, Failed };

    Loader(LogPieceSource &source, int threads) : m_source(source), m_threads(std::max(1, threads)) { }
    ~Loader();

    // `goOn` is asked after each piece joined (with where in the log it ends) and before each read.
    Outcome run(Builder &builder, const std::function<bool(qint64)> &goOn);

private:
    struct Slot
    {
        enum State { Waiting, Parsing, Parsed };
        LogPiece piece;
        LogChunk chunk;
        State state = Waiting;
    };

    Slot *firstWaiting(int *count = nullptr) const;
    void parse(Slot *slot, const LogHeader &header);
    void help();

    LogPieceSource &m_source;
    const int m_threads;
    QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<std::unique_ptr<Slot>> m_slots;
    LogHeader m_header;
    qint64 m_lastOffset = 0;
    bool m_sourceDone = false;
    bool m_stop = false;
    std::vector<std::unique_ptr<QThread>> m_helpers;
};

LogTable::Loader::~Loader()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_changed.wakeAll();
    }
    for (const auto &h : m_helpers)
        h->wait();
}

LogTable::Loader::Slot *LogTable::Loader::firstWaiting(int *count) const
{
    Slot *first = nullptr;
    int n = 0;
    for (const auto &s : m_slots) {
        if (s->state == Slot::Waiting) {
            if (!first)
                first = s.get();
            ++n;
        }
    }
    if (count)
        *count = n;
    return first;
}

void LogTable::Loader::parse(Slot *slot, const LogHeader &header)
{
    LogChunk chunk = parseLogChunk(slot->piece, header);
    m_source.recycle(&slot->piece);
    QMutexLocker lock(&m_mutex);
    slot->chunk = std::move(chunk);
    if (m_header.fields < 0 && slot->chunk.header.fields >= 0)
        m_header = slot->chunk.header;
    slot->state = Slot::Parsed;
    m_changed.wakeAll();
}

void LogTable::Loader::help()
{
    for (;;) {
        Slot *slot = nullptr;
        LogHeader header;
        {
            QMutexLocker lock(&m_mutex);
            for (;;) {
                if (m_stop)
                    return;
                Slot *waiting = firstWaiting();
                if (waiting && m_header.fields >= 0) {
                    slot = waiting;
                    break;
                }
                if (!waiting && m_sourceDone)
                    return;
                m_changed.wait(&m_mutex);
            }
            slot->state = Slot::Parsing;
            header = m_header;
        }
        parse(slot, header);
    }
}

LogTable::Loader::Outcome LogTable::Loader::run(Builder &builder, const std::function<bool(qint64)> &goOn)
{
    // Pieces read ahead: enough that no thread waits for the next one.
    const int maxSlots = 2 * m_threads + 2;
    for (;;) {
        std::unique_ptr<Slot> ready;
        Slot *toParse = nullptr;
        LogHeader header;
        bool read = false;
        {
            QMutexLocker lock(&m_mutex);
            for (;;) {
                if (!m_slots.empty() && m_slots.front()->state == Slot::Parsed) {
                    ready = std::move(m_slots.front());
                    m_slots.pop_front();
                    break;
                }
                int waitingCount = 0;
                Slot *waiting = firstWaiting(&waitingCount);
                if (!m_sourceDone && waitingCount < m_threads && int(m_slots.size()) < maxSlots) {
                    read = true;
                    break;
                }
                if (waiting && (m_header.fields >= 0 || waiting == m_slots.front().get())) {
                    waiting->state = Slot::Parsing;
                    toParse = waiting;
                    header = m_header;
                    break;
                }
                if (m_sourceDone && m_slots.empty())
                    return Done;
                m_changed.wait(&m_mutex);
            }
        }
        if (ready) {
            builder.add(ready->chunk);
            m_lastOffset = ready->piece.endOffset;
            ready.reset();
            if (!goOn(m_lastOffset))
                return Cancelled;
        } else if (read) {
            if (!goOn(m_lastOffset))
                return Cancelled;
            auto slot = std::make_unique<Slot>();
            const bool more = m_source.next(&slot->piece);
            if (!more && !m_source.error().isEmpty())
                return Failed;
            QMutexLocker lock(&m_mutex);
            if (more) {
                m_slots.push_back(std::move(slot));
                // Helpers start once there is more than one piece: a short log is parsed where it is loaded.
                if (m_helpers.empty() && m_slots.size() > 1) {
                    for (int i = 1; i < m_threads; ++i) {
                        m_helpers.emplace_back(QThread::create([this] { help(); }));
                        m_helpers.back()->start();
                    }
                }
            } else {
                m_sourceDone = true;
            }
            m_changed.wakeAll();
        } else {
            parse(toParse, header);
        }
    }
}

namespace {

int loadThreads(const LogTable::Split &split)
{
    if (split.threads > 0)
        return split.threads;
    return std::min(std::max(1, QThread::idealThreadCount()), LogTable::kMaxLoadThreads);
}

} // namespace

std::shared_ptr<LogTable> LogTable::fromData(const QByteArray &data, const Split &split)
{
    auto t = std::make_shared<LogTable>();
    t->m_fileBytes = data.size();
    LogDataPieces pieces(data.constData(), data.size(), split.pieceBytes);
    Builder b(*t);
    {
        Loader loader(pieces, loadThreads(split));
        loader.run(b, [](qint64) { return true; });
    }
    b.finish();
    if (t->m_rows == 0 && t->m_error.isEmpty())
        t->m_error = tr("The log holds no rows.");
    return t;
}

std::shared_ptr<LogTable> LogTable::fromFile(const QString &path, const Progress &progress,
                                             const std::atomic<bool> *cancel, const Split &split)
{
    auto t = std::make_shared<LogTable>();
    t->m_path = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        t->m_error = tr("Could not open %1 for reading: %2").arg(path, f.errorString());
        return t;
    }
    t->m_fileBytes = f.size();
    if (t->m_fileBytes > kMaxFileBytes) {
        t->m_error = tr("%1 is %2 MB, more than the %3 MB a log may have to be opened here.")
                         .arg(path)
                         .arg(t->m_fileBytes >> 20)
                         .arg(kMaxFileBytes >> 20);
        return t;
    }
    LogFilePieces pieces(f, t->m_fileBytes, split.pieceBytes, kMaxLineBytes);
    Builder b(*t);
    Loader::Outcome outcome;
    {
        Loader loader(pieces, loadThreads(split));
        const qint64 size = t->m_fileBytes;
        outcome = loader.run(b, [&](qint64 at) {
            if (cancel && cancel->load())
                return false;
            return !progress || progress(size > 0 ? double(std::min(at, size)) / double(size) : 1.0);
        });
    }
    if (outcome == Loader::Cancelled) {
        t->m_cancelled = true;
        t->m_error = tr("Loading was cancelled.");
        return t;
    }
    if (outcome == Loader::Failed) {
        t->m_error = tr("Could not read %1: %2").arg(path, pieces.error());
        return t;
    }
    b.finish();
    if (t->m_rows == 0)
        t->m_error = t->m_fileBytes == 0 ? tr("%1 is empty.").arg(path) : tr("%1 holds no log rows.").arg(path);
    return t;
}
