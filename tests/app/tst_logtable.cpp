// Reading recorded logs for review: the summary of a ride of known motion against values worked out
// here, both separators, damaged and odd files (the file is never changed), the folder listing, the plot
// source's export, and loading on a worker with progress, cancel and replay.

#include "app/logindex.h"
#include "app/logplotsource.h"
#include "app/logreview.h"
#include "app/logsummary.h"
#include "app/logtable.h"
#include "app/rtlog.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Tests the log-reading path. A synthetic ride with known phases is written through RtLog's own
// writer, parsed by LogTable, summarised by LogSummary, and compared with figures worked out by
// hand. Damaged inputs check that LogTable keeps the good rows, records a LogIssue of the right
// kind and leaves the file's hash unchanged. LogIndex is exercised on temporary folders for
// listing, export and removal; LogPlotSource for its CSV, value range and segments; and LogReview
// for worker loading, replay signals and cancellation.
constexpr double kMetresPerDegree = 6371000.0 * M_PI / 180.0;
constexpr double kLat0 = 47.5;
constexpr double kLon0 = 8.5;

// A ride of 10 rows a second: 60 s at 10 m/s drawing 10 A at 50 V, 20 s standing, 40 s at 5 m/s
// regenerating 4 A; heading north. The MOSFETs warm to 61 degrees at 30 s, the motor to 72 at 90 s; a
// fault (code 2) shows from 70 s to 71 s.
struct Ride
{
    // Both ends are written, so the ride has 120 * 10 + 1 = 1201 rows, indexed 0 to 1200.
    static constexpr int kRowsPerS = 10;
    static constexpr int kSeconds = 120;

    // The boundaries belong to the earlier phase: t = 60 still moves at 10 m/s, and t = 80 is
    // still standing.
    static double speedAt(double t) { return t <= 60 ? 10.0 : (t <= 80 ? 0.0 : 5.0); }
    static double currentAt(double t) { return t <= 60 ? 10.0 : (t <= 80 ? 0.0 : -4.0); }

    // startMs is the time of day of row 0. sep replaces every ';' in the output, and full false
    // keeps only the first 22 fields of each line.
    QByteArray bytes(int startMs = 8 * 3600 * 1000, char sep = ';', bool full = true) const
    {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        RtLog::writeHeader(buf);
        double dist = 0;
        double whUsed = 0;
        double whCharged = 0;
        for (int i = 0; i <= kSeconds * kRowsPerS; ++i) {
            const double t = double(i) / kRowsPerS;
            // Each step adds 0.1 s of the value at the step's end. Rows 1 to 600 give 600 m, rows
            // 601 to 800 give nothing, and rows 801 to 1200 give 200 m, for 800 m in all.
            if (i > 0) {
                const double dt = 1.0 / kRowsPerS;
                dist += speedAt(t) * dt;
                // At a fixed 50 V, 10 A is 500 W, adding 500 * 0.1 / 3600 Wh used per step. -4 A
                // is -200 W, which adds to charged as a positive amount.
                const double p = 50.0 * currentAt(t);
                (p > 0 ? whUsed : whCharged) += std::abs(p) * dt / 3600.0;
            }
            LOG_DATA d;
            // The clock wraps at 86400000 ms. Starting a minute before midnight, it wraps back to
            // 0 at row 600.
            d.valTime = (startMs + i * 1000 / kRowsPerS) % 86400000;
            d.values.v_in = 50.0;
            d.values.current_in = currentAt(t);
            d.values.current_motor = currentAt(t) * 2;
            // One-row peaks: row 300 (30 s) reads 61 for the MOSFETs, and row 900 (90 s) reads 72
            // for the motor.
            d.values.temp_mos = 30 + (i == 300 ? 31 : 0);
            d.values.temp_motor = 40 + (i == 900 ? 32 : 0);
            d.values.watt_hours = whUsed;
            d.values.watt_hours_charged = whCharged;
            // The fault holds for t in [70, 71), which is rows 700 to 709.
            d.values.fault_code = mc_fault_code(t >= 70 && t < 71 ? 2 : 0);
            d.setupValTime = d.valTime;
            d.setupValues.speed = speedAt(t);
            d.setupValues.tachometer_abs = dist;
            d.posTime = d.valTime;
            // kMetresPerDegree is the earth's radius of 6371 km times pi/180, about 111195 m per
            // degree. The track therefore moves north by exactly the tachometer's distance.
            d.lat = kLat0 + dist / kMetresPerDegree;
            d.lon = kLon0;
            d.gVel = speedAt(t);
            RtLog::writeRow(buf, d);
        }
        QByteArray out = buf.data();
        if (!full) {
            // The device's values only, in the older comma-separated form.
            QByteArray cut;
            for (const QByteArray &line : out.split('\n')) {
                if (line.isEmpty())
                    continue;
                // Lines are split on ';' before being joined with sep, so the cut works for either
                // separator.
                cut += line.split(';').mid(0, 22).join(sep) + '\n';
            }
            return cut;
        }
        if (sep != ';')
            out.replace(';', sep);
        return out;
    }
};

