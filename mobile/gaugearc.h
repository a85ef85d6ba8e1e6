#pragma once

#include <QColor>
#include <QQuickItem>

// An arc band drawn straight into the scene graph: the gauges redraw their value arc twenty times a second,
// which a painted item or a canvas would turn into an image upload each time. Angles are in degrees,
// 0 at the top and growing clockwise; the band lies inside the item's bounding circle.
class GaugeArc : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(double startAngle READ startAngle WRITE setStartAngle NOTIFY arcChanged)
    Q_PROPERTY(double endAngle READ endAngle WRITE setEndAngle NOTIFY arcChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY arcChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    static constexpr int kMaxSegments = 180;

    explicit GaugeArc(QQuickItem *parent = nullptr);

    double startAngle() const { return m_start; }
    double endAngle() const { return m_end; }
    double lineWidth() const { return m_lineWidth; }
    QColor color() const { return m_color; }
    void setStartAngle(double a);
    void setEndAngle(double a);
    void setLineWidth(double w);
    void setColor(const QColor &c);

signals:
    void arcChanged();
    void colorChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void setAngle(double &field, double a);

    double m_start = 0;
    double m_end = 0;
    double m_lineWidth = 4;
    QColor m_color = Qt::white;
};
