/*
 * Turns the positions in the review's LogTable into a projected, thinned list of points and paints
 * them as a coloured line with start and end marks, a north arrow and a scale bar. rebuild() runs
 * when the review loads, the colour column or the size changes; it fixes the projection, the
 * colour range and the scale length, and empties the cached picture. paint() draws that static
 * picture into m_cache when the cache is empty or the wrong size, then draws the replay position
 * over it on each call, so a position change needs only update(). Clicks map back to a row through
 * the same point list.
 */
#include "mobile/logtrackitem.h"

#include "app/logreview.h"
#include "app/logtable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace {

// Metres per degree of latitude on a sphere of radius 6371 km, about 111195; multiplied by the
// cosine of the latitude it gives metres per degree of longitude.
constexpr double kMetresPerDegree = 6371000.0 * M_PI / 180.0;

} // namespace

LogTrackItem::LogTrackItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
}

LogReview *LogTrackItem::review() const { return m_review.data(); }

// Every connection from the old review to this item is dropped first, so a review that was swapped
// out no longer triggers rebuilds or repaints.
void LogTrackItem::setReview(LogReview *review)
{
    if (m_review == review)
        return;
    if (m_review)
        disconnect(m_review, nullptr, this, nullptr);
    m_review = review;
    if (m_review) {
        connect(m_review, &LogReview::loadedChanged, this, &LogTrackItem::rebuild);
        connect(m_review, &LogReview::positionChanged, this, [this]() { update(); });
    }
    emit reviewChanged();
    rebuild();
}

void LogTrackItem::setColorColumn(int column)
{
    if (m_colorColumn == column)
        return;
    m_colorColumn = column;
    emit colorColumnChanged();
    rebuild();
}

void LogTrackItem::setTextColor(const QColor &c)
{
    if (m_textColor == c)
        return;
    m_textColor = c;
    // textColor shares colorColumnChanged as its notify signal.
    emit colorColumnChanged();
    update();
}

void LogTrackItem::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChanged(newGeometry, oldGeometry);
    // Only a new size needs a new projection; a move alone keeps the points, which are in item
    // coordinates.
    if (newGeometry.size() != oldGeometry.size())
        rebuild();
}

// Hue runs from 240 degrees (blue) at 0 to 0 degrees (red) at 1, so 0.5 gives hue 120, green.
// Values outside 0..1 are clamped and non-finite ones give grey.
QColor LogTrackItem::rampColor(double f)
{
    if (!std::isfinite(f))
        return QColor(128, 128, 128);
    f = qBound(0.0, f, 1.0);
    // Blue, cyan, green, yellow, red.
    return QColor::fromHsvF((1.0 - f) * 240.0 / 360.0, 0.9, 0.95);
}

// A flat projection around the centre of the track's bounding box: x scales longitude by the
// cosine of the centre latitude, and y is negated because item y grows downward. m_offset is the
// item's centre, so the box's centre lands in the middle.
QPointF LogTrackItem::project(double lat, double lon) const
{
    const double x = (lon - m_lon0) * m_cosLat * kMetresPerDegree;
    const double y = (lat - m_lat0) * kMetresPerDegree;
    return QPointF(m_offset.x() + x * m_scale, m_offset.y() - y * m_scale);
}

