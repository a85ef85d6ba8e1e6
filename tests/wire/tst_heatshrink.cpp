#include "wire/heatshrink.h"

#include "firmwareimages.h"

#include <QtTest>

class TestHeatshrink : public QObject
{
    Q_OBJECT

private slots:
    void decodesHandBuiltStreams_data();
    void decodesHandBuiltStreams();
    void decodeStopsAtTheLimit();
    void roundTrips_data();
    void roundTrips();
    void usesTheWholeWindow();
    void compressesFirmwareLikeData();
};

void TestHeatshrink::decodesHandBuiltStreams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("expected");
    // Literals A, B, then distance 2 length 4; three bits of padding.
    QTest::newRow("literals and a back-reference") << QByteArray::fromHex("a0d0800118") << QByteArray("ABABAB");
    // A reference before the start of the output reads the zero-filled window.
    QTest::newRow("reference before the start") << QByteArray::fromHex("000837a0") << QByteArray("\0\0z", 3);
    // Distance 1 length 32: a run that overlaps itself.
    QTest::newRow("overlapping run") << QByteArray::fromHex("bc0001f0") << QByteArray(33, 'x');
    // Distance 8192, the largest the window allows: all reads fall before the start.
    QTest::newRow("largest distance") << QByteArray::fromHex("b0d8ac6fff88") << QByteArray("abc\0\0\0", 6);
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Only the tag bit and half a literal: the unfinished item is padding.
    QTest::newRow("truncated literal") << QByteArray::fromHex("a0") << QByteArray();
}

void TestHeatshrink::decodesHandBuiltStreams()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, expected);
    QByteArray out;
    QVERIFY(Heatshrink::decode(stream, &out, 1000));
    QCOMPARE(out, expected);
}

void TestHeatshrink::decodeStopsAtTheLimit()
{
    // 'x' and four runs of 32: 129 bytes.
    const QByteArray stream = QByteArray::fromHex("bc0001f0003e0007c000f8");
    QByteArray out;
    QVERIFY(Heatshrink::decode(stream, &out, 129));
    QCOMPARE(out.size(), 129);
    QVERIFY(!Heatshrink::decode(stream, &out, 100));
    QCOMPARE(out, QByteArray(100, 'x'));

    // Eight runs of 32 zeros per 19 bytes: 380 kB of stream claim 5.12 MB; the limit bounds the output.
    const QByteArray bomb = QByteArray::fromHex("0003e0007c000f8001f0003e0007c000f8001f").repeated(20000);
    QVERIFY(!Heatshrink::decode(bomb, &out, 5000001));
    QCOMPARE(out.size(), 5000001);
    QVERIFY(Heatshrink::decode(bomb, &out, 8 * 32 * 20000));
}

void TestHeatshrink::roundTrips_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("a");
    QTest::newRow("three bytes") << QByteArray("aaa");
    QTest::newRow("zeros") << QByteArray(100000, '\0');
    QTest::newRow("0xFF") << QByteArray(5000, char(0xFF));
    QTest::newRow("random") << randomImage(70000, 1);
    QByteArray text;
    for (int i = 0; text.size() < 60000; ++i) {
        text += QByteArray("Line ") + QByteArray::number(i) + ": the quick brown fox jumps over the lazy dog.\n";
    }
    QTest::newRow("text") << text;
    QTest::newRow("firmware-like") << firmwareLikeImage(393209, 7);
    for (int size : {8191, 8192, 8193, 16385}) {
        QTest::newRow(qPrintable(QStringLiteral("firmware-like %1").arg(size)))
            << firmwareLikeImage(size, quint32(size));
    }
}

void TestHeatshrink::roundTrips()
{
    QFETCH(QByteArray, data);
    const QByteArray packed = Heatshrink::encode(data);
    QByteArray out;
    QVERIFY(Heatshrink::decode(packed, &out, data.size()));
    QCOMPARE(out.size(), data.size());
    QVERIFY(out == data);
    // Literals cost 9 bits: nothing grows by more than an eighth plus the padding byte.
    QVERIFY(packed.size() <= data.size() + data.size() / 8 + 1);
}

void TestHeatshrink::usesTheWholeWindow()
{
    // Random data repeated at exactly the window's distance compresses only through references of the
    // largest distance; one byte further is out of reach.
    const QByteArray block = randomImage(Heatshrink::kWindowSize, 3);
    const QByteArray reach = Heatshrink::encode(block + block);
    QVERIFY2(reach.size() < block.size() * 9 / 8 + block.size() / 10, QByteArray::number(reach.size()));
    QByteArray out;
    QVERIFY(Heatshrink::decode(reach, &out, 2 * block.size()));
    QVERIFY(out == block + block);

    const QByteArray apart = block + QByteArray(1, 'x') + block;
    const QByteArray noReach = Heatshrink::encode(apart);
    QVERIFY2(noReach.size() > block.size() * 2, QByteArray::number(noReach.size()));
    QVERIFY(Heatshrink::decode(noReach, &out, apart.size()));
    QVERIFY(out == apart);
}

void TestHeatshrink::compressesFirmwareLikeData()
{
    const QByteArray image = firmwareLikeImage(500000, 11);
    const QByteArray packed = Heatshrink::encode(image);
    QVERIFY2(packed.size() < image.size() * 3 / 4, QByteArray::number(packed.size()));
}

QTEST_APPLESS_MAIN(TestHeatshrink)
#include "tst_heatshrink.moc"
