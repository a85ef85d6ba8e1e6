/*
 * Writes and reads the realtime CSV log. open creates a file named after the local time in the
 * given directory, writes the header and starts a position source. Each valuesReceived then
 * combines the incoming values with the latest stored setup, IMU and position records into one
 * LOG_DATA row, formats it through RowFormatter into a stack buffer, writes and flushes it, and
 * also keeps it in m_rows. loadFile and loadData refill m_rows line by line through parseLine,
 * dropping the first parsable line as the header. sample and sampleAtValTimeFromStart then read
 * m_rows by fraction or by elapsed milliseconds.
 */
#include "app/rtlog.h"

#include "app/shortdecimal.h"

#include <QDir>
#include <QFileInfo>
#include <QGeoPositionInfoSource>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Column names in file order: index i names the field that formatRow writes in position i and that
// parseLine reads from f[i], so all three must change together. The array is sized by kColumns, so
// more names than columns do not compile.
const char *const kHeader[RtLog::kColumns] = {"ms_today",
                                              "input_voltage",
                                              "temp_mos_max",
                                              "temp_mos_1",
                                              "temp_mos_2",
                                              "temp_mos_3",
                                              "temp_motor",
                                              "current_motor",
                                              "current_in",
                                              "d_axis_current",
                                              "q_axis_current",
                                              "erpm",
                                              "duty_cycle",
                                              "amp_hours_used",
                                              "amp_hours_charged",
                                              "watt_hours_used",
                                              "watt_hours_charged",
                                              "tachometer",
                                              "tachometer_abs",
                                              "encoder_position",
                                              "fault_code",
                                              "zelk_id",
                                              "d_axis_voltage",
                                              "q_axis_voltage",
                                              "ms_today_setup",
                                              "amp_hours_setup",
                                              "amp_hours_charged_setup",
                                              "watt_hours_setup",
                                              "watt_hours_charged_setup",
                                              "battery_level",
                                              "battery_wh_tot",
                                              "current_in_setup",
                                              "current_motor_setup",
                                              "speed_meters_per_sec",
                                              "tacho_meters",
                                              "tacho_abs_meters",
                                              "num_zelks",
                                              "ms_today_imu",
                                              "roll",
                                              "pitch",
                                              "yaw",
                                              "accX",
                                              "accY",
                                              "accZ",
                                              "gyroX",
                                              "gyroY",
                                              "gyroZ",
                                              "gnss_posTime",
                                              "gnss_lat",
                                              "gnss_lon",
                                              "gnss_alt",
                                              "gnss_gVel",
                                              "gnss_vVel",
                                              "gnss_hAcc",
                                              "gnss_vAcc"};

// An invalid time gives -1, so a row logged before any setup or IMU record arrived carries -1 in
// that record's time column.
int msOfDay(const QDateTime &t) { return t.isValid() ? t.time().msecsSinceStartOfDay() : -1; }

// A field of a loaded log; text that is not a number gives 0.
struct Field
{
    const char *b;
    const char *e;

    // Trims spaces, tabs and CR at both ends and drops one leading '+', which from_chars does not
    // accept. A field that only starts with a number still yields it: "3.5V" gives 3.5. An empty
    // field gives 0.
    double toDouble() const
    {
        const char *p = b;
        while (p < e && (*p == ' ' || *p == '\t' || *p == '\r'))
            ++p;
        const char *q = e;
        while (q > p && (q[-1] == ' ' || q[-1] == '\t' || q[-1] == '\r'))
            --q;
        if (p < q && *p == '+')
            ++p;
        double v = 0.0;
        const auto r = std::from_chars(p, q, v);
        return r.ec == std::errc() ? v : 0.0;
    }

    int toInt() const
    {
        const char *p = b;
        while (p < e && (*p == ' ' || *p == '\t'))
            ++p;
        const char *q = e;
        while (q > p && (q[-1] == ' ' || q[-1] == '\t' || q[-1] == '\r'))
            --q;
        if (p < q && *p == '+')
            ++p;
        int v = 0;
        const auto r = std::from_chars(p, q, v);
        // Decimal integers only: "12.5" or "1e3" are not integers.
        return r.ec == std::errc() && r.ptr == q ? v : 0;
    }
};

} // namespace

RtLog::RtLog(QObject *parent) : QObject(parent)
{
    // The platform's default source; tests replace it through setPositionSourceFactory before
    // open.
    m_positionFactory = [](QObject *p) { return QGeoPositionInfoSource::createDefaultSource(p); };
}

