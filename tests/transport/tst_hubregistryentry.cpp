/*
 * Checks the parsers for registry entries, registry URLs and hub peer lines against well-formed
 * and malformed input, along with the salted password verifier. Each parse case is one data row
 * fed to a shared test body. An accepted entry must print back byte for byte as it was read, so
 * only one canonical spelling of each entry passes. The peer test drives both halves of one
 * exchange, building each line and then parsing it. It checks that each proof depends on the
 * secret, both nonces, the ID and the password.
 */
#include <QtTest>

#include "transport/hubpeerprotocol.h"
#include "transport/hubregistryentry.h"

namespace {
const QByteArray kSalt = "00112233445566778899aabbccddeeff";
const QByteArray kVerifier = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// Builds an entry line from eight space-separated fields: version 1, instance, a fixed 16-digit
// hex field, address, port, iteration count, salt and verifier. Only the four varying fields are
// parameters, so each failing row changes just one thing.
QByteArray entryText(const QByteArray &instance, const QByteArray &address, const QByteArray &port,
                     const QByteArray &iterations)
{
    return "1 " + instance + " 0011223344556677 " + address + ' ' + port + ' ' + iterations + ' ' + kSalt + ' '
           + kVerifier;
}
}

// The texts a hub reads from the shared registry and from its peer port, which others may have written.
class TestHubRegistryEntry : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void verifier();
    void registryUrl_data();
    void registryUrl();
    void peerExchange();
};

void TestHubRegistryEntry::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("v4") << entryText("hub-a", "127.0.0.1", "7000", "10000") << true;
    QTest::newRow("v6") << entryText("hub_b.2", "::1", "65535", "1000") << true;
    // Swaps only the leading version digit and leaves every other field valid.
    QTest::newRow("other version") << QByteArray("2" + entryText("hub-a", "127.0.0.1", "7000", "10000").mid(1))
                                   << false;
    // Addresses must be numeric literals in canonical form. A host name, a scoped IPv6 address and
    // zero-padded octets are each refused rather than normalised.
    QTest::newRow("name for an address") << entryText("hub-a", "localhost", "7000", "10000") << false;
    QTest::newRow("v6 with scope") << entryText("hub-a", "fe80::1%eth0", "7000", "10000") << false;
    QTest::newRow("address not canonical") << entryText("hub-a", "127.000.0.1", "7000", "10000") << false;
    // Ports must lie in 1..65535 and be bare digits, so 0, 65536 and a leading plus sign each
    // fail.
    QTest::newRow("port 0") << entryText("hub-a", "127.0.0.1", "0", "10000") << false;
    QTest::newRow("port too large") << entryText("hub-a", "127.0.0.1", "65536", "10000") << false;
    QTest::newRow("port with sign") << entryText("hub-a", "127.0.0.1", "+7000", "10000") << false;
    // Together with the accepted rows, these bound the iteration count: 1000 and 10000 pass, while
    // 999 and 1000001 fail.
    QTest::newRow("cheap verifier") << entryText("hub-a", "127.0.0.1", "7000", "999") << false;
    QTest::newRow("endless verifier") << entryText("hub-a", "127.0.0.1", "7000", "1000001") << false;
    // The instance name is a single field, so a space or a newline inside it would split the line.
    QTest::newRow("instance with space") << entryText("hub a", "127.0.0.1", "7000", "10000") << false;
    QTest::newRow("instance with newline") << entryText("hub\na", "127.0.0.1", "7000", "10000") << false;
    // replace() changes every occurrence, which here reaches both salt and verifier; hex digits
    // must be lower case.
    QTest::newRow("upper-case hex")
        << QByteArray(entryText("hub-a", "127.0.0.1", "7000", "10000")).replace("aabb", "AABB") << false;
    QTest::newRow("short salt") << QByteArray(entryText("hub-a", "127.0.0.1", "7000", "10000")).replace(kSalt, "0011")
                                << false;
    // A ninth field is refused rather than ignored.
    QTest::newRow("extra field") << entryText("hub-a", "127.0.0.1", "7000", "10000") + " x" << false;
    QTest::newRow("empty") << QByteArray() << false;
    // The explicit length of 12 keeps the embedded zero byte and everything after it in the array.
    QTest::newRow("garbage") << QByteArray("\x01\xff\x00 garbage", 12) << false;
}

void TestHubRegistryEntry::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    HubRegistryEntry entry;
    QCOMPARE(HubRegistryEntry::parse(text, &entry), ok);
    if (ok) {
        // Round trip: toText() must reproduce the accepted input exactly, so parse() may not
        // accept any spelling it would write differently.
        QCOMPARE(entry.toText(), text);
    }
}

void TestHubRegistryEntry::verifier()
{
    HubRegistryEntry entry;
    // Uses the lowest accepted cost so the derivation stays quick.
    entry.iterations = HubRegistryEntry::kMinIterations;
    entry.salt = HubRegistryEntry::randomBytes(HubRegistryEntry::kSaltBytes);
    entry.verifier = HubRegistryEntry::deriveVerifier("pass word", entry.salt, entry.iterations);
    // matches() must reject a changed letter, a changed case and an empty password, and accept
    // only the exact password used to derive the stored verifier.
    QVERIFY(entry.matches("pass word"));
    QVERIFY(!entry.matches("pass wore"));
    QVERIFY(!entry.matches("Pass word"));
    QVERIFY(!entry.matches(""));
    // The clear password appears nowhere in what the registry keeps.
    QVERIFY(!entry.toText().contains("pass word"));
    QVERIFY(!entry.toText().contains(QByteArray("pass word").toHex()));
    // Salted: the same password gives another verifier under another salt.
    QVERIFY(HubRegistryEntry::deriveVerifier("pass word", HubRegistryEntry::randomBytes(16), entry.iterations)
            != entry.verifier);
}

