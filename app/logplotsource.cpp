/*
 * Adapts a shared log table into plot series for the plot renderer and for QML. Chosen column
 * indexes become series, and the x axis is seconds or kilometres depending on overDistance.
 * Columns can be set directly or by name; names are resolved against the current table whenever
 * the table or the name list changes, so a review loading another log resolves them again.
 * namesChanged and dataChanged tell views to fetch again, and the same series feed CSV text, PNG
 * export and nearest-row lookups.
 */
#include "app/logplotsource.h"

#include "app/logreview.h"
#include "app/logtable.h"
#include "app/plotrenderer.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <QSaveFile>

#include <cmath>

LogPlotSource::LogPlotSource(QObject *parent) : QObject(parent) { }

LogPlotSource::~LogPlotSource() = default;

void LogPlotSource::setTable(std::shared_ptr<const LogTable> table)
{
    // No comparison with the old table: names and data both depend on it, so both signals always
    // fire.
    m_table = std::move(table);
    emit namesChanged();
    emit dataChanged();
}

LogReview *LogPlotSource::review() const { return m_review.data(); }

void LogPlotSource::setReview(LogReview *review)
{
    if (m_review == review)
        return;
    // Drops every connection from the old review to this source, so its later loads no longer
    // replace the table.
    if (m_review)
        disconnect(m_review, nullptr, this, nullptr);
    m_review = review;
    if (m_review) {
        // Runs after each load, also a failed one, where the review still holds its previous
        // table; names are resolved again because column indexes can differ between logs.
        connect(m_review, &LogReview::loadedChanged, this, [this]() {
            setTable(m_review->table());
            applyNames();
        });
        setTable(m_review->table());
    } else {
        setTable(nullptr);
    }
    applyNames();
    emit reviewChanged();
}

void LogPlotSource::setColumnNames(const QStringList &names)
{
    m_wantedNames = names;
    applyNames();
}

void LogPlotSource::applyNames()
{
    // With no wanted names, columns set through setColumns stay untouched; without a table the
    // names wait until one arrives. Names the table lacks are dropped: ["a", "zz"] with no "zz"
    // gives just the index of "a".
    if (m_wantedNames.isEmpty() || !m_table)
        return;
    QVariantList c;
    for (const QString &n : m_wantedNames) {
        const int i = m_table->columnIndex(n);
        if (i >= 0)
            c << i;
    }
    setColumns(c);
}

QVariantList LogPlotSource::columns() const
{
    QVariantList l;
    for (int c : m_columns)
        l << c;
    return l;
}

void LogPlotSource::setColumns(const QVariantList &columns)
{
    QVector<int> c;
    for (const QVariant &v : columns)
        c << v.toInt();
    // An unchanged list emits nothing, so resolving the same names again does not refresh the
    // views.
    if (c == m_columns)
        return;
    m_columns = c;
    emit namesChanged();
    emit dataChanged();
}

void LogPlotSource::setOverDistance(bool on)
{
    if (m_overDistance == on)
        return;
    m_overDistance = on;
    emit dataChanged();
}

QStringList LogPlotSource::names() const
{
    QStringList n;
    for (int c : m_columns)
        n << (m_table ? m_table->columnName(c) : QString());
    return n;
}

int LogPlotSource::count() const { return m_table ? m_table->rowCount() : 0; }

double LogPlotSource::firstX() const { return count() > 0 ? plotX(0) : 0.0; }

double LogPlotSource::lastX() const { return count() > 0 ? plotX(count() - 1) : 0.0; }

double LogPlotSource::plotX(int row) const
{
    // Distance is stored in metres and plotted in km: 2500 m gives 2.5. Needs a table and a row in
    // range.
    return m_overDistance ? m_table->distanceM(row) / 1000.0 : m_table->timeS(row);
}

// series indexes m_columns, not the table's columns.
double LogPlotSource::plotValue(int row, int series) const { return m_table->value(m_columns[series], row); }

int LogPlotSource::plotLowerBound(double x) const
{
    if (!m_table)
        return 0;
    // x arrives in km when over distance and goes back to metres for the table lookup.
    return m_overDistance ? m_table->rowAtDistance(x * 1000.0) : m_table->rowAtTime(x);
}

bool LogPlotSource::plotBreakBefore(int row) const { return m_table->gapBefore(row); }

