#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <memory>

#include "app/logsummary.h"
#include "app/logtable.h"

class LogPlotSource;
class QThread;

// One recorded log opened for review: loads it on a worker thread (with progress and cancel), then offers
// its summary, its columns as plot series, and a replay that moves through its rows and hands each row to
// the realtime pages as the device's values would come. The replay only emits signals of its own: it
// never talks to a device.
class LogReview : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path NOTIFY loadedChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY loadedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString error READ error NOTIFY loadedChanged)
    Q_PROPERTY(QString issueText READ issueText NOTIFY loadedChanged)
    Q_PROPERTY(QVariantList issues READ issues NOTIFY loadedChanged)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY loadedChanged)
    Q_PROPERTY(double duration READ duration NOTIFY loadedChanged)
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY loadedChanged)
    Q_PROPERTY(QStringList columnNames READ columnNames NOTIFY loadedChanged)
    Q_PROPERTY(QVariantList plottableColumns READ plottableColumns NOTIFY loadedChanged)
    Q_PROPERTY(LogSummary summary READ summary NOTIFY loadedChanged)
    Q_PROPERTY(QVariantList summaryLines READ summaryLines NOTIFY loadedChanged)
    Q_PROPERTY(LogPlotSource *plot READ plot CONSTANT)
    Q_PROPERTY(int position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(double positionTime READ positionTime NOTIFY positionChanged)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY playingChanged)
    Q_PROPERTY(int speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(bool replayActive READ replayActive WRITE setReplayActive NOTIFY replayActiveChanged)

public:
    // Replay steps; rows in between are skipped, as the pages show no more than this often anyway.
    static constexpr int kReplayTickMs = 40;
    static constexpr int kProgressPollMs = 50;
    static constexpr int kMaxSpeed = 16;

    explicit LogReview(QObject *parent = nullptr);
    ~LogReview() override;

    QString path() const { return m_path; }
    QString fileName() const;
    bool loading() const { return m_job != nullptr; }
    double progress() const { return m_progress; }
    bool loaded() const { return m_table != nullptr; }
    QString error() const { return m_error; }
    QString issueText() const;
    QVariantList issues() const;
    int rowCount() const { return m_table ? m_table->rowCount() : 0; }
    double duration() const;
    bool hasTrack() const;
    QStringList columnNames() const;
    // Columns that hold numbers, as {index, name}.
    QVariantList plottableColumns() const;
    LogSummary summary() const { return m_summary; }
    QVariantList summaryLines() const { return m_summary.lines(); }
    LogPlotSource *plot() const { return m_plot; }
    std::shared_ptr<const LogTable> table() const { return m_table; }

    int position() const { return m_position; }
    void setPosition(int row);
    double positionTime() const;
    bool playing() const { return m_timer.isActive(); }
    void setPlaying(bool on);
    int speed() const { return m_speed; }
    void setSpeed(int speed);
    bool replayActive() const { return m_replayActive; }
    void setReplayActive(bool on);

    // Starts loading a log file (a path or a "file:" URL); a load under way is cancelled first.
    Q_INVOKABLE void load(const QString &path);
    Q_INVOKABLE void cancel();
    // Blocks until a load under way has finished (for tools and tests).
    Q_INVOKABLE bool waitLoaded(int timeoutMs);
    // A value of the loaded log (NaN when it has none), and the row at a time in seconds.
    Q_INVOKABLE double value(int column, int row) const;
    Q_INVOKABLE int rowAtTime(double seconds) const;
    Q_INVOKABLE int columnIndex(const QString &name) const;
    // The fault code's text of a row.
    Q_INVOKABLE QString faultText(int row) const;

signals:
    void loadingChanged();
    void progressChanged();
    void loadedChanged();
    void positionChanged();
    void playingChanged();
    void speedChanged();
    void replayActiveChanged();
    // The row at the replay position, as the device's records (only while the replay is active).
    void valuesReceived(const MC_VALUES &values, unsigned int mask);
    void valuesSetupReceived(const SETUP_VALUES &values, unsigned int mask);
    void valuesImuReceived(const IMU_VALUES &values, unsigned int mask);

private:
    struct Job;
    void pollProgress();
    void jobFinished();
    void tick();
    void emitRow();

    std::shared_ptr<Job> m_job;
    QThread *m_thread = nullptr;
    QTimer m_progressTimer;
    double m_progress = 0;
    QString m_path;
    QString m_error;
    std::shared_ptr<const LogTable> m_table;
    LogSummary m_summary;
    LogPlotSource *m_plot;

    int m_position = 0;
    int m_speed = 1;
    bool m_replayActive = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_replayTimeS = 0;
};