// SHA-256 of the whole file, compared before and after reading to show the file is byte-for-byte
// unchanged.
QByteArray sha(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

bool hasIssue(const LogTable &t, LogIssue::Kind kind)
{
    // True if any recorded issue has this kind, whatever its row or count.
    for (const LogIssue &i : t.issues()) {
        if (i.kind == kind)
            return true;
    }
    return false;
}

} // namespace

class TestLogTable : public QObject
{
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations for every test that follows.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void summaryOfKnownRide_data();
    void summaryOfKnownRide();
    void separators_data();
    void separators();
    void badInput_data();
    void badInput();
    void refusesHugeFile();
    void folderListing();
    void plotSourceExportsVisibleRange();
    void reviewLoadsOnWorkerAndReplays();
    void reviewCancelKeepsPreviousLog();
};

void TestLogTable::summaryOfKnownRide_data()
{
    QTest::addColumn<int>("startMs");
    QTest::newRow("morning") << 8 * 3600 * 1000;
    // The ride starts a minute before midnight: time must run on across it.
    QTest::newRow("across midnight") << 86400000 - 60000;
}

void TestLogTable::summaryOfKnownRide()
{
    QFETCH(int, startMs);
    const auto t = LogTable::fromData(Ride().bytes(startMs));
    QVERIFY2(t->error().isEmpty(), qPrintable(t->error()));
    // The clean ride must parse to all 1201 rows with no issues.
    QCOMPARE(t->rowCount(), Ride::kSeconds * Ride::kRowsPerS + 1);
    QCOMPARE(t->issueCount(), 0);

    const LogSummary s = LogSummary::of(*t);
    // Worked out from the ride's phases.
    const double distance = 60 * 10.0 + 40 * 5.0;
    // 60 s plus 40 s. The 0.15 s tolerance allows about one row at either edge.
    const double moving = 100.0;
    // 500 W for 60 s is 8.33 Wh used; 200 W for 40 s is 2.22 Wh regenerated.
    const double used = 500.0 * 60 / 3600;
    const double regen = 200.0 * 40 / 3600;
    // On a mismatch it prints both values and returns false, so QVERIFY fails on the caller's
    // line.
    const auto near = [](double got, double want, double tol) {
        return std::abs(got - want) <= tol ? true : (qWarning() << got << "!=" << want, false);
    };
    QVERIFY(near(s.durationS, 120.0, 1e-6));
    QVERIFY(near(s.distanceM, distance, 0.5));
    QVERIFY(near(s.movingTimeS, moving, 0.15));
    // 800 m / 100 s = 8 m/s, or 28.8 km/h. The top speed of 10 m/s is 36 km/h.
    QVERIFY(near(s.avgSpeedKmh, distance / moving * 3.6, 0.05));
    QVERIFY(near(s.topSpeedKmh, 36.0, 1e-4));
    QVERIFY(near(s.energyUsedWh, used, 0.01));
    QVERIFY(near(s.energyRegenWh, regen, 0.01));
    // Net 6.11 Wh over 0.8 km gives about 7.64 Wh/km.
    QVERIFY(near(s.whPerKm, (used - regen) / (distance / 1000), 0.02));
    QVERIFY(near(s.peakCurrentA, 10.0, 1e-6));
    QVERIFY(near(s.peakRegenCurrentA, -4.0, 1e-6));
    QVERIFY(near(s.peakMotorCurrentA, 20.0, 1e-6));
    // (600 - 160) / 120 gives about 3.67 A. The power below is (30000 - 8000) / 120, about 183 W.
    QVERIFY(near(s.avgCurrentA, (10.0 * 60 - 4.0 * 40) / 120, 0.02));
    QVERIFY(near(s.peakPowerW, 500.0, 1e-3));
    QVERIFY(near(s.avgPowerW, (500.0 * 60 - 200.0 * 40) / 120, 1.0));
    QVERIFY(near(s.maxTempMos, 61.0, 1e-4));
    QVERIFY(near(s.maxTempMotor, 72.0, 1e-4));
    // The ride writes no cell voltages, so the minimum must be NaN, not 0.
    QVERIFY(std::isnan(s.minCellVoltage));
    QCOMPARE(s.faults.size(), 1);
    const QVariantMap f = s.faults.first().toMap();
    QCOMPARE(f.value("code").toInt(), 2);
    QVERIFY(near(f.value("timeS").toDouble(), 70.0, 1e-6));
    // The ten fault rows give one entry, at the first row 700 and at 70 s.
    QCOMPARE(f.value("row").toInt(), 700);

    // Distance by the phone's positions agrees with the vehicle's counter.
    QVERIFY(near(t->value(LogTable::Lat, t->rowCount() - 1), kLat0 + distance / kMetresPerDegree, 1e-7));
    QVERIFY(near(t->timeS(t->rowCount() - 1), 120.0, 1e-9));
    // 70 s maps to row 700 even in the midnight row, where the raw clock wrapped at 60 s.
    QCOMPARE(t->rowAtTime(70.0), 700);

    // JSON carries the same numbers; what the log cannot give is null.
    const QJsonObject j = s.toJson();
    QCOMPARE(j.value("rows").toInt(), t->rowCount());
    QVERIFY(near(j.value("distanceM").toDouble(), distance, 0.5));
    QVERIFY(j.value("minCellVoltage").isNull());
    QCOMPARE(j.value("faults").toArray().size(), 1);
}

