/*
 * Lets hub instances share device IDs through a Redis registry. Each run keeps a heartbeat key
 * filled with its random token, and an entry counts as live only while its owner's heartbeat still
 * holds the token written in it. claim() reads the entry and either checks the password against a
 * live foreign entry or derives a new verifier on the worker pool. It then writes with a
 * compare-and-set script, retrying a bounded number of times. Held entries live in m_mine and are
 * renewed on a timer, and stop() raises m_generation so every guarded callback still pending is
 * dropped.
 */
#include "transport/hubcluster.h"

#include <QRunnable>

#include <utility>

#include "transport/redisclient.h"
#include "transport/tcphub.h"
#include "transport/transportlogging.h"

namespace {
// KEYS[1] device key; ARGV[1] instance key prefix. The entry and the token its owner's heartbeat holds.
constexpr const char *kLookupScript = R"(
local v = redis.call('GET', KEYS[1])
if not v then return false end
local name = string.match(v, '^1 ([%w%._%-]+) ')
local t = false
if name then t = redis.call('GET', ARGV[1] .. name) end
return {v, t or ''}
)";
// KEYS[1] device key; ARGV[1] the text expected there ('' for none), ARGV[2] the new text, ARGV[3] expiry.
constexpr const char *kClaimScript = R"(
local cur = redis.call('GET', KEYS[1])
if (cur or '') ~= ARGV[1] then return 0 end
redis.call('SET', KEYS[1], ARGV[2], 'PX', ARGV[3])
return 1
)";
// KEYS[1] device key; ARGV[1] this instance's text, ARGV[2] expiry. 1 renewed, 2 written again, 0 taken.
constexpr const char *kRenewScript = R"(
local cur = redis.call('GET', KEYS[1])
if cur == ARGV[1] then redis.call('PEXPIRE', KEYS[1], ARGV[2]) return 1 end
if not cur then redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2]) return 2 end
return 0
)";
// KEYS[1] device key; ARGV[1] this instance's text.
constexpr const char *kReleaseScript = R"(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0
)";
// KEYS[1] instance key; ARGV[1] token, ARGV[2] expiry. 1 renewed, 2 taken afresh, 0 held by another run.
constexpr const char *kHeartbeatScript = R"(
local cur = redis.call('GET', KEYS[1])
if cur and cur ~= ARGV[1] then return 0 end
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2])
if cur then return 1 end
return 2
)";
}

// Wraps a callback so it runs only if stop() has not raised m_generation since the wrapper was
// made. Example: a reply to a request sent in generation 3 that arrives after a stop (generation
// 4) is discarded, and that claim's done is never called.
template <typename F>
auto HubCluster::guarded(F f)
{
    const quint64 generation = m_generation;
    return [this, generation, f = std::move(f)](auto &&...args) {
        if (generation == m_generation) {
            f(std::forward<decltype(args)>(args)...);
        }
    };
}

