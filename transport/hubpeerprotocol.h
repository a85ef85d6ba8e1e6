#pragma once

#include <QByteArray>

// The lines instances of a hub cluster exchange on their peer port before a relayed tool's bytes
// flow. The relaying instance (the one the tool reached) and the owner (the one the device
// registered at) each prove they know the cluster's secret without sending it, over nonces both
// chose, so neither a stranger nor an address planted in the registry learns it:
//   relay -> owner  "ZELKPEER1 NONCE_R\n"
//   owner -> relay  "NONCE_O PROOF_O\n"          PROOF_O = HMAC(secret, "owner", NONCE_R, NONCE_O)
//   relay -> owner  "PROOF_R ID PASSWORD\n"      PROOF_R = HMAC(secret, "relay", NONCE_R, NONCE_O, ID, PASSWORD)
//   owner -> relay  "OK\n", then the device's bytes; or the connection closes.
// Nonces are 16 bytes and proofs 32, ID and password are the tool's own, all in lower-case hex.
namespace HubPeerProtocol {

static constexpr int kNonceBytes = 16;
static constexpr int kProofBytes = 32;
// The longest ID and password a connect line can carry, in hex, with the proof: every line is shorter.
static constexpr int kMaxLineLen = 640;
static constexpr const char *kHelloTag = "ZELKPEER1";
static constexpr const char *kOk = "OK";

QByteArray hello(const QByteArray &relayNonce);
bool parseHello(const QByteArray &line, QByteArray *relayNonce);

QByteArray ownerProof(const QByteArray &secret, const QByteArray &relayNonce, const QByteArray &ownerNonce);
QByteArray ownerLine(const QByteArray &secret, const QByteArray &relayNonce, const QByteArray &ownerNonce);
bool parseOwnerLine(const QByteArray &line, QByteArray *ownerNonce, QByteArray *proof);

QByteArray relayProof(const QByteArray &secret, const QByteArray &relayNonce, const QByteArray &ownerNonce,
                      const QByteArray &id, const QByteArray &password);
QByteArray attachLine(const QByteArray &secret, const QByteArray &relayNonce, const QByteArray &ownerNonce,
                      const QByteArray &id, const QByteArray &password);
bool parseAttachLine(const QByteArray &line, QByteArray *proof, QByteArray *id, QByteArray *password);

// Given what arrived so far: the index of the line's "\n", or -1 (more needed) or -2 (too long).
int findLineEnd(const QByteArray &head);

} // namespace HubPeerProtocol
