/*
 * Draws a PlotSource as line segments: a grid first, then one line set for each shown series, each
 * in its own color. The source is held as a QObject and must also implement PlotSource. Its
 * dataChanged signal, and namesChanged when it has one, runs refit and schedules a repaint. refit
 * fits the value axis to the visible window, either as one shared range or as one range per
 * series. updatePaintNode paints with QPainter under the software scene graph. Otherwise it keeps
 * a root node with one geometry child for the grid and one per series, reused from frame to frame.
 * A change in the total vertex count queues the drawn signal.
 */
#include "mobile/rtplotitem.h"

#include "app/plotsource.h"
#include "mobile/sgfallback.h"

#include <QPainter>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>

#include <cmath>
#include <limits>

namespace {

// Line-list geometry with no vertices yet, one-pixel lines and a flat-color material. The node
// owns both, so deleting the node frees them.
QSGGeometryNode *newLineNode()
{
    auto *node = new QSGGeometryNode;
    auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0);
    geometry->setDrawingMode(QSGGeometry::DrawLines);
    geometry->setLineWidth(1.0f);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGFlatColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
    return node;
}

// The vertex buffer is reallocated to the point count on each call. The material is changed and
// marked dirty only when the color actually differs.
void fillNode(QSGGeometryNode *node, const QVector<QPointF> &points, const QColor &color)
{
    QSGGeometry *geometry = node->geometry();
    geometry->allocate(points.size());
    QSGGeometry::Point2D *v = geometry->vertexDataAsPoint2D();
    for (int i = 0; i < points.size(); ++i)
        v[i].set(float(points[i].x()), float(points[i].y()));
    node->markDirty(QSGNode::DirtyGeometry);
    auto *material = static_cast<QSGFlatColorMaterial *>(node->material());
    if (material->color() != color) {
        material->setColor(color);
        node->markDirty(QSGNode::DirtyMaterial);
    }
}

} // namespace

RtPlotItem::RtPlotItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

// An object that does not implement PlotSource gives null. Then refit and segments do nothing and
// no series is drawn; the grid is still drawn.
PlotSource *RtPlotItem::plot() const { return m_source ? dynamic_cast<PlotSource *>(m_source.data()) : nullptr; }

void RtPlotItem::sourceDataChanged()
{
    refit();
    update();
}

void RtPlotItem::setSource(QObject *source)
{
    if (m_source == source)
        return;
    // Every connection from the old source to this item is cut before the new source is connected,
    // so the old source can no longer trigger refits or repaints.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        // String-based connections accept any QObject that has a dataChanged() signal.
        // namesChanged is connected only when the source declares it, because connecting a missing
        // signal would fail with a warning.
        connect(m_source, SIGNAL(dataChanged()), this, SLOT(sourceDataChanged()));
        if (m_source->metaObject()->indexOfSignal("namesChanged()") >= 0)
            connect(m_source, SIGNAL(namesChanged()), this, SLOT(sourceDataChanged()));
    }
    emit sourceChanged();
    refit();
    update();
}

void RtPlotItem::setViewStart(double t)
{
    // Non-finite and unchanged times are ignored. A new window runs refit so that an automatic
    // value range follows what is visible.
    if (!std::isfinite(t) || t == m_viewStart)
        return;
    m_viewStart = t;
    refit();
    emit viewChanged();
    update();
}

void RtPlotItem::setViewEnd(double t)
{
    if (!std::isfinite(t) || t == m_viewEnd)
        return;
    m_viewEnd = t;
    refit();
    emit viewChanged();
    update();
}

void RtPlotItem::setYMin(double v)
{
    // No refit here: while autoY is on, the next refit overwrites this bound.
    if (!std::isfinite(v) || v == m_yMin)
        return;
    m_yMin = v;
    emit viewChanged();
    update();
}

void RtPlotItem::setYMax(double v)
{
    if (!std::isfinite(v) || v == m_yMax)
        return;
    m_yMax = v;
    emit viewChanged();
    update();
}

void RtPlotItem::setAutoY(bool on)
{
    if (m_autoY == on)
        return;
    m_autoY = on;
    refit();
    emit viewChanged();
    update();
}

void RtPlotItem::setVisibleSeries(const QVariantList &series)
{
    // No equality check, so every call emits and refits.
    m_visible = series;
    emit visibleSeriesChanged();
    refit();
    update();
}

void RtPlotItem::setColors(const QVariantList &colors)
{
    m_colors = colors;
    emit colorsChanged();
    update();
}

void RtPlotItem::setGridColor(const QColor &c)
{
    if (m_gridColor == c)
        return;
    m_gridColor = c;
    emit colorsChanged();
    update();
}