// m_token is random per construction, so two runs using the same instance ID differ in what their
// heartbeats hold.
HubCluster::HubCluster(const Options &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_token(HubRegistryEntry::randomBytes(HubRegistryEntry::kTokenBytes).toHex()),
      m_redis(new RedisClient(options.registryHost, options.registryPort, options.registryDb, this)),
      m_unavailableLog(new HubRefusalLog(QStringLiteral("Registration refused"), this))
{
    // Deriving verifiers may use both cores of a small server, never all of a large one.
    m_workers.setMaxThreadCount(qBound(1, QThread::idealThreadCount() - 1, 4));
    m_heartbeat.setInterval(kHeartbeatMs);
    connect(&m_heartbeat, &QTimer::timeout, this, &HubCluster::heartbeat);
    m_renewal.setInterval(kEntryRenewMs);
    connect(&m_renewal, &QTimer::timeout, this, &HubCluster::renewSome);
    // A heartbeat as soon as the connection is up settles usability on the first reply instead of
    // waiting for the timer.
    connect(m_redis, &RedisClient::connected, this, &HubCluster::heartbeat);
    // Losing the connection makes the cluster unusable at once; only a later heartbeat reply makes
    // it usable again.
    connect(m_redis, &RedisClient::disconnected, this, [this]() { setUsable(false); });
}

HubCluster::~HubCluster()
{
    // stop() first so any worker result still queued is dropped, then the pool is waited on so no
    // worker outlives this object.
    stop();
    m_workers.waitForDone();
}

void HubCluster::start()
{
    m_redis->start();
    m_heartbeat.start();
    m_renewal.start();
}

void HubCluster::stop()
{
    // Raised first: replies in flight and worker results then fail the guarded() check, so no
    // pending claim completes and no entryLost fires after stop.
    ++m_generation;
    m_heartbeat.stop();
    m_renewal.stop();
    m_redis->stop();
    m_mine.clear();
    m_claiming.clear();
    m_usable = false;
}

void HubCluster::setUsable(bool usable)
{
    if (m_usable == usable) {
        return;
    }
    m_usable = usable;
    if (usable) {
        m_conflictLogged = false;
        qCInfo(lcHub).noquote()
            << QStringLiteral("Registry in use as instance %1").arg(QString::fromLatin1(m_options.instance));
    } else {
        qCWarning(lcHub) << "Registry unreachable: held devices keep relaying, new registrations are refused "
                            "until it is back";
    }
    emit usableChanged(usable);
}

void HubCluster::heartbeat()
{
    if (!m_redis->isConnected()) {
        return;
    }
    m_redis->command({"EVAL", kHeartbeatScript, "1", HubRegistryEntry::instanceKey(m_options.instance), m_token,
                      QByteArray::number(kInstanceTtlMs)},
                     guarded([this](const RedisReply &reply) {
                         // Any non-integer reply leaves usability unchanged; only an error is
                         // logged, cut to 200 bytes.
                         if (reply.type != RedisReply::Type::Integer) {
                             if (reply.type == RedisReply::Type::Error) {
                                 qCWarning(lcHub).noquote()
                                     << "Registry heartbeat refused:" << QString::fromUtf8(reply.string.left(200));
                             }
                             return;
                         }
                         if (reply.integer == 0) {
                             if (!m_conflictLogged) {
                                 m_conflictLogged = true;
                                 qCCritical(lcHub).noquote()
                                     << QStringLiteral("Instance ID %1 is in use by another running instance; "
                                                       "registrations here are refused until it is free")
                                            .arg(QString::fromLatin1(m_options.instance));
                             }
                             m_usable = true; // logged above, not as an outage
                             setUsable(false);
                             return;
                         }
                         setUsable(true);
                         if (reply.integer == 2) {
                             // A registry that lost our heartbeat (restarted, or we were away) may have
                             // lost our entries too: write them again.
                             for (auto it = m_mine.cbegin(); it != m_mine.cend(); ++it) {
                                 renew(it.key());
                             }
                         }
                     }));
}

void HubCluster::renewSome()
{
    if (!m_usable) {
        return;
    }
    for (auto it = m_mine.cbegin(); it != m_mine.cend(); ++it) {
        renew(it.key());
    }
}

void HubCluster::renew(const QByteArray &id)
{
    // The renewal carries the text this instance wrote, so the script can tell its own entry from
    // another instance's.
    const QByteArray text = m_mine.value(id);
    m_redis->command(
        {"EVAL", kRenewScript, "1", HubRegistryEntry::deviceKey(id), text, QByteArray::number(kEntryTtlMs)},
        guarded([this, id, text](const RedisReply &reply) {
            // Dropped only if m_mine still holds the same text, so an ID claimed again while this
            // renewal was in flight is kept; error replies drop nothing.
            if (reply.type == RedisReply::Type::Integer && reply.integer == 0 && m_mine.value(id) == text) {
                m_mine.remove(id);
                emit entryLost(id);
            }
        }));
}

void HubCluster::claim(const QByteArray &id, const QByteArray &password, std::function<void(Claim)> done)
{
    // Every outcome passes through here: the ID leaves m_claiming, and a refusal for
    // unavailability is counted before the caller hears the result.
    auto finish = [this, id, done = std::move(done)](Claim result) {
        m_claiming.remove(id);
        if (result == Claim::Unavailable) {
            m_unavailableLog->count(
                QStringLiteral("for ID %1: the registry cannot be used now").arg(TcpHub::printableId(id)));
        }
        done(result);
    };
    if (!m_usable) {
        // Deferred through a zero-delay timer, so the caller's callback never runs inside claim()
        // itself.
        QTimer::singleShot(0, this, guarded([finish]() { finish(Claim::Unavailable); }));
        return;
    }
    // One claim per ID at a time in this instance; a concurrent request for the same ID is
    // answered Busy.
    if (m_claiming.contains(id)) {
        QTimer::singleShot(0, this, guarded([done = finish]() { done(Claim::Busy); }));
        return;
    }
    m_claiming.insert(id);
    claimStep(id, password, 1, finish);
}

void HubCluster::claimStep(const QByteArray &id, const QByteArray &password, int attempt,
                           std::function<void(Claim)> done)
{
    lookup(id, [this, id, password, attempt, done](const Owner &owner) {
        if (owner.state == Owner::State::Unavailable) {
            done(Claim::Unavailable);
            return;
        }
        HubRegistryEntry mine;
        mine.instance = m_options.instance;
        mine.token = m_token;
        mine.address = m_options.peerAddress;
        mine.port = m_options.peerPort;
        // The text the claim script must find under the key: empty when lookup found the ID free,
        // otherwise the entry lookup read.
        const QByteArray expected = owner.state == Owner::State::Absent ? QByteArray() : owner.text;
        if (owner.state == Owner::State::Live && !owner.self) {
            // Only the device that registered an ID, knowing its password, may move it here.
            verify(owner.entry, password, [this, id, password, attempt, done, expected, owner, mine](bool ok) mutable {
                if (!ok) {
                    done(Claim::WrongPassword);
                    return;
                }
                // A moved entry keeps the registering device's iterations, salt and verifier, so
                // the same password still opens it afterwards.
                mine.iterations = owner.entry.iterations;
                mine.salt = owner.entry.salt;
                mine.verifier = owner.entry.verifier;
                write(id, expected, mine, attempt, password, done);
            });
            return;
        }
        // Reached for a free ID, a malformed entry and an entry this run already holds; each gets
        // a new salt and a verifier derived from the given password.
        if (owner.state == Owner::State::Malformed) {
            qCWarning(lcHub).noquote()
                << QStringLiteral("Registry entry of ID %1 is not a hub's; replaced").arg(TcpHub::printableId(id));
        }
        const int iterations = m_options.iterations;
        const QByteArray salt = HubRegistryEntry::randomBytes(HubRegistryEntry::kSaltBytes);
        // Key derivation runs on the worker pool, off the event loop; the write follows back on
        // this object's thread.
        onWorker(
            [password, salt, iterations]() { return HubRegistryEntry::deriveVerifier(password, salt, iterations); },
            [this, id, password, attempt, done, expected, mine, salt, iterations](const QByteArray &verifier) mutable {
                mine.iterations = iterations;
                mine.salt = salt;
                mine.verifier = verifier;
                write(id, expected, mine, attempt, password, done);
            });
    });
}

void HubCluster::write(const QByteArray &id, const QByteArray &expected, const HubRegistryEntry &entry, int attempt,
                       const QByteArray &password, std::function<void(Claim)> done)
{
    const QByteArray text = entry.toText();
    m_redis->command(
        {"EVAL", kClaimScript, "1", HubRegistryEntry::deviceKey(id), expected, text, QByteArray::number(kEntryTtlMs)},
        guarded([this, id, text, attempt, password, done](const RedisReply &reply) {
            // Any non-integer reply counts as Unavailable.
            if (reply.type != RedisReply::Type::Integer) {
                done(Claim::Unavailable);
            } else if (reply.integer == 1) {
                // Recorded with the exact text written, which renew() and release() later present
                // to the scripts.
                m_mine.insert(id, text);
                done(Claim::Claimed);
            } else if (attempt < kClaimAttempts) {
                // Another instance wrote in between: decide again on what is there now.
                claimStep(id, password, attempt + 1, done);
            } else {
                done(Claim::Busy);
            }
        }));
}

void HubCluster::release(const QByteArray &id)
{
    // Removed before the request, so an ID this instance does not hold is ignored and one released
    // twice is sent once.
    const QByteArray text = m_mine.take(id);
    if (text.isEmpty()) {
        return;
    }
    // No callback: the script deletes only if the key still holds this text, and the outcome is
    // not awaited.
    m_redis->command({"EVAL", kReleaseScript, "1", HubRegistryEntry::deviceKey(id), text});
}

void HubCluster::lookup(const QByteArray &id, std::function<void(const Owner &)> done)
{
    m_redis->command(
        {"EVAL", kLookupScript, "1", HubRegistryEntry::deviceKey(id), HubRegistryEntry::instanceKeyPrefix()},
        guarded([this, done](const RedisReply &reply) {
            Owner owner;
            if (reply.type == RedisReply::Type::Nil) {
                owner.state = Owner::State::Absent;
            } else if (reply.type == RedisReply::Type::Failed) {
                owner.state = Owner::State::Unavailable;
            } else if (reply.type == RedisReply::Type::Array && reply.elements.size() == 2
                       && reply.elements.at(0).type == RedisReply::Type::String) {
                // The first element is the entry text, the second the token its owner's heartbeat
                // holds, empty when that heartbeat is gone. Example: an entry naming token T with
                // heartbeat T is Live; with an empty heartbeat it is Absent, as if the ID were
                // free.
                owner.text = reply.elements.at(0).string;
                if (!HubRegistryEntry::parse(owner.text, &owner.entry)) {
                    owner.state = Owner::State::Malformed;
                } else {
                    const QByteArray heartbeat = reply.elements.at(1).string;
                    // The owner's heartbeat must hold the very run that wrote the entry.
                    owner.state = heartbeat == owner.entry.token ? Owner::State::Live : Owner::State::Absent;
                    // Self only when both the instance ID and this run's token match, so an entry
                    // left by an earlier run with the same ID is not counted as this run's.
                    owner.self = owner.entry.instance == m_options.instance && owner.entry.token == m_token;
                }
            } else {
                // Something else under the key (another type, or a script error).
                owner.state = Owner::State::Malformed;
            }
            done(owner);
        }));
}

void HubCluster::verify(const HubRegistryEntry &entry, const QByteArray &password, std::function<void(bool)> done)
{
    // The result travels as a byte array because onWorker carries QByteArray: non-empty for a
    // match.
    onWorker([entry, password]() { return QByteArray(entry.matches(password) ? "1" : ""); },
             [done](const QByteArray &result) { done(!result.isEmpty()); });
}

void HubCluster::onWorker(std::function<QByteArray()> work, std::function<void(const QByteArray &)> done)
{
    // Wrapped here, on the calling thread, so it holds the generation current now and a stop()
    // while the work runs drops the result.
    auto deliver = guarded(std::move(done));
    m_workers.start(QRunnable::create([this, work = std::move(work), deliver = std::move(deliver)]() {
        // Runs on a pool thread; the work lambdas given by verify() and claimStep() capture only
        // copied values.
        const QByteArray result = work();
        // Queued to this object: dropped with it should it be gone by then.
        QMetaObject::invokeMethod(
            this, [deliver, result]() { deliver(result); }, Qt::QueuedConnection);
    }));
}
