/*
 * Loads a log on a worker thread and drives a timer-based replay over the loaded rows. load()
 * hands a shared Job to the thread; the worker fills table and summary, writing progress in
 * permille and checking the cancel flag, while a timer on this thread polls that progress. When
 * the thread ends, jobFinished adopts the table only if it carries no error, else the previous log
 * stays. The replay advances its own clock by elapsed time times speed, maps it to a row and emits
 * that row as device records only while replayActive is set.
 */
#include "app/logreview.h"

#include "app/logindex.h"
#include "app/logplotsource.h"
#include "wire/datatypes_enums.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cmath>

// What the worker and the review share: the worker fills it, the review reads it once the thread ended.
struct LogReview::Job
{
    QString path;
    // Set from this thread, read by the worker both in the progress callback and through the
    // pointer passed to fromFile.
    std::atomic<bool> cancel{false};
    // Written by the worker, read by pollProgress; atomic since the two run on different threads.
    std::atomic<int> permille{0};
    std::shared_ptr<LogTable> table;
    LogSummary summary;
};

// The plot source is a child, deleted with the review.
LogReview::LogReview(QObject *parent) : QObject(parent), m_plot(new LogPlotSource(this))
{
    m_progressTimer.setInterval(kProgressPollMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &LogReview::pollProgress);
    m_timer.setInterval(kReplayTickMs);
    connect(&m_timer, &QTimer::timeout, this, &LogReview::tick);
}

