// The realtime data log: file name and format byte for byte, the values before any setup, IMU or
// position arrived, positions replayed from an NMEA recording, reading logs back (';' and ','), damaged
// logs, and the two sampling queries.

#include "app/rtlog.h"

#include "sessionresponder.h"

#include "app/credentialstore.h"
#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "simulator/simbus.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"

#include <QBuffer>
#include <QNmeaPositionInfoSource>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The header line RtLog writes, compared byte for byte with the first line of each written file.
// Each name ends in ';', so splitting a row gives one empty field past the last column. Indices
// used below are 24 ms_today_setup, 37 ms_today_imu, 47 gnss_posTime and 48 to 54 the GNSS values.
const QByteArray kHeader =
    "ms_today;input_voltage;temp_mos_max;temp_mos_1;temp_mos_2;temp_mos_3;temp_motor;current_motor;current_in;"
    "d_axis_current;q_axis_current;erpm;duty_cycle;amp_hours_used;amp_hours_charged;watt_hours_used;"
    "watt_hours_charged;tachometer;tachometer_abs;encoder_position;fault_code;zelk_id;d_axis_voltage;"
    "q_axis_voltage;ms_today_setup;amp_hours_setup;amp_hours_charged_setup;watt_hours_setup;"
    "watt_hours_charged_setup;battery_level;battery_wh_tot;current_in_setup;current_motor_setup;"
    "speed_meters_per_sec;tacho_meters;tacho_abs_meters;num_zelks;ms_today_imu;roll;pitch;yaw;accX;accY;accZ;"
    "gyroX;gyroY;gyroZ;gnss_posTime;gnss_lat;gnss_lon;gnss_alt;gnss_gVel;gnss_vVel;gnss_hAcc;gnss_vAcc;\n";

// Builds one NMEA sentence. The checksum is the XOR of every byte between '$' and '*', written as
// two uppercase hex digits with a leading zero if needed, and the line ends in CRLF as the format
// requires.
QByteArray nmea(const QByteArray &body)
{
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// Fixes 100 ms apart, a GGA (altitude) and an RMC (speed) each.
QByteArray nmeaRecording()
{
    // The five fixes use times 120810.00 to 120810.40, because i / 10 stays 0. That is why the
    // replayed position time must fall within 12:08:10 and 12:08:11.
    QByteArray out;
    for (int i = 0; i < 5; ++i) {
        const QByteArray t = "1208" + QByteArray::number(10 + i / 10) + "." + QByteArray::number(i % 10) + "0";
        // 4807.0380,N is degrees and minutes, 48 + 7.038 / 60 = 48.1173, and 01131.0000,E gives 11
        // + 31 / 60 ≈ 11.516666. The altitude is 545.4 m.
        out += nmea("GPGGA," + t + ",4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
        // The RMC speed 022.4 is in knots, so the log is expected to hold about 22.4 × 0.514444
        // m/s.
        out += nmea("GPRMC," + t + ",A,4807.0380,N,01131.0000,E,022.4,084.4,050324,003.1,W");
    }
    return out;
}

// A full row ends in ';', so it splits into kColumns + 1 fields, the last one empty.
QList<QByteArray> fields(const QByteArray &line) { return line.split(';'); }

// These values exercise the number format. 1234567 prints with six significant digits as
// 1.23457e+06, and 0.0000001 prints as 1e-07. Members not set here keep their defaults, which the
// expected rows show as 0.
MC_VALUES someValues()
{
    MC_VALUES v;
    v.v_in = 48.2;
    v.temp_mos = 35.125;
    v.current_motor = -12.5;
    v.rpm = 1234567.0;
    v.duty_now = 0.0000001;
    v.tachometer = -42;
    v.tachometer_abs = 42;
    v.fault_code = mc_fault_code(2);
    v.zelk_id = 7;
    v.vd = 1.5;
    v.vq = 2.5;
    return v;
}

} // namespace

class TestRtLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileName();
    void rowFormatIsExact();
    void valuesBeforeAnyInput();
    void positionsFromRecording();
    void rowsOfARideAreOnDiskWhileOpen();
    void loadsWhatItWrote();
    void loadsCommaSeparated();
    void damagedLogs_data();
    void damagedLogs();
    void sampling();
    void openFailures();

private:
    // Holds the user-scope settings for the whole run, so the tests never read or write the real
    // settings.
    QTemporaryDir m_dir;
};