void RtPlotItem::setSeparateAxes(bool on)
{
    if (m_separateAxes == on)
        return;
    m_separateAxes = on;
    refit();
    emit viewChanged();
    update();
}

QVariantMap RtPlotItem::seriesRange(int series) const
{
    // Without separate axes, or for an unknown series, the shared range is returned.
    const QPair<double, double> r = series >= 0 && series < m_ranges.size() ? m_ranges[series]
                                                                            : qMakePair(m_yMin, m_yMax);
    return {{QStringLiteral("min"), r.first}, {QStringLiteral("max"), r.second}};
}

double RtPlotItem::seriesYAtValue(int series, double v) const
{
    // Maps a value using the series' own range, so a per-series axis mark lines up with that
    // series' curve.
    PlotView view;
    view.height = height();
    const QVariantMap r = seriesRange(series);
    view.y0 = r.value(QStringLiteral("min")).toDouble();
    view.y1 = r.value(QStringLiteral("max")).toDouble();
    return view.yAt(v);
}

bool RtPlotItem::seriesShown(int s) const
{
    for (const QVariant &v : m_visible) {
        if (v.toInt() == s)
            return true;
    }
    return false;
}

// Fits the value axis to what is visible, with a margin; a flat line gets a band around it.
void RtPlotItem::refit()
{
    const PlotSource *source = plot();
    if (!source)
        return;
    // With separate axes, every series of the source gets an entry, and a hidden series gets a
    // default PlotValueRange. Without separate axes, m_ranges is emptied and seriesRange falls
    // back to the shared range.
    if (m_separateAxes) {
        const int n = source->plotSeriesCount();
        m_ranges.resize(n);
        for (int s = 0; s < n; ++s) {
            const PlotValueRange r = seriesShown(s)
                                         ? plotPaddedRange(plotValueRange(*source, m_viewStart, m_viewEnd, {s}))
                                         : PlotValueRange();
            m_ranges[s] = qMakePair(r.lo, r.hi);
        }
    } else {
        m_ranges.clear();
    }
    // The per-series ranges above are fitted even when autoY is off; only the shared range keeps
    // manual bounds.
    if (!m_autoY)
        return;
    QVector<int> shown;
    for (const QVariant &v : m_visible)
        shown << v.toInt();
    const PlotValueRange range = plotPaddedRange(plotValueRange(*source, m_viewStart, m_viewEnd, shown));
    const double lo = range.lo;
    const double hi = range.hi;
    // When nothing finite is visible, the previous bounds stay, so an empty window does not
    // collapse the axis.
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    // Emits only when the bounds moved, so new data inside the current range does not signal a
    // view change.
    if (lo != m_yMin || hi != m_yMax) {
        m_yMin = lo;
        m_yMax = hi;
        emit viewChanged();
    }
}

void RtPlotItem::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    // A resize only repaints; the value ranges do not depend on the item's size.
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    update();
}

double RtPlotItem::timeAtX(double x) const
{
    // Example: a view of 10 to 20 s, width 200 and x = 50 give 12.5 s. With a zero width, the view
    // start is returned.
    return width() > 0 ? m_viewStart + x / width() * (m_viewEnd - m_viewStart) : m_viewStart;
}

double RtPlotItem::xAtTime(double t) const
{
    const double span = m_viewEnd - m_viewStart;
    // Inverse of timeAtX. An empty or reversed window maps every time to x = 0.
    return span > 0 ? (t - m_viewStart) / span * width() : 0.0;
}

double RtPlotItem::valueAtY(double y) const
{
    // y grows downward, so y = 0 is m_yMax. With a range of 0 to 100, height 200 and y = 50, the
    // result is 75.
    return height() > 0 ? m_yMax - y / height() * (m_yMax - m_yMin) : m_yMin;
}

double RtPlotItem::yAtValue(double v) const
{
    const double span = m_yMax - m_yMin;
    // A flat range puts every value at mid-height. Example: with a range of 0 to 10, height 100
    // and v = -1000, y is 10100, which is pinned to 200.
    const double y = span > 0 ? (m_yMax - v) / span * height() : height() / 2;
    // Far-off values are pinned just outside the item, where the clip hides them.
    return qBound(-height(), y, 2 * height());
}

double RtPlotItem::gridStep(double span, int lines) { return plotGridStep(span, lines); }

