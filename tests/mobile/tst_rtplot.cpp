// The plot page's history and what it draws and exports: the ring keeps the newest rows, the export holds
// exactly the visible range, and a long history costs no more vertices than the plot has pixel columns.
#include "mobile/rtplotdata.h"
#include "mobile/rtplotitem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

class TestRtPlot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void ringKeepsNewestRows();
    void tenMinutesAtTwentyHertz();
    void rowNearAndOrder();
    void csvOfVisibleRange_data();
    void csvOfVisibleRange();
    void exportWritesFile();
    void segmentsBoundedAndGapped_data();
    void segmentsBoundedAndGapped();
    void rangeIgnoresNonFinite();
};

void TestRtPlot::ringKeepsNewestRows()
{
    RtPlotData data;
    data.setNames({"a"});
    data.setCapacity(5);
    for (int i = 0; i < 12; ++i)
        data.append(i, {double(i * 10)});
    QCOMPARE(data.count(), 5);
    QCOMPARE(data.firstTime(), 7.0);
    QCOMPARE(data.lastTime(), 11.0);
    for (int row = 0; row < 5; ++row)
        QCOMPARE(data.valueAt(row, 0), (7 + row) * 10.0);
}

void TestRtPlot::tenMinutesAtTwentyHertz()
{
    RtPlotData data;
    data.setNames({"a", "b", "c", "d"});
    QCOMPARE(data.capacity(), 12000);
    for (int i = 0; i < 13000; ++i)
        data.append(i * 0.05, {1, 2, 3, 4});
    QCOMPARE(data.count(), 12000);
    QCOMPARE(data.lastTime() - data.firstTime(), 11999 * 0.05);
}

void TestRtPlot::rowNearAndOrder()
{
    RtPlotData data;
    data.setNames({"a", "b"});
    QVERIFY(data.rowNear(1).isEmpty());
    data.append(1.0, {1, 2});
    data.append(2.0, {3}); // a missing value is not a number
    data.append(1.5, {5, 6}); // a time going back is held at the last one
    QCOMPARE(data.count(), 3);
    QCOMPARE(data.timeAt(2), 2.0);
    QVariantList row = data.rowNear(1.4);
    QCOMPARE(row.value(0).toDouble(), 1.0);
    row = data.rowNear(1.9);
    QCOMPARE(row.value(0).toDouble(), 2.0);
    QVERIFY(std::isnan(row.value(2).toDouble()));
    data.append(kNaN, {7, 8}); // a time that is not a number is dropped
    QCOMPARE(data.count(), 3);
    // Rows stamped by the clock continue after rows with times of their own, rather than piling up on
    // the last time until the clock catches up with it.
    QTRY_VERIFY_WITH_TIMEOUT((data.appendNow({9, 10}), data.lastTime() > 2.0), 500);
}

void TestRtPlot::csvOfVisibleRange_data()
{
    QTest::addColumn<double>("t0");
    QTest::addColumn<double>("t1");
    QTest::addColumn<QVariantList>("series");
    QTest::addColumn<QString>("expected");
    QTest::newRow("middle, two series") << 1.0 << 2.0 << QVariantList{0, 2}
                                        << "time_s,Current (A),\"Temp, motor\"\n1.000,nan,30\n2.000,inf,-inf\n";
    QTest::newRow("one series") << 0.0 << 0.5 << QVariantList{1} << "time_s,Duty\n0.000,0.5\n";
    QTest::newRow("nothing visible") << 5.0 << 9.0 << QVariantList{0} << "time_s,Current (A)\n";
    QTest::newRow("unknown series skipped") << 3.0 << 3.0 << QVariantList{7, -1, 1} << "time_s,Duty\n3.000,0.25\n";
}

