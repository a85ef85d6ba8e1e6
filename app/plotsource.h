#pragma once

#include <QPointF>
#include <QVector>

// Rows of one x value and one value per series, ordered by x: what a plot draws. The realtime history and
// a loaded log both offer it, so that the plot item on screen and the picture renderer draw either.
class PlotSource
{
public:
    virtual ~PlotSource() = default;
    virtual int plotCount() const = 0;
    virtual int plotSeriesCount() const = 0;
    virtual double plotX(int row) const = 0;
    virtual double plotValue(int row, int series) const = 0;
    // The first row at or after x (plotCount() when none).
    virtual int plotLowerBound(double x) const = 0;
    // Whether the line must not join this row to the one before (a gap in the recording).
    virtual bool plotBreakBefore(int) const { return false; }
};

struct PlotValueRange
{
    double lo = 0;
    double hi = 0;
    bool valid = false;
};

// What part of the plane is drawn into a width x height area.
struct PlotView
{
    double x0 = 0;
    double x1 = 1;
    double y0 = -1;
    double y1 = 1;
    double width = 0;
    double height = 0;

    double xAt(double x) const { return x1 > x0 ? (x - x0) / (x1 - x0) * width : 0.0; }
    double yAt(double v) const;
};

// Smallest and largest finite value of the series over [x0, x1].
PlotValueRange plotValueRange(const PlotSource &source, double x0, double x1, const QVector<int> &series);
// The range with a margin, and a band around a flat line.
PlotValueRange plotPaddedRange(const PlotValueRange &range);
// The line of one series as pairs of points. With more rows than pixel columns each column is drawn as
// the span of its values, so a long log costs no more than a short one. Non-finite values leave a gap.
QVector<QPointF> plotSegments(const PlotSource &source, int series, const PlotView &view);
// Round grid steps: about `lines` lines across span.
double plotGridStep(double span, int lines);
