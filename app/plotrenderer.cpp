/*
 * Renders a plot picture. Margins reserve one axis column per series, and the x grid and its
 * labels are drawn first. Each series then gets its own padded value range, a coloured axis with
 * ticks, its line from plotSegments clipped to the area, and a legend entry. One PlotView is
 * reused, with only its y range reset per series, and only the first series draws the horizontal
 * grid lines.
 */
#include "app/plotrenderer.h"

#include "app/plotsource.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kMargin = 8;
constexpr int kAxisWidth = 58;
constexpr int kLegendHeight = 22;
constexpr int kXAxisHeight = 34;

QString label(double v) { return QString::number(v, 'g', 5); }

} // namespace

QVector<QColor> PlotPicture::defaultColors()
{
    return {QColor(0x4f, 0xc3, 0xf7), QColor(0xff, 0x98, 0x00), QColor(0x8b, 0xc3, 0x4a), QColor(0xe0, 0x40, 0xfb),
            QColor(0x00, 0xe6, 0x76), QColor(0xf4, 0x43, 0x36), QColor(0x00, 0xbc, 0xd4), QColor(0xff, 0x80, 0xab)};
}

QImage PlotPicture::render(const PlotSource &source) const
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(background);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const QFontMetrics fm(font);

    // Axes alternate left and right of the plot, the first series innermost on the left.
    const int n = series.size();
    // With 3 series, two axes go on the left and one on the right: left = 8 + 2*58 = 124 and right
    // = 8 + 1*58 = 66.
    const int left = kMargin + ((n + 1) / 2) * kAxisWidth;
    const int right = kMargin + (n / 2) * kAxisWidth;
    const QRect area(left, kMargin + kLegendHeight, qMax(1, size.width() - left - right),
                     qMax(1, size.height() - kMargin - kLegendHeight - kXAxisHeight));

    PlotView view;
    view.x0 = x0;
    view.x1 = x1;
    view.width = area.width();
    view.height = area.height();

    // Grid along x, from the x axis's steps.
    p.setPen(QPen(grid, 1));
    const double xs = plotGridStep(x1 - x0, 8);
    p.save();
    p.translate(area.topLeft());
    // Begins at the first multiple of the step not before x0; for example, x0 = 3.2 with step 2
    // gives 4, 6, 8 and so on up to x1.
    for (double x = std::ceil(x0 / xs) * xs; x <= x1; x += xs) {
        const double px = view.xAt(x);
        p.setPen(QPen(grid, 1));
        p.drawLine(QPointF(px, 0), QPointF(px, area.height()));
        p.setPen(text);
        const QString t = label(x);
        p.drawText(QPointF(px - fm.horizontalAdvance(t) / 2.0, area.height() + fm.ascent() + 3), t);
    }
    p.restore();
    p.setPen(text);
    p.drawText(QRect(area.left(), area.bottom() + 16, area.width(), 18), Qt::AlignHCenter, xLabel);

    int legendX = area.left();
    for (int i = 0; i < n; ++i) {
        const int s = series[i];
        // Custom colours cycle by index; with none given, the eight defaults cycle.
        const QColor c = colors.isEmpty() ? defaultColors()[i % 8] : colors[i % colors.size()];
        const PlotValueRange r = plotPaddedRange(plotValueRange(source, x0, x1, {s}));
        view.y0 = r.lo;
        view.y1 = r.hi;

        // This series' value axis.
        const bool onLeft = i % 2 == 0;
        const int slot = i / 2;
        // For i = 3 the axis goes on the right in slot 1, one axis width outside the area's right
        // side; even indices step outward from the left edge in the same way.
        const int axisX = onLeft ? area.left() - slot * kAxisWidth : area.right() + 1 + slot * kAxisWidth;
        p.setPen(QPen(c, 1));
        p.drawLine(axisX, area.top(), axisX, area.bottom());
        const double vs = plotGridStep(r.hi - r.lo, 6);
        for (double v = std::ceil(r.lo / vs) * vs; v <= r.hi; v += vs) {
            const double y = area.top() + view.yAt(v);
            // Values within a billionth of a step of zero print as 0, so floating error such as
            // 1e-17 does not show up as a tiny label.
            const QString t = label(std::abs(v) < vs * 1e-9 ? 0.0 : v);
            const int w = fm.horizontalAdvance(t);
            p.drawLine(QPointF(axisX + (onLeft ? -3 : 0), y), QPointF(axisX + (onLeft ? 0 : 3), y));
            p.drawText(QPointF(onLeft ? axisX - 5 - w : axisX + 5, y + fm.ascent() / 2.0 - 1), t);
            if (i == 0) {
                p.setPen(QPen(grid, 1));
                p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
                p.setPen(QPen(c, 1));
            }
        }

        p.save();
        p.setClipRect(area);
        p.translate(area.topLeft());
        p.setPen(QPen(c, 1.3));
        p.drawLines(plotSegments(source, s, view));
        p.restore();

        // names.value gives an empty string past the end of the list, so a series without a name
        // still gets a swatch with a blank label.
        const QString name = names.value(i);
        p.fillRect(QRect(legendX, kMargin + 6, 14, 4), c);
        p.setPen(c);
        p.drawText(QPointF(legendX + 18, kMargin + fm.ascent()), name);
        legendX += 18 + fm.horizontalAdvance(name) + 16;
    }
    p.setPen(QPen(text, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area.adjusted(0, 0, -1, -1));
    return img;
}
