#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include "app/plotsource.h"

// The history behind the plot page: rows of one time stamp and one value per series, in a ring that keeps
// the newest `capacity` rows (10 minutes at 20 rows a second by default). Values are kept as they arrived,
// NaN and infinity included: the plot leaves a gap there and the export writes them as they are.
class RtPlotData : public QObject, public PlotSource
{
    Q_OBJECT
    Q_PROPERTY(QStringList names READ names WRITE setNames NOTIFY namesChanged)
    Q_PROPERTY(int capacity READ capacity WRITE setCapacity NOTIFY capacityChanged)
    Q_PROPERTY(int count READ count NOTIFY dataChanged)
    Q_PROPERTY(double firstTime READ firstTime NOTIFY dataChanged)
    Q_PROPERTY(double lastTime READ lastTime NOTIFY dataChanged)

public:
    static constexpr int kDefaultCapacity = 10 * 60 * 20;

    explicit RtPlotData(QObject *parent = nullptr);

    QStringList names() const { return m_names; }
    // Setting the names starts an empty history.
    void setNames(const QStringList &names);
    int capacity() const { return m_capacity; }
    void setCapacity(int capacity);
    int count() const { return m_count; }
    int seriesCount() const { return m_names.size(); }
    double firstTime() const;
    double lastTime() const;

    // Row i (0 = oldest) of the history.
    double timeAt(int row) const { return m_times[index(row)]; }
    double valueAt(int row, int series) const { return m_values[series][index(row)]; }
    // The first row at or after time t (count() when none).
    int lowerBound(double t) const;

    int plotCount() const override { return m_count; }
    int plotSeriesCount() const override { return m_names.size(); }
    double plotX(int row) const override { return timeAt(row); }
    double plotValue(int row, int series) const override { return valueAt(row, series); }
    int plotLowerBound(double x) const override { return lowerBound(x); }

    // Appends a row; missing values become NaN, extra ones are dropped. A time before the last row's is
    // taken as the last row's time, so that the history stays ordered.
    void append(double t, const QVector<double> &values);
    // Appends a row stamped with the seconds since the first row of this history.
    Q_INVOKABLE void appendNow(const QVariantList &values);
    Q_INVOKABLE void clear();

    // The row nearest to t as [time, value...], or an empty list without rows.
    Q_INVOKABLE QVariantList rowNear(double t) const;
    // Smallest and largest finite value of the chosen series over [t0, t1]: {min, max, valid}.
    Q_INVOKABLE QVariantMap valueRange(double t0, double t1, const QVariantList &series) const;
    // The rows in [t0, t1] as CSV: a header "time_s" and the chosen series' names, then one line per row.
    Q_INVOKABLE QString csv(double t0, double t1, const QVariantList &series) const;
    // Writes csv() to the file; false (and nothing left behind) when it cannot be written.
    Q_INVOKABLE bool exportCsv(const QString &path, double t0, double t1, const QVariantList &series) const;
    // Where exports go by default (created when missing), and a file name there stamped with the time.
    Q_INVOKABLE static QString exportPath(const QString &suffix);

signals:
    void namesChanged();
    void capacityChanged();
    void dataChanged();

private:
    int index(int row) const { return (m_head + row) % m_capacity; }
    QVector<int> seriesList(const QVariantList &series) const;

    QStringList m_names;
    int m_capacity = kDefaultCapacity;
    int m_head = 0;
    int m_count = 0;
    QVector<double> m_times;
    QVector<QVector<double>> m_values;
    QElapsedTimer m_clock;
    double m_clockOffset = 0.0;
};
