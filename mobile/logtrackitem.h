#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVector>

class LogReview;

// The positions of a loaded log drawn as a line coloured by one column (blue low, red high), with the
// start and end marked, the replay position as a dot, a scale bar and a north arrow. No map beneath: the
// phone may be offline. Positions that jumped and gaps in time break the line. Clicking moves the replay
// to the nearest point of the track.
class LogTrackItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(LogReview *review READ review WRITE setReview NOTIFY reviewChanged)
    Q_PROPERTY(int colorColumn READ colorColumn WRITE setColorColumn NOTIFY colorColumnChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY colorColumnChanged)
    Q_PROPERTY(double colorMin READ colorMin NOTIFY trackChanged)
    Q_PROPERTY(double colorMax READ colorMax NOTIFY trackChanged)
    Q_PROPERTY(double scaleMetres READ scaleMetres NOTIFY trackChanged)
    Q_PROPERTY(int pointCount READ pointCount NOTIFY trackChanged)

public:
    static constexpr int kMargin = 24;

    explicit LogTrackItem(QQuickItem *parent = nullptr);

    LogReview *review() const;
    void setReview(LogReview *review);
    int colorColumn() const { return m_colorColumn; }
    void setColorColumn(int column);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &c);
    double colorMin() const { return m_min; }
    double colorMax() const { return m_max; }
    // The length the scale bar stands for.
    double scaleMetres() const { return m_scaleM; }
    // Points drawn (after dropping those within a pixel of the last).
    int pointCount() const { return m_points.size(); }

    // Where a row's position is drawn, and the row drawn nearest to a point of the item (-1: none).
    Q_INVOKABLE QPointF pointOfRow(int row) const;
    Q_INVOKABLE int rowNear(double x, double y) const;
    // The colour of a value between colorMin and colorMax.
    Q_INVOKABLE static QColor rampColor(double fraction);

    void paint(QPainter *painter) override;

signals:
    void reviewChanged();
    void colorColumnChanged();
    void trackChanged();

protected:
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Point
    {
        QPointF p;
        int row;
        bool joined;
    };
    void rebuild();
    QPointF project(double lat, double lon) const;

    QPointer<LogReview> m_review;
    int m_colorColumn = -1;
    QColor m_textColor = Qt::white;
    QVector<Point> m_points;
    QImage m_cache;
    double m_lat0 = 0;
    double m_lon0 = 0;
    double m_cosLat = 1;
    double m_scale = 1; // pixels per metre
    QPointF m_offset;
    double m_min = 0;
    double m_max = 0;
    double m_scaleM = 0;
};
