#include "app/logchunk.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

const double kNegPow10[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
                            1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

// A plain decimal of fewer digits than this is read exactly with one division: its digits make an
// integer below 2^53 and its power of ten is exact, so the quotient is the correctly rounded value.
constexpr int kExactDigits = 16;

enum class Parsed { Number, Empty, Text };

// A number as read: a plain decimal keeps its digits and fraction length so that each column turns it
// into the type it stores in the cheapest exact way; anything else was read to a double at once. No
// initialisers: a field is set as it is read, never cleared beforehand.
struct Decimal
{
    std::uint64_t mant;
    // Digits after the point; -1: the value is in `value`.
    int frac;
    bool neg;
    double value;
};

// The correctly rounded double of a number.
double exactValue(const Decimal &n)
{
    if (n.frac < 0)
        return n.value;
    const double v = double(n.mant) / kPow10[n.frac];
    return n.neg ? -v : v;
}

// The float of the correctly rounded double of a number, as float(exactValue(n)) gives it. A
// multiplication by the power's reciprocal is within three units in the last place of the double;
// rounding that to float gives the same float unless a float rounding midpoint (the double's 29 low bits
// 0x10000000) lies that close, which the division then settles.
inline float floatValue(const Decimal &n)
{
    if (n.frac < 0)
        return float(n.value);
    const double m = double(n.mant) * kNegPow10[n.frac];
    std::uint64_t bits;
    std::memcpy(&bits, &m, sizeof bits);
    const std::uint64_t low = bits & 0x1FFFFFFFULL;
    if (low - (0x10000000ULL - 4) <= 8)
        return float(exactValue(n));
    // The sign goes into the sign bit: a branch on it would be mispredicted half the time.
    bits |= std::uint64_t(n.neg) << 63;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return float(v);
}

quint32 floatBits(float f)
{
    quint32 u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Reads one field. Plain decimals take a short path; anything else goes to from_chars, which also
// reads exponents, "nan" and "inf".
Parsed parseNumber(const char *p, const char *e, Decimal *out)
{
    while (p < e && (*p == ' ' || *p == '\t'))
        ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r'))
        --e;
    if (p == e)
        return Parsed::Empty;
    const char *start = p;
    bool neg = false;
    if (*p == '-' || *p == '+') {
        neg = *p == '-';
        ++p;
    }
    std::uint64_t mant = 0;
    int digits = 0;
    int fracDigits = 0;
    const char *q = p;
    while (q < e && unsigned(*q - '0') < 10 && digits < 19) {
        mant = mant * 10 + unsigned(*q - '0');
        ++digits;
        ++q;
    }
    if (q < e && *q == '.') {
        ++q;
        while (q < e && unsigned(*q - '0') < 10 && digits < 19) {
            mant = mant * 10 + unsigned(*q - '0');
            ++digits;
            ++fracDigits;
            ++q;
        }
    }
    if (q == e && digits > 0 && digits < kExactDigits) {
        *out = Decimal{mant, fracDigits, neg, 0.0};
        return Parsed::Number;
    }
    if (*start == '+')
        ++start;
    double v = 0.0;
    const auto r = std::from_chars(start, e, v);
    if (r.ec != std::errc() || r.ptr != e)
        return Parsed::Text;
    *out = Decimal{0, -1, false, v};
    return Parsed::Number;
}

// Reads the field starting at p up to the separator (or e) a byte at a time: *fieldEnd is where it
// ends. The log's own numbers (an optional '-', digits, an optional fraction) are read in the same pass
// that finds the end. With `Bounded` false the byte at e must be readable and not a digit (a line's end
// or what follows the log), which spares a comparison a byte.
template <bool Bounded>
Parsed parseFieldBytes(const char *p, const char *e, char sep, Decimal *out, const char **fieldEnd)
{
    const char *const start = p;
    const bool neg = (!Bounded || p < e) && *p == '-';
    p += neg;
    std::uint64_t mant = 0;
    const char *const intStart = p;
    while ((!Bounded || p < e) && unsigned(*p - '0') < 10) {
        mant = mant * 10 + unsigned(*p - '0');
        ++p;
    }
    int digits = int(p - intStart);
    int frac = 0;
    if ((!Bounded || p < e) && *p == '.') {
        const char *const fracStart = ++p;
        while ((!Bounded || p < e) && unsigned(*p - '0') < 10) {
            mant = mant * 10 + unsigned(*p - '0');
            ++p;
        }
        frac = int(p - fracStart);
        digits += frac;
    }
    if (digits > 0 && digits < kExactDigits && (p == e || *p == sep)) {
        out->mant = mant;
        out->frac = frac;
        out->neg = neg;
        *fieldEnd = p;
        return Parsed::Number;
    }
    const char *fe = static_cast<const char *>(std::memchr(p, sep, size_t(e - p)));
    if (!fe)
        fe = e;
    *fieldEnd = fe;
    return parseNumber(start, fe, out);
}

// A whole number as an integer column keeps it; anything else has none.
qint32 intValue(double v)
{
    return std::abs(v) < 2147483647.0 && double(qint32(v)) == v ? qint32(v) : LogTable::kNoInt;
}

qint32 intValue(const Decimal &n)
{
    if (n.frac != 0)
        return intValue(exactValue(n));
    if (n.mant >= 2147483647)
        return LogTable::kNoInt;
    return n.neg ? -qint32(n.mant) : qint32(n.mant);
}

bool isFinite(const Decimal &n) { return n.frac >= 0 || std::isfinite(n.value); }

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();

// The file's columns by the type they are kept in.
struct ColumnKinds
{
    enum Kind : quint8 { Float, Int, Lat, Lon };
    Kind kind[LogTable::FileColumns];
    ColumnKinds()
    {
        for (int c = 0; c < LogTable::FileColumns; ++c)
            kind[c] = c == LogTable::Lat ? Lat : c == LogTable::Lon ? Lon : LogTable::isIntColumn(c) ? Int : Float;
    }
};

class ChunkParser
{
public:
    // `rows`: the rows the piece is likely to hold; more get room as they come.
    ChunkParser(LogChunk &chunk, const LogHeader &header, const char *readable, int rows)
        : m_c(chunk), m_readable(readable)
    {
        m_c.header = header;
        m_c.extra.resize(size_t(header.extraColumns));
        reserve(std::max(rows, kMinRoom));
    }

    void line(const char *b, const char *e, bool unterminated);
    void longLine()
    {
        ++m_c.lines;
        issue(LogChunkIssue::LongLine, 0);
    }

private:
    void issue(LogChunkIssue::What what, int detail)
    {
        ++m_c.issueCount;
        if (m_c.issues.size() < size_t(LogTable::kMaxIssues))
            m_c.issues.push_back(LogChunkIssue{what, m_c.rows, m_c.lines, detail});
    }
    void header(const char *b, const char *e, char sep, int fields);

    static constexpr int kMinRoom = 64;

    void reserve(int rows)
    {
        for (auto &col : m_c.cols)
            col.reserve(rows, m_c.rows);
        m_c.lat.reserve(rows, m_c.rows);
        m_c.lon.reserve(rows, m_c.rows);
        m_c.rowLine.reserve(rows, m_c.rows);
        m_c.step.reserve(rows, m_c.rows);
        for (auto &col : m_c.extra)
            col.reserve(rows, m_c.rows);
        m_room = rows;
    }

    LogChunk &m_c;
    const char *m_readable;
    int m_room = 0;
    // The chunk's last row with a position.
    int m_lastPosition = -1;
};

void ChunkParser::line(const char *b, const char *e, bool unterminated)
{
    static const ColumnKinds columns;
    constexpr int kFile = LogTable::FileColumns;
    constexpr int kMaxFields = LogChunk::kMaxFields;
    ++m_c.lines;
    if (e - b > LogTable::kMaxLineBytes) {
        issue(LogChunkIssue::LongLine, 0);
        return;
    }
    // Logs are written with ';'; older ones with ','.
    const char sep = std::memchr(b, ';', size_t(e - b)) ? ';' : ',';
    // Each field goes into the row's place as its column keeps it while it is read; the row counts only
    // once the line turns out to be one.
    const int r = m_c.rows;
    if (r == m_room)
        reserve(2 * m_room);
    const int extras = int(m_c.extra.size());
    std::bitset<kMaxFields> seen;
    int firstText = -1;
    Parsed last = Parsed::Empty;
    int n = 0;
    // Every line but the very last of the bytes ends with a line end or has bytes after it.
    const bool bounded = e >= m_readable;
    for (const char *p = b;;) {
        const char *fieldEnd = e;
        Decimal d;
        const Parsed k = bounded ? parseFieldBytes<true>(p, e, sep, &d, &fieldEnd)
                                 : parseFieldBytes<false>(p, e, sep, &d, &fieldEnd);
        const bool number = k == Parsed::Number;
        if (n < kFile) {
            switch (columns.kind[n]) {
            case ColumnKinds::Float:
                m_c.cols[n][r] = floatBits(number ? floatValue(d) : kNanF);
                break;
            case ColumnKinds::Int:
                m_c.cols[n][r] = quint32(number ? intValue(d) : LogTable::kNoInt);
                break;
            case ColumnKinds::Lat:
            case ColumnKinds::Lon: {
                const double v = number ? exactValue(d) : kNan;
                m_c.cols[n][r] = floatBits(float(v));
                (columns.kind[n] == ColumnKinds::Lat ? m_c.lat : m_c.lon)[r] = v;
                break;
            }
            }
            seen[size_t(n)] = number && isFinite(d);
            if (k == Parsed::Text && firstText < 0)
                firstText = n;
        } else if (n - kFile < extras) {
            m_c.extra[size_t(n - kFile)][r] = number ? floatValue(d) : kNanF;
            seen[size_t(n)] = number && isFinite(d);
        }
        last = k;
        ++n;
        if (fieldEnd >= e)
            break;
        p = fieldEnd + 1;
    }
    // A trailing separator ends the last field; it does not start another.
    int fields = n;
    if (n > 1 && n <= kMaxFields && last == Parsed::Empty)
        --fields;
    const int kept = std::min(fields, kMaxFields);
    if (fields <= LogTable::kValueColumns - 1) {
        bool blank = true;
        for (const char *p = b; p < e && blank; ++p)
            blank = *p == ' ' || *p == '\r' || *p == '\t';
        if (!blank)
            issue(unterminated ? LogChunkIssue::CutOff : LogChunkIssue::TooFewFields, fields);
        return;
    }
    if (m_c.header.fields < 0) {
        header(b, e, sep, kept);
        m_c.header.fields = fields;
        return;
    }
    if (unterminated && fields < m_c.header.fields) {
        issue(LogChunkIssue::CutOff, fields);
        return;
    }
    if (fields < kFile && fields < m_c.header.fields)
        issue(LogChunkIssue::FewerFields, fields);

    // Rows shorter than the full format carry only the device's values, as the session reads them;
    // columns the row does not reach have no value.
    const int filled = kept >= kFile ? kFile : LogTable::kValueColumns;
    if (firstText >= 0 && firstText < filled)
        issue(LogChunkIssue::NotANumber, firstText);
    for (int c = std::min(filled, kept); c < kFile; ++c) {
        m_c.cols[c][r] = columns.kind[c] == ColumnKinds::Int ? quint32(LogTable::kNoInt) : floatBits(kNanF);
        seen[size_t(c)] = false;
    }
    if (filled < kFile) {
        m_c.lat[r] = kNan;
        m_c.lon[r] = kNan;
    }
    for (int x = std::max(0, kept - kFile); x < extras; ++x) {
        m_c.extra[size_t(x)][r] = kNanF;
        seen[size_t(kFile + x)] = false;
    }
    m_c.seen |= seen;
    m_c.rowLine[r] = qint32(std::min<qint64>(m_c.lines, std::numeric_limits<qint32>::max()));
    m_c.step[r] = kNan;
    if (LogTable::isPosition(qint32(m_c.cols[LogTable::PosTime][r]), m_c.lat[r], m_c.lon[r])) {
        if (m_lastPosition >= 0)
            m_c.step[r] = LogTable::greatCircleM(m_c.lat[m_lastPosition], m_c.lon[m_lastPosition], m_c.lat[r],
                                                 m_c.lon[r]);
        m_lastPosition = r;
    }
    ++m_c.rows;
}

void ChunkParser::header(const char *b, const char *e, char sep, int fields)
{
    // Columns beyond the fixed ones keep their header names.
    const QList<QByteArray> names = QByteArray(b, int(e - b)).split(sep);
    for (int i = LogTable::FileColumns; i < fields && m_c.extraNames.size() < LogTable::kMaxExtraColumns; ++i) {
        const QString name = QString::fromUtf8(names.value(i)).trimmed();
        m_c.extraNames << (name.isEmpty() ? QStringLiteral("column_%1").arg(i) : name);
    }
    m_c.foundHeader = true;
    m_c.header.extraColumns = m_c.extraNames.size();
    m_c.extra.resize(size_t(m_c.header.extraColumns));
    for (auto &col : m_c.extra)
        col.reserve(m_room, 0);
}

} // namespace

LogChunk parseLogChunk(const LogPiece &piece, const LogHeader &header)
{
    LogChunk chunk;
    // Rows of the log's own format take a few hundred bytes; a large piece gets more room as it fills.
    constexpr qint64 kTypicalRowBytes = 256;
    constexpr qint64 kMaxFirstRoom = 1 << 16;
    ChunkParser parser(chunk, header, piece.readable,
                       int(std::min((piece.end - piece.begin) / kTypicalRowBytes, kMaxFirstRoom)));
    if (piece.longLineFirst)
        parser.longLine();
    const char *p = piece.begin;
    const char *const end = piece.end;
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        parser.line(p, nl ? nl : end, !nl && piece.lastUnterminated);
        p = nl ? nl + 1 : end;
    }
    return chunk;
}