void TestRtLog::initTestCase()
{
    // Runs before any QSettings is made, so the path and names below choose which settings file
    // every later QSettings uses.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
}

void TestRtLog::fileName()
{
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9));
    // Date and time are zero padded: 07:08:09 becomes 07-08-09.
    QCOMPARE(RtLog::fileNameFor("D", t), QStringLiteral("D/2024-03-05_07-08-09.csv"));
}

void TestRtLog::rowFormatIsExact()
{
    LOG_DATA d;
    d.values = someValues();
    d.valTime = 25689123;
    d.setupValTime = 25689000;
    d.setupValues.battery_level = 0.5;
    d.setupValues.num_zelks = 2;
    d.imuValTime = 25689100;
    d.imuValues.roll = -0.25;
    d.posTime = 43690100;
    d.lat = 48.1173;
    d.lon = 11.516666666;
    d.alt = 545.4;
    d.gVel = 11.5;
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    RtLog::writeRow(buf, d);
    const QByteArray out = buf.data();
    // General columns use the stream's default six-digit format. The GNSS columns 48 to 54 are
    // fixed with eight decimals, so 11.516666666 rounds to 11.51666667. Each block starts with its
    // own time: setup at 24, IMU at 37 and position at 47.
    QCOMPARE(out, QByteArray("25689123;48.2;35.125;0;0;0;0;-12.5;0;0;0;1.23457e+06;1e-07;0;0;0;0;-42;42;0;2;7;1.5;2.5;"
                             "25689000;0;0;0;0;0.5;0;0;0;0;0;0;2;"
                             "25689100;-0.25;0;0;0;0;0;0;0;0;"
                             "43690100;48.11730000;11.51666667;545.40000000;11.50000000;0.00000000;0.00000000;"
                             "0.00000000;\n"));
    // Extremes stay within one field each.
    d.lat = 1.7e308;
    d.values.v_in = -std::numeric_limits<double>::infinity();
    d.values.temp_mos = std::numeric_limits<double>::quiet_NaN();
    // Negative zero loses its sign and prints as 0.
    d.values.temp_mos_1 = -0.0;
    // formatRow fills a caller buffer of kMaxRowBytes and returns the number of bytes it wrote.
    char line[RtLog::kMaxRowBytes];
    const QList<QByteArray> f = QByteArray(line, RtLog::formatRow(d, line)).split(';');
    QCOMPARE(f.size(), RtLog::kColumns + 1);
    QCOMPARE(f.at(1), QByteArray("-inf"));
    QCOMPARE(f.at(2), QByteArray("nan"));
    QCOMPARE(f.at(3), QByteArray("0"));
    // 1.7e308 in fixed notation has 309 integer digits, plus '.' and eight decimals, making 318
    // characters. The row still fits the buffer and keeps its field count.
    QCOMPARE(f.at(48).size(), 309 + 9);
}

void TestRtLog::valuesBeforeAnyInput()
{
    QTemporaryDir dir;
    RtLog log;
    // With no position source, open still succeeds but emits exactly one messageDialog.
    log.setPositionSourceFactory([](QObject *) { return nullptr; });
    QSignalSpy dialogs(&log, &RtLog::messageDialog);
    // A folder picker's URL; the missing folders are created.
    QVERIFY(log.open("file://" + dir.path() + "/sub/dir"));
    QVERIFY(log.isOpen());
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Postioning"));
    QCOMPARE(dialogs.at(0).at(1).toString(), QStringLiteral("Could not get Positioning Working."));
    QVERIFY(QDir::cleanPath(log.filePath()).startsWith(dir.path() + "/sub/dir/"));

    // Each valuesReceived call appends one row, so two calls give two rows in memory and on disk.
    log.valuesReceived(someValues(), 0xFFFFFFFF);
    log.valuesReceived(MC_VALUES(), 0);
    log.close();
    QVERIFY(!log.isOpen());
    QCOMPARE(log.rows().size(), 2);

    QFile f(log.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readLine(), kHeader);
    const QList<QByteArray> row = fields(f.readLine().trimmed());
    QCOMPARE(row.size(), RtLog::kColumns + 1);
    // Since no setup, IMU or position data arrived, their time fields are written as -1 and their
    // values as zeros.
    QCOMPARE(row.at(24), QByteArray("-1"));
    QCOMPARE(row.at(37), QByteArray("-1"));
    QCOMPARE(row.at(47), QByteArray("-1"));
    for (int c : {25, 29, 36, 38, 46})
        QCOMPARE(row.at(c), QByteArray("0"));
    for (int c = 48; c <= 54; ++c)
        QCOMPARE(row.at(c), QByteArray("0.00000000"));
    // The trailing ';' leaves one empty field after the last column.
    QCOMPARE(row.at(55), QByteArray());
    QCOMPARE(log.rows().at(0).imuValues.q0, 1.0);
}