void TestRtPlot::csvOfVisibleRange()
{
    QFETCH(double, t0);
    QFETCH(double, t1);
    QFETCH(QVariantList, series);
    QFETCH(QString, expected);
    RtPlotData data;
    data.setNames({"Current (A)", "Duty", "Temp, motor"});
    data.append(0, {12.5, 0.5, 20});
    data.append(1, {kNaN, 0.75, 30});
    data.append(2, {kInf, 1, -kInf});
    data.append(3, {-4, 0.25, 40});
    QCOMPARE(data.csv(t0, t1, series), expected);
}

void TestRtPlot::exportWritesFile()
{
    RtPlotData data;
    data.setNames({"a"});
    data.append(0, {1});
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    QVERIFY(data.exportCsv(path, 0, 1, {0}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("time_s,a\n0.000,1\n"));
    QVERIFY(!data.exportCsv(dir.filePath("missing/dir/out.csv"), 0, 1, {0}));
    const QString generated = RtPlotData::exportPath("png");
    QVERIFY(generated.endsWith(".png"));
    QVERIFY(QFileInfo(generated).dir().exists());
}

void TestRtPlot::segmentsBoundedAndGapped_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gapEvery");
    QTest::newRow("sparse") << 50 << 0;
    QTest::newRow("sparse with gaps") << 50 << 7;
    QTest::newRow("ten minutes") << 12000 << 0;
    QTest::newRow("ten minutes with gaps") << 12000 << 13;
}

void TestRtPlot::segmentsBoundedAndGapped()
{
    QFETCH(int, rows);
    QFETCH(int, gapEvery);
    RtPlotData data;
    data.setNames({"a"});
    for (int i = 0; i < rows; ++i) {
        const bool gap = gapEvery > 0 && i % gapEvery == 0;
        data.append(i * 0.05, {gap ? kNaN : std::sin(i * 0.1) * 100});
    }
    RtPlotItem item;
    item.setSize(QSizeF(400, 200));
    item.setSource(&data);
    item.setViewStart(data.firstTime());
    item.setViewEnd(data.lastTime());
    item.setVisibleSeries({0});
    const QVector<QPointF> points = item.segments(0);
    QVERIFY(!points.isEmpty());
    QCOMPARE(points.size() % 2, 0);
    // Never more than a few vertices per pixel column, however long the history.
    QVERIFY2(points.size() <= 4 * 400 + 4, qPrintable(QString::number(points.size())));
    for (const QPointF &p : points) {
        QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
        QVERIFY(p.x() >= -1 && p.x() <= 401);
        QVERIFY(p.y() >= -1 && p.y() <= 201);
    }
    if (gapEvery > 0 && rows < 800) {
        // No segment crosses a missing row.
        for (int i = 0; i < points.size(); i += 2) {
            const double t0 = item.timeAtX(points[i].x());
            const double t1 = item.timeAtX(points[i + 1].x());
            const int r0 = qRound(t0 / 0.05);
            const int r1 = qRound(t1 / 0.05);
            QCOMPARE(r1 - r0, 1);
            QVERIFY(r0 % gapEvery != 0 && r1 % gapEvery != 0);
        }
    }
}

void TestRtPlot::rangeIgnoresNonFinite()
{
    RtPlotData data;
    data.setNames({"a", "b"});
    data.append(0, {kInf, 1});
    data.append(1, {-3, kNaN});
    data.append(2, {5, 1e300});
    const QVariantMap r = data.valueRange(0, 2, {0});
    QCOMPARE(r.value("min").toDouble(), -3.0);
    QCOMPARE(r.value("max").toDouble(), 5.0);
    QVERIFY(!data.valueRange(5, 6, {0}).value("valid").toBool());

    // An absurd value stretches the axis, but every vertex stays near the item.
    RtPlotItem item;
    item.setSize(QSizeF(100, 100));
    item.setSource(&data);
    item.setViewStart(0);
    item.setViewEnd(2);
    item.setVisibleSeries({0, 1});
    for (int s = 0; s < 2; ++s) {
        for (const QPointF &p : item.segments(s))
            QVERIFY(p.y() >= -100 && p.y() <= 200);
    }
}

QTEST_MAIN(TestRtPlot)
#include "tst_rtplot.moc"
