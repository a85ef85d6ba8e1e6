#include "app/logtable.h"

#include "wire/datatypes_enums.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

QString tr(const char *text, const char *disambiguation = nullptr, int n = -1)
{
    return QCoreApplication::translate("LogTable", text, disambiguation, n);
}

const char *const kFileColumnNames[LogTable::FileColumns] = {"ms_today",
                                                             "input_voltage",
                                                             "temp_mos_max",
                                                             "temp_mos_1",
                                                             "temp_mos_2",
                                                             "temp_mos_3",
                                                             "temp_motor",
                                                             "current_motor",
                                                             "current_in",
                                                             "d_axis_current",
                                                             "q_axis_current",
                                                             "erpm",
                                                             "duty_cycle",
                                                             "amp_hours_used",
                                                             "amp_hours_charged",
                                                             "watt_hours_used",
                                                             "watt_hours_charged",
                                                             "tachometer",
                                                             "tachometer_abs",
                                                             "encoder_position",
                                                             "fault_code",
                                                             "zelk_id",
                                                             "d_axis_voltage",
                                                             "q_axis_voltage",
                                                             "ms_today_setup",
                                                             "amp_hours_setup",
                                                             "amp_hours_charged_setup",
                                                             "watt_hours_setup",
                                                             "watt_hours_charged_setup",
                                                             "battery_level",
                                                             "battery_wh_tot",
                                                             "current_in_setup",
                                                             "current_motor_setup",
                                                             "speed_meters_per_sec",
                                                             "tacho_meters",
                                                             "tacho_abs_meters",
                                                             "num_zelks",
                                                             "ms_today_imu",
                                                             "roll",
                                                             "pitch",
                                                             "yaw",
                                                             "accX",
                                                             "accY",
                                                             "accZ",
                                                             "gyroX",
                                                             "gyroY",
                                                             "gyroZ",
                                                             "gnss_posTime",
                                                             "gnss_lat",
                                                             "gnss_lon",
                                                             "gnss_alt",
                                                             "gnss_gVel",
                                                             "gnss_vVel",
                                                             "gnss_hAcc",
                                                             "gnss_vAcc"};

const char *const kDerivedNames[] = {"power_w", "speed_kmh", "distance_km", "time_s"};

constexpr qint32 kNoInt = std::numeric_limits<qint32>::min();
constexpr int kValueColumns = 22;
constexpr double kEarthRadiusM = 6371000.0;
constexpr int kMsPerDay = 86400000;

