#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <memory>

#include "app/plotsource.h"

class LogReview;
class LogTable;

// Chosen columns of a loaded log as plot series, over time (seconds) or over distance (km).
class LogPlotSource : public QObject, public PlotSource
{
    Q_OBJECT
    Q_PROPERTY(QVariantList columns READ columns WRITE setColumns NOTIFY namesChanged)
    Q_PROPERTY(bool overDistance READ overDistance WRITE setOverDistance NOTIFY dataChanged)
    Q_PROPERTY(QStringList names READ names NOTIFY namesChanged)
    Q_PROPERTY(int count READ count NOTIFY dataChanged)
    Q_PROPERTY(double firstTime READ firstX NOTIFY dataChanged)
    Q_PROPERTY(double lastTime READ lastX NOTIFY dataChanged)
    // Follows the log a review has loaded (instead of a table set from C++).
    Q_PROPERTY(LogReview *review READ review WRITE setReview NOTIFY reviewChanged)
    // The columns by name; names the log lacks are left out.
    Q_PROPERTY(QStringList columnNames READ columnNameList WRITE setColumnNames NOTIFY namesChanged)

public:
    explicit LogPlotSource(QObject *parent = nullptr);
    ~LogPlotSource() override;

    void setTable(std::shared_ptr<const LogTable> table);
    std::shared_ptr<const LogTable> table() const { return m_table; }

    LogReview *review() const;
    void setReview(LogReview *review);
    QStringList columnNameList() const { return m_wantedNames; }
    void setColumnNames(const QStringList &names);

    QVariantList columns() const;
    // Column indexes of the table, one series each.
    void setColumns(const QVariantList &columns);
    bool overDistance() const { return m_overDistance; }
    void setOverDistance(bool on);
    QStringList names() const;
    int count() const;
    double firstX() const;
    double lastX() const;

    int plotCount() const override { return count(); }
    int plotSeriesCount() const override { return m_columns.size(); }
    double plotX(int row) const override;
    double plotValue(int row, int series) const override;
    int plotLowerBound(double x) const override;
    bool plotBreakBefore(int row) const override;

    // The row nearest to x as [x, value...], or an empty list without rows.
    Q_INVOKABLE QVariantList rowNear(double x) const;
    // The table row nearest to x.
    Q_INVOKABLE int rowIndexNear(double x) const;
    Q_INVOKABLE double xOfRow(int row) const { return row >= 0 && row < count() ? plotX(row) : 0.0; }
    Q_INVOKABLE QVariantMap valueRange(double x0, double x1, const QVariantList &series) const;
    // The rows in [x0, x1] as CSV: "time_s" (or "distance_km") and the chosen series' names, then one
    // line per row; the chosen series are indexes into columns.
    Q_INVOKABLE QString csv(double x0, double x1, const QVariantList &series) const;
    Q_INVOKABLE bool exportCsv(const QString &path, double x0, double x1, const QVariantList &series) const;
    // The picture `zelk-cli log-plot` draws, of the chosen series over [x0, x1], each on its own axis.
    Q_INVOKABLE bool exportPng(const QString &path, double x0, double x1, const QVariantList &series, bool dark) const;
    // Where exports go (created when missing): a file name stamped with the time, with suffix "csv" or "png".
    Q_INVOKABLE static QString exportPath(const QString &suffix);

signals:
    void reviewChanged();
    void namesChanged();
    void dataChanged();

private:
    void applyNames();

    QPointer<LogReview> m_review;
    QStringList m_wantedNames;
    std::shared_ptr<const LogTable> m_table;
    QVector<int> m_columns;
    bool m_overDistance = false;
};