RtLog::~RtLog() = default;

// Each part is padded to at least two digits, so the year keeps all its digits while month, day
// and the time parts get a leading zero. The name changes only once per second.
QString RtLog::fileNameFor(const QString &directory, const QDateTime &t)
{
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1/%2-%3-%4_%5-%6-%7.csv")
        .arg(directory, two(t.date().year()), two(t.date().month()), two(t.date().day()), two(t.time().hour()),
             two(t.time().minute()), two(t.time().second()));
}

bool RtLog::open(const QString &outDirectory)
{
    QString dir = outDirectory;
    // Strips the "file:/" prefix a QML URL carries by removing exactly those six characters.
    if (dir.startsWith(QLatin1String("file:/")))
        dir.remove(0, 6);
    if (!QDir(dir).exists())
        QDir().mkpath(dir);
    // mkpath may fail; on this early return the previously open log, if any, is still open and
    // unchanged.
    if (!QDir(dir).exists()) {
        emit messageDialog(tr("Log to file"), tr("Output directory does not exist"), false);
        return false;
    }

    // QFile must not be renamed while open, so the previous log is closed before setFileName.
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(fileNameFor(dir, QDateTime::currentDateTime()));
    // Buffered: the flush after each row hands the whole row to the system in one write.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        writeHeader(m_file);
        m_file.flush();
    } else {
        emit messageDialog(tr("Log to file"), tr("Could not open file for writing."), false);
    }
    // Rows in memory, whether from the previous log or from a loaded file, are dropped even if the
    // new file could not be opened.
    m_rows.clear();
    // Positioning runs only while a file is being written.
    if (m_file.isOpen())
        startPositioning();
    // A log that was open before has been replaced (or closed) here.
    emit activeChanged();
    return m_file.isOpen();
}

// The old source is deleted with deleteLater rather than at once, and the QPointer clears itself
// when that happens. The new source has this object as parent. With no source, rows keep whatever
// position was last received and are filtered only by its age.
void RtLog::startPositioning()
{
    if (m_position)
        m_position->deleteLater();
    m_position = m_positionFactory ? m_positionFactory(this) : nullptr;
    if (!m_position) {
        emit messageDialog(tr("Postioning"), tr("Could not get Positioning Working."), false);
        return;
    }
    connect(m_position.data(), &QGeoPositionInfoSource::positionUpdated, this, &RtLog::positionUpdated);
    m_position->setUpdateInterval(kPositionIntervalMs);
    m_position->startUpdates();
}

void RtLog::close()
{
    // The early return keeps activeChanged to real state changes. m_rows is kept after close, so
    // the finished log can still be sampled.
    if (!m_file.isOpen())
        return;
    m_file.close();
    // Positioning costs battery; the next open starts a new source.
    if (m_position)
        m_position->stopUpdates();
    emit activeChanged();
}

QString RtLog::filePath() const
{
    // After close the file name stays set, so the last log's path is still reported; before the
    // first open it is empty.
    return m_file.fileName().isEmpty() ? QString() : QFileInfo(m_file).absoluteFilePath();
}

void RtLog::positionUpdated(const QGeoPositionInfo &info)
{
    // The arrival time on the local clock, not the fix's own timestamp, is what fillPosition ages
    // against.
    m_lastPosition = info;
    m_lastPositionTime = QDateTime::currentDateTime();
}

void RtLog::setupValuesReceived(const SETUP_VALUES &values, unsigned int)
{
    // The mask is ignored. The record is repeated in every following row until the next one
    // arrives, and its arrival time lets a reader see how stale it is.
    m_setupValues = values;
    m_setupTime = QDateTime::currentDateTime();
}

void RtLog::imuValuesReceived(const IMU_VALUES &values, unsigned int)
{
    m_imuValues = values;
    m_imuTime = QDateTime::currentDateTime();
}

