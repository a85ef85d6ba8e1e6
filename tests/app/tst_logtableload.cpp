// Loading a log in pieces: a log cut into pieces of any size and parsed on several threads gives the
// table that reading it in one piece gives, whatever rows and damage fall at the pieces' ends, from
// bytes in memory and from a file; and numbers come out as the correctly rounded values of what the
// log writer wrote.

#include "app/logtable.h"
#include "app/rtlog.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Rows of a ride at 20 a second with values of many lengths and signs, as the log writer writes them.
QList<QByteArray> rideLines(int count, quint32 seed)
{
    QRandomGenerator rng(seed);
    const auto r = [&rng](double lo, double hi) { return lo + rng.generateDouble() * (hi - lo); };
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    for (int i = 0; i < count; ++i) {
        LOG_DATA d;
        MC_VALUES &v = d.values;
        d.valTime = 43200000 + i * 50;
        v.v_in = r(40, 50.4);
        v.temp_mos = r(-5, 80);
        v.temp_motor = r(20, 110);
        v.current_motor = r(-60, 60);
        v.current_in = r(-30, 40);
        v.id = r(-1e-3, 1e-3);
        v.iq = r(-60, 60);
        v.rpm = r(-30000, 30000);
        v.duty_now = r(-0.95, 0.95);
        v.amp_hours = i * 0.0003;
        v.watt_hours = i * 0.014;
        v.tachometer = i * 37;
        v.tachometer_abs = i * 41;
        v.position = r(0, 360);
        v.fault_code = mc_fault_code(i % 97 == 0 ? 2 : 0);
        v.zelk_id = 1;
        v.vq = r(-1e6, 1e6);
        d.setupValTime = d.valTime;
        d.setupValues.battery_level = r(0, 1);
        d.setupValues.speed = 8 + 4 * std::sin(i / 40.0);
        d.setupValues.tachometer_abs = i * 0.45;
        d.setupValues.num_zelks = 2;
        d.imuValTime = d.valTime;
        d.imuValues.roll = r(-0.5, 0.5);
        d.imuValues.accZ = r(8, 11);
        d.imuValues.gyroX = r(-100, 100);
        d.posTime = d.valTime;
        d.lat = 48.1 + 0.001 * std::sin(i / 200.0) + r(-1e-6, 1e-6);
        d.lon = -11.5 + 0.001 * std::cos(i / 200.0);
        d.alt = r(-50, 600);
        d.gVel = d.setupValues.speed;
        d.hAcc = r(2, 10);
        RtLog::writeRow(out, d);
    }
    QList<QByteArray> lines = out.data().split('\n');
    lines.removeLast();
    return lines;
}

QByteArray header()
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    RtLog::writeHeader(out);
    return out.data();
}

// A log with something wrong every few rows: text and odd numbers in number columns, short rows, rows
// of the older format, blank lines and lines of separators only, lines too long to be rows, carriage
// returns, commas, gaps and steps back in time, positions that jump, more issues than a table keeps,
// and a last row cut off.
QByteArray damagedLog()
{
    QByteArray log = header();
    const QList<QByteArray> lines = rideLines(1500, 7);
    for (int i = 0; i < lines.size(); ++i) {
        QList<QByteArray> f = lines.at(i).split(';');
        if (i % 13 == 0)
            log += "\n";
        if (i % 97 == 4)
            log += QByteArray(LogTable::kMaxLineBytes + 100, 'x') + '\n';
        if (i % 43 == 10)
            log += QByteArray(30, ';') + '\n';
        if (i % 7 == 3)
            f[i % 55] = "x" + QByteArray::number(i);
        if (i % 41 == 0) {
            f[1] = "4.5e1";
            f[2] = " 12 ";
            f[3] = "+3";
            f[4] = "nan";
            f[5] = "0.123456789012345678";
        }
        if (i % 23 == 9)
            f[0] = QByteArray::number(f[0].toInt() + 60000);
        if (i % 29 == 11)
            f[0] = QByteArray::number(f[0].toInt() - 1000);
        if (i % 31 == 6) {
            f[48] = "-33.86000000";
            f[49] = "151.20000000";
        }
        QByteArray line;
        if (i % 11 == 5)
            line = f.mid(0, 30).join(';');
        else if (i % 37 == 1)
            line = f.mid(0, 22).join(';');
        else if (i % 19 == 2)
            line = f.join(',');
        else
            line = f.join(';');
        if (i % 17 == 8)
            line += '\r';
        log += line;
        if (i < lines.size() - 1)
            log += '\n';
        else
            log.chop(40);
    }
    return log;
}

// A log whose header comes after lines that are not, and names three columns more than the fixed ones.
QByteArray extraColumnsLog()
{
    QByteArray log = "exported by hand\n\n1;2;3\n" + QByteArray(LogTable::kMaxLineBytes + 1, '7') + '\n';
    log += header().trimmed() + "cell_1;cell_2;;\n";
    const QList<QByteArray> lines = rideLines(400, 11);
    for (int i = 0; i < lines.size(); ++i) {
        log += lines.at(i);
        if (i % 3 != 0)
            log += "3.71;" + QByteArray::number(3.6 + i * 1e-4) + ";";
        if (i % 5 == 0)
            log += "volts;";
        log += '\n';
    }
    return log;
}

