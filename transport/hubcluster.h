#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <functional>

#include "transport/hubrefusallog.h"
#include "transport/hubregistryentry.h"

class RedisClient;
struct RedisReply;

// One hub instance's share of a cluster's device registry in Redis. Each instance keeps a heartbeat
// key ("zelk:hub:inst:NAME", its run's random token, expiring kInstanceTtlMs after the last renewal)
// and writes the devices it holds under "zelk:hub:dev:<hex ID>". A device entry counts only while
// its owner's heartbeat holds the token the entry names, so the devices of an instance that died
// are free again within kInstanceTtlMs; every expiry is kept by Redis, never by comparing the clocks
// of two machines. Entries are also renewed now and then with a longer expiry, so that Redis drops
// what nobody holds any more. Every write that decides who owns an ID is a compare-and-set script,
// so two instances registering the same ID at once cannot both win.
//
// The slow verifier of a password is derived on a worker thread; no call here blocks the event loop.
class HubCluster : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHeartbeatMs = 1000;
    static constexpr int kInstanceTtlMs = 3000;
    static constexpr int kEntryTtlMs = 60000;
    static constexpr int kEntryRenewMs = 15000;
    // A registration that lost a race to another instance looks again this many times.
    static constexpr int kClaimAttempts = 3;

    struct Options
    {
        QHostAddress registryHost;
        quint16 registryPort = RegistryUrl::kDefaultPort;
        int registryDb = 0;
        QByteArray instance;
        // Where other instances reach this one's peer port.
        QHostAddress peerAddress;
        quint16 peerPort = 0;
        int iterations = HubRegistryEntry::kDefaultIterations;
    };

    enum class Claim { Claimed, WrongPassword, Unavailable, Busy };
    struct Owner
    {
        enum class State { Absent, Live, Malformed, Unavailable };
        State state = State::Absent;
        bool self = false;
        HubRegistryEntry entry;
        QByteArray text; // as found in the registry
    };

    explicit HubCluster(const Options &options, QObject *parent = nullptr);
    ~HubCluster() override;

    void start();
    // Stops talking to Redis; callbacks still outstanding are dropped.
    void stop();
    // Connected, and this instance's heartbeat is its own.
    bool isUsable() const { return m_usable; }
    const Options &options() const { return m_options; }
    QByteArray token() const { return m_token; }

    // Registers id for this instance unless a live entry with another password holds it. The
    // callback runs later, on the event loop, unless the cluster was stopped.
    void claim(const QByteArray &id, const QByteArray &password, std::function<void(Claim)> done);
    // The device left this instance: its entry goes, if it is still this instance's.
    void release(const QByteArray &id);
    void lookup(const QByteArray &id, std::function<void(const Owner &)> done);
    // Checks a password against an entry's verifier on the worker thread.
    void verify(const HubRegistryEntry &entry, const QByteArray &password, std::function<void(bool)> done);

    // Registrations refused because the registry could not be used, since start.
    qint64 unavailableRefusals() const { return m_unavailableLog->total(); }

signals:
    // Another instance now holds an ID this instance held: its device here is stale.
    void entryLost(const QByteArray &id);
    void usableChanged(bool usable);

private:
    void heartbeat();
    void setUsable(bool usable);
    void renewSome();
    void renew(const QByteArray &id);
    void claimStep(const QByteArray &id, const QByteArray &password, int attempt, std::function<void(Claim)> done);
    void write(const QByteArray &id, const QByteArray &expected, const HubRegistryEntry &entry, int attempt,
               const QByteArray &password, std::function<void(Claim)> done);
    void onWorker(std::function<QByteArray()> work, std::function<void(const QByteArray &)> done);
    // Wraps a callback so that it is dropped once the cluster stopped or was stopped and started again.
    template <typename F>
    auto guarded(F f);

    Options m_options;
    QByteArray m_token;
    RedisClient *m_redis;
    QThreadPool m_workers;
    QTimer m_heartbeat;
    QTimer m_renewal;
    bool m_usable = false;
    bool m_conflictLogged = false;
    quint64 m_generation = 0;
    // The text of every entry this instance wrote and still holds.
    QHash<QByteArray, QByteArray> m_mine;
    QList<QByteArray> m_renewQueue;
    QSet<QByteArray> m_claiming;
    HubRefusalLog *m_unavailableLog;
};