void LogTrackItem::rebuild()
{
    m_points.clear();
    m_cache = QImage();
    m_scaleM = 0;
    const std::shared_ptr<const LogTable> t = m_review ? m_review->table() : nullptr;
    // With no table or no room inside the margins the point list stays empty and paint() draws
    // nothing.
    if (!t || width() <= 2 * kMargin || height() <= 2 * kMargin) {
        emit trackChanged();
        update();
        return;
    }
    const int n = t->rowCount();
    double latMin = 90, latMax = -90, lonMin = 180, lonMax = -180;
    bool any = false;
    // Rows marked as a position jump are left out of the bounding box, so one stray fix does not
    // shrink the whole drawing; the second pass still places them, starting a new piece of line.
    for (int r = 0; r < n; ++r) {
        if (!t->hasPosition(r) || t->positionJumpBefore(r))
            continue;
        const double lat = t->value(LogTable::Lat, r);
        const double lon = t->value(LogTable::Lon, r);
        latMin = std::min(latMin, lat);
        latMax = std::max(latMax, lat);
        lonMin = std::min(lonMin, lon);
        lonMax = std::max(lonMax, lon);
        any = true;
    }
    if (!any) {
        emit trackChanged();
        update();
        return;
    }
    m_lat0 = (latMin + latMax) / 2;
    m_lon0 = (lonMin + lonMax) / 2;
    m_cosLat = std::cos(m_lat0 * M_PI / 180.0);
    // Each extent is at least one metre, so a single point or a purely north-south track does not
    // divide by zero. Example: 0.01 degrees of latitude is about 1112 m; in an item 400 pixels
    // high, 352 pixels remain inside the margins, about 0.32 pixels per metre.
    const double wM = std::max(1.0, (lonMax - lonMin) * m_cosLat * kMetresPerDegree);
    const double hM = std::max(1.0, (latMax - latMin) * kMetresPerDegree);
    m_scale = std::min((width() - 2 * kMargin) / wM, (height() - 2 * kMargin) / hM);
    m_offset = QPointF(width() / 2, height() / 2);

    // The colour column's range over the rows with positions.
    m_min = std::numeric_limits<double>::infinity();
    m_max = -m_min;
    bool prevValid = false;
    QPointF last;
    for (int r = 0; r < n; ++r) {
        const bool valid = t->hasPosition(r);
        // A point joins the previous one only when both have positions and the table reports
        // neither a position jump nor a time gap before it; a row without position resets
        // prevValid, so the next point starts a new piece.
        const bool joined = valid && prevValid && !t->positionJumpBefore(r) && !t->gapBefore(r);
        if (!valid) {
            prevValid = false;
            continue;
        }
        const QPointF p = project(t->value(LogTable::Lat, r), t->value(LogTable::Lon, r));
        // The colour range counts every positioned row, including those later dropped as too close
        // to the last.
        if (m_colorColumn >= 0) {
            const double v = t->value(m_colorColumn, r);
            if (std::isfinite(v)) {
                m_min = std::min(m_min, v);
                m_max = std::max(m_max, v);
            }
        }
        // Points within a pixel of the last add nothing to the picture.
        if (joined && !m_points.isEmpty() && std::abs(p.x() - last.x()) < 1.0 && std::abs(p.y() - last.y()) < 1.0
            && r != n - 1) {
            // A dropped point still counts as valid, so the next kept point stays joined; the last
            // row is never dropped, so the end mark sits on the real end.
            prevValid = true;
            continue;
        }
        m_points.append(Point{p, r, joined});
        last = p;
        prevValid = true;
    }
    // This is true when no finite value was seen and the range is still +inf..-inf; it becomes
    // 0..0, and paint() then gives every segment the middle colour.
    if (!(m_max >= m_min)) {
        m_min = 0;
        m_max = 0;
    }
    // A scale bar of a round length near a quarter of the width.
    const double target = (width() / 4) / m_scale;
    // mag is the power of ten at or below the target (the target floored at 1 mm), and the largest
    // of 1, 2 or 5 times it not above the target is kept. Example: a target of 730 m gives mag 100
    // and picks 500 m.
    const double mag = std::pow(10.0, std::floor(std::log10(std::max(target, 1e-3))));
    m_scaleM = mag;
    for (double f : {1.0, 2.0, 5.0}) {
        if (f * mag <= target)
            m_scaleM = f * mag;
    }
    emit trackChanged();
    update();
}

// (-1, -1) marks a row without a position, which paint() tests by x >= 0. The row is projected
// directly, so rows dropped from the point list still get a place.
QPointF LogTrackItem::pointOfRow(int row) const
{
    const std::shared_ptr<const LogTable> t = m_review ? m_review->table() : nullptr;
    if (!t || !t->hasPosition(row))
        return QPointF(-1, -1);
    return project(t->value(LogTable::Lat, row), t->value(LogTable::Lon, row));
}

// A linear scan over the kept points, so rows dropped as too close are never returned; -1 only
// when the list is empty.
int LogTrackItem::rowNear(double x, double y) const
{
    int best = -1;
    double bestD = std::numeric_limits<double>::infinity();
    for (const Point &pt : m_points) {
        const double dist = std::hypot(pt.p.x() - x, pt.p.y() - y);
        if (dist < bestD) {
            bestD = dist;
            best = pt.row;
        }
    }
    return best;
}