quint32 floatBits(float f)
{
    quint32 u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float bitsFloat(quint32 u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

const double kNegPow10[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
                            1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

enum class Parsed { Number, Empty, Text };

// Reads one field. Plain decimals (what the log writes) take a short path; anything else goes to
// from_chars, which also reads exponents, "nan" and "inf".
Parsed parseNumber(const char *p, const char *e, double *out)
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
    if (q == e && digits > 0 && digits < 16 && fracDigits <= 22) {
        const double v = double(mant) / kPow10[fracDigits];
        *out = neg ? -v : v;
        return Parsed::Number;
    }
    if (*start == '+')
        ++start;
    double v = 0.0;
    const auto r = std::from_chars(start, e, v);
    if (r.ec != std::errc() || r.ptr != e) {
        if (r.ec == std::errc::result_out_of_range && r.ptr == e) {
            *out = std::numeric_limits<double>::quiet_NaN();
            return Parsed::Text;
        }
        return Parsed::Text;
    }
    *out = v;
    return Parsed::Number;
}

// Reads the field starting at p up to the separator (or e): *fieldEnd is where it ends. The log's own
// numbers (an optional '-', digits, an optional fraction) are read in the same pass that finds the end.
Parsed parseField(const char *p, const char *e, char sep, double *out, const char **fieldEnd)
{
    const char *start = p;
    bool neg = false;
    if (p < e && *p == '-') {
        neg = true;
        ++p;
    }
    std::uint64_t mant = 0;
    int digits = 0;
    int frac = 0;
    while (p < e && unsigned(*p - '0') < 10) {
        mant = mant * 10 + unsigned(*p - '0');
        ++digits;
        ++p;
    }
    if (p < e && *p == '.') {
        ++p;
        while (p < e && unsigned(*p - '0') < 10) {
            mant = mant * 10 + unsigned(*p - '0');
            ++digits;
            ++frac;
            ++p;
        }
    }
    if (digits > 0 && digits < 16 && (p == e || *p == sep)) {
        // A multiplication instead of a division: the last bit of a double may differ from the exactly
        // rounded value, far below what a float column keeps or a position needs.
        const double v = double(mant) * kNegPow10[frac];
        *out = neg ? -v : v;
        *fieldEnd = p;
        return Parsed::Number;
    }
    const char *fe = static_cast<const char *>(std::memchr(p, sep, size_t(e - p)));
    if (!fe)
        fe = e;
    *fieldEnd = fe;
    return parseNumber(start, fe, out);
}

// Columns kept as integers.
constexpr bool kIntColumn[LogTable::FileColumns] = {
    true,  false, false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, true,  true,  false, true,  true,  false, false, true,  false, false, false,
    false, false, false, false, false, false, false, false, true,  true,  false, false, false, false,
    false, false, false, false, false, true,  false, false, false, false, false, false, false};

double haversineM(double lat1, double lon1, double lat2, double lon2)
{
    const double rad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLon = (lon2 - lon1) * rad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
                     + std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

} // namespace

// Builds a table line by line: the header, the rows and what is derived from them as they come.
class LogTable::Builder
{
public:
    static constexpr qint64 kReadBlock = 4 << 20;

    explicit Builder(LogTable &t) : m_t(t) { }

    void feed(const char *p, const char *end, bool last)
    {
        while (p < end) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!nl && !last) {
                m_pending.append(p, int(end - p));
                return;
            }
            const char *lineEnd = nl ? nl : end;
            if (!m_pending.isEmpty()) {
                m_pending.append(p, int(lineEnd - p));
                line(m_pending.constData(), m_pending.constData() + m_pending.size(), !nl);
                m_pending.clear();
            } else {
                line(p, lineEnd, !nl);
            }
            p = nl ? nl + 1 : end;
        }
        if (last && !m_pending.isEmpty()) {
            line(m_pending.constData(), m_pending.constData() + m_pending.size(), true);
            m_pending.clear();
        }
    }

    void finish();

private:
    static constexpr int kMaxFields = FileColumns + kMaxExtraColumns + 2;

    void line(const char *b, const char *e, bool unterminated);
    void header(const char *b, const char *e, char sep, int fields);
    void row(const double *values, const Parsed *kinds, int n);
    void derive(int row);
    double distanceM(double lat1, double lon1, double lat2, double lon2);

    LogTable &m_t;
    QByteArray m_pending;
    qint64 m_line = 0;
    int m_headerFields = -1;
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
    // The cosine of a latitude near the last position, for short steps.
    double m_cosLat = 1;
    double m_cosLatAt = 1000;
    // Columns that held a number in some row.
    bool m_seen[kMaxFields] = {};
};

