#pragma once

#include <QStringList>

#include <algorithm>
#include <bitset>
#include <memory>
#include <vector>

#include "app/logpieces.h"
#include "app/logtable.h"

// What a log's header line tells about the rows after it.
struct LogHeader
{
    // Fields of the header line; -1 until the header was found.
    int fields = -1;
    // Columns beyond the fixed ones that rows keep.
    int extraColumns = 0;
};

// Something wrong with a line of a chunk, put into words once the chunk's place in the log is known.
struct LogChunkIssue
{
    enum What { LongLine, TooFewFields, FewerFields, NotANumber, CutOff };
    What what = TooFewFields;
    // Rows of the chunk before the issue: it comes before that row's own notes.
    int rowKey = 0;
    // The line in the chunk, from 1.
    qint64 line = 0;
    // The line's fields, or the column that was not a number.
    int detail = 0;
};

// One column of a chunk, filled row by row into room that its parser provides.
template <typename T>
class ChunkColumn
{
public:
    // Room for `rows` rows, keeping the first `kept`.
    void reserve(int rows, int kept)
    {
        std::unique_ptr<T[]> values(new T[size_t(std::max(rows, 1))]);
        if (kept > 0)
            std::copy(m_values.get(), m_values.get() + kept, values.get());
        m_values = std::move(values);
    }
    T *data() { return m_values.get(); }
    const T *data() const { return m_values.get(); }
    T &operator[](int row) { return m_values[size_t(row)]; }
    const T &operator[](int row) const { return m_values[size_t(row)]; }

private:
    std::unique_ptr<T[]> m_values;
};

// The lines of one piece of a log parsed on their own into columns, as the table keeps them. Pieces
// of one log are parsed on several threads and joined in order; the header a chunk needs comes from
// the chunks before it.
struct LogChunk
{
    static constexpr int kMaxFields = LogTable::FileColumns + LogTable::kMaxExtraColumns + 2;

    int rows = 0;
    qint64 lines = 0;
    // Per file column, one 4-byte word a row (ints and float bits as the table stores them).
    ChunkColumn<quint32> cols[LogTable::FileColumns];
    ChunkColumn<double> lat;
    ChunkColumn<double> lon;
    std::vector<ChunkColumn<float>> extra;
    // The chunk's line of each row.
    ChunkColumn<qint32> rowLine;
    // For rows with a position, the distance from the chunk's position before (worked out here, where
    // the chunks are parsed side by side); NaN for the chunk's first position and rows without one.
    ChunkColumn<double> step;
    // The first issues in order; issueCount counts all.
    std::vector<LogChunkIssue> issues;
    int issueCount = 0;
    // Columns that held a number in some row.
    std::bitset<kMaxFields> seen;
    // The header as it stands after this chunk, and the names of its further columns when the header
    // line was in this chunk.
    LogHeader header;
    bool foundHeader = false;
    QStringList extraNames;
};

// Parses a piece of a log; `header` is what the chunks before it found.
LogChunk parseLogChunk(const LogPiece &piece, const LogHeader &header);