void LogTrackItem::mousePressEvent(QMouseEvent *event)
{
    // localPos is in item coordinates, the same space as the projected points. The click is
    // accepted even when no row is chosen.
    const int row = rowNear(event->localPos().x(), event->localPos().y());
    if (row >= 0 && m_review)
        m_review->setPosition(row);
    event->accept();
}

void LogTrackItem::paint(QPainter *painter)
{
    const std::shared_ptr<const LogTable> t = m_review ? m_review->table() : nullptr;
    if (m_points.isEmpty() || !t)
        return;
    const QSize px = QSize(int(width()), int(height()));
    // The cache is redrawn only when rebuild() has emptied it or the item's size in whole pixels
    // no longer matches.
    if (m_cache.size() != px) {
        m_cache = QImage(px, QImage::Format_ARGB32_Premultiplied);
        m_cache.fill(Qt::transparent);
        QPainter p(&m_cache);
        p.setRenderHint(QPainter::Antialiasing, true);
        const double span = m_max - m_min;
        for (int i = 1; i < m_points.size(); ++i) {
            // Only a joined point draws a segment from its predecessor, so breaks leave gaps and
            // the first point never draws one.
            if (!m_points[i].joined)
                continue;
            QColor c = QColor(0x4f, 0xc3, 0xf7);
            if (m_colorColumn >= 0) {
                const double v = t->value(m_colorColumn, m_points[i].row);
                c = rampColor(span > 0 ? (v - m_min) / span : 0.5);
            }
            p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(m_points[i - 1].p, m_points[i].p);
        }
        // Start green, end red, each a ring with a letter beside it.
        QFont f = p.font();
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        const auto mark = [&](const QPointF &at, const QColor &c, const QString &label) {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(c);
            p.drawEllipse(at, 7, 7);
            p.setPen(m_textColor);
            p.drawText(at + QPointF(10, 5), label);
        };
        // The marks go on the first and last kept points, which the thinning never drops.
        mark(m_points.first().p, QColor(0x00, 0xc8, 0x53), tr("Start"));
        mark(m_points.last().p, QColor(0xf4, 0x43, 0x36), tr("End"));

        // North arrow, top right.
        const QPointF n(width() - 22, 34);
        QPainterPath arrow;
        arrow.moveTo(n + QPointF(0, -16));
        arrow.lineTo(n + QPointF(7, 8));
        arrow.lineTo(n + QPointF(0, 3));
        arrow.lineTo(n + QPointF(-7, 8));
        arrow.closeSubpath();
        p.setPen(QPen(m_textColor, 1));
        p.setBrush(m_textColor);
        p.drawPath(arrow);
        p.drawText(QRectF(n.x() - 10, n.y() - 34, 20, 16), Qt::AlignCenter, QStringLiteral("N"));

        // Scale bar, bottom left.
        const double len = m_scaleM * m_scale;
        const QPointF s(12, height() - 14);
        p.setPen(QPen(m_textColor, 2));
        p.drawLine(s, s + QPointF(len, 0));
        p.drawLine(s + QPointF(0, -5), s + QPointF(0, 3));
        p.drawLine(s + QPointF(len, -5), s + QPointF(len, 3));
        // Lengths of 1000 m and more are shown in km: 2000 gives "2 km", 500 gives "500 m".
        const QString text = m_scaleM >= 1000 ? tr("%1 km").arg(m_scaleM / 1000) : tr("%1 m").arg(m_scaleM);
        p.drawText(s + QPointF(len + 6, 4), text);
    }
    painter->drawImage(0, 0, m_cache);

    // The replay position is drawn outside the cache, so moving it does not redraw the line.
    // m_review is set here, since the table check above needed it.
    const QPointF cur = pointOfRow(m_review->position());
    if (cur.x() >= 0) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        // A ring, so that the start or end mark under it still shows.
        painter->setBrush(Qt::NoBrush);
        // A wide black ring under a narrower white one keeps the ring visible on both light and
        // dark backgrounds.
        painter->setPen(QPen(Qt::black, 5));
        painter->drawEllipse(cur, 9, 9);
        painter->setPen(QPen(Qt::white, 3));
        painter->drawEllipse(cur, 9, 9);
    }
}