void RtLog::fillPosition(LOG_DATA &row, const QDateTime &now) const
{
    // Without a usable position the row keeps LOG_DATA's default position fields.
    if (!m_lastPosition.isValid() || !m_lastPositionTime.isValid())
        return;
    // secsTo counts whole seconds, so a position 2.9 s old still counts as 2 and is logged, while
    // one 3 s old is dropped.
    if (m_lastPositionTime.secsTo(now) > kPositionMaxAgeS)
        return;
    const QGeoCoordinate c = m_lastPosition.coordinate();
    const QDateTime stamp = m_lastPosition.timestamp();
    // Milliseconds of the day of the fix itself, 0 when the fix has no timestamp.
    row.posTime = stamp.isValid() ? stamp.time().msecsSinceStartOfDay() : 0;
    row.lat = c.latitude();
    row.lon = c.longitude();
    // A coordinate without altitude holds NaN, which is logged as 0; absent speed and accuracy
    // attributes are logged as 0 too.
    row.alt = std::isnan(c.altitude()) ? 0.0 : c.altitude();
    const auto attr = [this](QGeoPositionInfo::Attribute a) {
        return m_lastPosition.hasAttribute(a) ? m_lastPosition.attribute(a) : 0.0;
    };
    row.gVel = attr(QGeoPositionInfo::GroundSpeed);
    row.vVel = attr(QGeoPositionInfo::VerticalSpeed);
    row.hAcc = attr(QGeoPositionInfo::HorizontalAccuracy);
    row.vAcc = attr(QGeoPositionInfo::VerticalAccuracy);
}

void RtLog::valuesReceived(const MC_VALUES &values, unsigned int)
{
    // Values that arrive while no log is open are not kept anywhere.
    if (!m_file.isOpen())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    LOG_DATA row;
    row.values = values;
    row.setupValues = m_setupValues;
    row.imuValues = m_imuValues;
    fillPosition(row, now);
    // Milliseconds since local midnight, so the value wraps to 0 at midnight;
    // sampleAtValTimeFromStart accounts for that.
    row.valTime = now.time().msecsSinceStartOfDay();
    row.setupValTime = msOfDay(m_setupTime);
    row.imuValTime = msOfDay(m_imuTime);
    // Each row reaches the operating system at once: a crash of the app loses no finished row.
    writeRow(m_file, row);
    m_file.flush();
    m_rows.append(row);
}

// Safe for any int: out-of-range columns give an empty string instead of indexing past kHeader.
const char *RtLog::columnName(int column) { return column >= 0 && column < kColumns ? kHeader[column] : ""; }

void RtLog::writeHeader(QIODevice &out)
{
    QByteArray line;
    // Every name is followed by ';', the last one included, so the header ends in ";\n" just like
    // each row.
    for (const char *h : kHeader)
        line.append(h).append(';');
    line.append('\n');
    out.write(line);
}

namespace {

// Formats fields into a caller's buffer: numbers go straight from binary to text, with no string
// objects per field.
class RowFormatter
{
public:
    // buf must have room for a whole row (kMaxRowBytes); each call advances the write position
    // past the field and its ';'.
    explicit RowFormatter(char *buf) : m_p(buf) { }

    // Decimal integer.
    void i(int v) { end(std::to_chars(m_p, m_p + kMaxField, v).ptr); }
    // The text stream's default: the shorter of fixed and exponent notation, 6 significant digits.
    void d(double v) { end(writeShortDecimal(m_p, m_p + kMaxField, v)); }
    // Fixed notation, 8 decimals.
    void f8(double v) { end(writeFixed8Decimal(m_p, m_p + kMaxField, v)); }
    char *pos() const { return m_p; }

    // 329 bytes per field plus its ';' fit in kMaxFieldBytes: 55 × 330 plus the newline gives
    // 18151 bytes, which is kMaxRowBytes.
    static constexpr int kMaxField = RtLog::kMaxFieldBytes - 1;

private:
    // Appends the separator after the field's last character and moves the write position past it.
    void end(char *p)
    {
        *p++ = ';';
        m_p = p;
    }

    char *m_p;
};

} // namespace

int RtLog::formatRow(const LOG_DATA &row, char *buf)
{
    const MC_VALUES &v = row.values;
    const SETUP_VALUES &su = row.setupValues;
    const IMU_VALUES &imu = row.imuValues;
    RowFormatter w(buf);
    w.i(row.valTime);
    for (double x :
         {v.v_in, v.temp_mos, v.temp_mos_1, v.temp_mos_2, v.temp_mos_3, v.temp_motor, v.current_motor, v.current_in,
          v.id, v.iq, v.rpm, v.duty_now, v.amp_hours, v.amp_hours_charged, v.watt_hours, v.watt_hours_charged})
        w.d(x);
    w.i(v.tachometer);
    w.i(v.tachometer_abs);
    w.d(v.position);
    // The fault code enum is written as its integer value and read back by parseLine through the
    // same cast.
    w.i(int(v.fault_code));
    w.i(v.zelk_id);
    w.d(v.vd);
    w.d(v.vq);
    w.i(row.setupValTime);
    for (double x : {su.amp_hours, su.amp_hours_charged, su.watt_hours, su.watt_hours_charged, su.battery_level,
                     su.battery_wh, su.current_in, su.current_motor, su.speed, su.tachometer, su.tachometer_abs})
        w.d(x);
    w.i(su.num_zelks);
    w.i(row.imuValTime);
    for (double x : {imu.roll, imu.pitch, imu.yaw, imu.accX, imu.accY, imu.accZ, imu.gyroX, imu.gyroY, imu.gyroZ})
        w.d(x);
    w.i(row.posTime);
    for (double x : {row.lat, row.lon, row.alt, row.gVel, row.vVel, row.hAcc, row.vAcc})
        w.f8(x);
    // The line ends ";\n", which parseLine sees as one extra empty field.
    char *p = w.pos();
    *p++ = '\n';
    return int(p - buf);
}

