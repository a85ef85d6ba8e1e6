#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>

// Slows password guessing at the hub. Wrong passwords are counted per peer address and per device
// ID; past a few free ones, every further wrong password makes that address (or that ID) wait twice as
// long as the last time before its next login is even looked at. A login during the wait is refused
// without comparing its password, so a guess made then tells nothing, and does not count. A record
// is forgotten after a quiet while. IPv6 peers are counted per /64 network, the block a single
// host usually holds.
class HubLoginGuard
{
public:
    // An ID's wait is capped lower than an address's: a stranger who guesses at an ID also keeps
    // its owner out while it waits.
    static constexpr int kFreeFailuresPerPeer = 5;
    static constexpr int kFreeFailuresPerId = 20;
    static constexpr qint64 kFirstWaitMs = 1000;
    static constexpr qint64 kMaxPeerWaitMs = 10 * 60 * 1000;
    static constexpr qint64 kMaxIdWaitMs = 60 * 1000;
    static constexpr qint64 kForgetAfterMs = 30 * 60 * 1000;
    // Records kept per kind; beyond it forgotten and harmless records make room first.
    static constexpr int kMaxRecords = 20000;

    enum class Verdict { Allowed, PeerWaits, IdWaits };

    HubLoginGuard();

    // Whether a login for `id` from `peer` may have its password compared now.
    Verdict check(const QHostAddress &peer, const QByteArray &id);
    // The password of an allowed login was wrong.
    void recordFailure(const QHostAddress &peer, const QByteArray &id);
    // Milliseconds until the address or the ID may try again (0 when it may now).
    qint64 waitLeftMs(const QHostAddress &peer, const QByteArray &id) const;

    // The key a peer address is counted under.
    static QString peerKey(const QHostAddress &peer);

private:
    struct Record
    {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 waitUntilMs = 0;
    };
    template <typename Key>
    static void fail(QHash<Key, Record> &records, const Key &key, int freeFailures, qint64 maxWaitMs, qint64 now);
    template <typename Key>
    static void makeRoom(QHash<Key, Record> &records, int freeFailures, qint64 now);
    template <typename Key>
    static qint64 waitLeft(const QHash<Key, Record> &records, const Key &key, qint64 now);

    QElapsedTimer m_clock;
    QHash<QString, Record> m_peers;
    QHash<QByteArray, Record> m_ids;
};
