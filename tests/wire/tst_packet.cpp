#include <QRandomGenerator>
#include <QtTest>

#include "testframes.h"
#include "wire/packet.h"

namespace {
// Enough bytes to complete any false header (at most 10000 payload bytes plus framing).
constexpr int kFiller = 10010;

QByteArray rawFrame(int start, const QByteArray &lenBytes, const QByteArray &payload, int endByte = 3,
                    bool goodCrc = true)
{
    QByteArray f;
    f.append(char(start));
    f.append(lenBytes);
    f.append(payload);
    quint16 crc = Packet::crc16(payload);
    if (!goodCrc) {
        crc ^= 0x0101;
    }
    f.append(char(crc >> 8));
    f.append(char(crc & 0xFF));
    f.append(char(endByte));
    return f;
}

// Collects payloads and remembers during which processData call they arrived.
struct Receiver
{
    Packet packet;
    QList<QByteArray> payloads;
    int calls = 0;
    QList<int> callOfPayload;
    Receiver()
    {
        QObject::connect(&packet, &Packet::packetReceived, [this](QByteArray &p) {
            payloads.append(p);
            callOfPayload.append(calls);
        });
    }
    void feed(const QByteArray &bytes, int chunk)
    {
        for (int i = 0; i < bytes.size(); i += chunk) {
            ++calls;
            packet.processData(bytes.mid(i, chunk));
        }
    }
};
}

class TestPacket : public QObject
{
    Q_OBJECT
private slots:
    void crc16CheckValue();
    void framing_data();
    void framing();
    void oversizedAndEmptyPayloadsSendNothing();
    void oneByteAtATime();
    void twoFramesInOneChunk();
    void noiseBeforeFrame();
    void rejectedFrames_data();
    void rejectedFrames();
    void chunkings_data();
    void chunkings();
    void bufferOverflowRecovers();
    void clearBufferForgetsPartialFrame();
    void resyncDeliversFramesBehindFalseHeader_data();
    void resyncDeliversFramesBehindFalseHeader();
    void randomStreamWithNoise();
};

void TestPacket::crc16CheckValue()
{
    QCOMPARE(Packet::crc16(QByteArray("abc")), quint16(0x9DD6));
    QCOMPARE(Packet::crc16(QByteArray("123456789")), quint16(0x31C3));
}

void TestPacket::framing_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("1 byte") << 1 << QByteArray::fromHex("0201");
    QTest::newRow("255 bytes") << 255 << QByteArray::fromHex("02FF");
    QTest::newRow("256 bytes") << 256 << QByteArray::fromHex("030100");
    QTest::newRow("10000 bytes") << 10000 << QByteArray::fromHex("032710");
}

void TestPacket::framing()
{
    QFETCH(int, length);
    QFETCH(QByteArray, header);
    QByteArray payload(length, '\0');
    for (int i = 0; i < length; ++i) {
        payload[i] = char(i * 7);
    }
    const QByteArray f = frameOf(payload);
    QCOMPARE(f.size(), header.size() + length + 3);
    QCOMPARE(f.left(header.size()), header);
    QCOMPARE(f.mid(header.size(), length), payload);
    const quint16 crc = Packet::crc16(payload);
    QCOMPARE(quint8(f[f.size() - 3]), quint8(crc >> 8));
    QCOMPARE(quint8(f[f.size() - 2]), quint8(crc & 0xFF));
    QCOMPARE(int(f[f.size() - 1]), 3);
}

void TestPacket::oversizedAndEmptyPayloadsSendNothing()
{
    Packet p;
    QList<QByteArray> frames;
    connect(&p, &Packet::dataToSend, [&](QByteArray &f) { frames.append(f); });
    p.sendPacket(QByteArray());
    p.sendPacket(QByteArray(10001, 'x'));
    QVERIFY(frames.isEmpty());
    p.sendPacket(QByteArray("abc"));
    QCOMPARE(frames, QList<QByteArray>{QByteArray::fromHex("02036162639DD603")});
}

void TestPacket::oneByteAtATime()
{
    Receiver r;
    const QByteArray f = frameOf(QByteArray(3000, 'q'));
    r.feed(f, 1);
    QCOMPARE(r.payloads.size(), 1);
    QCOMPARE(r.payloads.first(), QByteArray(3000, 'q'));
    QCOMPARE(r.callOfPayload.first(), f.size()); // the call that delivered the end byte
}

void TestPacket::twoFramesInOneChunk()
{
    Packet p;
    QList<QByteArray> got;
    int emittedDuringChunk = 0;
    bool inCall = false;
    connect(&p, &Packet::packetReceived, [&](QByteArray &payload) {
        got.append(payload);
        if (inCall) {
            ++emittedDuringChunk;
        }
    });
    inCall = true;
    p.processData(frameOf("first") + frameOf("second"));
    inCall = false;
    QCOMPARE(got, (QList<QByteArray>{"first", "second"}));
    QCOMPARE(emittedDuringChunk, 2);
}

void TestPacket::noiseBeforeFrame()
{
    Receiver r;
    r.feed(QByteArray::fromHex("000502") + frameOf("hello"), 64);
    QCOMPARE(r.payloads, QList<QByteArray>{"hello"});
}

