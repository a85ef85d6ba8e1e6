/*
 * Checks each fetch reply against the announced total and the bytes collected so far, and appends
 * only the chunk that continues them.
 */
#include "app/chunkcollector.h"

#include "app/applogging.h"

EventWait::Verdict ChunkCollector::take(int replyTotal, int offset, const QByteArray &data)
{
    if (m_refused)
        return EventWait::Verdict::Fail;
    if (replyTotal < 0 || replyTotal > m_maxBytes || (m_total >= 0 && replyTotal != m_total)) {
        qCWarning(lcSession) << "Chunked fetch refused: total" << replyTotal << "after" << m_total;
        m_refused = true;
        return EventWait::Verdict::Fail;
    }
    const bool first = m_total < 0;
    m_total = replyTotal;
    // The first reply's own bytes are appended like any other chunk, since it comes at offset 0
    // with nothing collected yet.
    if (offset == m_data.size() && !data.isEmpty()) {
        if (m_data.size() + data.size() > m_total) {
            qCWarning(lcSession) << "Chunked fetch refused: chunk beyond the total";
            m_refused = true;
            return EventWait::Verdict::Fail;
        }
        m_data.append(data);
        return EventWait::Verdict::Accept;
    }
    // A duplicate or a chunk after a gap gives Ignore, but the first reply still gives Accept
    // because it set the total.
    return first ? EventWait::Verdict::Accept : EventWait::Verdict::Ignore;
}