void LogTable::Builder::line(const char *b, const char *e, bool unterminated)
{
    ++m_line;
    if (e - b > kMaxLineBytes) {
        m_t.addIssue(LogIssue::LongLine, m_t.m_rows, m_line, tr("Line %1 is too long to be a row").arg(m_line));
        return;
    }
    // Logs are written with ';'; older ones with ','.
    const char sep = std::memchr(b, ';', size_t(e - b)) ? ';' : ',';
    double values[kMaxFields];
    Parsed kinds[kMaxFields];
    int n = 0;
    for (const char *p = b;;) {
        double v = 0;
        const char *fieldEnd = e;
        const Parsed k = parseField(p, e, sep, &v, &fieldEnd);
        if (n < kMaxFields) {
            values[n] = v;
            kinds[n] = k;
        }
        ++n;
        if (fieldEnd >= e)
            break;
        p = fieldEnd + 1;
    }
    // A trailing separator ends the last field; it does not start another.
    int fields = n;
    if (n > 1 && n <= kMaxFields && kinds[n - 1] == Parsed::Empty)
        --fields;
    const int kept = std::min(fields, kMaxFields);
    if (fields <= kValueColumns - 1) {
        bool blank = true;
        for (const char *p = b; p < e && blank; ++p)
            blank = *p == ' ' || *p == '\r' || *p == '\t';
        if (!blank) {
            if (unterminated)
                m_t.addIssue(LogIssue::CutOff, -1, m_line, tr("The last row is cut off and was left out"));
            else
                m_t.addIssue(LogIssue::ShortRow, m_t.m_rows, m_line,
                             tr("Line %1 has %2 fields, too few for a row").arg(m_line).arg(fields));
        }
        return;
    }
    if (m_headerFields < 0) {
        header(b, e, sep, kept);
        m_headerFields = fields;
        return;
    }
    if (unterminated && fields < m_headerFields) {
        m_t.addIssue(LogIssue::CutOff, -1, m_line, tr("The last row is cut off and was left out"));
        return;
    }
    if (fields < FileColumns && fields < m_headerFields)
        m_t.addIssue(LogIssue::ShortRow, m_t.m_rows, m_line,
                     tr("Line %1 has %2 of %3 fields").arg(m_line).arg(fields).arg(m_headerFields));
    row(values, kinds, kept);
}

void LogTable::Builder::header(const char *b, const char *e, char sep, int fields)
{
    // Columns beyond the fixed ones keep their header names.
    const QList<QByteArray> names = QByteArray(b, int(e - b)).split(sep);
    for (int i = FileColumns; i < fields && m_t.m_extraNames.size() < kMaxExtraColumns; ++i) {
        const QString name = QString::fromUtf8(names.value(i)).trimmed();
        m_t.m_extraNames << (name.isEmpty() ? QStringLiteral("column_%1").arg(i) : name);
    }
    m_t.m_extra.resize(size_t(m_t.m_extraNames.size()));
}

void LogTable::Builder::row(const double *values, const Parsed *kinds, int n)
{
    LogTable &t = m_t;
    const int r = t.m_rows;
    // Rows shorter than the full format carry only the device's values, as the session reads them.
    const int filled = n >= FileColumns ? FileColumns : kValueColumns;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    bool badReported = false;
    for (int c = 0; c < FileColumns; ++c) {
        double v = nan;
        if (c < filled) {
            if (kinds[c] == Parsed::Number) {
                v = values[c];
                m_seen[c] |= std::isfinite(v);
            } else if (kinds[c] == Parsed::Text && !badReported) {
                badReported = true;
                t.addIssue(
                    LogIssue::BadNumber, r, m_line,
                    tr("Line %1: \"%2\" is not a number").arg(m_line).arg(QString::fromUtf8(kFileColumnNames[c])));
            }
        }
        if (kIntColumn[c]) {
            const qint32 i = v == std::floor(v) && std::abs(v) < 2147483647.0 ? qint32(v) : kNoInt;
            t.m_cols[c].append(quint32(i));
        } else {
            t.m_cols[c].append(floatBits(float(v)));
        }
    }
    t.m_lat.append(filled > Lat && kinds[Lat] == Parsed::Number ? values[Lat] : nan);
    t.m_lon.append(filled > Lon && kinds[Lon] == Parsed::Number ? values[Lon] : nan);
    for (size_t x = 0; x < t.m_extra.size(); ++x) {
        const int c = FileColumns + int(x);
        const double v = c < n && kinds[c] == Parsed::Number ? values[c] : nan;
        m_seen[c] |= std::isfinite(v);
        t.m_extra[x].append(float(v));
    }
    ++t.m_rows;
    derive(r);
}

// Between two fixes of a ride the earth is flat enough; far steps (a jump) take the great circle.
double LogTable::Builder::distanceM(double lat1, double lon1, double lat2, double lon2)
{
    static constexpr double kRad = M_PI / 180.0;
    static constexpr double kFlatUpToM = 10000.0;
    if (std::abs(lat1 - m_cosLatAt) > 0.01) {
        m_cosLatAt = lat1;
        m_cosLat = std::cos(lat1 * kRad);
    }
    const double dy = (lat2 - lat1) * kRad;
    const double dx = (lon2 - lon1) * kRad * m_cosLat;
    const double flat = kEarthRadiusM * std::sqrt(dx * dx + dy * dy);
    return flat < kFlatUpToM ? flat : haversineM(lat1, lon1, lat2, lon2);
}

