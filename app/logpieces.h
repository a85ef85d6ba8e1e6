#pragma once

#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class QFile;

// A stretch of a log holding whole lines, so that it can be parsed without its neighbours.
struct LogPiece
{
    // The bytes when they were read for this piece; empty when the piece points into bytes held elsewhere.
    std::unique_ptr<char[]> storage;
    const char *begin = nullptr;
    const char *end = nullptr;
    // Bytes from begin up to here may be read, past the last line too: number reading looks ahead in
    // words of several bytes.
    const char *readable = nullptr;
    // The last line is the log's last and has no line end.
    bool lastUnterminated = false;
    // A line too long to be a row came before the lines of this piece; only its place was kept.
    bool longLineFirst = false;
    // Where in the log this piece ends, for progress.
    qint64 endOffset = 0;
};

// Cuts a log into pieces of about the same size at line ends, in the log's order.
class LogPieceSource
{
public:
    virtual ~LogPieceSource() = default;
    // The next piece; false at the end of the log or on an error (error() says which).
    virtual bool next(LogPiece *piece) = 0;
    // Takes back a piece's bytes once they were parsed, to read later pieces into. May be called from
    // any thread.
    virtual void recycle(LogPiece *piece) { piece->storage.reset(); }
    QString error() const { return m_error; }

protected:
    QString m_error;
};

// Pieces of bytes held in memory; they point into those bytes.
class LogDataPieces : public LogPieceSource
{
public:
    LogDataPieces(const char *data, qint64 size, qint64 pieceBytes);
    bool next(LogPiece *piece) override;

private:
    const char *m_data;
    qint64 m_size;
    qint64 m_pieceBytes;
    qint64 m_pos = 0;
};

// Pieces read from an open file up to the size it had when the load began, each into a buffer of its
// own. A line that goes on past a piece is carried into the next one; a line too long to be a row is
// skipped, not held, whatever its length.
class LogFilePieces : public LogPieceSource
{
public:
    // Bytes readable past a piece's last line.
    static constexpr int kPadBytes = 16;

    LogFilePieces(QFile &file, qint64 size, qint64 pieceBytes, int maxLineBytes);
    bool next(LogPiece *piece) override;
    void recycle(LogPiece *piece) override;

private:
    // A buffer for a piece, a carried line and the padding: taken from those given back when there are.
    std::unique_ptr<char[]> buffer();

    // Buffers given back; every buffer has the same size, so that memory once touched is used again
    // instead of being mapped afresh for each piece.
    QMutex m_poolMutex;
    std::vector<std::unique_ptr<char[]>> m_pool;
    QFile &m_file;
    qint64 m_size;
    qint64 m_pieceBytes;
    int m_maxLineBytes;
    qint64 m_pos = 0;
    // The start of a line that the last read did not finish.
    std::vector<char> m_carry;
    // In the middle of a line too long to keep.
    bool m_skipping = false;
    bool m_atEnd = false;
};
