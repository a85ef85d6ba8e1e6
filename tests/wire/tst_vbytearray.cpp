/*
 * Checks the VByteArray wire buffer: appended values must come out as exact big-endian byte
 * sequences, and pop calls read them back from the front, consuming what they read. The
 * data-driven rows compare exact bytes for scaled integers and for the Float32Auto format. The
 * other tests append several types and pop them in the same order, because each pop takes from the
 * front. The short-buffer test fixes the rule that a pop needing more bytes than remain returns
 * zero and consumes nothing.
 */
#include <QtTest>

#include <cstring>

#include "wire/vbytearray.h"

class TestVByteArray : public QObject
{
    Q_OBJECT
private slots:
    void scaledAppends_data();
    void scaledAppends();
    void float32AutoEncoding_data();
    void float32AutoEncoding();
    void float32AutoMatchesIeee();
    void float32AutoDecoding_data();
    void float32AutoDecoding();
    void integerPops();
    void shortBufferRule();
    void strings();
    void double64Auto();
    void roundTripIntegers();
    void popFromCopyLeavesOriginal();
};

void TestVByteArray::scaledAppends_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QByteArray>("bytes");
    // Scaled values are value times scale, rounded half away from zero and written in two's
    // complement: 2.5 gives 3 and -1.5 gives -2.
    QTest::newRow("2.5 rounds up") << 2.5 << 1.0 << true << QByteArray::fromHex("00000003");
    QTest::newRow("-1.5 rounds away") << -1.5 << 1.0 << true << QByteArray::fromHex("FFFFFFFE");
    // 0.1234567 times 1e6 is 123456.7, which rounds to 123457, that is 0x1E241.
    QTest::newRow("0.1234567 x 1e6") << 0.1234567 << 1e6 << true << QByteArray::fromHex("0001E241");
    // 1.0 times 100000 is 100000 (0x186A0); the 16-bit append keeps only the low 16 bits, 0x86A0.
    QTest::newRow("16-bit wraps") << 1.0 << 100000.0 << false << QByteArray::fromHex("86A0");
    // -0.5 rounds away from zero to -1, which is FFFF in 16 bits.
    QTest::newRow("16-bit negative") << -0.5 << 1.0 << false << QByteArray::fromHex("FFFF");
}

void TestVByteArray::scaledAppends()
{
    QFETCH(double, value);
    QFETCH(double, scale);
    QFETCH(bool, wide);
    QFETCH(QByteArray, bytes);
    VByteArray vb;
    if (wide) {
        vb.appendDouble32(value, scale);
    } else {
        vb.appendDouble16(value, scale);
    }
    // QByteArray(vb) exposes the raw bytes, so this checks order and width exactly.
    QCOMPARE(QByteArray(vb), bytes);
}

void TestVByteArray::float32AutoEncoding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("1.0") << 1.0 << QByteArray::fromHex("3F800000");
    QTest::newRow("-2.5") << -2.5 << QByteArray::fromHex("C0200000");
    // Magnitudes under the encoder's threshold are written as an all-zero word; 1e-38 falls under
    // it, while 1.5e-38 in the next test does not.
    QTest::newRow("1e-38 below threshold") << 1e-38 << QByteArray::fromHex("00000000");
    // Negative zero loses its sign bit and encodes the same as zero.
    QTest::newRow("-0.0") << -0.0 << QByteArray::fromHex("00000000");
    QTest::newRow("0") << 0.0 << QByteArray::fromHex("00000000");
}

void TestVByteArray::float32AutoEncoding()
{
    QFETCH(double, value);
    QFETCH(QByteArray, bytes);
    VByteArray vb;
    vb.appendFloat32Auto(value);
    QCOMPARE(QByteArray(vb), bytes);
}