void RtLog::writeRow(QIODevice &out, const LOG_DATA &row)
{
    // About 18 KB of stack per call, enough for the longest row formatRow can produce.
    char buf[kMaxRowBytes];
    out.write(buf, formatRow(row, buf));
}

bool RtLog::parseLine(const char *begin, const char *end, LOG_DATA *row)
{
    // Up to one field past the last column is looked at; the trailing ';' leaves an empty one there.
    Field f[kColumns + 1];
    int n = 0;
    const auto split = [&](char sep) {
        n = 0;
        const char *start = begin;
        for (const char *p = begin;; ++p) {
            if (p == end || *p == sep) {
                // Fields past the 56th are counted in n but not stored, so they cannot overrun f.
                if (n < kColumns + 1)
                    f[n] = {start, p};
                ++n;
                if (p == end)
                    break;
                start = p + 1;
            }
        }
    };
    split(';');
    if (n == 1)
        split(',');
    if (n <= kValueColumns - 1)
        return false;

    // Starts from a default LOG_DATA, so the columns a short line lacks keep their defaults.
    LOG_DATA d;
    MC_VALUES &v = d.values;
    d.valTime = f[0].toInt();
    v.v_in = f[1].toDouble();
    v.temp_mos = f[2].toDouble();
    v.temp_mos_1 = f[3].toDouble();
    v.temp_mos_2 = f[4].toDouble();
    v.temp_mos_3 = f[5].toDouble();
    v.temp_motor = f[6].toDouble();
    v.current_motor = f[7].toDouble();
    v.current_in = f[8].toDouble();
    v.id = f[9].toDouble();
    v.iq = f[10].toDouble();
    v.rpm = f[11].toDouble();
    v.duty_now = f[12].toDouble();
    v.amp_hours = f[13].toDouble();
    v.amp_hours_charged = f[14].toDouble();
    v.watt_hours = f[15].toDouble();
    v.watt_hours_charged = f[16].toDouble();
    v.tachometer = f[17].toInt();
    v.tachometer_abs = f[18].toInt();
    v.position = f[19].toDouble();
    v.fault_code = mc_fault_code(f[20].toInt());
    v.zelk_id = f[21].toInt();
    if (n >= kColumns) {
        SETUP_VALUES &su = d.setupValues;
        IMU_VALUES &imu = d.imuValues;
        v.vd = f[22].toDouble();
        v.vq = f[23].toDouble();
        d.setupValTime = f[24].toInt();
        su.amp_hours = f[25].toDouble();
        su.amp_hours_charged = f[26].toDouble();
        su.watt_hours = f[27].toDouble();
        su.watt_hours_charged = f[28].toDouble();
        su.battery_level = f[29].toDouble();
        su.battery_wh = f[30].toDouble();
        su.current_in = f[31].toDouble();
        su.current_motor = f[32].toDouble();
        su.speed = f[33].toDouble();
        su.tachometer = f[34].toDouble();
        su.tachometer_abs = f[35].toDouble();
        su.num_zelks = f[36].toInt();
        d.imuValTime = f[37].toInt();
        imu.roll = f[38].toDouble();
        imu.pitch = f[39].toDouble();
        imu.yaw = f[40].toDouble();
        imu.accX = f[41].toDouble();
        imu.accY = f[42].toDouble();
        imu.accZ = f[43].toDouble();
        imu.gyroX = f[44].toDouble();
        imu.gyroY = f[45].toDouble();
        imu.gyroZ = f[46].toDouble();
        d.posTime = f[47].toInt();
        d.lat = f[48].toDouble();
        d.lon = f[49].toDouble();
        d.alt = f[50].toDouble();
        d.gVel = f[51].toDouble();
        d.vVel = f[52].toDouble();
        d.hAcc = f[53].toDouble();
        d.vAcc = f[54].toDouble();
    }
    *row = d;
    return true;
}

