/*
 * Implements the life cycle of Job. start() arms the optional time-out and calls begin() once.
 * finish() records the first result and emits statusChanged, runningChanged and finished, in that
 * order. cancel() and the time-out call abort() only when their own finish() ended the job.
 * Progress and status changes after the end are dropped.
 */
#include "job.h"

#include <QEventLoop>
#include <QTimer>

Job::Job(QObject *parent) : QObject(parent) { qRegisterMetaType<JobResult>(); }

Job::~Job() = default;

void Job::start(int timeoutMs)
{
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    emit runningChanged();
    if (timeoutMs > 0) {
        m_timeout = new QTimer(this);
        m_timeout->setSingleShot(true);
        connect(m_timeout, &QTimer::timeout, this, [this]() {
            if (finish(JobResult::TimedOut, tr("No answer in time.")))
                abort();
        });
        m_timeout->start(timeoutMs);
    }
    begin();
}

void Job::cancel()
{
    if (m_done)
        return;
    // Cancelled before it started: the job ends without begin() or abort(), and setting m_started
    // stops a later start() from running it.
    if (!m_started) {
        m_started = true;
        finish(JobResult::Cancelled, tr("Cancelled."));
        return;
    }
    if (finish(JobResult::Cancelled, tr("Cancelled.")))
        abort();
}

JobResult Job::waitForResult()
{
    if (!m_started)
        start();
    if (!m_done) {
        QEventLoop loop;
        connect(this, &Job::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_result;
}

void Job::setProgress(double progress)
{
    // Adding 1.0 keeps qFuzzyCompare usable when either value is 0, which it cannot compare
    // directly.
    if (m_done || qFuzzyCompare(progress + 1.0, m_progress + 1.0))
        return;
    m_progress = progress;
    emit progressChanged(m_progress);
}

void Job::setStatus(const QString &status)
{
    if (m_done || status == m_status)
        return;
    m_status = status;
    emit statusChanged(m_status);
}

bool Job::finish(JobResult::Code code, const QString &text)
{
    if (m_done)
        return false;
    m_done = true;
    m_running = false;
    if (m_timeout)
        m_timeout->stop();
    m_result.code = code;
    m_result.text = text;
    if (!text.isEmpty() && text != m_status) {
        m_status = text;
        emit statusChanged(m_status);
    }
    emit runningChanged();
    emit finished(m_result);
    return true;
}
