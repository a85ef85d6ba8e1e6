#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QGeoPositionInfo>
#include <QObject>
#include <QPointer>
#include <QVector>
#include <functional>

#include "app/logdata.h"

class QGeoPositionInfoSource;

// The realtime data log: while open, every realtime values record becomes one row of a 55-column CSV
// file (and of the rows in memory), together with the latest setup values, IMU values and phone
// position. Rows are formatted without building strings and handed to the operating system one by
// one. Logs written with ';' or ',' can be read back and sampled by position or by time. Reachable from
// QML as ZelkIf.rtlog.
class RtLog : public QObject
{
    Q_OBJECT
    // True while a log file is being written.
    Q_PROPERTY(bool active READ isOpen NOTIFY activeChanged)
    Q_PROPERTY(QString filePath READ filePath NOTIFY activeChanged)

public:
    static constexpr int kColumns = 55;
    // Columns up to and including the device's own values (valTime and MC_VALUES).
    static constexpr int kValueColumns = 22;
    // A position older than this many whole seconds is not logged.
    static constexpr int kPositionMaxAgeS = 2;
    static constexpr int kPositionIntervalMs = 5;
    // Real rows stay far below this; longer lines are skipped when loading instead of held in memory.
    static constexpr int kMaxLineBytes = 64 * 1024;
    static constexpr int kMsPerDay = 86400000;
    // A formatted row: 55 fields of at most 330 characters (a fixed-notation double near the largest
    // finite value) and the line end.
    static constexpr int kMaxFieldBytes = 330;
    static constexpr int kMaxRowBytes = kColumns * kMaxFieldBytes + 1;

    // Creates the position source for a new log (null when the platform has none). Tests feed recorded
    // positions through it.
    using PositionSourceFactory = std::function<QGeoPositionInfoSource *(QObject *parent)>;

    explicit RtLog(QObject *parent = nullptr);
    ~RtLog() override;

    void setPositionSourceFactory(PositionSourceFactory factory) { m_positionFactory = std::move(factory); }

    Q_INVOKABLE bool open(const QString &outDirectory);
    Q_INVOKABLE void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString filePath() const;
    Q_INVOKABLE QVector<LOG_DATA> rows() const { return m_rows; }
    const QVector<LOG_DATA> &rowsRef() const { return m_rows; }

    Q_INVOKABLE bool loadFile(const QString &fileName);
    bool loadData(const QByteArray &data);
    Q_INVOKABLE LOG_DATA sample(double progress) const;
    Q_INVOKABLE LOG_DATA sampleAtValTimeFromStart(int time) const;

    // The file format, for the writer, the loader and the benchmark.
    static void writeHeader(QIODevice &out);
    // The header's name of a file column, "" outside 0..kColumns-1.
    static const char *columnName(int column);
    // One line with its line end; the row is formatted into a stack buffer and written in one call.
    static void writeRow(QIODevice &out, const LOG_DATA &row);
    // Formats the line into buf (room for kMaxRowBytes) and returns its length.
    static int formatRow(const LOG_DATA &row, char *buf);
    // Parses one line (without its line end) into row; false when it has too few fields to be a row.
    // A header line parses too: its fields read as 0.
    static bool parseLine(const char *begin, const char *end, LOG_DATA *row);
    static QString fileNameFor(const QString &directory, const QDateTime &time);

public slots:
    void valuesReceived(const MC_VALUES &values, unsigned int mask);
    void setupValuesReceived(const SETUP_VALUES &values, unsigned int mask);
    void imuValuesReceived(const IMU_VALUES &values, unsigned int mask);

signals:
    void activeChanged();
    void messageDialog(const QString &title, const QString &msg, bool isGood);
    void statusMessage(const QString &msg, bool isGood);

private:
    void positionUpdated(const QGeoPositionInfo &info);
    void startPositioning();
    void fillPosition(LOG_DATA &row, const QDateTime &now) const;
    // Appends the rows of one line; counts data lines after the header.
    void loadLine(const char *begin, const char *end, int *counted);
    void finishLoad(int loaded);

    QFile m_file;
    QVector<LOG_DATA> m_rows;
    SETUP_VALUES m_setupValues;
    QDateTime m_setupTime;
    IMU_VALUES m_imuValues;
    QDateTime m_imuTime;
    PositionSourceFactory m_positionFactory;
    QPointer<QGeoPositionInfoSource> m_position;
    QGeoPositionInfo m_lastPosition;
    QDateTime m_lastPositionTime;
};