void TestVByteArray::float32AutoMatchesIeee()
{
    // Above the threshold the word is the IEEE-754 binary32 pattern of the rounded value.
    const double values[] = {1.5e-38, 3.14159, -123456.789, 1e30, -7.25e-20, 65504.0, 0.1};
    for (double v : values) {
        VByteArray vb;
        vb.appendFloat32Auto(v);
        // float(v) rounds to the nearest binary32, and memcpy moves its bit pattern into an
        // integer so appendUint32 writes it in the buffer's byte order.
        const float f = float(v);
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        VByteArray expected;
        expected.appendUint32(bits);
        QCOMPARE(QByteArray(vb), QByteArray(expected));
        // Decoding must return exactly the rounded float, not the original double.
        QCOMPARE(vb.popFloat32Auto(), double(f));
    }
}

void TestVByteArray::float32AutoDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("value");
    QTest::newRow("1.0") << QByteArray::fromHex("3F800000") << 1.0;
    QTest::newRow("zero") << QByteArray::fromHex("00000000") << 0.0;
    QTest::newRow("-2.5") << QByteArray::fromHex("C0200000") << -2.5;
    // With exponent field 0 the decoder still adds the implicit leading 1: the mantissa 1 + 2^-23
    // times 2^-127 equals ldexp(0.5 + 2^-24, -126).
    QTest::newRow("E=0, F!=0 is not subnormal")
        << QByteArray::fromHex("00000001") << std::ldexp(0.5 + 1.0 / 16777216.0, -126);
    // An exponent field of all ones with a zero fraction decodes to infinity.
    QTest::newRow("E=255 is infinity") << QByteArray::fromHex("7F800000") << qInf();
    // Two bytes are too few for a 32-bit word, so the pop returns 0.
    QTest::newRow("short buffer") << QByteArray::fromHex("3F80") << 0.0;
}

void TestVByteArray::float32AutoDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, value);
    VByteArray vb(bytes);
    QCOMPARE(vb.popFloat32Auto(), value);
}

void TestVByteArray::integerPops()
{
    VByteArray a(QByteArray::fromHex("FFFE"));
    // The same two bytes FFFE read as signed give -2 and as unsigned give 65534.
    QCOMPARE(int(a.popInt16()), -2);
    VByteArray b(QByteArray::fromHex("FFFE"));
    QCOMPARE(int(b.popUint16()), 65534);
    VByteArray c(QByteArray::fromHex("80"));
    QCOMPARE(int(c.popInt8()), -128);
    VByteArray d(QByteArray::fromHex("86A0"));
    // 0x86A0 is 34464, and read as signed 16-bit it is 34464 - 65536 = -31072, the wrapped value
    // from the 16-bit scaled row.
    QCOMPARE(int(d.popInt16()), -31072);
    VByteArray e(QByteArray::fromHex("FFFFFFFFFFFFFFFE"));
    // The 64-bit word is -2, and -2 divided by the scale 2.0 is -1.0; in the same way 0xFFFFFF9C
    // is -100, and -100 over 100 is -1.0.
    QCOMPARE(e.popDouble64(2.0), -1.0);
    VByteArray f(QByteArray::fromHex("FFFFFF9C"));
    QCOMPARE(f.popDouble32(100.0), -1.0);
}

void TestVByteArray::shortBufferRule()
{
    VByteArray vb(QByteArray::fromHex("0A0B0C"));
    // Each 32- and 64-bit pop below finds only three bytes, returns zero and consumes nothing, as
    // the size check after them confirms.
    QCOMPARE(vb.popInt32(), 0);
    QCOMPARE(vb.popUint32(), 0u);
    QCOMPARE(vb.popDouble32(10.0), 0.0);
    QCOMPARE(vb.popDouble64(10.0), 0.0);
    QCOMPARE(vb.popDouble64Auto(), 0.0);
    QCOMPARE(vb.size(), 3);
    // Smaller pops still read from the front: 0x0A, then 0x0B0C. That leaves the buffer empty, so
    // popUint8 returns 0 and popString returns a null QString.
    QCOMPARE(int(vb.popInt8()), 0x0A);
    QCOMPARE(int(vb.popUint16()), 0x0B0C);
    QCOMPARE(int(vb.popUint8()), 0);
    QCOMPARE(vb.popString(), QString());
    QVERIFY(vb.isEmpty());
}