void TestLogTable::separators_data()
{
    QTest::addColumn<char>("sep");
    QTest::addColumn<bool>("full");
    QTest::newRow("semicolons, full rows") << ';' << true;
    QTest::newRow("commas, full rows") << ',' << true;
    QTest::newRow("commas, device values only") << ',' << false;
}

void TestLogTable::separators()
{
    QFETCH(char, sep);
    QFETCH(bool, full);
    const auto t = LogTable::fromData(Ride().bytes(8 * 3600 * 1000, sep, full));
    QVERIFY2(t->error().isEmpty(), qPrintable(t->error()));
    QCOMPARE(t->rowCount(), Ride::kSeconds * Ride::kRowsPerS + 1);
    QCOMPARE(t->value(LogTable::CurrentIn, 10), 10.0);
    QCOMPARE(t->value(LogTable::CurrentIn, 1000), -4.0);
    QCOMPARE(t->value(LogTable::FaultCode, 700), 2.0);
    // Only full rows carry setup values and positions; the 22-field form has neither.
    QCOMPARE(t->hasValues(LogTable::SpeedMs), full);
    QCOMPARE(t->hasPosition(10), full);
    const LogSummary s = LogSummary::of(*t);
    // Without setup values and positions the energy still adds up; the distance is unknown.
    QVERIFY(std::abs(s.energyUsedWh - 500.0 * 60 / 3600) < 0.01);
    QCOMPARE(s.distanceM > 0, full);
    // With no speed column the top speed is NaN rather than 0.
    QCOMPARE(std::isnan(s.topSpeedKmh), !full);
}