void TestRtLog::positionsFromRecording()
{
    QTemporaryDir dir;
    QBuffer recording;
    recording.setData(nmeaRecording());
    // A QPointer, so the check after opening shows whether the factory ran and whether its source
    // is still alive. The parent passed in owns the source.
    QPointer<QNmeaPositionInfoSource> source;
    ZelkInterface zelk(nullptr, std::make_shared<MemoryCredentialStore>());
    zelk.rtLog()->setPositionSourceFactory([&](QObject *parent) {
        source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
        source->setDevice(&recording);
        return source.data();
    });
    QVERIFY(zelk.openRtLogFile(dir.path()));
    QVERIFY(source);
    QSignalSpy fixes(source.data(), &QGeoPositionInfoSource::positionUpdated);
    // In SimulationMode the source replays the recording paced by its timestamps. Waiting for two
    // fixes makes sure the log holds a position before values arrive.
    QTRY_VERIFY_WITH_TIMEOUT(fixes.size() >= 2, 10000);

    // The session feeds the log from the command set's replies.
    emit zelk.commands()->valuesSetupReceived(SETUP_VALUES(), 0);
    emit zelk.commands()->valuesReceived(someValues(), 0);
    zelk.closeRtLogFile();
    const QVector<LOG_DATA> rows = zelk.getRtLogData();
    // Only a values reply makes a row. The setup reply before it fills that row's setup time,
    // which is why setupValTime is not -1 while imuValTime is.
    QCOMPARE(rows.size(), 1);
    const LOG_DATA &r = rows.at(0);
    QVERIFY(qAbs(r.lat - 48.1173) < 1e-6);
    QVERIFY(qAbs(r.lon - 11.516666) < 1e-5);
    QCOMPARE(r.alt, 545.4);
    QVERIFY(qAbs(r.gVel - 22.4 * 0.514444) < 0.01);
    QVERIFY(r.posTime >= QTime(12, 8, 10).msecsSinceStartOfDay());
    QVERIFY(r.posTime < QTime(12, 8, 11).msecsSinceStartOfDay());
    QVERIFY(r.setupValTime >= 0);
    QCOMPARE(r.imuValTime, -1);
}