// Where two tables differ, in words; empty when they are the same in every value, flag and issue.
QString difference(const LogTable &a, const LogTable &b)
{
    if (a.error() != b.error())
        return QStringLiteral("error: %1 / %2").arg(a.error(), b.error());
    if (a.rowCount() != b.rowCount())
        return QStringLiteral("rows: %1 / %2").arg(a.rowCount()).arg(b.rowCount());
    if (a.columnNames() != b.columnNames())
        return QStringLiteral("columns: %1 / %2").arg(a.columnNames().join(','), b.columnNames().join(','));
    if (a.issueCount() != b.issueCount() || a.issues().size() != b.issues().size())
        return QStringLiteral("issues: %1 / %2").arg(a.issueCount()).arg(b.issueCount());
    for (int i = 0; i < a.issues().size(); ++i) {
        const LogIssue x = a.issues().at(i);
        const LogIssue y = b.issues().at(i);
        if (x.kind != y.kind || x.row != y.row || x.line != y.line || x.text != y.text)
            return QStringLiteral("issue %1: %2 / %3").arg(i).arg(x.text, y.text);
    }
    for (int c = 0; c < a.columnCount(); ++c) {
        if (a.hasValues(c) != b.hasValues(c))
            return QStringLiteral("values in column %1").arg(c);
    }
    for (int r = 0; r < a.rowCount(); ++r) {
        if (a.gapBefore(r) != b.gapBefore(r) || a.positionJumpBefore(r) != b.positionJumpBefore(r)
            || a.hasPosition(r) != b.hasPosition(r))
            return QStringLiteral("flags of row %1").arg(r);
        for (int c = 0; c < a.columnCount(); ++c) {
            const double x = a.value(c, r);
            const double y = b.value(c, r);
            if (std::memcmp(&x, &y, sizeof x) != 0)
                return QStringLiteral("row %1 column %2: %3 / %4").arg(r).arg(c).arg(x, 0, 'g', 17).arg(y, 0, 'g', 17);
        }
    }
    return QString();
}

} // namespace

class TestLogTableLoad : public QObject
{
    Q_OBJECT

private slots:
    void splitEqualsWhole_data();
    void splitEqualsWhole();
    void numbersAreExact();
};

void TestLogTableLoad::splitEqualsWhole_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<qint64>("pieceBytes");
    QTest::addColumn<int>("threads");
    const QByteArray damaged = damagedLog();
    const QByteArray extra = extraColumnsLog();
    // Pieces shorter than a row, about a row, a few rows and many rows; pieces of files are read at
    // least a few bytes at a time.
    for (const qint64 bytes : {37, 449, 4093, 65536}) {
        for (const int threads : {2, 3}) {
            QTest::addRow("damaged, %lld bytes, %d threads", bytes, threads) << damaged << bytes << threads;
            QTest::addRow("late header and extra columns, %lld bytes, %d threads", bytes, threads)
                << extra << bytes << threads;
        }
    }
}

void TestLogTableLoad::splitEqualsWhole()
{
    QFETCH(QByteArray, log);
    QFETCH(qint64, pieceBytes);
    QFETCH(int, threads);
    LogTable::Split whole;
    whole.pieceBytes = log.size() + 1;
    whole.threads = 1;
    LogTable::Split split;
    split.pieceBytes = pieceBytes;
    split.threads = threads;

    const auto reference = LogTable::fromData(log, whole);
    QVERIFY(reference->rowCount() > 300);
    // The damaged log has more issues than a table keeps; the other one has columns of its own.
    QVERIFY(
        reference->issueCount() > LogTable::kMaxIssues
        || (reference->columnCount() > LogTable::FirstExtraColumn && reference->hasValues(LogTable::FirstExtraColumn)));
    QString diff = difference(*reference, *LogTable::fromData(log, split));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ride.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(log);
    f.close();
    const auto fromFile = LogTable::fromFile(path, LogTable::Progress(), nullptr, split);
    QVERIFY2(fromFile->error().isEmpty(), qPrintable(fromFile->error()));
    diff = difference(*reference, *fromFile);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestLogTableLoad::numbersAreExact()
{
    const QList<QByteArray> lines = rideLines(3000, 5);
    const auto t = LogTable::fromData(header() + lines.join('\n') + '\n');
    QCOMPARE(t->rowCount(), lines.size());
    for (int r = 0; r < lines.size(); ++r) {
        const QList<QByteArray> fields = lines.at(r).split(';');
        for (int c = 0; c < LogTable::FileColumns; ++c) {
            const QByteArray &text = fields.at(c);
            double expected = 0;
            const auto read = std::from_chars(text.constData(), text.constData() + text.size(), expected);
            QVERIFY(read.ec == std::errc() && read.ptr == text.constData() + text.size());
            // Positions keep the double; integer columns the integer; the rest a float.
            if (c != LogTable::Lat && c != LogTable::Lon && !LogTable::isIntColumn(c))
                expected = double(float(expected));
            const double got = t->value(c, r);
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("row %1 column %2: \"%3\" read as %4")
                                     .arg(r)
                                     .arg(c)
                                     .arg(QString::fromLatin1(text))
                                     .arg(got, 0, 'g', 17)));
        }
    }
}

QTEST_GUILESS_MAIN(TestLogTableLoad)

#include "tst_logtableload.moc"
