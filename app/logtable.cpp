/*
 * Answers questions about a loaded ride log: column names, single values, positions, rows by time
 * or distance, and a row rebuilt as a session record. File columns are stored as 4-byte words:
 * integer columns as qint32 with kNoInt for a missing value, the others as float bit patterns, and
 * Lat/Lon in their own double arrays. The derived columns are not stored but worked out on each
 * call from file columns, elapsed time and distance. Issues are counted in full, but only the
 * first kMaxIssues are kept with their text.
 */
#include "app/logtable.h"

#include "app/rtlog.h"

#include "wire/datatypes_enums.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

QString tr(const char *text, const char *disambiguation = nullptr, int n = -1)
{
    // The "LogTable" context is the same one the loading code translates under, so both files
    // share one set of translations.
    return QCoreApplication::translate("LogTable", text, disambiguation, n);
}

static_assert(LogTable::FileColumns == RtLog::kColumns, "a review table holds every column a ride log writes");

// The order must match PowerW, SpeedKmh, DistanceKm, TimeS in the Column enum, since columnName
// indexes this array by column - FileColumns.
const char *const kDerivedNames[] = {"power_w", "speed_kmh", "distance_km", "time_s"};

constexpr double kEarthRadiusM = 6371000.0;

// memcpy reinterprets the stored word as a float without breaking the aliasing rules that a
// pointer cast would.
float bitsFloat(quint32 u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Columns kept as integers.
constexpr bool kIntColumn[LogTable::FileColumns] = {
    true,  false, false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, true,  true,  false, true,  true,  false, false, true,  false, false, false,
    false, false, false, false, false, false, false, false, true,  true,  false, false, false, false,
    false, false, false, false, false, true,  false, false, false, false, false, false, false};

} // namespace

// Fixed and derived columns start with no values, so hasValues() answers false before a load; the
// builder later resizes this to columnCount().
LogTable::LogTable() { m_hasValues.assign(size_t(FirstExtraColumn), false); }

bool LogTable::isIntColumn(int c) { return c >= 0 && c < FileColumns && kIntColumn[c]; }

const char *LogTable::fileColumnName(int column) { return RtLog::columnName(column); }

void LogTable::addIssue(LogIssue::Kind kind, int row, qint64 line, const QString &text)
{
    // Every issue is counted, but only the first kMaxIssues are stored; issueSummary() relies on
    // the two differing to report the full total.
    ++m_issueCount;
    if (m_issues.size() < kMaxIssues)
        m_issues.append(LogIssue{kind, row, line, text});
}

QString LogTable::issueSummary() const
{
    if (m_issueCount == 0)
        return QString();
    // Counts come only from kept issues; with 250 issues, 200 are tallied and " (250 notes in
    // all)" is appended.
    int counts[LogIssue::LongLine + 1] = {};
    for (const LogIssue &i : m_issues)
        ++counts[i.kind];
    QStringList parts;
    if (counts[LogIssue::CutOff])
        parts << tr("the last row is cut off");
    // Short rows and overlong lines are reported together as damaged rows.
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
        return QString::fromLatin1(RtLog::columnName(column));
    if (column >= FileColumns && column < FirstExtraColumn)
        return QString::fromLatin1(kDerivedNames[column - FileColumns]);
    // Extra columns follow the derived ones; QStringList::value gives an empty string for an index
    // outside the list, including a negative one.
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
    // A linear scan; when a header repeats a name, the lowest column index wins.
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

// No bounds check: column and row must be valid, and callers such as value() check the row first.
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
        // Integer columns hold a qint32 bit pattern; kNoInt marks a row without that value and
        // becomes NaN.
        if (isIntColumn(column)) {
            const qint32 i = qint32(m_cols[column].at(row));
            return i == kNoInt ? std::numeric_limits<double>::quiet_NaN() : double(i);
        }
        return floatAt(column, row);
    }
    switch (column) {
    case PowerW:
        // A NaN in either factor makes the product NaN; for example, 50 V and 10 A give 500 W.
        return double(floatAt(InputVoltage, row)) * double(floatAt(CurrentIn, row));
    case SpeedKmh:
        // The chosen column is in m/s; for example, 10 m/s becomes 36 km/h.
        return m_speedColumn >= 0 ? double(floatAt(m_speedColumn, row)) * 3.6
                                  : std::numeric_limits<double>::quiet_NaN();
    case DistanceKm:
        return m_distanceM.at(row) / 1000.0;
    case TimeS:
        return timeS(row);
    default:
        break;
    }
    // Any column past the derived ones maps to an extra column; an unknown index yields NaN.
    const int x = column - FirstExtraColumn;
    if (x >= 0 && size_t(x) < m_extra.size())
        return m_extra[size_t(x)].at(row);
    return std::numeric_limits<double>::quiet_NaN();
}