// A controller of the simulator drives its motor; each realtime record it sends is a row, on disk as
// soon as it arrived (while the log stays open), its currents in their own columns.
void TestRtLog::rowsOfARideAreOnDiskWhileOpen()
{
    SimBus bus;
    SimServer server(&bus);
    QString error;
    QVERIFY2(SimScenario::load(SimScenario::defaultScenarioJson(), &bus, &error), qPrintable(error));
    // Port 0 lets the system pick a free port, which tcpPort() then reports.
    QVERIFY(server.listenTcp(QHostAddress::LocalHost, 0));
    auto zelk = makeSession();
    zelk->rtLog()->setPositionSourceFactory([](QObject *) { return nullptr; });
    zelk->connectTcp(QStringLiteral("127.0.0.1"), server.tcpPort());
    QVERIFY(QTest::qWaitFor([&]() { return zelk->fwRx(); }, 15000));

    QTemporaryDir dir;
    QVERIFY(zelk->openRtLogFile(dir.path()));
    Commands *c = zelk->commands();
    // Each poll sends the current command again and asks for values. It ends once there are at
    // least five rows and the last q-axis current exceeds 5 in magnitude, which shows the motor
    // answered the command.
    QVERIFY(QTest::qWaitFor(
        [&]() {
            c->setCurrent(20.0);
            c->getValues();
            const QVector<LOG_DATA> rows = zelk->getRtLogData();
            return rows.size() >= 5 && std::abs(rows.last().values.iq) > 5.0;
        },
        15000));
    // Stops the motor before reading. The log is still open, so the rows checked next were written
    // while it was open.
    c->setCurrent(0.0);
    QVERIFY(zelk->isRtLogOpen());

    const QVector<LOG_DATA> rows = zelk->getRtLogData();
    QFile f(zelk->rtLogFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readLine(), kHeader);
    QList<QByteArray> lines = f.readAll().split('\n');
    // The file ends in a newline, so the split leaves one empty last element. After removing it,
    // the line count must equal the row count.
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), rows.size());
    // Formats a value with QTextStream defaults, the same way the writer does, so the expected and
    // written text match exactly.
    const auto text = [](double v) {
        QByteArray out;
        QTextStream(&out) << v;
        return out;
    };
    const QList<QByteArray> last = fields(lines.last());
    const MC_VALUES &v = rows.last().values;
    // Makes sure id and iq differ, so a swap of columns 9 and 10 would be caught.
    QVERIFY(v.id != v.iq);
    QCOMPARE(last.at(7), text(v.current_motor));
    QCOMPARE(last.at(8), text(v.current_in));
    QCOMPARE(last.at(9), text(v.id));
    QCOMPARE(last.at(10), text(v.iq));
    QCOMPARE(last.at(11), text(v.rpm));
    QCOMPARE(last.at(12), text(v.duty_now));
    zelk->closeRtLogFile();
}

void TestRtLog::loadsWhatItWrote()
{
    QTemporaryDir dir;
    RtLog log;
    log.setPositionSourceFactory([](QObject *) { return nullptr; });
    QVERIFY(log.open(dir.path()));
    for (int i = 0; i < 25; ++i) {
        MC_VALUES v = someValues();
        // Giving each row its own tachometer value lets the checks below confirm row order after
        // reading back.
        v.tachometer = i;
        log.valuesReceived(v, 0);
    }
    log.close();
    const QVector<LOG_DATA> written = log.rows();

    RtLog reader;
    QSignalSpy status(&reader, &RtLog::statusMessage);
    QVERIFY(reader.loadFile(log.filePath()));
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Loaded 25 log entries"));
    QCOMPARE(reader.rows().size(), 25);
    for (int i = 0; i < 25; ++i) {
        const LOG_DATA &a = written.at(i);
        const LOG_DATA &b = reader.rows().at(i);
        QCOMPARE(b.valTime, a.valTime);
        QCOMPARE(b.values.tachometer, i);
        QCOMPARE(b.values.v_in, 48.2);
        QCOMPARE(b.values.fault_code, a.values.fault_code);
        QCOMPARE(b.values.vq, 2.5);
        // Nothing but values was received, so the setup and position times read back as -1.
        QCOMPARE(b.setupValTime, -1);
        QCOMPARE(b.posTime, -1);
    }

    QFile f(log.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    RtLog fromBytes;
    QVERIFY(fromBytes.loadData(f.readAll()));
    QCOMPARE(fromBytes.rows().size(), 25);

    QSignalSpy dialogs(&reader, &RtLog::messageDialog);
    QVERIFY(!reader.loadFile(dir.filePath("none.csv")));
    QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Read Log File"));
    QCOMPARE(dialogs.at(0).at(1).toString(), "Could not open\n" + dir.filePath("none.csv") + "\nfor reading.");
    // A failed load leaves the rows already loaded in place.
    QCOMPARE(reader.rows().size(), 25);
}

void TestRtLog::loadsCommaSeparated()
{
    // This is the shorter, older layout of 22 comma-separated columns. Field 17 maps to
    // tachometer, 19 to position, and 21 to zelk_id. Columns it lacks, such as vd, read as 0, and
    // the times of absent blocks read as -1.
    QByteArray data = "ms_today,input_voltage,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t\n";
    data += "1000,48.5,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18.5,3,4\n";
    data += "2000,49.5,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18.5,3,4\n";
    RtLog log;
    QVERIFY(log.loadData(data));
    QCOMPARE(log.rows().size(), 2);
    const LOG_DATA r = log.rows().at(1);
    QCOMPARE(r.valTime, 2000);
    QCOMPARE(r.values.v_in, 49.5);
    QCOMPARE(r.values.tachometer, 16);
    QCOMPARE(r.values.position, 18.5);
    QCOMPARE(r.values.zelk_id, 4);
    QCOMPARE(r.values.vd, 0.0);
    QCOMPARE(r.setupValTime, -1);
    QCOMPARE(r.posTime, -1);
}

void TestRtLog::damagedLogs_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("rows");
    // Has 22 fields and a trailing separator, the shortest row that the cases below count.
    const QByteArray row = "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;";
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("header only") << kHeader << 0;
    // Here "1;2;3", the blank line and ";;;;" are all dropped. The last row counts even with no
    // line end.
    QTest::newRow("ragged") << kHeader + "1;2;3\n" + row + "\n\n;;;;\n" + row << 2;
    QTest::newRow("enormous line") << kHeader + QByteArray(200000, ';') + "\n" + row + "\n" << 1;
    QTest::newRow("no line end") << kHeader + row << 1;
    // A row with text in its number fields still counts as a row, as does one with a ',' inside a
    // field.
    QTest::newRow("text in numbers") << kHeader + "x;y;z;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;\n" << 1;
    QTest::newRow("separator in a field") << kHeader + "1;2,5;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;\n"
                                          << 1;
    QTest::newRow("crlf") << kHeader + row + "\r\n" + row + "\r\n" << 2;
}

