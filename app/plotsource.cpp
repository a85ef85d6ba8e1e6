/*
 * Turns plot rows into view coordinates: value ranges and grid steps set up a PlotView, and
 * plotSegments walks the visible rows into point pairs for QPainter::drawLines. Non-finite values
 * count as missing throughout, and rows are found through plotLowerBound, so a source's rows must
 * be ordered by x.
 */
#include "app/plotsource.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

double PlotView::yAt(double v) const
{
    const double span = y1 - y0;
    // A zero or negative span, that is a flat range, puts every value at mid-height.
    const double y = span > 0 ? (y1 - v) / span * height : height / 2;
    // Far-off values are pinned just outside the area, where the clip hides them.
    return qBound(-height, y, 2 * height);
}

PlotValueRange plotValueRange(const PlotSource &source, double x0, double x1, const QVector<int> &series)
{
    PlotValueRange r;
    r.lo = std::numeric_limits<double>::infinity();
    r.hi = -r.lo;
    const int first = source.plotLowerBound(x0);
    const int count = source.plotCount();
    for (int s : series) {
        if (s < 0 || s >= source.plotSeriesCount())
            continue;
        for (int row = first; row < count && source.plotX(row) <= x1; ++row) {
            const double v = source.plotValue(row, s);
            if (!std::isfinite(v))
                continue;
            r.lo = std::min(r.lo, v);
            r.hi = std::max(r.hi, v);
            r.valid = true;
        }
    }
    if (!r.valid) {
        r.lo = 0;
        r.hi = 0;
    }
    return r;
}

PlotValueRange plotPaddedRange(const PlotValueRange &range)
{
    PlotValueRange r = range;
    if (!r.valid) {
        r.lo = -1;
        r.hi = 1;
    }
    double pad = (r.hi - r.lo) * 0.05;
    // The negated test also catches NaN. A flat line at 20 gets a pad of 2 and becomes 18..22; a
    // flat line at 0 gets a pad of 1.
    if (!(pad > 0))
        pad = qMax(1.0, std::abs(r.hi) * 0.1);
    r.lo -= pad;
    r.hi += pad;
    return r;
}

double plotGridStep(double span, int lines)
{
    if (!(span > 0) || !std::isfinite(span) || lines < 1)
        return 1;
    // The step is the smallest of 1, 2, 5 or 10 times a power of ten that is at least span/lines;
    // span 37 over 8 lines gives raw 4.625, mag 1 and step 5.
    const double raw = span / lines;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        if (f * mag >= raw)
            return f * mag;
    }
    return 10 * mag;
}

QVector<QPointF> plotSegments(const PlotSource &data, int series, const PlotView &view)
{
    QVector<QPointF> out;
    if (series < 0 || series >= data.plotSeriesCount() || view.width <= 0 || view.height <= 0 || !(view.x1 > view.x0))
        return out;
    // One sample either side, so that lines run to the edges.
    const int first = qMax(0, data.plotLowerBound(view.x0) - 1);
    // last is the first row at or after x1, one past the right edge; when x1 lies beyond all rows
    // it clamps to the final row.
    const int last = qMin(data.plotLowerBound(view.x1), data.plotCount() - 1);
    if (last < first)
        return out;
    const int columns = qMax(1, int(view.width));
    // Sparse means at most twice as many rows as pixel columns; for example, 1000 columns are
    // drawn point by point for up to 2000 rows.
    const bool dense = (last - first + 1) > 2 * columns;
    bool havePrev = false;
    QPointF prev;
    if (!dense) {
        out.reserve(2 * (last - first));
        for (int row = first; row <= last; ++row) {
            const double v = data.plotValue(row, series);
            if (!std::isfinite(v) || data.plotBreakBefore(row))
                havePrev = false;
            if (!std::isfinite(v))
                continue;
            const QPointF p(view.xAt(data.plotX(row)), view.yAt(v));
            if (havePrev)
                out << prev << p;
            prev = p;
            havePrev = true;
        }
        return out;
    }
    // One vertical span per pixel column, joined to the next column.
    out.reserve(4 * columns);
    int row = first;
    while (row <= last) {
        const int column = int(std::floor(view.xAt(data.plotX(row))));
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        double firstV = 0;
        double lastV = 0;
        bool any = false;
        bool gap = false;
        for (; row <= last && int(std::floor(view.xAt(data.plotX(row)))) == column; ++row) {
            const double v = data.plotValue(row, series);
            // A break counts only before the column's first finite value; a break later in the
            // column is absorbed into its vertical span.
            if (data.plotBreakBefore(row) && !any)
                gap = true;
            if (!std::isfinite(v)) {
                gap = true;
                continue;
            }
            if (!any)
                firstV = v;
            any = true;
            lastV = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (!any) {
            havePrev = false;
            continue;
        }
        const double x = column + 0.5;
        // Joins the previous column's last value to this column's first, unless a gap lies between
        // them.
        if (havePrev && !gap)
            out << prev << QPointF(x, view.yAt(firstV));
        // The span from min to max stands for every value in the column; the last value becomes
        // the start of the next join.
        out << QPointF(x, view.yAt(lo)) << QPointF(x, view.yAt(hi));
        prev = QPointF(x, view.yAt(lastV));
        havePrev = true;
    }
    return out;
}