// binary_search needs m_gapRows in ascending order, and rows are appended in order while loading.
bool LogTable::gapBefore(int row) const { return std::binary_search(m_gapRows.begin(), m_gapRows.end(), row); }

bool LogTable::positionJumpBefore(int row) const
{
    return std::binary_search(m_jumpRows.begin(), m_jumpRows.end(), row);
}

bool LogTable::hasPosition(int row) const
{
    if (row < 0 || row >= m_rows)
        return false;
    // PosTime is read back as a signed integer, so a missing value (kNoInt) fails the posTime >= 0
    // test.
    return isPosition(qint32(m_cols[PosTime].at(row)), m_lat.at(row), m_lon.at(row));
}

bool LogTable::isPosition(qint32 posTime, double lat, double lon)
{
    // Exactly 0,0 counts as no fix rather than a real place.
    return posTime >= 0 && std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0
           && !(lat == 0.0 && lon == 0.0);
}

double LogTable::greatCircleM(double lat1, double lon1, double lat2, double lon2)
{
    const double rad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLon = (lon2 - lon1) * rad;
    // Haversine formula. Clamping sqrt(a) at 1 keeps asin defined against rounding error; one
    // degree of latitude gives about 111,195 m.
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
                     + std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

namespace {

// The first of the first n rows whose value is not below v; the column rises along the ride.
template <class Column>
int firstRowNotBelow(const Column &column, int n, double v)
{
    // Lower-bound search; it returns n when every value is below v, and needs the column to never
    // decrease.
    int lo = 0;
    int hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (column.at(mid) < v)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

// Seconds are compared in milliseconds; for example, t = 2.5 searches for 2500.
int LogTable::rowAtTime(double t) const { return firstRowNotBelow(m_elapsedMs, m_rows, t * 1000.0); }

int LogTable::rowAtDistance(double metres) const { return firstRowNotBelow(m_distanceM, m_rows, metres); }

LOG_DATA LogTable::logData(int row) const
{
    LOG_DATA d;
    if (row < 0 || row >= m_rows)
        return d;
    // f turns a missing value into 0. i uses a per-field fallback, so the setup, IMU and position
    // times keep -1 when the row lacks them.
    const auto f = [&](int c) {
        const double v = value(c, row);
        return std::isfinite(v) ? v : 0.0;
    };
    const auto i = [&](int c, int fallback) {
        const double v = value(c, row);
        return std::isfinite(v) ? int(v) : fallback;
    };
    MC_VALUES &v = d.values;
    // The indices follow the file's column order. Reading through value() makes 48 and 49 come
    // from the double Lat/Lon arrays.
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
    // The uptime comes from elapsed time, floored at 0 before the unsigned cast.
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
    // Whole blocks are counted: one row in a float column already costs 16384 × 4 = 65,536 bytes.
    qint64 b = m_lat.bytes() + m_lon.bytes() + m_elapsedMs.bytes() + m_distanceM.bytes();
    for (const auto &c : m_cols)
        b += c.bytes();
    for (const auto &c : m_extra)
        b += c.bytes();
    return b + qint64(m_gapRows.size() + m_jumpRows.size()) * qint64(sizeof(int));
}