QVector<QPointF> RtPlotItem::segments(int series) const
{
    const PlotSource *source = plot();
    if (!source)
        return {};
    PlotView view;
    view.x0 = m_viewStart;
    view.x1 = m_viewEnd;
    view.y0 = m_yMin;
    view.y1 = m_yMax;
    // With separate axes, the series' own range replaces the shared one for this curve only.
    if (m_separateAxes && series >= 0 && series < m_ranges.size()) {
        view.y0 = m_ranges[series].first;
        view.y1 = m_ranges[series].second;
    }
    view.width = width();
    view.height = height();
    return plotSegments(*source, series, view);
}

QVector<QPointF> RtPlotItem::gridLines() const
{
    QVector<QPointF> grid;
    // With separate axes the value grid follows the first series shown.
    double yMin = m_yMin;
    double yMax = m_yMax;
    if (m_separateAxes && !m_visible.isEmpty()) {
        const int s = m_visible.first().toInt();
        if (s >= 0 && s < m_ranges.size()) {
            yMin = m_ranges[s].first;
            yMax = m_ranges[s].second;
        }
    }
    // The grid needs a positive size and non-empty ranges. Lines start at the first multiple of
    // the step: with a step of 1, a view from 3.2 to 9.7 gets lines at 4 through 9. The caps of
    // 400 and 800 points count vertical and horizontal lines together.
    if (width() > 0 && height() > 0 && m_viewEnd > m_viewStart && yMax > yMin) {
        const double ts = gridStep(m_viewEnd - m_viewStart, 8);
        for (double t = std::ceil(m_viewStart / ts) * ts; t <= m_viewEnd && grid.size() < 400; t += ts)
            grid << QPointF(xAtTime(t), 0) << QPointF(xAtTime(t), height());
        PlotView view;
        view.y0 = yMin;
        view.y1 = yMax;
        view.height = height();
        const double vs = gridStep(yMax - yMin, 6);
        for (double v = std::ceil(yMin / vs) * vs; v <= yMax && grid.size() < 800; v += vs)
            grid << QPointF(0, view.yAt(v)) << QPointF(width(), view.yAt(v));
    }
    return grid;
}

QColor RtPlotItem::seriesColor(int s) const
{
    // A series without a color in the list is drawn in cyan.
    return s < m_colors.size() ? m_colors[s].value<QColor>() : QColor(Qt::cyan);
}

QSGNode *RtPlotItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const PlotSource *source = plot();
    const int seriesCount = source ? source->plotSeriesCount() : 0;
    // The software path paints the same grid and segments with QPainter, with antialiasing off,
    // into the node that paintedNode returns.
    if (usesSoftwareSceneGraph(this)) {
        int vertices = 0;
        QSGNode *node = paintedNode(this, old, [&](QPainter &painter) {
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(m_gridColor, 1));
            painter.drawLines(gridLines());
            for (int s = 0; s < seriesCount; ++s) {
                if (!seriesShown(s))
                    continue;
                const QVector<QPointF> points = segments(s);
                painter.setPen(QPen(seriesColor(s), 1));
                painter.drawLines(points);
                vertices += points.size();
            }
        });
        if (vertices != m_vertexCount) {
            m_vertexCount = vertices;
            // Queued, so the signal is delivered later through the event loop of the item's thread
            // instead of from inside the paint call.
            QMetaObject::invokeMethod(this, "drawn", Qt::QueuedConnection);
        }
        return node;
    }
    // The child nodes are kept at seriesCount + 1 by adding or removing at the end: the first
    // child is the grid, and child i + 1 belongs to series i.
    QSGNode *root = old;
    if (!root) {
        root = new QSGNode;
        root->appendChildNode(newLineNode());
    }
    const int series = seriesCount;
    while (root->childCount() < series + 1)
        root->appendChildNode(newLineNode());
    while (root->childCount() > series + 1) {
        QSGNode *last = root->lastChild();
        root->removeChildNode(last);
        delete last;
    }

    // Grid: vertical lines at round times, horizontal ones at round values.
    const QVector<QPointF> grid = gridLines();
    fillNode(static_cast<QSGGeometryNode *>(root->firstChild()), grid, m_gridColor);

    int vertices = 0;
    QSGNode *child = root->firstChild()->nextSibling();
    for (int s = 0; s < series; ++s, child = child->nextSibling()) {
        // A hidden series gets an empty geometry instead of losing its node, which keeps the
        // pairing of child nodes to series.
        const QVector<QPointF> points = seriesShown(s) ? segments(s) : QVector<QPointF>();
        fillNode(static_cast<QSGGeometryNode *>(child), points, seriesColor(s));
        vertices += points.size();
    }
    if (vertices != m_vertexCount) {
        m_vertexCount = vertices;
        QMetaObject::invokeMethod(this, "drawn", Qt::QueuedConnection);
    }
    return root;
}