int LogPlotSource::rowIndexNear(double x) const
{
    const int n = count();
    if (n == 0)
        return -1;
    // The lower bound can be n, past the last row, so it is clamped before comparing with the row
    // before it. Rows at 1.0 and 2.0 with x = 1.4: the bound is row 1, but 0.4 <= 0.6 picks row 0;
    // ties also go to the earlier row.
    int row = qMin(plotLowerBound(x), n - 1);
    if (row > 0 && std::abs(plotX(row - 1) - x) <= std::abs(plotX(row) - x))
        --row;
    return row;
}

QVariantList LogPlotSource::rowNear(double x) const
{
    const int row = rowIndexNear(x);
    if (row < 0)
        return {};
    QVariantList out{plotX(row)};
    for (int s = 0; s < m_columns.size(); ++s)
        out << plotValue(row, s);
    return out;
}

QVariantMap LogPlotSource::valueRange(double x0, double x1, const QVariantList &series) const
{
    QVector<int> s;
    for (const QVariant &v : series)
        s << v.toInt();
    const PlotValueRange r = plotValueRange(*this, x0, x1, s);
    return {{QStringLiteral("min"), r.lo}, {QStringLiteral("max"), r.hi}, {QStringLiteral("valid"), r.valid}};
}

QString LogPlotSource::csv(double x0, double x1, const QVariantList &series) const
{
    QVector<int> s;
    for (const QVariant &v : series) {
        // Series outside m_columns are dropped, so header and rows stay aligned.
        if (v.toInt() >= 0 && v.toInt() < m_columns.size())
            s << v.toInt();
    }
    QString out = m_overDistance ? QStringLiteral("distance_km") : QStringLiteral("time_s");
    for (int i : s)
        out += QLatin1Char(';') + m_table->columnName(m_columns[i]);
    out += QLatin1Char('\n');
    // From the first row at or after x0 up to the last at or before x1; x is written with 10
    // significant digits.
    for (int row = plotLowerBound(x0); row < count() && plotX(row) <= x1; ++row) {
        out += QString::number(plotX(row), 'g', 10);
        for (int i : s) {
            const double v = plotValue(row, i);
            out += QLatin1Char(';');
            // Values are kept as floats (7 digits), positions as doubles.
            const bool position = m_columns[i] == LogTable::Lat || m_columns[i] == LogTable::Lon;
            // A non-finite value leaves an empty field between the separators.
            if (std::isfinite(v))
                out += QString::number(v, 'g', position ? 11 : 7);
        }
        out += QLatin1Char('\n');
    }
    return out;
}

bool LogPlotSource::exportCsv(const QString &path, double x0, double x1, const QVariantList &series) const
{
    if (!m_table)
        return false;
    // QSaveFile writes aside and replaces the target only on commit, so a failed write leaves any
    // old file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(csv(x0, x1, series).toUtf8());
    return f.commit();
}

bool LogPlotSource::exportPng(const QString &path, double x0, double x1, const QVariantList &series, bool dark) const
{
    if (!m_table)
        return false;
    PlotPicture pic;
    pic.x0 = x0;
    // An empty or reversed range is widened to one unit so the picture has a span: x0 = 5, x1 = 5
    // gives x1 = 6.
    pic.x1 = x1 > x0 ? x1 : x0 + 1;
    const QVector<QColor> colors = PlotPicture::defaultColors();
    for (const QVariant &v : series) {
        const int s = v.toInt();
        if (s < 0 || s >= m_columns.size())
            continue;
        pic.series << s;
        pic.names << m_table->columnName(m_columns[s]);
        // The colour follows the series index, so a series keeps its colour whichever others are
        // chosen.
        pic.colors << colors[s % colors.size()];
    }
    pic.xLabel = m_overDistance ? tr("distance (km)") : tr("time (s)");
    // Dark keeps PlotPicture's own colours; light replaces background, text and grid.
    if (!dark) {
        pic.background = Qt::white;
        pic.text = QColor(0x20, 0x20, 0x20);
        pic.grid = QColor(0, 0, 0, 40);
    }
    return pic.render(*this).save(path, "PNG");
}

QString LogPlotSource::exportPath(const QString &suffix)
{
    // Falls back to the app data location when there is no documents location.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    dir += QStringLiteral("/ZELK Tool/plots");
    QDir().mkpath(dir);
    // Only the time stamp and a fixed suffix make up the name: nothing from outside reaches the path.
    const QString ext = suffix == QLatin1String("png") ? QStringLiteral("png") : QStringLiteral("csv");
    // Milliseconds in the stamp keep two exports within one second apart.
    return dir + QStringLiteral("/log-plot-")
           + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QLatin1Char('.') + ext;
}
