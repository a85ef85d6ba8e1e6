#pragma once

#include <QByteArray>

#include "wire/eventwait.h"

// Collects the chunks of one fetch of device-supplied data (custom configuration definitions, QML).
// Only a chunk that continues exactly where the collected bytes end is taken; late duplicates and chunks
// past a gap are dropped (the request is repeated). A total that changes, or one beyond the cap, refuses
// the fetch, so a misbehaving peer cannot grow the buffer.
class ChunkCollector
{
public:
    explicit ChunkCollector(int maxBytes) : m_maxBytes(maxBytes) { }

    // Accept when the reply moved the fetch on (the first reply always does: it tells the total), Fail
    // when it refused the fetch, Ignore otherwise.
    EventWait::Verdict take(int replyTotal, int offset, const QByteArray &data);

    bool refused() const { return m_refused; }
    // The announced total, -1 before the first reply.
    int total() const { return m_total; }
    const QByteArray &data() const { return m_data; }
    bool complete() const { return !m_refused && m_total >= 0 && m_data.size() == m_total; }

private:
    int m_maxBytes;
    int m_total = -1;
    bool m_refused = false;
    QByteArray m_data;
};
