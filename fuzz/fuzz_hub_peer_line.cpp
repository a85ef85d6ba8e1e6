#include <cstddef>
#include <cstdint>

#include "transport/hubpeerprotocol.h"

// The lines another instance (or a stranger) sends on a hub's peer port, and the owner's answer a
// relaying instance reads: every line that parses builds again to the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray head(reinterpret_cast<const char *>(data), int(size));
    const int end = HubPeerProtocol::findLineEnd(head);
    if (end == -2 && head.size() <= HubPeerProtocol::kMaxLineLen) {
        __builtin_trap();
    }
    if (end < 0) {
        return 0;
    }
    if (end > HubPeerProtocol::kMaxLineLen || head.at(end) != '\n') {
        __builtin_trap();
    }
    const QByteArray line = head.left(end);
    const QByteArray secret("s");
    QByteArray nonce;
    if (HubPeerProtocol::parseHello(line, &nonce)) {
        if (nonce.size() != HubPeerProtocol::kNonceBytes || HubPeerProtocol::hello(nonce) != line + '\n') {
            __builtin_trap();
        }
    }
    QByteArray ownerNonce;
    QByteArray proof;
    if (HubPeerProtocol::parseOwnerLine(line, &ownerNonce, &proof)) {
        if (ownerNonce.size() != HubPeerProtocol::kNonceBytes || proof.size() != HubPeerProtocol::kProofBytes) {
            __builtin_trap();
        }
    }
    QByteArray id;
    QByteArray password;
    if (HubPeerProtocol::parseAttachLine(line, &proof, &id, &password)) {
        if (proof.size() != HubPeerProtocol::kProofBytes || id.isEmpty()) {
            __builtin_trap();
        }
        // Built again with the proof of the same secret, the fields come back unchanged.
        const QByteArray rebuilt = HubPeerProtocol::attachLine(secret, nonce, ownerNonce, id, password);
        QByteArray id2;
        QByteArray password2;
        QByteArray proof2;
        if (!HubPeerProtocol::parseAttachLine(rebuilt.left(rebuilt.size() - 1), &proof2, &id2, &password2) || id2 != id
            || password2 != password) {
            __builtin_trap();
        }
    }
    return 0;
}
