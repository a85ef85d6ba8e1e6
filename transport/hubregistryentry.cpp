/*
 * Converts a device's registry record to and from its one-line text and holds the helpers hubs
 * share for it: verifier derivation and comparison, random bytes, and the registry key names.
 * parse() accepts only text that toText() could have written, checking every field, so a malformed
 * value under a device key is refused rather than half-read. RegistryUrl::parse reads the
 * registry's location from a redis URL.
 */
#include "transport/hubregistryentry.h"

#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "transport/tcphub.h"

namespace {
bool isHex(const QByteArray &text, int bytes)
{
    // Exactly two lower-case hex digits per byte, as toHex() writes them: a 16-byte salt must be
    // 32 characters of 0-9 and a-f, and upper case fails.
    if (text.size() != bytes * 2) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool parseNumber(const QByteArray &text, int min, int max, int *out)
{
    // No leading zeros and at most 7 digits, so the text is canonical and toInt() cannot overflow
    // before the range check.
    if (text.isEmpty() || text.size() > 7 || (text.size() > 1 && text.startsWith('0'))) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const int value = text.toInt();
    if (value < min || value > max) {
        return false;
    }
    *out = value;
    return true;
}
}

QByteArray HubRegistryEntry::toText() const
{
    return QByteArray::number(kVersion) + ' ' + instance + ' ' + token + ' ' + address.toString().toLatin1() + ' '
           + QByteArray::number(port) + ' ' + QByteArray::number(iterations) + ' ' + salt.toHex() + ' '
           + verifier.toHex();
}

bool HubRegistryEntry::parse(const QByteArray &text, HubRegistryEntry *out)
{
    if (text.size() > kMaxTextLen) {
        return false;
    }
    const QList<QByteArray> fields = text.split(' ');
    // split(' ') keeps empty fields, so a doubled or trailing space changes the count or leaves an
    // empty field that fails its check.
    if (fields.size() != 8 || fields.at(0) != QByteArray::number(kVersion)) {
        return false;
    }
    HubRegistryEntry entry;
    entry.instance = fields.at(1);
    entry.token = fields.at(2);
    int port = 0;
    if (!isValidInstanceName(entry.instance) || !isHex(entry.token, kTokenBytes)
        || !parseNumber(fields.at(4), 1, 65535, &port)
        || !parseNumber(fields.at(5), kMinIterations, kMaxIterations, &entry.iterations)
        || !isHex(fields.at(6), kSaltBytes) || !isHex(fields.at(7), kVerifierBytes)) {
        return false;
    }
    // Only an address written as an address: no names, no scope, nothing a resolver would look up.
    const QByteArray &addressText = fields.at(3);
    if (addressText.isEmpty() || addressText.contains('%')) {
        return false;
    }
    entry.address = QHostAddress(QString::fromLatin1(addressText));
    // Only the exact spelling QHostAddress itself writes passes, so any other form of the same
    // address is refused.
    if (entry.address.isNull() || entry.address.toString().toLatin1() != addressText) {
        return false;
    }
    entry.port = quint16(port);
    entry.salt = QByteArray::fromHex(fields.at(6));
    entry.verifier = QByteArray::fromHex(fields.at(7));
    *out = entry;
    return true;
}

bool HubRegistryEntry::isValidInstanceName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > kMaxInstanceLen) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                        || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

QByteArray HubRegistryEntry::deriveVerifier(const QByteArray &password, const QByteArray &salt, int iterations)
{
    // SHA-256 with kVerifierBytes (32) of output; the cost grows linearly with iterations, which
    // parse() limits to 1000 to 1000000.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations,
                                              quint64(kVerifierBytes));
}

bool HubRegistryEntry::matches(const QByteArray &password) const
{
    // Recomputes with the stored salt and iteration count; a wrong salt or count gives a different
    // verifier and no match.
    return TcpHub::passwordsEqual(deriveVerifier(password, salt, iterations), verifier);
}

QByteArray HubRegistryEntry::randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The system generator draws on the operating system's source, as salts and tokens need.
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// The id is hex-encoded, so any bytes make a printable key.
QByteArray HubRegistryEntry::deviceKey(const QByteArray &id) { return "zelk:hub:dev:" + id.toHex(); }

QByteArray HubRegistryEntry::instanceKeyPrefix() { return "zelk:hub:inst:"; }

QByteArray HubRegistryEntry::instanceKey(const QByteArray &name) { return instanceKeyPrefix() + name; }

bool RegistryUrl::parse(const QString &text, RegistryUrl *out)
{
    // The regex limits the port to 5 digits and the db to 7; the ranges are checked below. An
    // omitted port keeps 6379 and an omitted db keeps 0.
    static const QRegularExpression re(
        QStringLiteral("^redis://(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(?::([0-9]{1,5}))?(?:/([0-9]{1,7}))?/?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        return false;
    }
    RegistryUrl url;
    url.host = m.captured(1);
    if (url.host.startsWith(QLatin1Char('['))) {
        url.host = url.host.mid(1, url.host.size() - 2);
        if (QHostAddress(url.host).protocol() != QAbstractSocket::IPv6Protocol) {
            return false;
        }
    }
    if (!m.captured(2).isEmpty()) {
        // Five digits can exceed the port range: "99999" matches the regex but is refused here.
        const int port = m.captured(2).toInt();
        if (port < 1 || port > 65535) {
            return false;
        }
        url.port = quint16(port);
    }
    if (!m.captured(3).isEmpty()) {
        // Seven digits allow up to 9999999, more than kMaxDb.
        url.db = m.captured(3).toInt();
        if (url.db > kMaxDb) {
            return false;
        }
    }
    *out = url;
    return true;
}