void TestLogTable::badInput_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("issue");
    QTest::addColumn<bool>("error");

    const QByteArray ride = Ride().bytes();
    const QList<QByteArray> lines = ride.split('\n');
    const QByteArray head = lines.mid(0, 11).join('\n') + '\n'; // header and 10 rows
    QByteArray cutRow = lines.at(11);
    // Half a row with no newline after ten whole rows: the ten rows stay, and the issue is CutOff.
    cutRow.truncate(cutRow.size() / 2);
    QTest::newRow("cut off mid-row") << head + cutRow << 10 << int(LogIssue::CutOff) << false;

    QByteArray shortRow = lines.at(11);
    // A 30-field row between two whole ones is still kept, giving 12 rows, and is flagged
    // ShortRow.
    shortRow = shortRow.split(';').mid(0, 30).join(';');
    QTest::newRow("row with fewer columns") << head + shortRow + '\n' + lines.at(12) + '\n'
                                            << 12 << int(LogIssue::ShortRow) << false;

    QList<QByteArray> fields = lines.at(11).split(';');
    // Field 8 is the input current. badInput checks that this row reads NaN there while its
    // voltage still reads 50.
    fields[8] = "ten amps";
    QTest::newRow("text in a number column") << head + fields.join(';') + '\n'
                                             << 11 << int(LogIssue::BadNumber) << false;

    fields = lines.at(11).split(';');
    // Fields 48 and 49 are latitude and longitude, moved to the other side of the globe for this
    // one row.
    fields[48] = "-33.86000000";
    fields[49] = "151.20000000";
    QTest::newRow("position across the globe") << head + fields.join(';') + '\n' + lines.at(12) + '\n'
                                               << 12 << int(LogIssue::PositionJump) << false;

    fields = lines.at(11).split(';');
    // Field 0 is the time in ms. The previous line is at 0.9 s, so this row lands near 61 s.
    fields[0] = QByteArray::number(lines.at(10).split(';').at(0).toInt() + 60000);
    QTest::newRow("a minute without rows") << head + fields.join(';') + '\n' << 11 << int(LogIssue::TimeGap) << false;

    // Empty, header-only and foreign data all yield zero rows and an error; -1 means no issue kind
    // is checked.
    QTest::newRow("empty file") << QByteArray() << 0 << -1 << true;
    QTest::newRow("header only") << lines.at(0) + '\n' << 0 << -1 << true;
    QTest::newRow("not a log") << QByteArray("hello\nworld\n") << 0 << int(LogIssue::ShortRow) << true;
    // 5000 bytes with no newline are reported as CutOff.
    QTest::newRow("binary") << QByteArray(5000, '\xff') << 0 << int(LogIssue::CutOff) << true;
}

void TestLogTable::badInput()
{
    QFETCH(QByteArray, data);
    QFETCH(int, rows);
    QFETCH(int, issue);
    QFETCH(bool, error);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "bad.csv", data);
    // The hash is taken before reading and compared after both parsing and summarising.
    const QByteArray before = sha(path);
    const auto t = LogTable::fromFile(path);
    QCOMPARE(t->rowCount(), rows);
    QCOMPARE(!t->error().isEmpty(), error);
    if (issue >= 0) {
        QVERIFY2(hasIssue(*t, LogIssue::Kind(issue)), qPrintable(t->issueSummary()));
        QVERIFY(!t->issueSummary().isEmpty());
    }
    // The summary of what is left still works, and the file is as it was.
    LogSummary::of(*t);
    QCOMPARE(sha(path), before);

    if (QByteArray(QTest::currentDataTag()) == "text in a number column") {
        QVERIFY(std::isnan(t->value(LogTable::CurrentIn, 10)));
        QCOMPARE(t->value(LogTable::InputVoltage, 10), 50.0);
    }
    if (QByteArray(QTest::currentDataTag()) == "position across the globe") {
        // The jump neither adds distance nor joins the track.
        QVERIFY(t->positionJumpBefore(10));
        // Row 11 stays under 100 m, although the jump itself spans thousands of kilometres.
        QVERIFY(t->distanceM(11) < 100);
    }
    if (QByteArray(QTest::currentDataTag()) == "a minute without rows") {
        QVERIFY(t->gapBefore(10));
        QVERIFY(std::abs(t->timeS(10) - 61.0) < 0.2);
        // The minute of gap is not counted as moving time, so 11 rows give under 2 s.
        QVERIFY(LogSummary::of(*t).movingTimeS < 2.0);
    }
}

void TestLogTable::refusesHugeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.csv");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only 4 KB of real data are written; resizing to 2 GiB sets the size the reader checks.
        f.write(Ride().bytes().left(4096));
        // A sparse file: the size without the disk space.
        QVERIFY(f.resize(qint64(2) << 30));
    }
    // The modification time before reading, used to show that refusing the file left it untouched.
    const QByteArray before = QFileInfo(path).lastModified().toString().toUtf8();
    const auto t = LogTable::fromFile(path);
    QCOMPARE(t->rowCount(), 0);
    // The file is refused on its size alone: no rows are read and the error names a limit in MB.
    QVERIFY(t->error().contains("MB"));
    QCOMPARE(QFileInfo(path).size(), qint64(2) << 30);
    QCOMPARE(QFileInfo(path).lastModified().toString().toUtf8(), before);
}

