/*
 * Keeps wrong-password records in two hashes, one keyed by peer key and one by device ID, timed by
 * a monotonic clock started at construction. check() and waitLeftMs() only read the wait
 * deadlines. recordFailure() bumps both records, and makeRoom() evicts records when a hash is
 * full.
 */
#include "transport/hubloginguard.h"

#include <algorithm>

HubLoginGuard::HubLoginGuard() { m_clock.start(); }

QString HubLoginGuard::peerKey(const QHostAddress &peer)
{
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    if (isV4) {
        return QHostAddress(v4).toString();
    }
    Q_IPV6ADDR v6 = peer.toIPv6Address();
    // The low 64 bits are zeroed, so 2001:db8::1 and 2001:db8::ffff share the key "2001:db8::/64".
    std::fill(v6.c + 8, v6.c + 16, quint8(0));
    return QHostAddress(v6).toString() + QStringLiteral("/64");
}

template <typename Key>
qint64 HubLoginGuard::waitLeft(const QHash<Key, Record> &records, const Key &key, qint64 now)
{
    const auto it = records.constFind(key);
    return it == records.constEnd() ? 0 : std::max<qint64>(0, it->waitUntilMs - now);
}

HubLoginGuard::Verdict HubLoginGuard::check(const QHostAddress &peer, const QByteArray &id)
{
    const qint64 now = m_clock.elapsed();
    // The peer is checked first, so when both wait the verdict is PeerWaits.
    if (waitLeft(m_peers, peerKey(peer), now) > 0) {
        return Verdict::PeerWaits;
    }
    if (waitLeft(m_ids, id, now) > 0) {
        return Verdict::IdWaits;
    }
    return Verdict::Allowed;
}

qint64 HubLoginGuard::waitLeftMs(const QHostAddress &peer, const QByteArray &id) const
{
    const qint64 now = m_clock.elapsed();
    return std::max(waitLeft(m_peers, peerKey(peer), now), waitLeft(m_ids, id, now));
}

void HubLoginGuard::recordFailure(const QHostAddress &peer, const QByteArray &id)
{
    const qint64 now = m_clock.elapsed();
    fail(m_peers, peerKey(peer), kFreeFailuresPerPeer, kMaxPeerWaitMs, now);
    fail(m_ids, id, kFreeFailuresPerId, kMaxIdWaitMs, now);
}

template <typename Key>
void HubLoginGuard::fail(QHash<Key, Record> &records, const Key &key, int freeFailures, qint64 maxWaitMs, qint64 now)
{
    auto it = records.find(key);
    // A record quiet for longer than kForgetAfterMs starts over from zero failures before this one
    // is counted.
    if (it != records.end() && now - it->lastFailureMs > kForgetAfterMs) {
        *it = Record();
    }
    if (it == records.end()) {
        if (records.size() >= kMaxRecords) {
            makeRoom(records, freeFailures, now);
        }
        if (records.size() >= kMaxRecords) {
            return; // the other kind of record still holds the guesser back
        }
        it = records.insert(key, Record());
    }
    ++it->failures;
    it->lastFailureMs = now;
    // For a peer (5 free), the sixth failure waits 1 s, the seventh 2 s and the tenth 16 s. The
    // sixteenth would give 1024 s, so it is capped at 600 s.
    const int over = it->failures - freeFailures;
    if (over > 0) {
        // 1 s, 2 s, 4 s, ... up to the cap; the shift is bounded before it could overflow.
        const qint64 wait = std::min(maxWaitMs, kFirstWaitMs << std::min(over - 1, 30));
        it->waitUntilMs = now + wait;
    }
}

template <typename Key>
void HubLoginGuard::makeRoom(QHash<Key, Record> &records, int freeFailures, qint64 now)
{
    for (auto it = records.begin(); it != records.end();) {
        const bool forgotten = now - it->lastFailureMs > kForgetAfterMs;
        // Harmless means still within the free failures and not waiting, so dropping it only
        // forgets free guesses.
        const bool harmless = it->failures <= freeFailures && it->waitUntilMs <= now;
        if (forgotten || harmless) {
            it = records.erase(it);
        } else {
            ++it;
        }
    }
}