void TestRtLog::damagedLogs()
{
    QFETCH(QByteArray, data);
    QFETCH(int, rows);
    RtLog log;
    // loadData returns true even for empty data or a header only; only the row count differs.
    QVERIFY(log.loadData(data));
    QCOMPARE(log.rows().size(), rows);
    QTemporaryDir dir;
    QFile f(dir.filePath("log.csv"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    RtLog fromFile;
    // Reading the same bytes from a file must give the same row count as reading them from memory.
    QVERIFY(fromFile.loadFile(f.fileName()));
    QCOMPARE(fromFile.rows().size(), rows);
}

void TestRtLog::sampling()
{
    RtLog log;
    // An empty log returns a default row whose valTime is 0.
    QCOMPARE(log.sampleAtValTimeFromStart(0).valTime, 0);
    QByteArray data = kHeader;
    // Crosses midnight between the second and the third row.
    for (int t : {86399000, 86399900, 500, 1500})
        data += QByteArray::number(t) + ";0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;\n";
    QVERIFY(log.loadData(data));
    // With four rows, sample(p) takes row floor(3 × p). For example, 0.5 gives 1.5, so row 1. 1.5
    // gives 4.5, past the end, so a default row comes back.
    QCOMPARE(log.sample(1.0).valTime, 1500);
    QCOMPARE(log.sample(0.0).valTime, 86399000);
    QCOMPARE(log.sample(0.5).valTime, 86399900);
    QCOMPARE(log.sample(1.5).valTime, 0);
    // The integer part of (rows - 1) x progress: -0.3 is row 0, -1.5 is before the first row.
    QCOMPARE(log.sample(-0.1).valTime, 86399000);
    QCOMPARE(log.sample(-0.5).valTime, 0);
    // Offsets are counted from the first row across midnight, so the rows sit at 0, 900, 1500 and
    // 2500 ms. A time returns the first row at or after it, so 1000 gives the row at 1500. A time
    // past the last row returns the first row.
    QCOMPARE(log.sampleAtValTimeFromStart(900).valTime, 86399900);
    QCOMPARE(log.sampleAtValTimeFromStart(1000).valTime, 500);
    QCOMPARE(log.sampleAtValTimeFromStart(2500).valTime, 1500);
    QCOMPARE(log.sampleAtValTimeFromStart(99999).valTime, 86399000);
}

void TestRtLog::openFailures()
{
    RtLog log;
    log.setPositionSourceFactory([](QObject *) { return nullptr; });
    QSignalSpy dialogs(&log, &RtLog::messageDialog);
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file named "file" blocks creating the folder "file/sub", so open fails with one
    // dialog and the log stays closed.
    QVERIFY(!log.open(dir.filePath("file/sub")));
    QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Log to file"));
    QCOMPARE(dialogs.at(0).at(1).toString(), QStringLiteral("Output directory does not exist"));
    QVERIFY(!log.isOpen());
}

QTEST_MAIN(TestRtLog)
#include "tst_rtlog.moc"
