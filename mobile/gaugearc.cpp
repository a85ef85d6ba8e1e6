/*
 * Builds the arc band either as a triangle strip in the scene graph or, under the software scene
 * graph, as a painted arc through paintedNode. Each setter stores its value, emits its signal and
 * calls update(), so the next updatePaintNode pass rebuilds everything from the current angles,
 * width and colour. Both paths take the smaller angle as the start, cap the span at 360 degrees
 * and draw nothing when the span or the radius is not positive.
 */
#include "mobile/gaugearc.h"

#include "mobile/sgfallback.h"

#include <QPainter>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QtMath>

#include <cmath>

GaugeArc::GaugeArc(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

// A non-finite angle becomes m_start: for the start field that leaves it as it was, and for the
// end field it collapses the span to zero.
void GaugeArc::setAngle(double &field, double a)
{
    // A value that is not a number draws nothing rather than a broken band.
    if (!std::isfinite(a))
        a = m_start;
    // Adding 1.0 to both sides lets qFuzzyCompare work near zero, where it would otherwise never
    // call 0 and a tiny value equal.
    if (qFuzzyCompare(field + 1.0, a + 1.0))
        return;
    field = a;
    emit arcChanged();
    update();
}

void GaugeArc::setStartAngle(double a) { setAngle(m_start, a); }

void GaugeArc::setEndAngle(double a) { setAngle(m_end, a); }

void GaugeArc::setLineWidth(double w)
{
    // Negative, NaN or infinite widths are ignored and the previous width stays.
    if (!std::isfinite(w) || w < 0 || qFuzzyCompare(m_lineWidth, w))
        return;
    m_lineWidth = w;
    emit arcChanged();
    update();
}

void GaugeArc::setColor(const QColor &c)
{
    if (m_color == c)
        return;
    m_color = c;
    emit colorChanged();
    update();
}

void GaugeArc::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    // A new size moves the centre and the radius, so the band is redrawn.
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    update();
}

QSGNode *GaugeArc::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (usesSoftwareSceneGraph(this)) {
        return paintedNode(this, old, [this](QPainter &painter) {
            const double from = qMin(m_start, m_end);
            const double span = qMin(qMax(m_start, m_end) - from, 360.0);
            // The pen is centred on the path, so the radius is pulled in by half the width to keep
            // the band inside the bounding circle.
            const double r = qMin(width(), height()) / 2.0 - m_lineWidth / 2.0;
            if (span <= 0 || r <= 0)
                return;
            painter.setPen(QPen(m_color, m_lineWidth, Qt::SolidLine, Qt::FlatCap));
            // With angles 30 and 120, the call below starts at (90-30)*16 = 960 sixteenths and
            // sweeps -1440, negative so that it runs clockwise.
            const QRectF box(width() / 2.0 - r, height() / 2.0 - r, 2 * r, 2 * r);
            // QPainter counts angles from 3 o'clock, counter-clockwise, in 1/16 degree.
            painter.drawArc(box, int((90.0 - from) * 16), int(-span * 16));
        });
    }
    // On the first pass old is null and a node is built; later passes reuse it and rewrite its
    // vertices.
    auto *node = static_cast<QSGGeometryNode *>(old);
    if (!node) {
        node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        auto *material = new QSGFlatColorMaterial;
        node->setMaterial(material);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    const double from = qMin(m_start, m_end);
    const double to = qMax(m_start, m_end);
    const double span = qMin(to - from, 360.0);
    const double outer = qMin(width(), height()) / 2.0;
    // inner is clamped at zero, so a width larger than the radius fills the band to the centre.
    const double inner = qMax(0.0, outer - m_lineWidth);
    // One segment per 2 degrees, kept between 1 and kMaxSegments: a 90 degree span gives 45
    // segments, a full circle 180.
    const int segments = qBound(1, int(std::ceil(span / 2.0)), kMaxSegments);
    QSGGeometry *geometry = node->geometry();
    if (span <= 0 || outer <= 0) {
        geometry->allocate(0);
    } else {
        // Each segment boundary adds an outer and an inner vertex, so the strip zigzags between
        // the two circles; 45 segments need 92 vertices.
        geometry->allocate((segments + 1) * 2);
        QSGGeometry::Point2D *v = geometry->vertexDataAsPoint2D();
        const double cx = width() / 2.0;
        const double cy = height() / 2.0;
        for (int i = 0; i <= segments; ++i) {
            const double a = qDegreesToRadians(from + span * i / segments);
            const double sx = std::sin(a);
            // Using sin for x and -cos for y puts 0 degrees at the top and makes angles grow
            // clockwise: 90 degrees lands at (cx + outer, cy).
            const double sy = -std::cos(a);
            v[2 * i].set(float(cx + sx * outer), float(cy + sy * outer));
            v[2 * i + 1].set(float(cx + sx * inner), float(cy + sy * inner));
        }
    }
    // Geometry is marked dirty on every pass because its vertices were rewritten; the material
    // only when its colour changed.
    node->markDirty(QSGNode::DirtyGeometry);
    auto *material = static_cast<QSGFlatColorMaterial *>(node->material());
    if (material->color() != m_color) {
        material->setColor(m_color);
        node->markDirty(QSGNode::DirtyMaterial);
    }
    return node;
}