void TestVByteArray::strings()
{
    VByteArray w;
    // Strings are written as their UTF-8 bytes followed by one zero byte.
    w.appendString("ab");
    QCOMPARE(QByteArray(w), QByteArray::fromHex("616200"));

    // Reading stops at the first zero byte and consumes it, leaving "cd".
    VByteArray r(QByteArray::fromHex("6162006364"));
    QCOMPARE(r.popString(), QString("ab"));
    QCOMPARE(QByteArray(r), QByteArray("cd"));

    // Without a terminator, the rest of the buffer is taken as the string.
    VByteArray unterminated(QByteArray::fromHex("6162"));
    QCOMPARE(unterminated.popString(), QString("ab"));
    QVERIFY(unterminated.isEmpty());

    // Multi-byte UTF-8 text: exactly its bytes and the terminator go.
    VByteArray utf;
    // ü, ß and ° take two bytes each in UTF-8, so a pop that counted characters instead of bytes
    // would eat into the 0xBEEF that follows.
    utf.appendString(QString::fromUtf8("Grüße °C"));
    utf.appendUint16(0xBEEF);
    QCOMPARE(utf.popString(), QString::fromUtf8("Grüße °C"));
    QCOMPARE(int(utf.popUint16()), 0xBEEF);

    // A leading UTF-8 byte order mark EF BB BF is consumed but dropped from the text, so the next
    // byte read is 01.
    VByteArray bom(QByteArray::fromHex("EFBBBF78790001"));
    QCOMPARE(bom.popString(), QString("xy"));
    QCOMPARE(int(bom.popUint8()), 1);
}

void TestVByteArray::double64Auto()
{
    const double value = 12345.678901234;
    // first is the value rounded to binary32, and the second word carries the remainder the float
    // could not hold. popDouble64Auto reads both words and adds them, landing within 1e-9 of the
    // original.
    const double first = double(float(value));
    VByteArray vb;
    vb.appendFloat32Auto(first);
    vb.appendFloat32Auto(value - first);
    const double decoded = vb.popDouble64Auto();
    QVERIFY(qAbs(decoded - value) < 1e-9);
    QVERIFY(vb.isEmpty());
}

void TestVByteArray::roundTripIntegers()
{
    VByteArray vb;
    vb.appendInt32(-123456789);
    vb.appendUint32(0xDEADBEEF);
    vb.appendInt16(-300);
    vb.appendUint16(60000);
    vb.appendInt8(-5);
    vb.appendUint8(250);
    vb.appendDouble16(-12.34, 100);
    // Seven appends total 16 bytes; the pops must follow the append order because each one reads
    // from the front.
    QCOMPARE(vb.size(), 4 + 4 + 2 + 2 + 1 + 1 + 2);
    QCOMPARE(vb.popInt32(), -123456789);
    QCOMPARE(vb.popUint32(), 0xDEADBEEFu);
    QCOMPARE(int(vb.popInt16()), -300);
    QCOMPARE(int(vb.popUint16()), 60000);
    QCOMPARE(int(vb.popInt8()), -5);
    QCOMPARE(int(vb.popUint8()), 250);
    // -12.34 times 100 is stored as -1234 in 16 bits, and dividing by 100 gives -12.34 back.
    QCOMPARE(vb.popDouble16(100), -12.34);
}

void TestVByteArray::popFromCopyLeavesOriginal()
{
    VByteArray original;
    original.appendUint32(42);
    // Popping from the copy must leave the original's four bytes in place.
    VByteArray copy(original);
    QCOMPARE(copy.popUint32(), 42u);
    QCOMPARE(original.size(), 4);
}

// No application object is created, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestVByteArray)
#include "tst_vbytearray.moc"
