/*
 * Holds the plot history as a ring. There is one time vector and one vector per series, each with
 * m_capacity slots. m_head is the slot of the oldest row and m_count the number of filled rows, so
 * row i is stored at (m_head + i) % m_capacity. append clamps times so they never decrease, and
 * lowerBound depends on that to binary-search. rowNear, valueRange and csv read rows through
 * timeAt and valueAt. Setting the names or the capacity reallocates the storage and empties the
 * history.
 */
#include "mobile/rtplotdata.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// NaN and the infinities get fixed words; any other value gets 10 significant digits, so
// 3.14159265358979 is written "3.141592654".
QString number(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::number(v, 'g', 10);
}

// Quotes a name only when it holds a comma, a quote or a newline, and doubles the quotes inside:
// a,"b becomes "a,""b".
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

RtPlotData::RtPlotData(QObject *parent) : QObject(parent) { setCapacity(kDefaultCapacity); }

void RtPlotData::setNames(const QStringList &names)
{
    m_names = names;
    // Each series gets a fresh vector of the current capacity. clear() then resets the head and
    // the count, so no slot from the old layout is ever read.
    m_values = QVector<QVector<double>>(names.size(), QVector<double>(m_capacity));
    clear();
    emit namesChanged();
}

void RtPlotData::setCapacity(int capacity)
{
    // A capacity below 2 is raised to 2. The early return needs the storage already sized, so the
    // constructor's call with the default capacity still allocates, because m_times starts empty.
    capacity = qMax(2, capacity);
    if (capacity == m_capacity && m_times.size() == capacity)
        return;
    m_capacity = capacity;
    m_times = QVector<double>(capacity);
    for (auto &series : m_values)
        series = QVector<double>(capacity);
    clear();
    emit capacityChanged();
}

double RtPlotData::firstTime() const { return m_count > 0 ? timeAt(0) : 0.0; }

double RtPlotData::lastTime() const { return m_count > 0 ? timeAt(m_count - 1) : 0.0; }

// Binary search over row indices, correct only because append keeps times non-decreasing. With
// times 0, 1, 1, 2: t = 1 gives 1, and t = 5 gives 4, which is the count.
int RtPlotData::lowerBound(double t) const
{
    int lo = 0;
    int hi = m_count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (timeAt(mid) < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void RtPlotData::append(double t, const QVector<double> &values)
{
    if (!std::isfinite(t))
        return;
    // A time of 2.0 arriving after a row at 3.0 is stored as 3.0, which keeps the rows sorted.
    if (m_count > 0)
        t = qMax(t, lastTime());
    int row;
    // Until the ring is full, the row goes after the newest one. Once full, the slot at m_head
    // holds the oldest row and is overwritten, and moving the head makes that slot the newest.
    // Example: capacity 3, full, head 0: the new row goes to slot 0, head becomes 1, and rows read
    // slots 1, 2, 0.
    if (m_count < m_capacity) {
        row = index(m_count);
        ++m_count;
    } else {
        row = m_head;
        m_head = (m_head + 1) % m_capacity;
    }
    m_times[row] = t;
    for (int s = 0; s < m_values.size(); ++s)
        m_values[s][row] = s < values.size() ? values[s] : std::numeric_limits<double>::quiet_NaN();
    emit dataChanged();
}

void RtPlotData::appendNow(const QVariantList &values)
{
    // The clock continues from the last row, also after rows appended with their own times.
    if (m_count == 0 || !m_clock.isValid()) {
        m_clock.start();
        m_clockOffset = m_count > 0 ? lastTime() : 0.0;
    }
    QVector<double> row;
    row.reserve(values.size());
    for (const QVariant &v : values) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // An entry that does not convert to a number becomes NaN but keeps its column position.
        row.append(ok ? d : std::numeric_limits<double>::quiet_NaN());
    }
    append(m_clockOffset + m_clock.nsecsElapsed() / 1e9, row);
}

void RtPlotData::clear()
{
    m_head = 0;
    m_count = 0;
    m_clock.invalidate();
    emit dataChanged();
}

QVariantList RtPlotData::rowNear(double t) const
{
    if (m_count == 0)
        return {};
    // Clamping covers a t past the last row; then the earlier neighbour wins when it is at least
    // as close. With times 1.0 and 2.0 and t = 1.5, both are 0.5 away, so the row at 1.0 is
    // returned.
    int row = qBound(0, lowerBound(t), m_count - 1);
    if (row > 0 && std::abs(timeAt(row - 1) - t) <= std::abs(timeAt(row) - t))
        --row;
    QVariantList out{timeAt(row)};
    for (int s = 0; s < m_values.size(); ++s)
        out.append(valueAt(row, s));
    return out;
}

QVector<int> RtPlotData::seriesList(const QVariantList &series) const
{
    QVector<int> out;
    for (const QVariant &v : series) {
        bool ok = false;
        const int s = v.toInt(&ok);
        // Entries that are not numbers or are out of range are dropped. Duplicates are kept, so a
        // series listed twice appears twice in the CSV.
        if (ok && s >= 0 && s < m_values.size())
            out.append(s);
    }
    return out;
}

QVariantMap RtPlotData::valueRange(double t0, double t1, const QVariantList &series) const
{
    // lo starts at +infinity and hi at -infinity. They only satisfy lo <= hi once at least one
    // finite value is seen; otherwise valid is false and both bounds are reported as 0.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    const QVector<int> chosen = seriesList(series);
    // Both ends are inclusive: rows from the first one at or after t0 through the last one with a
    // time <= t1.
    for (int row = lowerBound(t0); row < m_count && timeAt(row) <= t1; ++row) {
        for (int s : chosen) {
            const double v = valueAt(row, s);
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    const bool valid = lo <= hi;
    return {{QStringLiteral("min"), valid ? lo : 0.0},
            {QStringLiteral("max"), valid ? hi : 0.0},
            {QStringLiteral("valid"), valid}};
}

QString RtPlotData::csv(double t0, double t1, const QVariantList &series) const
{
    const QVector<int> chosen = seriesList(series);
    QString out;
    QTextStream stream(&out);
    stream << "time_s";
    for (int s : chosen)
        stream << ',' << csvField(m_names[s]);
    stream << '\n';
    for (int row = lowerBound(t0); row < m_count && timeAt(row) <= t1; ++row) {
        // Times have three decimals, that is milliseconds; values go through number(), which keeps
        // NaN and infinities visible.
        stream << QString::number(timeAt(row), 'f', 3);
        for (int s : chosen)
            stream << ',' << number(valueAt(row, s));
        stream << '\n';
    }
    stream.flush();
    return out;
}

bool RtPlotData::exportCsv(const QString &path, double t0, double t1, const QVariantList &series) const
{
    // QSaveFile writes to a temporary file, and commit() replaces the target only when every write
    // succeeded. A failed open or write therefore leaves the old file, or none, in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write(csv(t0, t1, series).toUtf8());
    return file.commit();
}

QString RtPlotData::exportPath(const QString &suffix)
{
    // Uses the documents folder, or the app data folder when there is no documents folder.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    dir += QStringLiteral("/ZELK Tool/plots");
    QDir().mkpath(dir);
    // Only the time stamp and a fixed suffix make up the name: nothing from outside reaches the path.
    QString ext = suffix == QLatin1String("png") ? QStringLiteral("png") : QStringLiteral("csv");
    return dir + QStringLiteral("/plot-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
           + QLatin1Char('.') + ext;
}