void TestLogTable::folderListing()
{
    QTemporaryDir dir;
    const QByteArray ride = Ride().bytes();
    // Starts at 23:59, so this ride crosses midnight.
    const QByteArray late = Ride().bytes(23 * 3600 * 1000 + 59 * 60000);
    writeFile(dir, "2024-03-05_07-08-09.csv", ride);
    writeFile(dir, "2024-03-06_10-00-00.csv", late);
    // A file that is not a log, expected to be left out of the listing and refused by remove().
    writeFile(dir, "notes.txt", "not a log");
    QTemporaryDir other;
    // A log in another folder, used to show that remove() refuses paths outside the indexed
    // folder.
    const QString outside = writeFile(other, "2024-03-07_10-00-00.csv", ride);

    LogIndex index;
    QSignalSpy changed(&index, &LogIndex::entriesChanged);
    // setDirectory takes a URL string and emits entriesChanged exactly once.
    index.setDirectory(QUrl::fromLocalFile(dir.path()).toString());
    QCOMPARE(changed.count(), 1);
    const QVariantList e = index.entries();
    QCOMPARE(e.size(), 2);
    // Newest first, and the one across midnight still lasts two minutes.
    QCOMPARE(e.at(0).toMap().value("name").toString(), QString("2024-03-06_10-00-00.csv"));
    QCOMPARE(e.at(0).toMap().value("sizeBytes").toLongLong(), qint64(late.size()));
    QCOMPARE(e.at(1).toMap().value("sizeBytes").toLongLong(), qint64(ride.size()));
    for (const QVariant &v : e) {
        const QVariantMap m = v.toMap();
        QCOMPARE(m.value("durationS").toDouble(), 120.0);
        // Both entries read 120 s and 800 m from the file's contents, including the ride across
        // midnight.
        QVERIFY(std::abs(m.value("distanceM").toDouble() - 800.0) < 0.5);
    }

    // Export copies without overwriting; delete removes only logs of this folder.
    QTemporaryDir dest;
    // Exporting the same file twice gives two different existing paths; the content is identical
    // to the source.
    const QString first = index.exportTo(e.at(1).toMap().value("path").toString(), dest.path());
    const QString second = index.exportTo(e.at(1).toMap().value("path").toString(), dest.path());
    QVERIFY(QFileInfo::exists(first) && QFileInfo::exists(second) && first != second);
    QCOMPARE(sha(first), sha(e.at(1).toMap().value("path").toString()));
    // Both refused removals return false; the outside file must still exist afterwards.
    QVERIFY(!index.remove(outside));
    QVERIFY(QFileInfo::exists(outside));
    QVERIFY(!index.remove(dir.filePath("notes.txt")));
    QVERIFY(index.remove(e.at(0).toMap().value("path").toString()));
    QCOMPARE(index.entries().size(), 1);
}

void TestLogTable::plotSourceExportsVisibleRange()
{
    const auto t = LogTable::fromData(Ride().bytes());
    LogPlotSource src;
    src.setTable(t);
    src.setColumns({LogTable::CurrentIn, LogTable::SpeedKmh});
    QCOMPARE(src.names(), QStringList({"current_in", "speed_kmh"}));
    // The range 59.95 to 60.25 s holds the rows at 60.0, 60.1 and 60.2, giving a header plus three
    // lines. The indices {0, 1} select both columns.
    const QStringList lines = src.csv(59.95, 60.25, {0, 1}).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.at(0), QString("time_s;current_in;speed_kmh"));
    QCOMPARE(lines.size(), 1 + 3);
    // Numbers print without trailing zeros. 60 s is still in the first phase (10 A, 36 km/h), and
    // 60.1 s is standing.
    QCOMPARE(lines.at(1), QString("60;10;36"));
    QCOMPARE(lines.at(2), QString("60.1;0;0"));
    // rowNear returns the closest row: 60.0 for 60.04.
    QCOMPARE(src.rowNear(60.04).at(0).toDouble(), 60.0);

    // Over distance the x axis is in km.
    src.setOverDistance(true);
    // Over distance the last x is 800 m, which is 0.8 km.
    QVERIFY(std::abs(src.lastX() - 0.8) < 1e-3);
    // Column 0 over x from 0 to 1 km spans -4 A to 10 A.
    const PlotValueRange r = plotValueRange(src, 0, 1, {0});
    QVERIFY(r.valid);
    QCOMPARE(r.lo, -4.0);
    QCOMPARE(r.hi, 10.0);
    // A 300 by 100 view over the whole ride, a little taller than the value range.
    PlotView view;
    view.x0 = 0;
    view.x1 = 0.8;
    view.y0 = -5;
    view.y1 = 11;
    view.width = 300;
    view.height = 100;
    const QVector<QPointF> seg = plotSegments(src, 0, view);
    QVERIFY(!seg.isEmpty());
    for (const QPointF &p : seg)
        QVERIFY(p.x() >= 0 && p.x() <= 301 && p.y() >= 0 && p.y() <= 100);
}