LogReview::~LogReview()
{
    // Cancels and waits so the worker never runs on after the review is gone.
    if (m_thread) {
        m_job->cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

QString LogReview::fileName() const { return QFileInfo(m_path).fileName(); }

void LogReview::load(const QString &pathOrUrl)
{
    // The previous worker is cancelled and joined before a new one starts, so two loads never
    // overlap; a queued finished call from the old thread is ignored by the guard in jobFinished.
    cancel();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    setPlaying(false);
    m_path = LogIndex::localPath(pathOrUrl);
    m_error.clear();
    m_progress = 0;
    auto job = std::make_shared<Job>();
    job->path = m_path;
    m_job = job;
    // The table is a plain value built on the worker; nothing there has a parent on this thread.
    m_thread = QThread::create([job]() {
        job->table = LogTable::fromFile(
            job->path,
            [job](double p) {
                // p runs 0..1: 0.4567 becomes 456 permille. Returning false asks the reader to
                // stop.
                job->permille = int(p * 1000);
                return !job->cancel.load();
            },
            &job->cancel);
        // A summary is built only for a table that loaded without error.
        if (job->table->error().isEmpty())
            job->summary = LogSummary::of(*job->table);
    });
    // finished is emitted on the worker thread, so jobFinished runs queued on the review's thread.
    connect(m_thread, &QThread::finished, this, &LogReview::jobFinished);
    m_thread->start();
    m_progressTimer.start();
    emit loadingChanged();
    emit progressChanged();
}

void LogReview::cancel()
{
    if (m_job)
        m_job->cancel = true;
}

bool LogReview::waitLoaded(int timeoutMs)
{
    if (!m_thread)
        return loaded();
    // On timeout the load keeps running and false is returned. On success jobFinished is called at
    // once, since the queued call may not have run yet; that later call then finds m_job empty and
    // returns.
    if (!m_thread->wait(QDeadlineTimer(timeoutMs)))
        return false;
    jobFinished();
    return loaded();
}

void LogReview::pollProgress()
{
    if (!m_job)
        return;
    const double p = m_job->permille / 1000.0;
    // Emits only when the value moved, so an idle timer costs no refresh.
    if (p != m_progress) {
        m_progress = p;
        emit progressChanged();
    }
}

void LogReview::jobFinished()
{
    // Ignores stale queued calls and calls made while the thread is still running.
    if (!m_job || !m_thread || !m_thread->isFinished())
        return;
    m_progressTimer.stop();
    // Clearing m_job turns loading() false before the signals below.
    std::shared_ptr<Job> job = std::move(m_job);
    m_job.reset();
    // deleteLater instead of delete, since this may run from the thread's own finished signal.
    m_thread->deleteLater();
    m_thread = nullptr;
    const std::shared_ptr<LogTable> table = job->table;
    if (table && table->error().isEmpty()) {
        m_table = table;
        m_summary = job->summary;
        m_error.clear();
        m_plot->setTable(m_table);
        // A new log starts at row 0 with the replay clock at zero.
        m_position = 0;
        m_replayTimeS = 0;
        emit positionChanged();
        emitRow();
    } else {
        // A failed or cancelled load leaves the log that was open before.
        m_error = table ? table->error() : tr("Could not read %1").arg(job->path);
        // The path goes back to the log still shown, so path and table stay in step.
        if (m_table)
            m_path = m_table->path();
    }
    // Progress ends at 1 for failed and cancelled loads too.
    m_progress = 1;
    emit progressChanged();
    emit loadingChanged();
    emit loadedChanged();
}

QString LogReview::issueText() const { return m_table ? m_table->issueSummary() : QString(); }

QVariantList LogReview::issues() const
{
    QVariantList l;
    if (!m_table)
        return l;
    for (const LogIssue &i : m_table->issues()) {
        l << QVariantMap{{QStringLiteral("kind"), int(i.kind)},
                         {QStringLiteral("row"), i.row},
                         {QStringLiteral("line"), i.line},
                         {QStringLiteral("text"), i.text}};
    }
    return l;
}

double LogReview::duration() const
{
    return m_table && m_table->rowCount() > 0 ? m_table->timeS(m_table->rowCount() - 1) : 0.0;
}

bool LogReview::hasTrack() const
{
    if (!m_table)
        return false;
    const int n = m_table->rowCount();
    // A few rows spread over the log tell whether it has positions at all.
    const int step = qMax(1, n / 64);
    for (int r = 0; r < n; r += step) {
        if (m_table->hasPosition(r))
            return true;
    }
    return n > 0 && m_table->hasPosition(n - 1);
}

QStringList LogReview::columnNames() const { return m_table ? m_table->columnNames() : QStringList(); }

QVariantList LogReview::plottableColumns() const
{
    QVariantList l;
    if (!m_table)
        return l;
    for (int c = 0; c < m_table->columnCount(); ++c) {
        // The time column is left out, as it serves as the x axis.
        if (c != LogTable::TimeS && m_table->hasValues(c))
            l << QVariantMap{{QStringLiteral("index"), c}, {QStringLiteral("name"), m_table->columnName(c)}};
    }
    return l;
}

double LogReview::value(int column, int row) const { return m_table ? m_table->value(column, row) : qQNaN(); }

int LogReview::rowAtTime(double seconds) const
{
    // The table's lower bound can be rowCount, one past the end, so it is clamped to the last row;
    // an empty table gives at most -1.
    return m_table ? qMin(m_table->rowAtTime(seconds), m_table->rowCount() - 1) : 0;
}

int LogReview::columnIndex(const QString &name) const { return m_table ? m_table->columnIndex(name) : -1; }

QString LogReview::faultText(int row) const
{
    const double f = value(LogTable::FaultCode, row);
    // A missing fault value counts as code 0.
    return faultCodeToStr(std::isfinite(f) ? int(f) : 0);
}

double LogReview::positionTime() const { return m_table && m_table->rowCount() > 0 ? m_table->timeS(m_position) : 0.0; }

void LogReview::setPosition(int row)
{
    if (!m_table || m_table->rowCount() == 0)
        return;
    row = qBound(0, row, m_table->rowCount() - 1);
    // While playing, setting the current row again keeps the replay clock and its fraction;
    // otherwise the clock jumps to the row's time.
    if (!m_timer.isActive() || row != m_position)
        m_replayTimeS = m_table->timeS(row);
    if (row == m_position)
        return;
    m_position = row;
    emit positionChanged();
    emitRow();
}

void LogReview::setPlaying(bool on)
{
    if (on == m_timer.isActive())
        return;
    if (on) {
        if (!m_table || m_table->rowCount() == 0)
            return;
        // Pressing play at the last row starts over from row 0.
        if (m_position >= m_table->rowCount() - 1)
            setPosition(0);
        m_replayTimeS = m_table->timeS(m_position);
        // Starts the wall clock so the first tick measures from here.
        m_clock.start();
        m_timer.start();
    } else {
        m_timer.stop();
    }
    emit playingChanged();
}

void LogReview::setSpeed(int speed)
{
    // Clamped to 1..kMaxSpeed; a value out of range is corrected, not refused.
    speed = qBound(1, speed, kMaxSpeed);
    if (speed == m_speed)
        return;
    m_speed = speed;
    emit speedChanged();
}

void LogReview::setReplayActive(bool on)
{
    if (on == m_replayActive)
        return;
    m_replayActive = on;
    // Deactivating also stops playback, so no row is emitted to the pages afterwards.
    if (!on)
        setPlaying(false);
    emit replayActiveChanged();
    if (on)
        emitRow();
}

void LogReview::tick()
{
    // restart() returns the milliseconds since the last tick: 40 ms at speed 4 advances 0.16 s of
    // log time.
    const double dt = m_clock.restart() / 1000.0;
    m_replayTimeS += dt * m_speed;
    const int last = m_table->rowCount() - 1;
    // The last row at or before the replay time.
    int row = m_table->rowAtTime(m_replayTimeS);
    // rowAtTime gives the first row at or after the time; step back when it overshoots. Times 0,
    // 1, 2 and replay time 1.5: the bound is row 2, time 2 > 1.5, so row 1.
    if (row > last || (row > 0 && m_table->timeS(row) > m_replayTimeS))
        --row;
    row = qBound(0, row, last);
    // Handlers of positionChanged may call setPosition, which resets the replay clock to the row's
    // time; restoring keeps the fractional progress.
    const double keep = m_replayTimeS;
    if (row != m_position) {
        m_position = row;
        emit positionChanged();
        emitRow();
    }
    m_replayTimeS = keep;
    // Playback stops itself at the last row.
    if (m_position >= last)
        setPlaying(false);
}

void LogReview::emitRow()
{
    if (!m_replayActive || !m_table || m_table->rowCount() == 0)
        return;
    const LOG_DATA d = m_table->logData(m_position);
    // All mask bits set; setup and IMU records go out only when the row has a non-negative time
    // for them.
    emit valuesReceived(d.values, 0xFFFFFFFF);
    if (d.setupValTime >= 0)
        emit valuesSetupReceived(d.setupValues, 0xFFFFFFFF);
    if (d.imuValTime >= 0)
        emit valuesImuReceived(d.imuValues, 0xFFFFFFFF);
}