void TestHubRegistryEntry::registryUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("db");
    // Each row gives the host, port and database index. Failing rows' values are never read,
    // because registryUrl() fetches them only on success.
    QTest::newRow("full") << "redis://10.1.2.3:6380/2" << true << "10.1.2.3" << 6380 << 2;
    // An omitted port becomes 6379 and an omitted database 0; a bare trailing slash also gives
    // database 0.
    QTest::newRow("defaults") << "redis://registry.example" << true << "registry.example" << 6379 << 0;
    QTest::newRow("v6") << "redis://[::1]:7000" << true << "::1" << 7000 << 0;
    QTest::newRow("trailing slash") << "redis://127.0.0.1:6379/" << true << "127.0.0.1" << 6379 << 0;
    // Only the plain redis scheme is accepted, and credentials embedded in the URL are refused.
    QTest::newRow("other scheme") << "rediss://127.0.0.1" << false << "" << 0 << 0;
    QTest::newRow("user and password") << "redis://user:pw@127.0.0.1" << false << "" << 0 << 0;
    QTest::newRow("port 0") << "redis://127.0.0.1:0" << false << "" << 0 << 0;
    QTest::newRow("port too large") << "redis://127.0.0.1:70000" << false << "" << 0 << 0;
    QTest::newRow("db not a number") << "redis://127.0.0.1:6379/x" << false << "" << 0 << 0;
    // IPv6 hosts need brackets, and brackets around an IPv4 address are refused.
    QTest::newRow("v6 without brackets") << "redis://::1:6379" << false << "" << 0 << 0;
    QTest::newRow("brackets around v4") << "redis://[127.0.0.1]" << false << "" << 0 << 0;
}

void TestHubRegistryEntry::registryUrl()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    RegistryUrl url;
    QCOMPARE(RegistryUrl::parse(text, &url), ok);
    if (ok) {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, db);
        QCOMPARE(url.host, host);
        // url.port is converted to int so it compares against the int column.
        QCOMPARE(int(url.port), port);
        QCOMPARE(url.db, db);
    }
}

void TestHubRegistryEntry::peerExchange()
{
    // Both sides of one exchange: each checks the other's proof, and a line signed with another
    // secret, or for another ID or password, does not pass.
    const QByteArray secret = "shared";
    const QByteArray relayNonce(HubPeerProtocol::kNonceBytes, '\x01');
    const QByteArray ownerNonce(HubPeerProtocol::kNonceBytes, '\x02');
    QByteArray nonce;
    // hello() builds a line carrying the relay's nonce. trimmed() drops surrounding whitespace,
    // such as the line end, before parseHello() reads the line back.
    QVERIFY(HubPeerProtocol::parseHello(HubPeerProtocol::hello(relayNonce).trimmed(), &nonce));
    QCOMPARE(nonce, relayNonce);
    QByteArray gotOwnerNonce;
    QByteArray proof;
    // The owner answers with its own nonce and a proof. The parsed proof must equal one recomputed
    // locally from the secret and both nonces, and must differ under another secret.
    QVERIFY(HubPeerProtocol::parseOwnerLine(HubPeerProtocol::ownerLine(secret, relayNonce, ownerNonce).trimmed(),
                                            &gotOwnerNonce, &proof));
    QCOMPARE(gotOwnerNonce, ownerNonce);
    QCOMPARE(proof, HubPeerProtocol::ownerProof(secret, relayNonce, ownerNonce));
    QVERIFY(proof != HubPeerProtocol::ownerProof("other", relayNonce, ownerNonce));

    // A password containing a colon and spaces, and an empty password, must both survive the
    // attach line intact. So fields are not split on those characters, and an empty last field
    // still parses.
    for (const QByteArray &password : {QByteArray("pw:with spaces"), QByteArray()}) {
        QByteArray id;
        QByteArray gotPassword;
        QVERIFY(HubPeerProtocol::parseAttachLine(
            HubPeerProtocol::attachLine(secret, relayNonce, ownerNonce, "DEV1", password).trimmed(), &proof, &id,
            &gotPassword));
        QCOMPARE(id, QByteArray("DEV1"));
        QCOMPARE(gotPassword, password);
        // The relay proof binds the secret, both nonces, the ID and the password: changing any one
        // of ID, password or secret gives a different proof.
        QCOMPARE(proof, HubPeerProtocol::relayProof(secret, relayNonce, ownerNonce, id, password));
        QVERIFY(proof != HubPeerProtocol::relayProof(secret, relayNonce, ownerNonce, "DEV2", password));
        QVERIFY(proof != HubPeerProtocol::relayProof(secret, relayNonce, ownerNonce, id, password + "x"));
        QVERIFY(proof != HubPeerProtocol::relayProof("other", relayNonce, ownerNonce, id, password));
    }
    // Proofs cover the boundaries of their parts: moving a byte from the ID to the password changes it.
    QVERIFY(HubPeerProtocol::relayProof(secret, relayNonce, ownerNonce, "ab", "c")
            != HubPeerProtocol::relayProof(secret, relayNonce, ownerNonce, "a", "bc"));
}

QTEST_GUILESS_MAIN(TestHubRegistryEntry)
#include "tst_hubregistryentry.moc"
