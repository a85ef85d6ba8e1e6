/*
 * Runs one DeviceRequest from start to end. begin hands it to its queue, and the queue calls
 * markSent as the payload goes out, which starts the single-shot reply timer. end closes it with
 * the queue's verdict. A time-out finishes it TimedOut and then aborts it, which tells the queue
 * that it ended without its reply.
 */
#include "protocol/devicerequest.h"

#include <QTimer>

#include "protocol/devicerequests.h"

DeviceRequest::DeviceRequest(DeviceRequests *queue, const DeviceTarget &target, int timeoutMs,
                             std::function<void()> encode, QObject *parent)
    : Job(parent),
      m_queue(queue),
      m_target(target),
      m_timeoutMs(timeoutMs),
      m_encode(std::move(encode)),
      m_replyTimer(new QTimer(this))
{
    m_replyTimer->setSingleShot(true);
    // abort follows only when finish returns true. abort stops the timer and lets the queue hold
    // the reply signal for its grace time.
    connect(m_replyTimer, &QTimer::timeout, this, [this]() {
        if (finish(JobResult::TimedOut, tr("No answer in time.")))
            abort();
    });
}

DeviceRequest::~DeviceRequest()
{
    // Passing true makes the queue erase its entry, so the queue keeps no pointer to a destroyed
    // request.
    if (m_queue)
        m_queue->requestEnded(this, true);
}

void DeviceRequest::begin()
{
    // m_queue is a QPointer and becomes null once the queue is deleted, so the request ends
    // Disconnected without being queued.
    if (!m_queue) {
        finish(JobResult::Disconnected, tr("The device is not connected."));
        return;
    }
    m_queue->enqueue(this);
}

void DeviceRequest::abort()
{
    m_replyTimer->stop();
    if (m_queue)
        m_queue->requestEnded(this, false);
}

void DeviceRequest::markSent()
{
    m_sent = true;
    // A time-out of zero or less starts no timer, and the request then waits for its reply without
    // limit.
    if (m_timeoutMs > 0)
        m_replyTimer->start(m_timeoutMs);
}

void DeviceRequest::end(JobResult::Code code, const QString &text)
{
    m_replyTimer->stop();
    finish(code, text);
}