void TestLogTable::reviewLoadsOnWorkerAndReplays()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "ride.csv", Ride().bytes());
    LogReview review;
    QSignalSpy loading(&review, &LogReview::loadingChanged);
    QSignalSpy values(&review, &LogReview::valuesReceived);
    QSignalSpy setup(&review, &LogReview::valuesSetupReceived);
    // load() returns at once with loading true. The table is built on a worker, and QTRY_VERIFY
    // spins the event loop until loaded() turns true.
    review.load(QUrl::fromLocalFile(path).toString());
    QVERIFY(review.loading());
    QTRY_VERIFY_WITH_TIMEOUT(review.loaded(), 20000);
    QVERIFY(!review.loading());
    QCOMPARE(review.rowCount(), 1201);
    QCOMPARE(review.progress(), 1.0);
    QVERIFY(review.hasTrack());
    QVERIFY(std::abs(review.summary().distanceM - 800) < 0.5);

    // Moving while the replay is off shows nothing on the realtime pages.
    review.setPosition(100);
    QCOMPARE(values.count(), 0);
    review.setReplayActive(true);
    // Turning replay on emits the current row's values once, and each later move emits once more.
    QCOMPARE(values.count(), 1);
    review.setPosition(1000);
    QCOMPARE(values.count(), 2);
    // Row 1000 is at 100 s, in the regenerating phase: -4 A and 5 m/s.
    QCOMPARE(values.last().at(0).value<MC_VALUES>().current_in, -4.0);
    QCOMPARE(setup.last().at(0).value<SETUP_VALUES>().speed, 5.0);

    // Playing at 16x runs through the log's time sixteen times as fast and stops at the end.
    review.setSpeed(16);
    review.setPosition(1100);
    review.setPlaying(true);
    QTRY_VERIFY_WITH_TIMEOUT(!review.playing(), 10000);
    // Playback stops on the last row, 1200. From row 1100 that is 10 s of log, about 0.6 s at 16x.
    QCOMPARE(review.position(), 1200);
    QVERIFY(values.count() > 3);
    review.setReplayActive(false);
    const int before = values.count();
    review.setPosition(5);
    // With replay off again, moving emits nothing.
    QCOMPARE(values.count(), before);
}

void TestLogTable::reviewCancelKeepsPreviousLog()
{
    QTemporaryDir dir;
    const QString small = writeFile(dir, "small.csv", Ride().bytes());
    LogReview review;
    // load() takes a plain path here, not a URL string.
    review.load(small);
    QVERIFY(review.waitLoaded(20000));
    // A missing file leaves the open log and says why.
    review.load(dir.filePath("missing.csv"));
    // For a missing file, waitLoaded may return either way; what is checked is that the open log
    // survives.
    QVERIFY(!review.waitLoaded(20000) || review.rowCount() == 1201);
    QVERIFY(!review.error().isEmpty());
    QCOMPARE(review.rowCount(), 1201);
    QCOMPARE(review.fileName(), QString("small.csv"));
    // A cancelled load too.
    review.load(small);
    // Cancelling right after load() must leave the earlier table with its 1201 rows.
    review.cancel();
    review.waitLoaded(20000);
    QCOMPARE(review.rowCount(), 1201);
}

// QTEST_GUILESS_MAIN gives a QCoreApplication, whose event loop the QTRY waits and LogReview's
// worker signals need.
QTEST_GUILESS_MAIN(TestLogTable)

#include "tst_logtable.moc"
