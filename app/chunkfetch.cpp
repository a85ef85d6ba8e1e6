/*
 * Runs one chunked fetch from timer and reply events. start() asks for the first bytes, and each
 * accepted reply queues next(), which asks for the following chunk or ends the fetch. The
 * single-shot timer sends the same request again when its reply does not come. stop() bumps
 * m_generation, so a step queued for an earlier fetch does nothing.
 */
#include "app/chunkfetch.h"

ChunkFetch::ChunkFetch(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ChunkFetch::attempt);
}

void ChunkFetch::start(Request request)
{
    stop();
    m_request = std::move(request);
    m_chunks = ChunkCollector(kMaxBytes);
    m_running = true;
    ask(kFirstLen, 0);
}

void ChunkFetch::stop()
{
    m_running = false;
    m_timer.stop();
    ++m_generation;
}

void ChunkFetch::ask(int len, int offset)
{
    m_len = len;
    m_offset = offset;
    m_attempts = 0;
    attempt();
}

void ChunkFetch::attempt()
{
    if (!m_running)
        return;
    // The fetch ends unsuccessfully after kAttempts sends of the same request, or once the
    // collector has refused it.
    if (m_attempts >= kAttempts || m_chunks.refused()) {
        end(false);
        return;
    }
    ++m_attempts;
    m_timer.start(kReplyTimeoutMs);
    // The reply may come while the request is written out; take() then queues the next step.
    m_request(m_len, m_offset);
}

void ChunkFetch::take(int total, int offset, const QByteArray &data)
{
    // A stopped timer means a reply was already taken for this request, so further replies are
    // dropped until the next request goes out.
    if (!m_running || !m_timer.isActive())
        return;
    const EventWait::Verdict verdict = m_chunks.take(total, offset, data);
    if (verdict == EventWait::Verdict::Ignore)
        return;
    m_timer.stop();
    // The next request goes out from the event loop, not from inside the reply's delivery.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, verdict]() {
            if (generation != m_generation)
                return;
            if (verdict == EventWait::Verdict::Accept)
                next();
            else
                attempt();
        },
        Qt::QueuedConnection);
}

void ChunkFetch::next()
{
    const int have = m_chunks.data().size();
    // With a total of 1000 after the first 10 bytes, the requests are 400 at offset 10, 400 at
    // offset 410, then 190 at offset 810.
    if (have < m_chunks.total())
        ask(qMin(m_chunks.total() - have, kMaxLen), have);
    else
        end(m_chunks.complete());
}

void ChunkFetch::end(bool ok)
{
    stop();
    emit finished(ok);
}