void LogTable::Builder::derive(int r)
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
                t.addIssue(LogIssue::TimeBackwards, r, m_line, tr("Line %1 goes back in time").arg(m_line));
        }
        elapsed = std::max(m_lastElapsed, qint64(valTime) + m_dayOffset);
        m_lastValTime = valTime;
    }
    if (r > 0 && elapsed - m_lastElapsed > kGapMs) {
        t.m_gapRows.push_back(r);
        t.addIssue(
            LogIssue::TimeGap, r, m_line,
            tr("No rows for %1 s before line %2").arg((elapsed - m_lastElapsed) / 1000.0, 0, 'f', 1).arg(m_line));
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
            const double d = haversineM(t.m_lat.at(m_lastPosRow), t.m_lon.at(m_lastPosRow), t.m_lat.at(r),
                                        t.m_lon.at(r));
            if (d > 0) {
                qint64 dtMs = qint64(qint32(t.m_cols[PosTime].at(r))) - qint32(t.m_cols[PosTime].at(m_lastPosRow));
                if (dtMs < 0)
                    dtMs += kMsPerDay;
                if (dtMs <= 0)
                    dtMs = qint64(t.m_elapsedMs.at(r)) - t.m_elapsedMs.at(m_lastPosRow);
                const double speed = d / std::max(0.2, dtMs / 1000.0);
                if (speed > kMaxGroundSpeedMs) {
                    t.m_jumpRows.push_back(r);
                    t.addIssue(LogIssue::PositionJump, r, m_line,
                               tr("Line %1: the position jumped %2 km").arg(m_line).arg(d / 1000.0, 0, 'f', 1));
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
        t.m_hasValues[size_t(c)] = m_seen[c];
    for (size_t x = 0; x < t.m_extra.size(); ++x)
        t.m_hasValues[size_t(FirstExtraColumn) + x] = m_seen[FileColumns + int(x)];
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

LogTable::LogTable() { m_hasValues.assign(size_t(FirstExtraColumn), false); }

bool LogTable::isIntColumn(int c) { return c >= 0 && c < FileColumns && kIntColumn[c]; }

const char *LogTable::fileColumnName(int column)
{
    return column >= 0 && column < FileColumns ? kFileColumnNames[column] : "";
}

std::shared_ptr<LogTable> LogTable::fromData(const QByteArray &data)
{
    auto t = std::make_shared<LogTable>();
    Builder b(*t);
    b.feed(data.constData(), data.constData() + data.size(), true);
    b.finish();
    t->m_fileBytes = data.size();
    if (t->m_rows == 0 && t->m_error.isEmpty())
        t->m_error = tr("The log holds no rows.");
    return t;
}

std::shared_ptr<LogTable> LogTable::fromFile(const QString &path, const Progress &progress,
                                             const std::atomic<bool> *cancel)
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
    Builder b(*t);
    QByteArray block(int(Builder::kReadBlock), Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (cancel && cancel->load()) {
            t->m_cancelled = true;
            t->m_error = tr("Loading was cancelled.");
            return t;
        }
        const qint64 n = f.read(block.data(), block.size());
        if (n < 0) {
            t->m_error = tr("Could not read %1: %2").arg(path, f.errorString());
            return t;
        }
        done += n;
        const bool last = n == 0 || f.atEnd();
        b.feed(block.constData(), block.constData() + n, last);
        if (progress && !progress(t->m_fileBytes > 0 ? double(done) / double(t->m_fileBytes) : 1.0)) {
            t->m_cancelled = true;
            t->m_error = tr("Loading was cancelled.");
            return t;
        }
        if (last)
            break;
    }
    b.finish();
    if (t->m_rows == 0)
        t->m_error = t->m_fileBytes == 0 ? tr("%1 is empty.").arg(path) : tr("%1 holds no log rows.").arg(path);
    return t;
}

void LogTable::addIssue(LogIssue::Kind kind, int row, qint64 line, const QString &text)
{
    ++m_issueCount;
    if (m_issues.size() < kMaxIssues)
        m_issues.append(LogIssue{kind, row, line, text});
}

QString LogTable::issueSummary() const
{
    if (m_issueCount == 0)
        return QString();
    int counts[LogIssue::LongLine + 1] = {};
    for (const LogIssue &i : m_issues)
        ++counts[i.kind];
    QStringList parts;
    if (counts[LogIssue::CutOff])
        parts << tr("the last row is cut off");
    if (counts[LogIssue::ShortRow] || counts[LogIssue::LongLine])
        parts << tr("%n damaged row(s) left out or partly read", nullptr,
                    counts[LogIssue::ShortRow] + counts[LogIssue::LongLine]);
    if (counts[LogIssue::BadNumber])
        parts << tr("%n row(s) with text in number columns", nullptr, counts[LogIssue::BadNumber]);
    if (counts[LogIssue::TimeGap])
        parts << tr("%n gap(s) in time", nullptr, counts[LogIssue::TimeGap]);
    if (counts[LogIssue::TimeBackwards])
        parts << tr("%n step(s) back in time", nullptr, counts[LogIssue::TimeBackwards]);
    if (counts[LogIssue::PositionJump])
        parts << tr("%n position jump(s) left out of the track", nullptr, counts[LogIssue::PositionJump]);
    QString s = parts.join(QStringLiteral(", "));
    if (m_issueCount > m_issues.size())
        s += tr(" (%1 notes in all)").arg(m_issueCount);
    return s;
}

QString LogTable::columnName(int column) const
{
    if (column >= 0 && column < FileColumns)
        return QString::fromLatin1(kFileColumnNames[column]);
    if (column >= FileColumns && column < FirstExtraColumn)
        return QString::fromLatin1(kDerivedNames[column - FileColumns]);
    return m_extraNames.value(column - FirstExtraColumn);
}

QStringList LogTable::columnNames() const
{
    QStringList names;
    for (int c = 0; c < columnCount(); ++c)
        names << columnName(c);
    return names;
}

int LogTable::columnIndex(const QString &name) const
{
    for (int c = 0; c < columnCount(); ++c) {
        if (columnName(c) == name)
            return c;
    }
    return -1;
}

bool LogTable::hasValues(int column) const
{
    return column >= 0 && size_t(column) < m_hasValues.size() && m_hasValues[size_t(column)];
}

float LogTable::floatAt(int column, int row) const { return bitsFloat(m_cols[column].at(row)); }

double LogTable::value(int column, int row) const
{
    if (row < 0 || row >= m_rows)
        return std::numeric_limits<double>::quiet_NaN();
    if (column >= 0 && column < FileColumns) {
        if (column == Lat)
            return m_lat.at(row);
        if (column == Lon)
            return m_lon.at(row);
        if (isIntColumn(column)) {
            const qint32 i = qint32(m_cols[column].at(row));
            return i == kNoInt ? std::numeric_limits<double>::quiet_NaN() : double(i);
        }
        return floatAt(column, row);
    }
    switch (column) {
    case PowerW:
        return double(floatAt(InputVoltage, row)) * double(floatAt(CurrentIn, row));
    case SpeedKmh:
        return m_speedColumn >= 0 ? double(floatAt(m_speedColumn, row)) * 3.6
                                  : std::numeric_limits<double>::quiet_NaN();
    case DistanceKm:
        return m_distanceM.at(row) / 1000.0;
    case TimeS:
        return timeS(row);
    default:
        break;
    }
    const int x = column - FirstExtraColumn;
    if (x >= 0 && size_t(x) < m_extra.size())
        return m_extra[size_t(x)].at(row);
    return std::numeric_limits<double>::quiet_NaN();
}

bool LogTable::gapBefore(int row) const { return std::binary_search(m_gapRows.begin(), m_gapRows.end(), row); }

bool LogTable::positionJumpBefore(int row) const
{
    return std::binary_search(m_jumpRows.begin(), m_jumpRows.end(), row);
}

bool LogTable::hasPosition(int row) const
{
    if (row < 0 || row >= m_rows)
        return false;
    const qint32 posTime = qint32(m_cols[PosTime].at(row));
    const double lat = m_lat.at(row);
    const double lon = m_lon.at(row);
    return posTime >= 0 && std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0
           && !(lat == 0.0 && lon == 0.0);
}

int LogTable::rowAtTime(double t) const
{
    int lo = 0;
    int hi = m_rows;
    const double ms = t * 1000.0;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (m_elapsedMs.at(mid) < ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int LogTable::rowAtDistance(double metres) const
{
    int lo = 0;
    int hi = m_rows;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (m_distanceM.at(mid) < metres)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

LOG_DATA LogTable::logData(int row) const
{
    LOG_DATA d;
    if (row < 0 || row >= m_rows)
        return d;
    const auto f = [&](int c) {
        const double v = value(c, row);
        return std::isfinite(v) ? v : 0.0;
    };
    const auto i = [&](int c, int fallback) {
        const double v = value(c, row);
        return std::isfinite(v) ? int(v) : fallback;
    };
    MC_VALUES &v = d.values;
    d.valTime = i(0, 0);
    v.v_in = f(1);
    v.temp_mos = f(2);
    v.temp_mos_1 = f(3);
    v.temp_mos_2 = f(4);
    v.temp_mos_3 = f(5);
    v.temp_motor = f(6);
    v.current_motor = f(7);
    v.current_in = f(8);
    v.id = f(9);
    v.iq = f(10);
    v.rpm = f(11);
    v.duty_now = f(12);
    v.amp_hours = f(13);
    v.amp_hours_charged = f(14);
    v.watt_hours = f(15);
    v.watt_hours_charged = f(16);
    v.tachometer = i(17, 0);
    v.tachometer_abs = i(18, 0);
    v.position = f(19);
    v.fault_code = mc_fault_code(i(20, 0));
    v.fault_str = faultCodeToStr(int(v.fault_code));
    v.zelk_id = i(21, 0);
    v.vd = f(22);
    v.vq = f(23);
    d.setupValTime = i(24, -1);
    SETUP_VALUES &su = d.setupValues;
    su.amp_hours = f(25);
    su.amp_hours_charged = f(26);
    su.watt_hours = f(27);
    su.watt_hours_charged = f(28);
    su.battery_level = f(29);
    su.battery_wh = f(30);
    su.current_in = f(31);
    su.current_motor = f(32);
    su.speed = f(33);
    su.tachometer = f(34);
    su.tachometer_abs = f(35);
    su.num_zelks = i(36, 0);
    // The setup record carries what the realtime record shares with it, so that its page shows the row.
    su.v_in = v.v_in;
    su.temp_mos = v.temp_mos;
    su.temp_motor = v.temp_motor;
    su.duty_now = v.duty_now;
    su.rpm = v.rpm;
    su.fault_code = v.fault_code;
    su.fault_str = v.fault_str;
    su.uptime_ms = quint32(std::max(0.0, timeS(row) * 1000.0));
    d.imuValTime = i(37, -1);
    IMU_VALUES &imu = d.imuValues;
    imu.roll = f(38);
    imu.pitch = f(39);
    imu.yaw = f(40);
    imu.accX = f(41);
    imu.accY = f(42);
    imu.accZ = f(43);
    imu.gyroX = f(44);
    imu.gyroY = f(45);
    imu.gyroZ = f(46);
    d.posTime = i(47, -1);
    d.lat = f(48);
    d.lon = f(49);
    d.alt = f(50);
    d.gVel = f(51);
    d.vVel = f(52);
    d.hAcc = f(53);
    d.vAcc = f(54);
    return d;
}

qint64 LogTable::memoryBytes() const
{
    qint64 b = m_lat.bytes() + m_lon.bytes() + m_elapsedMs.bytes() + m_distanceM.bytes();
    for (const auto &c : m_cols)
        b += c.bytes();
    for (const auto &c : m_extra)
        b += c.bytes();
    return b + qint64(m_gapRows.size() + m_jumpRows.size()) * qint64(sizeof(int));
}
