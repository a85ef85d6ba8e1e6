// zelk-cli log-summary and log-plot on real files: the summary's numbers against the rows written here,
// JSON and text, the picture the renderer draws, and the refusals (missing file, unknown column, empty
// log), all without a device.
#include "app/logsummary.h"
#include "app/logtable.h"
#include "app/rtlog.h"
#include "clirun.h"
#include "tools/cli/cliexit.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// 60 s at 10 rows a second: 30 s at 8 m/s drawing 20 A at 40 V, then 30 s standing.
QByteArray rideLog()
{
    // The log is built in memory and returned as bytes, so each test can write it to its own file
    // and regenerate the same bytes later to compare.
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    RtLog::writeHeader(buf);
    double dist = 0;
    double wh = 0;
    // i runs from 0 to 600, giving 601 rows 100 ms apart, so 60 s in all. Only rows 1 to 300 are
    // moving, so the first row starts at distance 0.
    for (int i = 0; i <= 600; ++i) {
        const bool moving = i > 0 && i <= 300;
        if (moving) {
            // Each moving row adds 0.8 m in 0.1 s (8 m/s), and 800 W × 0.1 s / 3600 Wh; 300 such
            // rows give 240 m and 6.67 Wh.
            dist += 0.8;
            wh += 800.0 * 0.1 / 3600;
        }
        LOG_DATA d;
        d.valTime = 43200000 + i * 100;
        d.values.v_in = 40;
        d.values.current_in = moving ? 20 : 0;
        d.values.watt_hours = wh;
        // The MOSFET temperature climbs 0.01 per row, from 30 to 36 at i = 600, which is the
        // maximum the summary must report.
        d.values.temp_mos = 30 + i / 100.0;
        d.setupValTime = d.valTime;
        d.setupValues.speed = moving ? 8 : 0;
        d.setupValues.tachometer_abs = dist;
        RtLog::writeRow(buf, d);
    }
    return buf.data();
}

// The full path is returned so the tests can pass it straight to the CLI.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return f.fileName();
}

} // namespace

class TestCliLogReview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void summaryJsonAndText()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "ride.csv", rideLog());
        const CliResult json = runCli({"log-summary", path, "--json"});
        QCOMPARE(json.code, int(CliOk));
        const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
        // 601 rows but 60 s: the duration runs from the first timestamp to the last.
        QCOMPARE(o.value("rows").toInt(), 601);
        QCOMPARE(o.value("durationS").toDouble(), 60.0);
        QVERIFY(std::abs(o.value("distanceM").toDouble() - 240.0) < 0.01);
        QVERIFY(std::abs(o.value("movingTimeS").toDouble() - 30.0) < 0.01);
        // 240 m over 30 s of motion is 8 m/s, which is 28.8 km/h.
        QVERIFY(std::abs(o.value("avgSpeedKmh").toDouble() - 28.8) < 0.01);
        QVERIFY(std::abs(o.value("energyUsedWh").toDouble() - 800.0 * 30 / 3600) < 0.01);
        // 6.67 Wh over 0.24 km is about 27.8 Wh/km; the looser tolerance of 0.1 allows for
        // rounding in the division.
        QVERIFY(std::abs(o.value("whPerKm").toDouble() - (800.0 * 30 / 3600) / 0.24) < 0.1);
        QVERIFY(std::abs(o.value("avgCurrentA").toDouble() - 10.0) < 0.01);
        QVERIFY(std::abs(o.value("maxTempMos").toDouble() - 36.0) < 1e-4);
        // The rows carry no cell voltage, so the JSON holds null rather than a number.
        QVERIFY(o.value("minCellVoltage").isNull());

        // The text says the same in lines a person reads.
        const CliResult text = runCli({"log-summary", path});
        QCOMPARE(text.code, int(CliOk));
        // 240 m is printed as 0.24 km.
        QVERIFY2(text.out.contains("Distance: 0.24 km"), qPrintable(text.out));
        QVERIFY(text.out.contains("Moving time: 0:00:30"));
        QVERIFY(text.out.contains("Faults: none"));
    }

    void plotPicture()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "ride.csv", rideLog());
        const QString png = dir.filePath("plot.png");
        const CliResult r = runCli(
            {"log-plot", path, "--columns", "current_in,speed_kmh", "--out", png, "--size", "800x400"});
        QCOMPARE(r.code, int(CliOk));
        QImage img(png);
        QCOMPARE(img.size(), QSize(800, 400));
        // Both series are drawn in their colours (the first two of the palette).
        int first = 0;
        int second = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                const auto near = [&c](int red, int green, int blue) {
                    return std::abs(c.red() - red) + std::abs(c.green() - green) + std::abs(c.blue() - blue) < 60;
                };
                first += near(0x4f, 0xc3, 0xf7);
                second += near(0xff, 0x98, 0x00);
            }
        }
        QVERIFY(first > 100);
        QVERIFY(second > 100);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // RIDE, EMPTY, MISSING and X are placeholders that `refusals` swaps for real paths inside
        // its own temporary directory.
        QTest::newRow("missing file") << QStringList{"log-summary", "MISSING"} << "Could not open";
        QTest::newRow("empty file") << QStringList{"log-summary", "EMPTY"} << "is empty";
        QTest::newRow("unknown column") << QStringList{"log-plot", "RIDE", "--columns", "warp_factor", "--out", "X"}
                                        << "no column \"warp_factor\"";
        QTest::newRow("no out") << QStringList{"log-plot", "RIDE", "--columns", "erpm"} << "--out";
        QTest::newRow("two files") << QStringList{"log-summary", "RIDE", "RIDE"} << "one log file";
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString ride = writeFile(dir, "ride.csv", rideLog());
        const QString empty = writeFile(dir, "empty.csv", QByteArray());
        for (QString &a : args) {
            a.replace("RIDE", ride).replace("EMPTY", empty).replace("MISSING", dir.filePath("missing.csv"));
            // X is replaced only when it is the whole argument, so an X inside an already
            // substituted path is left alone.
            a.replace(QRegularExpression("^X$"), dir.filePath("x.png"));
        }
        // The ride log is rebuilt here and compared with the file afterwards; this proves the
        // refused command left its input untouched.
        const QByteArray before = rideLog();
        const CliResult r = runCli(args);
        QCOMPARE(r.code, int(CliUsage));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // No picture may be left behind by a refused `log-plot`.
        QVERIFY(!QFile::exists(dir.filePath("x.png")));
        QFile f(ride);
        f.open(QIODevice::ReadOnly);
        QCOMPARE(f.readAll(), before);
    }
};

// A custom main is used because the platform variable must be set before QGuiApplication is
// constructed; a user's own `QT_QPA_PLATFORM` is kept.
int main(int argc, char *argv[])
{
    // Drawing needs fonts: a graphics application on the offscreen platform, as zelk-cli uses for log-plot.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestCliLogReview t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_cli_logreview.moc"
