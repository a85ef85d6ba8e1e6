#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

// One device's record in the shared registry of a hub cluster, kept as one line of ASCII text:
//   "1 INSTANCE TOKEN ADDRESS PORT ITERATIONS SALT VERIFIER"
// INSTANCE is the owner's name, TOKEN its run's random token (the entry is live only while the
// owner's heartbeat key holds the same token), ADDRESS and PORT its peer port, and the password is
// kept only as a salted PBKDF2-HMAC-SHA256 verifier (hex) with its iteration count. Anything else
// found under a device key, written by something other than a hub, is refused by parse().
struct HubRegistryEntry
{
    static constexpr int kVersion = 1;
    static constexpr int kTokenBytes = 8;
    static constexpr int kSaltBytes = 16;
    static constexpr int kVerifierBytes = 32;
    static constexpr int kMinIterations = 1000;
    static constexpr int kMaxIterations = 1000000;
    static constexpr int kDefaultIterations = 10000;
    static constexpr int kMaxInstanceLen = 64;
    static constexpr int kMaxTextLen = 512;

    QByteArray instance;
    QByteArray token; // hex
    QHostAddress address;
    quint16 port = 0;
    int iterations = kDefaultIterations;
    QByteArray salt; // raw
    QByteArray verifier; // raw

    QByteArray toText() const;
    static bool parse(const QByteArray &text, HubRegistryEntry *out);

    // Letters, digits, '.', '-' and '_', 1 to kMaxInstanceLen of them.
    static bool isValidInstanceName(const QByteArray &name);
    static QByteArray deriveVerifier(const QByteArray &password, const QByteArray &salt, int iterations);
    // Whether password matches, in time that does not depend on where it differs.
    bool matches(const QByteArray &password) const;
    static QByteArray randomBytes(int count);

    // Keys under which the cluster keeps its records.
    static QByteArray deviceKey(const QByteArray &id);
    static QByteArray instanceKeyPrefix();
    static QByteArray instanceKey(const QByteArray &name);
};

// Where the registry is: "redis://HOST:PORT[/DB]", HOST an address ("[...]" for IPv6) or a name.
struct RegistryUrl
{
    static constexpr int kDefaultPort = 6379;
    static constexpr int kMaxDb = 1000000;
    QString host;
    quint16 port = kDefaultPort;
    int db = 0;
    static bool parse(const QString &text, RegistryUrl *out);
};
