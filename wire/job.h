#pragma once

#include <QObject>
#include <QString>

class QTimer;

// How a job ended. The text beside it is for people; code decides on the code alone.
struct JobResult
{
    Q_GADGET
    Q_PROPERTY(Code code MEMBER code)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(bool ok READ ok)

public:
    enum Code {
        None, // still running, or never started
        Ok, // done as asked
        Failed, // the device or the data said no
        TimedOut, // no answer in time
        Cancelled, // cancel() before the end
        Disconnected, // the link went away while the job ran
        Busy, // another job holds what this one needs
    };
    Q_ENUM(Code)

    Code code = None;
    QString text;

    bool ok() const { return code == Ok; }
    bool operator==(const JobResult &o) const { return code == o.code && text == o.text; }
};
Q_DECLARE_METATYPE(JobResult)

// A long procedure against a device (detection, upload, backup, scan, ...) that runs from the event loop:
// it starts, reports progress and a status text while replies come in, can be cancelled, and ends exactly
// once with a JobResult. The interface binds to its properties; nothing waits in a nested loop for it.
// A job deletes nothing by itself: its owner (or deleteLater on finished) decides its lifetime.
class Job : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool done READ isDone NOTIFY runningChanged)
    Q_PROPERTY(JobResult result READ result NOTIFY finished)

public:
    explicit Job(QObject *parent = nullptr);
    ~Job() override;

    double progress() const { return m_progress; }
    QString status() const { return m_status; }
    bool isRunning() const { return m_running; }
    bool isDone() const { return m_done; }
    JobResult result() const { return m_result; }

    // Starts the job once; later calls do nothing. With timeoutMs > 0 the job ends TimedOut when it has
    // not finished by then.
    Q_INVOKABLE void start(int timeoutMs = 0);
    // Asks the job to stop. It ends Cancelled (after undoing what it must, see abort()) unless it already
    // ended.
    Q_INVOKABLE void cancel();

    // For the command-line tool's top level and for the blocking calls device pages keep: runs an event
    // loop until the job ends (starting it if needed). Never use it under the interface.
    JobResult waitForResult();

signals:
    void progressChanged(double progress);
    void statusChanged(const QString &status);
    void runningChanged();
    void finished(const JobResult &result);

protected:
    // Starts the work; called once from start(). Sub-classes finish() later from their reply handlers, or
    // right here when there is nothing to wait for.
    virtual void begin() = 0;
    // Called once when the job ends other than by its own finish() (cancel, time-out): stop the device,
    // drop pending requests. The job's result is already set.
    virtual void abort() { }

    void setProgress(double progress);
    void setStatus(const QString &status);
    // Ends the job with this result; only the first call counts. Returns false when the job had ended.
    bool finish(JobResult::Code code, const QString &text = QString());

private:
    double m_progress = 0.0;
    QString m_status;
    bool m_started = false;
    bool m_running = false;
    bool m_done = false;
    JobResult m_result;
    QTimer *m_timeout = nullptr;
};