void RtLog::loadLine(const char *begin, const char *end, int *counted)
{
    // Overlong lines are dropped before parsing; loadFile never delivers them whole anyway.
    if (end - begin > kMaxLineBytes)
        return;
    LOG_DATA row;
    if (!parseLine(begin, end, &row))
        return;
    // The first line with enough fields is the header.
    if ((*counted)++ == 0)
        return;
    m_rows.append(row);
}

void RtLog::finishLoad(int loaded) { emit statusMessage(tr("Loaded %1 log entries").arg(loaded), true); }

bool RtLog::loadData(const QByteArray &data)
{
    m_rows.clear();
    // One slot per line plus a last line without a newline. Lines here may keep a trailing '\r',
    // which Field trims.
    m_rows.reserve(int(data.count('\n')) + 1);
    int counted = 0;
    const char *p = data.constData();
    const char *const end = p + data.size();
    // Splits on '\n' with memchr; the last line is loaded even without a final newline. The
    // function returns true even when nothing loaded, after clearing the previous rows.
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *lineEnd = nl ? nl : end;
        loadLine(p, lineEnd, &counted);
        p = nl ? nl + 1 : end;
    }
    finishLoad(m_rows.size());
    return true;
}

bool RtLog::loadFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit messageDialog(tr("Read Log File"), tr("Could not open\n") + fileName + tr("\nfor reading."), false);
        return false;
    }
    // Read line by line instead of all bytes at once: a long ride's log stays in memory once, as rows.
    // The rows are counted first so that the vector is allocated once at its final size.
    static constexpr qint64 kBlock = 1 << 20;
    // The first pass reads 1 MiB blocks only to count newlines; the reservation is capped at half
    // the largest int.
    QByteArray block;
    qint64 lines = 1;
    while (!(block = f.read(kBlock)).isEmpty())
        lines += block.count('\n');
    block.clear();
    f.seek(0);
    m_rows.clear();
    m_rows.reserve(int(qMin<qint64>(lines, std::numeric_limits<int>::max() / 2)));

    int counted = 0;
    // readLine stores at most size − 1 bytes, so a line of up to kMaxLineBytes arrives whole with
    // its '\n'. For a 100 000-byte line, the first 65 537 bytes come back without '\n', and the
    // loop below consumes the remaining bytes.
    QByteArray line(kMaxLineBytes + 2, Qt::Uninitialized);
    while (!f.atEnd()) {
        const qint64 len = f.readLine(line.data(), line.size());
        // A read error or an empty read ends the load; the rows read so far are kept.
        if (len <= 0)
            break;
        const char *b = line.constData();
        qint64 n = len;
        // The file's last line may lack '\n'; atEnd then tells it apart from a truncated long
        // line.
        if (b[n - 1] != '\n' && !f.atEnd()) {
            // An enormous line: skip the rest of it without holding it.
            char c = 0;
            while (f.getChar(&c) && c != '\n') { }
            continue;
        }
        if (b[n - 1] == '\n')
            --n;
        loadLine(b, b + n, &counted);
    }
    // No squeeze: the vector was sized from the line count, and shrinking it would copy every row.
    finishLoad(m_rows.size());
    return true;
}

LOG_DATA RtLog::sample(double progress) const
{
    // The integer part of the position: a small negative progress still gives the first row.
    const double pos = std::trunc(double(m_rows.size() - 1) * progress);
    if (!(pos >= 0.0) || pos >= double(m_rows.size()))
        return LOG_DATA();
    return m_rows.at(int(pos));
}

// time is milliseconds since the first row; this is a linear scan that returns the first row at
// least that far in. A difference below 0 means midnight was crossed: a start at 86 399 000 and a
// row at 1 000 give −86 398 000 + 86 400 000 = 2 000. A time past the last row gives the first row
// again.
LOG_DATA RtLog::sampleAtValTimeFromStart(int time) const
{
    if (m_rows.isEmpty())
        return LOG_DATA();
    const int start = m_rows.first().valTime;
    for (const LOG_DATA &d : m_rows) {
        int diff = d.valTime - start;
        if (diff < 0)
            diff += kMsPerDay;
        if (diff >= time)
            return d;
    }
    return m_rows.first();
}
