/*
 * Builds and parses the three lines of the peer handshake: the relay's hello with its nonce, the
 * owner's nonce with an HMAC-SHA256 proof, and the attach line with a proof over both nonces, the
 * ID and the password. Binary fields travel as lower-case hex. Parsers accept only the exact field
 * count and sizes.
 */
#include "transport/hubpeerprotocol.h"

#include <QList>
#include <QMessageAuthenticationCode>

namespace {
// Lower-case hex of exactly `bytes` bytes (any count when bytes < 0, at least one byte).
bool fromHex(const QByteArray &text, int bytes, QByteArray *out)
{
    if (text.isEmpty() || text.size() % 2 != 0 || (bytes >= 0 && text.size() != bytes * 2)) {
        return false;
    }
    for (char c : text) {
        // Only lower-case digits pass, so each value has exactly one spelling on the wire.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    *out = QByteArray::fromHex(text);
    return true;
}

// Each part with its length in front, so that no two different lists of parts sign the same bytes.
QByteArray proof(const QByteArray &secret, const QList<QByteArray> &parts)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, secret);
    for (const QByteArray &part : parts) {
        // For example, parts "ab","c" sign "2:ab1:c" while "a","bc" sign "1:a2:bc".
        mac.addData(QByteArray::number(part.size()) + ':');
        mac.addData(part);
    }
    return mac.result();
}
}

namespace HubPeerProtocol {

QByteArray hello(const QByteArray &relayNonce) { return QByteArray(kHelloTag) + ' ' + relayNonce.toHex() + '\n'; }

bool parseHello(const QByteArray &line, QByteArray *relayNonce)
{
    const QList<QByteArray> fields = line.split(' ');
    return fields.size() == 2 && fields.at(0) == kHelloTag && fromHex(fields.at(1), kNonceBytes, relayNonce);
}

QByteArray ownerProof(const QByteArray &secret, const QByteArray &relayNonce, const QByteArray &ownerNonce)
{
    // The leading label keeps an owner proof from matching a relay proof made with the same
    // secret.
    return proof(secret, {"owner", relayNonce, ownerNonce});
}

QByteArray ownerLine(const QByteArray &secret, const QByteArray &relayNonce, const QByteArray &ownerNonce)
{
    return ownerNonce.toHex() + ' ' + ownerProof(secret, relayNonce, ownerNonce).toHex() + '\n';
}

bool parseOwnerLine(const QByteArray &line, QByteArray *ownerNonce, QByteArray *proofOut)
{
    const QList<QByteArray> fields = line.split(' ');
    return fields.size() == 2 && fromHex(fields.at(0), kNonceBytes, ownerNonce)
           && fromHex(fields.at(1), kProofBytes, proofOut);
}

QByteArray relayProof(const QByteArray &secret, const QByteArray &relayNonce, const QByteArray &ownerNonce,
                      const QByteArray &id, const QByteArray &password)
{
    return proof(secret, {"relay", relayNonce, ownerNonce, id, password});
}

QByteArray attachLine(const QByteArray &secret, const QByteArray &relayNonce, const QByteArray &ownerNonce,
                      const QByteArray &id, const QByteArray &password)
{
    // An empty password still needs a field: it goes as "-", which is never hex.
    const QByteArray passwordHex = password.isEmpty() ? QByteArray("-") : password.toHex();
    return relayProof(secret, relayNonce, ownerNonce, id, password).toHex() + ' ' + id.toHex() + ' ' + passwordHex
           + '\n';
}

bool parseAttachLine(const QByteArray &line, QByteArray *proofOut, QByteArray *id, QByteArray *password)
{
    const QList<QByteArray> fields = line.split(' ');
    // The ID may be any non-empty length; an empty ID would leave an empty field, which fromHex
    // refuses.
    if (fields.size() != 3 || !fromHex(fields.at(0), kProofBytes, proofOut) || !fromHex(fields.at(1), -1, id)) {
        return false;
    }
    // A "-" field decodes to an empty password; an empty field is refused.
    if (fields.at(2) == "-") {
        password->clear();
        return true;
    }
    return fromHex(fields.at(2), -1, password);
}

int findLineEnd(const QByteArray &head)
{
    const int newline = head.indexOf('\n');
    // A newline at index kMaxLineLen still counts, so a line holds at most kMaxLineLen bytes plus
    // its newline.
    if (newline >= 0 && newline <= kMaxLineLen) {
        return newline;
    }
    // -2 means more than kMaxLineLen bytes with no newline among them; -1 means wait for more
    // bytes.
    return head.size() > kMaxLineLen ? -2 : -1;
}

} // namespace HubPeerProtocol
