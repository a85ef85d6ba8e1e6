#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QVector>

class PlotSource;

// Draws the series of a plot source (the realtime history, RtPlotData, or a loaded log, LogPlotSource)
// over [viewStart, viewEnd] as line segments in the scene graph. With more rows than pixel columns each
// column is drawn as the span of its values, so a 10-minute history costs the same as a 10-second one.
// Non-finite values leave a gap. With separateAxes each series is fitted to its own value range.
class RtPlotItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double viewStart READ viewStart WRITE setViewStart NOTIFY viewChanged)
    Q_PROPERTY(double viewEnd READ viewEnd WRITE setViewEnd NOTIFY viewChanged)
    Q_PROPERTY(double yMin READ yMin WRITE setYMin NOTIFY viewChanged)
    Q_PROPERTY(double yMax READ yMax WRITE setYMax NOTIFY viewChanged)
    Q_PROPERTY(bool autoY READ autoY WRITE setAutoY NOTIFY viewChanged)
    Q_PROPERTY(QVariantList visibleSeries READ visibleSeries WRITE setVisibleSeries NOTIFY visibleSeriesChanged)
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY colorsChanged)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor NOTIFY colorsChanged)
    Q_PROPERTY(bool separateAxes READ separateAxes WRITE setSeparateAxes NOTIFY viewChanged)
    Q_PROPERTY(int vertexCount READ vertexCount NOTIFY drawn)

public:
    explicit RtPlotItem(QQuickItem *parent = nullptr);

    QObject *source() const { return m_source; }
    // An object that is also a PlotSource and has a dataChanged() signal.
    void setSource(QObject *source);
    double viewStart() const { return m_viewStart; }
    double viewEnd() const { return m_viewEnd; }
    void setViewStart(double t);
    void setViewEnd(double t);
    double yMin() const { return m_yMin; }
    double yMax() const { return m_yMax; }
    void setYMin(double v);
    void setYMax(double v);
    bool autoY() const { return m_autoY; }
    void setAutoY(bool on);
    QVariantList visibleSeries() const { return m_visible; }
    void setVisibleSeries(const QVariantList &series);
    QVariantList colors() const { return m_colors; }
    void setColors(const QVariantList &colors);
    QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor &c);
    bool separateAxes() const { return m_separateAxes; }
    void setSeparateAxes(bool on);
    // Vertices of the last frame, all series together.
    int vertexCount() const { return m_vertexCount; }

    Q_INVOKABLE double timeAtX(double x) const;
    Q_INVOKABLE double xAtTime(double t) const;
    Q_INVOKABLE double valueAtY(double y) const;
    Q_INVOKABLE double yAtValue(double v) const;
    // Round grid steps for the current view: about `lines` lines.
    Q_INVOKABLE static double gridStep(double span, int lines);
    // With separate axes: the value range of a series ({min, max}) and where a value of it is drawn.
    Q_INVOKABLE QVariantMap seriesRange(int series) const;
    Q_INVOKABLE double seriesYAtValue(int series, double v) const;

    // The segments of one series over the view, as pairs of points in item coordinates.
    QVector<QPointF> segments(int series) const;

signals:
    void sourceChanged();
    void viewChanged();
    void visibleSeriesChanged();
    void colorsChanged();
    void drawn();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private slots:
    void sourceDataChanged();

private:
    void refit();
    PlotSource *plot() const;
    bool seriesShown(int s) const;
    QVector<QPointF> gridLines() const;
    QColor seriesColor(int s) const;

    QPointer<QObject> m_source;
    double m_viewStart = 0;
    double m_viewEnd = 10;
    double m_yMin = -1;
    double m_yMax = 1;
    bool m_autoY = true;
    QVariantList m_visible;
    QVariantList m_colors;
    QColor m_gridColor = QColor(128, 128, 128, 90);
    int m_vertexCount = 0;
    bool m_separateAxes = false;
    // Per series, with separate axes: {lo, hi}.
    QVector<QPair<double, double>> m_ranges;
};
