#pragma once

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QVector>

class PlotSource;

// Draws series of a plot source into a picture, each series on its own value axis in its colour, with a
// grid, the x axis and a legend: the picture the plot export and `zelk-cli log-plot` save. Needs a
// QGuiApplication (fonts), which may run on the offscreen platform.
struct PlotPicture
{
    QSize size = QSize(1200, 600);
    double x0 = 0;
    double x1 = 1;
    QVector<int> series;
    QStringList names;
    QVector<QColor> colors;
    QString xLabel;
    QColor background = QColor(0x20, 0x20, 0x20);
    QColor text = QColor(0xe0, 0xe0, 0xe0);
    QColor grid = QColor(255, 255, 255, 48);

    // The colours the views use for their series, in order.
    static QVector<QColor> defaultColors();
    QImage render(const PlotSource &source) const;
};