void TestPacket::rejectedFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    const QByteArray p200(200, 'a');
    QTest::newRow("start 3 with length 200") << rawFrame(3, QByteArray::fromHex("00C8"), p200);
    QTest::newRow("start 4") << rawFrame(4, QByteArray::fromHex("0000C8"), p200);
    QTest::newRow("bad end byte") << rawFrame(2, QByteArray::fromHex("05"), "hello", 4);
    QTest::newRow("bad crc") << rawFrame(2, QByteArray::fromHex("05"), "hello", 3, false);
    QTest::newRow("zero length") << rawFrame(2, QByteArray::fromHex("00"), QByteArray());
    QTest::newRow("length above maximum") << rawFrame(3, QByteArray::fromHex("2711"), QByteArray(10001, 'z'));
}

void TestPacket::rejectedFrames()
{
    QFETCH(QByteArray, frame);
    Receiver r;
    // A valid frame after the rejected one still arrives. The rejected frame's end byte 3 reads as a
    // two-byte length header over the next frame and holds it back until enough filler has arrived.
    r.feed(frame + frameOf("ok") + QByteArray(kFiller, '\0'), 4096);
    QCOMPARE(r.payloads, QList<QByteArray>{"ok"});
}

void TestPacket::chunkings_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("1") << 1;
    QTest::newRow("7") << 7;
    QTest::newRow("20") << 20;
    QTest::newRow("4096") << 4096;
}

void TestPacket::chunkings()
{
    QFETCH(int, chunk);
    QList<QByteArray> sent;
    QByteArray stream;
    for (int len : {1, 2, 255, 256, 9999, 10000, 3}) {
        QByteArray payload(len, char(len));
        sent.append(payload);
        stream += frameOf(payload);
    }
    Receiver r;
    r.feed(stream, chunk);
    QCOMPARE(r.payloads, sent);
}

void TestPacket::bufferOverflowRecovers()
{
    Receiver r;
    // A header announcing 10000 bytes followed by garbage that never completes it, then a frame.
    QByteArray junk = QByteArray::fromHex("032710") + QByteArray(20000, char(0x55));
    r.feed(junk + frameOf("after overflow") + QByteArray(20, '\0'), 333);
    QCOMPARE(r.payloads, QList<QByteArray>{"after overflow"});
}

void TestPacket::clearBufferForgetsPartialFrame()
{
    Receiver r;
    const QByteArray f = frameOf("partial frame");
    r.feed(f.left(6), 64);
    r.packet.clearBuffer();
    r.feed(f.mid(6) + QByteArray(kFiller, '\0'), 64);
    QVERIFY(r.payloads.isEmpty());
    r.feed(f, 64);
    QCOMPARE(r.payloads, QList<QByteArray>{"partial frame"});
}

void TestPacket::resyncDeliversFramesBehindFalseHeader_data()
{
    QTest::addColumn<QByteArray>("damaged"); // what is left of a damaged frame
    // A frame whose CRC was damaged on the way, with a payload that holds a plausible header
    // (start byte 3, length 9000) which then claims the bytes of the frames that follow.
    QTest::newRow("false header in a damaged payload")
        << rawFrame(2, QByteArray(1, char(8)), QByteArray::fromHex("0123032328AABBCC"), 3, false);
    QTest::newRow("stray false header before the replies") << QByteArray::fromHex("032328");
}

void TestPacket::resyncDeliversFramesBehindFalseHeader()
{
    QFETCH(QByteArray, damaged);
    Receiver r;
    r.feed(damaged + frameOf("first reply") + frameOf("second reply"), 64);
    // Without more bytes the replies wait behind the false header.
    QVERIFY(r.payloads.isEmpty());
    r.packet.resync();
    QCOMPARE(r.payloads, QList<QByteArray>({"first reply", "second reply"}));
    // The framer goes on normally, also with a frame that arrives in pieces.
    const QByteArray next = frameOf("next reply");
    r.feed(next.left(5), 64);
    r.packet.resync(); // a partial frame is given up as well, when asked to
    r.feed(next, 3);
    QCOMPARE(r.payloads, QList<QByteArray>({"first reply", "second reply", "next reply"}));
    r.packet.resync(); // nothing buffered: nothing happens
    QCOMPARE(r.payloads.size(), 3);
}

void TestPacket::randomStreamWithNoise()
{
    auto *rng = QRandomGenerator::global();
    const quint32 seed = rng->generate();
    QRandomGenerator gen(seed);
    QList<QByteArray> sent;
    QByteArray stream;
    for (int i = 0; i < 400; ++i) {
        if (gen.bounded(3) == 0) {
            QByteArray noise(int(gen.bounded(1, 40)), '\0');
            for (char &c : noise) {
                c = char(gen.bounded(256));
            }
            stream += noise;
        }
        const int len = gen.bounded(10) == 0 ? int(gen.bounded(1, 10001)) : int(gen.bounded(1, 300));
        QByteArray payload(len, '\0');
        for (char &c : payload) {
            c = char(gen.bounded(256));
        }
        sent.append(payload);
        stream += frameOf(payload);
    }
    // Noise can hold back a frame behind a false header announcing up to 10000 bytes.
    stream += QByteArray(kFiller, '\0');
    for (int chunk : {1, 20, 4096}) {
        Receiver r;
        r.feed(stream, chunk);
        // Noise may by chance form a valid frame; every sent frame must still arrive, once and in order.
        int next = 0;
        for (const QByteArray &p : qAsConst(r.payloads)) {
            if (next < sent.size() && p == sent[next]) {
                ++next;
            }
        }
        QVERIFY2(
            next == sent.size(),
            qPrintable(QString("seed %1 chunk %2: %3 of %4 frames").arg(seed).arg(chunk).arg(next).arg(sent.size())));
        QVERIFY(r.payloads.size() <= sent.size() + 5);
    }
}

QTEST_GUILESS_MAIN(TestPacket)
#include "tst_packet.moc"
