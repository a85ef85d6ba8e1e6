/*
 * Cuts a log into pieces that end at line ends, either pointing into bytes held in memory or read
 * from a file into pooled buffers. Each call of next goes on where the last one stopped and is not
 * locked, so calls to it must not overlap; recycle takes a mutex and may come from any thread. The
 * file source carries an unfinished line into the next buffer, or skips it up to its line end once
 * it outgrows maxLineBytes, marking the next piece with longLineFirst.
 */
#include "app/logpieces.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Scans backwards and returns the last '\n' in [b, e), or null when there is none.
const char *lastNewline(const char *b, const char *e)
{
    while (e > b) {
        if (*--e == '\n')
            return e;
    }
    return nullptr;
}

} // namespace

LogDataPieces::LogDataPieces(const char *data, qint64 size, qint64 pieceBytes)
    : m_data(data), m_size(size), m_pieceBytes(std::max<qint64>(1, pieceBytes))
{ }

bool LogDataPieces::next(LogPiece *piece)
{
    if (m_pos >= m_size)
        return false;
    qint64 end = m_pos + std::min(m_pieceBytes, m_size - m_pos);
    if (end < m_size) {
        // The piece ends with the line the cut falls into.
        const char *from = m_data + end - 1;
        // The search starts at the cut's last byte, so a cut just after a '\n' stays: pieceBytes
        // 10 with a '\n' at offset 9 keeps end at 10. Without a later '\n' the piece runs to the
        // end.
        const auto *nl = static_cast<const char *>(std::memchr(from, '\n', size_t(m_size - (end - 1))));
        end = nl ? qint64(nl - m_data) + 1 : m_size;
    }
    piece->storage.reset();
    piece->begin = m_data + m_pos;
    piece->end = m_data + end;
    piece->readable = m_data + m_size;
    // m_size is at least 1 here, since m_pos < m_size.
    piece->lastUnterminated = end == m_size && m_data[m_size - 1] != '\n';
    piece->longLineFirst = false;
    piece->endOffset = end;
    m_pos = end;
    return true;
}

// The piece size is kept between 1 and the file size, so a small file does not get an oversized
// buffer.
LogFilePieces::LogFilePieces(QFile &file, qint64 size, qint64 pieceBytes, int maxLineBytes)
    : m_file(file),
      m_size(size),
      m_pieceBytes(std::max<qint64>(1, std::min(pieceBytes, size))),
      m_maxLineBytes(maxLineBytes)
{ }

bool LogFilePieces::next(LogPiece *piece)
{
    bool longFirst = false;
    for (;;) {
        // Once m_atEnd is set nothing more is read; with no carry, the next call finds b == e and
        // returns false.
        const qint64 want = m_atEnd ? 0 : std::min(m_pieceBytes, m_size - m_pos);
        const size_t carry = m_carry.size();
        std::unique_ptr<char[]> buf = buffer();
        if (carry > 0)
            std::memcpy(buf.get(), m_carry.data(), carry);
        m_carry.clear();
        qint64 n = 0;
        if (want > 0) {
            n = m_file.read(buf.get() + carry, want);
            if (n < 0) {
                m_error = m_file.errorString();
                return false;
            }
            m_pos += n;
        }
        // A file that shrank while it was read ends where the reading did.
        m_atEnd = m_atEnd || n < want || m_pos >= m_size;
        char *b = buf.get();
        char *const e = b + carry + n;
        // The zero padding lets the parser read past the last line; a zero byte is not a digit.
        std::memset(e, 0, kPadBytes);
        // While skipping, buffers without '\n' are dropped. The first '\n' ends the long line and
        // the piece starts after it; if the file ends first, an empty piece still goes out to
        // report that line.
        if (m_skipping) {
            auto *nl = static_cast<char *>(std::memchr(b, '\n', size_t(e - b)));
            if (!nl && !m_atEnd)
                continue;
            m_skipping = false;
            longFirst = true;
            b = nl ? nl + 1 : e;
        }
        const char *cut = e;
        if (!m_atEnd) {
            // Whole lines go into this piece; the rest starts the next one.
            const char *nl = lastNewline(b, e);
            cut = nl ? nl + 1 : b;
            // Example: with maxLineBytes 4096, a rest of 5000 bytes with no line end is dropped
            // and skipping begins.
            if (e - cut > m_maxLineBytes)
                m_skipping = true;
            else
                m_carry.assign(cut, static_cast<const char *>(e));
            // A buffer with no whole line gives no piece unless a long line must be reported; the
            // loop reads on.
            if (cut == b && !longFirst)
                continue;
        } else if (b == e && !longFirst) {
            return false;
        }
        piece->begin = b;
        piece->end = cut;
        piece->readable = e + kPadBytes;
        piece->lastUnterminated = m_atEnd && cut > b && cut[-1] != '\n';
        piece->longLineFirst = longFirst;
        // Counts every byte read so far, including the rest carried into the next piece.
        piece->endOffset = m_pos;
        piece->storage = std::move(buf);
        return true;
    }
}

std::unique_ptr<char[]> LogFilePieces::buffer()
{
    {
        QMutexLocker lock(&m_poolMutex);
        if (!m_pool.empty()) {
            std::unique_ptr<char[]> b = std::move(m_pool.back());
            m_pool.pop_back();
            return b;
        }
    }
    // A carried line is never longer than the longest line kept.
    return std::unique_ptr<char[]>(new char[size_t(m_pieceBytes) + size_t(m_maxLineBytes) + kPadBytes]);
}

void LogFilePieces::recycle(LogPiece *piece)
{
    if (!piece->storage)
        return;
    QMutexLocker lock(&m_poolMutex);
    m_pool.push_back(std::move(piece->storage));
}
