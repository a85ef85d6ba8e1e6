/*
 * Exercises the binary form of a ConfigParams set: a four-byte signature followed by one field per
 * name in the serialization order. Most tests load data/small_defs.xml or the MotorFixture
 * definitions into two sets. They change values in one set, serialize it into a VByteArray and
 * decode that into the other. They then check the paramChanged* signals, the stored config version
 * and what is left in the buffer. The single helper builds a one-field set so a data row can pin
 * the exact bytes of one encoding. LogCapture must exist before the call whose warnings are
 * checked.
 */
#include <QtTest>

#include "config/configparams.h"
#include "config/crc32c.h"
#include "logcapture.h"
#include "motorfixture.h"
#include "wire/vbytearray.h"

class TestConfigBinary : public QObject
{
    Q_OBJECT
private slots:
    void crc32c_data();
    void crc32c();
    void signatureText();
    void signatureSensitivity();
    void fieldEncoding_data();
    void fieldEncoding();
    void fieldDecoding_data();
    void fieldDecoding();
    void smallSetLayout();
    void roundTripMotorSet();
    void decodeTwiceSignalsOnce();
    void updatesDisabled();
    void updateOnlyReadBack();
    void otherLayoutRejected();
    void truncatedBlobRejected_data();
    void truncatedBlobRejected();
    void trailingBytesIgnored();
    void brokenDefinitions();
    void outOfRangeValuesSaturate();

private:
    static ConfigParams *single(ConfigParams &set, int type, int vTx, double scale = 1.0);
    static quint32 sig(const QByteArray &text) { return Crc32c::crc32c(text); }
};

// Adds a parameter named x with the given type, vTx and scale, then loads definitions holding only
// a SerOrder that names x, so x is the one field written and read after the signature; every other
// member of the record keeps its default.
ConfigParams *TestConfigBinary::single(ConfigParams &set, int type, int vTx, double scale)
{
    ConfigParam p;
    p.type = type;
    p.vTx = vTx;
    p.vTxDoubleScale = scale;
    set.addParam(QStringLiteral("x"), p);
    QXmlStreamReader r(QByteArray("<ConfigParams><SerOrder><ser>x</ser></SerOrder></ConfigParams>"));
    set.loadParamDefinitions(r);
    return &set;
}

// The signature tests compare against Crc32c::crc32c through sig, so these rows pin the checksum
// itself, apart from anything ConfigParams does with it.
void TestConfigBinary::crc32c_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("crc");
    QTest::newRow("check value") << QByteArray("123456789") << 0xE3069283u;
    QTest::newRow("empty") << QByteArray() << 0u;
    QTest::newRow("32 zero bytes") << QByteArray(32, '\0') << 0x8A9136AAu;
    QTest::newRow("32 0xFF bytes") << QByteArray(32, '\xFF') << 0x62A8AB43u;
}

void TestConfigBinary::crc32c()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, crc);
    QCOMPARE(Crc32c::crc32c(data), crc);
}

void TestConfigBinary::signatureText()
{
    ConfigParams set;
    // Before any definitions are loaded the signature is expected to be 0.
    QCOMPARE(set.getSignature(), 0u);
    QVERIFY(set.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    // Each ordered parameter adds its name, its type and its vTx as decimal text, and enum and
    // bitfield parameters then add their names: l_current_max19 is type 1 with vTx 9, pwm_mode40
    // is followed by its enum names, bits60 by Bit A and Bit B, and hw_name30 is a string with vTx
    // 0.
    const QByteArray text = "l_current_max19foc_motor_r18l_temp17i_u821i_s822i_u1623i_s1624i_u3225i_s3226"
                            "pwm_mode40Nonsynchronous HISWSynchronousBipolarb_invert50bits60Bit ABit B"
                            "hw_name30";
    QCOMPARE(set.getSignature(), sig(text));

    // A name absent from the set contributes only its name.
    QXmlStreamReader r(
        QByteArray("<ConfigParams><SerOrder><ser>ghost</ser><ser>hw_name</ser></SerOrder></ConfigParams>"));
    // Loading only a SerOrder replaces the order but keeps the parameters already loaded, so
    // hw_name still adds its type and vTx.
    set.loadParamDefinitions(r);
    QCOMPARE(set.getSignature(), sig("ghosthw_name30"));

    // Numbers in base 10 with their sign, non-ASCII names as UTF-8.
    QXmlStreamReader r2(QString::fromUtf8("<ConfigParams><Params><\u00e4><type>2</type><vTx>-3</vTx></\u00e4></Params>"
                                          "<SerOrder><ser>\u00e4</ser></SerOrder></ConfigParams>"));
    QVERIFY(set.loadParamDefinitions(r2));
    QCOMPARE(set.getSignature(), sig(QString::fromUtf8("\u00e42-3").toUtf8()));
}

void TestConfigBinary::signatureSensitivity()
{
    ConfigParams base;
    QVERIFY(base.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    const quint32 s0 = base.getSignature();

    // A second set from the same file starts with signature s0, and each change below is measured
    // against it.
    ConfigParams other;
    other.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml"));
    ConfigParam *p = other.getParam(QStringLiteral("l_current_max"));
    // Limits, scale, description and value are not part of the signature text, so changing them
    // leaves it equal.
    p->maxDouble = 1.0;
    p->vTxDoubleScale = 7.0;
    p->description = QStringLiteral("changed");
    p->valDouble = 3.0;
    QCOMPARE(other.getSignature(), s0);
    // vTx is part of it, so changing 9 to 8 changes the signature.
    p->vTx = 8;
    QVERIFY(other.getSignature() != s0);
    // Restores the original vTx 9, so the next inequality comes from the renamed enum entry alone.
    p->vTx = 9;
    other.getParam(QStringLiteral("pwm_mode"))->enumNames[1] = QStringLiteral("Sync");
    QVERIFY(other.getSignature() != s0);
}

void TestConfigBinary::fieldEncoding_data()
{
    // Type 1 is a real whose vTx picks the field: 7 and 8 are 16- and 32-bit integers of value
    // times scale, and 9 is a float32 that ignores the scale. Type 2 uses vTx 1 to 6 for u8, s8,
    // u16, s16, u32 and s32. Types 4, 5 and 6 take one byte whatever vTx is, and type 3 is UTF-8
    // ended by a zero byte. All fields are big-endian.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("vTx");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("valDouble");
    QTest::addColumn<int>("valInt");
    QTest::addColumn<QString>("valString");
    QTest::addColumn<QByteArray>("field");
    // 12.34 x 10 = 123.4 is written as 123 = 0x007B, -12.35 x 10 as -124 = 0xFF84, and 0.0005 x
    // 1000 as 1.
    QTest::newRow("scaled16 12.34 x10") << 1 << 7 << 10.0 << 12.34 << 0 << "" << QByteArray::fromHex("007B");
    QTest::newRow("scaled16 -12.35 x10") << 1 << 7 << 10.0 << -12.35 << 0 << "" << QByteArray::fromHex("FF84");
    QTest::newRow("scaled32 0.0005 x1000") << 1 << 8 << 1000.0 << 0.0005 << 0 << "" << QByteArray::fromHex("00000001");
    QTest::newRow("float32auto 1.0") << 1 << 9 << 1000.0 << 1.0 << 0 << "" << QByteArray::fromHex("3F800000");
    // A value below the float32 normal range is written as four zero bytes.
    QTest::newRow("float32auto tiny is zero") << 1 << 9 << 1.0 << 1e-39 << 0 << "" << QByteArray::fromHex("00000000");
    // Only the low bits of valInt that fit are written: 0x1FF becomes 0xFF, and -1 fills all 32
    // bits of a u32.
    QTest::newRow("u8 low bits") << 2 << 1 << 1.0 << 0.0 << 0x1FF << "" << QByteArray::fromHex("FF");
    QTest::newRow("s8 -1") << 2 << 2 << 1.0 << 0.0 << -1 << "" << QByteArray::fromHex("FF");
    QTest::newRow("u16") << 2 << 3 << 1.0 << 0.0 << 60000 << "" << QByteArray::fromHex("EA60");
    QTest::newRow("s16") << 2 << 4 << 1.0 << 0.0 << -2 << "" << QByteArray::fromHex("FFFE");
    QTest::newRow("u32 -1") << 2 << 5 << 1.0 << 0.0 << -1 << "" << QByteArray::fromHex("FFFFFFFF");
    QTest::newRow("s32") << 2 << 6 << 1.0 << 0.0 << 0x01020304 << "" << QByteArray::fromHex("01020304");
    // vTx 6 would mean s32 for an integer, but the enum still takes one byte.
    QTest::newRow("enum 200 ignores vTx") << 4 << 6 << 1.0 << 0.0 << 200 << "" << QByteArray::fromHex("C8");
    QTest::newRow("bool") << 5 << 0 << 1.0 << 0.0 << 1 << "" << QByteArray::fromHex("01");
    QTest::newRow("bitfield") << 6 << 0 << 1.0 << 0.0 << 0xC8 << "" << QByteArray::fromHex("C8");
    // Z is one byte and é two in UTF-8, then the terminating zero; an empty string is the zero
    // byte alone.
    QTest::newRow("string utf-8") << 3 << 0 << 1.0 << 0.0 << 0 << QString::fromUtf8("Zé")
                                  << QByteArray::fromHex("5AC3A900");
    QTest::newRow("string empty") << 3 << 0 << 1.0 << 0.0 << 0 << "" << QByteArray::fromHex("00");
}

void TestConfigBinary::fieldEncoding()
{
    QFETCH(int, type);
    QFETCH(int, vTx);
    QFETCH(double, scale);
    QFETCH(double, valDouble);
    QFETCH(int, valInt);
    QFETCH(QString, valString);
    QFETCH(QByteArray, field);
    ConfigParams set;
    single(set, type, vTx, scale);
    ConfigParam *p = set.getParam(QStringLiteral("x"));
    p->valDouble = valDouble;
    p->valInt = valInt;
    p->valString = valString;
    // The expected blob is the set's own signature followed by the row's field, so only the field
    // bytes are under test; comparing hex makes a failure print readable bytes.
    VByteArray vb;
    set.serialize(vb);
    VByteArray expected;
    expected.appendUint32(set.getSignature());
    expected.append(field);
    QCOMPARE(QByteArray(vb).toHex(), QByteArray(expected).toHex());
}

void TestConfigBinary::fieldDecoding_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("vTx");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("signal");
    // 0xFF84 is -124, and divided by 10 it gives -12.4; 0xFFFFFC18 is -1000, and over 1000 it
    // gives -1.0; the float32 row expects its four bytes widened exactly to double.
    QTest::newRow("scaled16 0xFF84 x10") << 1 << 7 << 10.0 << QByteArray::fromHex("FF84") << QVariant(-12.4)
                                         << "paramChangedDouble";
    QTest::newRow("scaled32 x1000") << 1 << 8 << 1000.0 << QByteArray::fromHex("FFFFFC18") << QVariant(-1.0)
                                    << "paramChangedDouble";
    QTest::newRow("float32auto") << 1 << 9 << 1.0 << QByteArray::fromHex("C0490FDB")
                                 << QVariant(double(-3.14159274101257324)) << "paramChangedDouble";
    // The same byte 0xC8 reads as 200 unsigned and -56 signed; u32 0xFFFFFFFF comes back as int
    // -1, and s32 0x80000000 as the most negative int.
    QTest::newRow("u8") << 2 << 1 << 1.0 << QByteArray::fromHex("C8") << QVariant(200) << "paramChangedInt";
    QTest::newRow("s8") << 2 << 2 << 1.0 << QByteArray::fromHex("C8") << QVariant(-56) << "paramChangedInt";
    QTest::newRow("u16") << 2 << 3 << 1.0 << QByteArray::fromHex("FFFF") << QVariant(65535) << "paramChangedInt";
    QTest::newRow("s16") << 2 << 4 << 1.0 << QByteArray::fromHex("FFFF") << QVariant(-1) << "paramChangedInt";
    QTest::newRow("u32 0xFFFFFFFF") << 2 << 5 << 1.0 << QByteArray::fromHex("FFFFFFFF") << QVariant(-1)
                                    << "paramChangedInt";
    QTest::newRow("s32") << 2 << 6 << 1.0 << QByteArray::fromHex("80000000") << QVariant(int(0x80000000))
                         << "paramChangedInt";
    // Enums decode signed and bitfields unsigned, and a bool byte of 2 still reports true.
    QTest::newRow("enum 0xC8 signed") << 4 << 0 << 1.0 << QByteArray::fromHex("C8") << QVariant(-56)
                                      << "paramChangedEnum";
    QTest::newRow("bool 2 reports true") << 5 << 0 << 1.0 << QByteArray::fromHex("02") << QVariant(true)
                                         << "paramChangedBool";
    QTest::newRow("bitfield 0xC8 unsigned")
        << 6 << 0 << 1.0 << QByteArray::fromHex("C8") << QVariant(200) << "paramChangedInt";
    // The field has an A after the zero byte to show that decoding stops at the terminator.
    QTest::newRow("string") << 3 << 0 << 1.0 << QByteArray::fromHex("5AC3A90041") << QVariant(QString::fromUtf8("Zé"))
                            << "paramChangedQString";
}

void TestConfigBinary::fieldDecoding()
{
    QFETCH(int, type);
    QFETCH(int, vTx);
    QFETCH(double, scale);
    QFETCH(QByteArray, field);
    QFETCH(QVariant, value);
    QFETCH(QString, signal);
    ConfigParams set;
    single(set, type, vTx, scale);
    // One spy per change signal: exactly the one the row names must fire, once, and the others
    // stay silent.
    QSignalSpy dbl(&set, &ConfigParams::paramChangedDouble);
    QSignalSpy in(&set, &ConfigParams::paramChangedInt);
    QSignalSpy en(&set, &ConfigParams::paramChangedEnum);
    QSignalSpy st(&set, &ConfigParams::paramChangedQString);
    QSignalSpy bo(&set, &ConfigParams::paramChangedBool);
    const QHash<QString, QSignalSpy *> spies = {{"paramChangedDouble", &dbl},
                                                {"paramChangedInt", &in},
                                                {"paramChangedEnum", &en},
                                                {"paramChangedQString", &st},
                                                {"paramChangedBool", &bo}};
    VByteArray vb;
    vb.appendUint32(set.getSignature());
    vb.append(field);
    QVERIFY(set.deSerialize(vb));
    for (auto it = spies.begin(); it != spies.end(); ++it) {
        QCOMPARE(it.value()->count(), it.key() == signal ? 1 : 0);
    }
    const QList<QVariant> args = spies.value(signal)->first();
    // Decoded changes carry a null source, then the parameter name, then the new value; doubles
    // are compared fuzzily because scaled fields are divided.
    QCOMPARE(args.at(0).value<QObject *>(), nullptr);
    QCOMPARE(args.at(1).toString(), QStringLiteral("x"));
    if (value.userType() == QMetaType::Double) {
        QVERIFY(qFuzzyCompare(args.at(2).toDouble(), value.toDouble()));
    } else {
        QCOMPARE(args.at(2), value);
    }
    // After a decode that succeeds the version is expected to be 4, against -1 after the rejected
    // blobs below.
    QCOMPARE(set.getStoredConfigVersion(), 4);
    if (type == 3) {
        QCOMPARE(QByteArray(vb), QByteArray("A")); // only up to and including the zero byte is consumed
    }
}

void TestConfigBinary::smallSetLayout()
{
    // Serializes the untouched defaults of small_defs.xml, pinning the whole field order as well
    // as the bytes of each default.
    ConfigParams set;
    QVERIFY(set.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    VByteArray vb;
    set.serialize(vb);
    VByteArray expected;
    expected.appendUint32(set.getSignature());
    expected.append(QByteArray::fromHex("42700000" // l_current_max 60.0, float32 auto
                                        "0000000F" // foc_motor_r 0.015 x1000
                                        "007B" // l_temp 12.34 x10
                                        "C8"
                                        "9C"
                                        "EA60"
                                        "8AD0"
                                        "FFFFFFFF"
                                        "88CA6C00" // ints
                                        "01"
                                        "01"
                                        "05") // enum, bool, bitfield
                    + QString::fromUtf8("Zelk ünit").toUtf8() + QByteArray(1, '\0'));
    // The string comes last, after the three one-byte fields, as UTF-8 with its zero byte.
    QCOMPARE(QByteArray(vb).toHex(), QByteArray(expected).toHex());
}

void TestConfigBinary::roundTripMotorSet()
{
    ConfigParams a;
    QXmlStreamReader r(MotorFixture::definitions());
    QVERIFY(a.loadParamDefinitions(r));
    const quint32 sigBefore = a.getSignature();
    ConfigParams b;
    QXmlStreamReader r2(MotorFixture::definitions());
    QVERIFY(b.loadParamDefinitions(r2));
    // Two parses of the same definitions must agree on the signature, or b would reject a's blob.
    QCOMPARE(b.getSignature(), sigBefore);

    // Change every value in a, encode, decode into b: b must then equal a.
    for (const QString &name : a.getParamOrder()) {
        ConfigParam *p = a.getParam(name);
        // Multiples of 0.1 survive the x10 scaled fields of the fixture.
        p->valDouble = std::round(p->valDouble * -5.0) / 10.0 + 1.0;
        // For example, 200 becomes 203 % 2 = 1.
        p->valInt = (p->valInt + 3) % 2;
        p->valString = p->valString + QStringLiteral("!");
    }
    VByteArray vb;
    a.serialize(vb);
    QVERIFY(b.deSerialize(vb));
    // Nothing is left over, so b read exactly as many bytes as a wrote.
    QVERIFY(vb.isEmpty());
    QCOMPARE(b.getDifferingParams(a), QStringList());
    // Changing values leaves the signature alone.
    QCOMPARE(a.getSignature(), sigBefore);

    VByteArray again;
    b.serialize(again);
    VByteArray first;
    a.serialize(first);
    // Re-encoding the decoded set gives the same bytes, so no field drifts on a second pass.
    QCOMPARE(QByteArray(again), QByteArray(first));
}

void TestConfigBinary::decodeTwiceSignalsOnce()
{
    ConfigParams a;
    QVERIFY(a.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    ConfigParams b;
    QVERIFY(b.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    a.getParam(QStringLiteral("i_u8"))->valInt = 7;
    a.getParam(QStringLiteral("hw_name"))->valString = QStringLiteral("other");
    VByteArray blob;
    a.serialize(blob);

    QSignalSpy ints(&b, &ConfigParams::paramChangedInt);
    QSignalSpy strs(&b, &ConfigParams::paramChangedQString);
    QSignalSpy dbls(&b, &ConfigParams::paramChangedDouble);
    VByteArray first = blob;
    // The first decode signals only the fields whose values differ from b's: i_u8, hw_name and
    // l_temp.
    QVERIFY(b.deSerialize(first));
    QCOMPARE(ints.count(), 1);
    QCOMPARE(strs.count(), 1);
    QCOMPARE(dbls.count(), 1); // l_temp 12.34 comes back as 12.3 from its x10 16-bit field
    VByteArray second = blob;
    // Decoding the same blob again changes no value, so no new signal fires.
    QVERIFY(b.deSerialize(second));
    QCOMPARE(ints.count(), 1);
    QCOMPARE(strs.count(), 1);
    QCOMPARE(dbls.count(), 1);
}

void TestConfigBinary::updatesDisabled()
{
    ConfigParams a;
    QVERIFY(a.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    ConfigParams b;
    QVERIFY(b.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    a.getParam(QStringLiteral("i_u8"))->valInt = 7;
    VByteArray vb;
    a.serialize(vb);
    // With updates off the blob is still read through and the version stored, but no value is
    // applied: i_u8 keeps its default 200, and no signal fires.
    b.setUpdatesEnabled(false);
    QSignalSpy ints(&b, &ConfigParams::paramChangedInt);
    QVERIFY(b.deSerialize(vb));
    QVERIFY(vb.isEmpty());
    QCOMPARE(ints.count(), 0);
    QCOMPARE(b.getParamInt(QStringLiteral("i_u8")), 200);
    QCOMPARE(b.getStoredConfigVersion(), 4);
}

void TestConfigBinary::updateOnlyReadBack()
{
    ConfigParams a;
    QVERIFY(a.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    ConfigParams b;
    QVERIFY(b.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    a.getParam(QStringLiteral("i_u8"))->valInt = 7;
    a.getParam(QStringLiteral("i_s8"))->valInt = 8;
    VByteArray vb;
    a.serialize(vb);
    // Only i_s8 takes the decoded value; i_u8 keeps 200 although the blob carries 7. updateDone
    // then clears the restriction.
    b.setUpdateOnly(QStringLiteral("i_s8"));
    QVERIFY(b.deSerialize(vb));
    QCOMPARE(b.getParamInt(QStringLiteral("i_u8")), 200);
    QCOMPARE(b.getParamInt(QStringLiteral("i_s8")), 8);
    b.updateDone();
    QVERIFY(b.getUpdateOnly().isEmpty());
}

void TestConfigBinary::otherLayoutRejected()
{
    ConfigParams motor;
    QXmlStreamReader r(MotorFixture::definitions());
    QVERIFY(motor.loadParamDefinitions(r));
    ConfigParams small;
    QVERIFY(small.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    // Changing a value makes a blob accepted by mistake show up in the signals or in
    // getDifferingParams.
    small.getParam(QStringLiteral("i_u8"))->valInt = 1;
    VByteArray vb;
    small.serialize(vb);
    QSignalSpy ints(&motor, &ConfigParams::paramChangedInt);
    LogCapture log;
    // The signature does not match, so no field is applied, no signal fires and the version stays
    // at -1.
    QVERIFY(!motor.deSerialize(vb));
    QVERIFY(log.logged(QStringLiteral("Invalid signature")));
    QCOMPARE(ints.count(), 0);
    QCOMPARE(motor.getStoredConfigVersion(), -1);
    ConfigParams copy;
    QXmlStreamReader r2(MotorFixture::definitions());
    copy.loadParamDefinitions(r2);
    // Compared with a fresh parse of the motor definitions, nothing in motor has changed.
    QCOMPARE(motor.getDifferingParams(copy), QStringList());

    // Fewer than four bytes: the signature reads as 0.
    VByteArray tiny(QByteArray::fromHex("0102"));
    QVERIFY(!motor.deSerialize(tiny));
}

void TestConfigBinary::truncatedBlobRejected_data()
{
    // cut counts bytes dropped from the end. A negative cut instead keeps that many bytes from the
    // start, so -4 leaves only the signature.
    QTest::addColumn<int>("cut");
    QTest::newRow("last fixed field missing") << 9; // "changed" + zero byte + the bitfield byte
    QTest::newRow("string terminator missing") << 1; // the last field is the string
    // With every string set to changed, the blob is 4 + 27 fixed + 8 string bytes = 39, so a cut
    // of 20 keeps 19 and breaks off inside the fixed fields.
    QTest::newRow("half the blob") << 20;
    QTest::newRow("only the signature") << -4;
}

void TestConfigBinary::truncatedBlobRejected()
{
    QFETCH(int, cut);
    ConfigParams a;
    QVERIFY(a.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    // Every value is changed, so any field applied before the truncation is found would differ
    // from reference.
    for (const QString &name : a.getParamOrder()) {
        ConfigParam *p = a.getParam(name);
        p->valDouble += 1.0;
        // Even values become 1 and odd values become 0, so each integer moves.
        p->valInt = 1 - (p->valInt & 1);
        p->valString = QStringLiteral("changed");
    }
    VByteArray blob;
    a.serialize(blob);
    const int keep = cut < 0 ? -cut : blob.size() - cut;
    VByteArray vb(blob.left(keep));

    ConfigParams b;
    QVERIFY(b.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    ConfigParams reference;
    reference.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml"));
    QSignalSpy any(&b, &ConfigParams::paramChangedDouble);
    QSignalSpy ints(&b, &ConfigParams::paramChangedInt);
    LogCapture log;
    // Decoding is all or nothing: the short blob is rejected with no signal, no changed value, no
    // stored version and no consumed byte.
    QVERIFY(!b.deSerialize(vb));
    QCOMPARE(any.count(), 0);
    QCOMPARE(ints.count(), 0);
    QCOMPARE(b.getDifferingParams(reference), QStringList());
    QCOMPARE(b.getStoredConfigVersion(), -1);
    QCOMPARE(vb.size(), keep); // nothing consumed either
}

void TestConfigBinary::trailingBytesIgnored()
{
    ConfigParams a;
    QVERIFY(a.loadParamDefinitionsFile(QFINDTESTDATA("data/small_defs.xml")));
    VByteArray vb;
    a.serialize(vb);
    vb.append(QByteArray::fromHex("DEADBEEF"));
    // Decoding stops after the last field in the order and leaves the appended bytes in the buffer
    // for the caller.
    QVERIFY(a.deSerialize(vb));
    QCOMPARE(QByteArray(vb), QByteArray::fromHex("DEADBEEF"));
}

void TestConfigBinary::brokenDefinitions()
{
    // d is a real with vTx 3 and i an integer with vTx 9, neither a tx type of its kind; n and u
    // carry types 0 and 42; ghost is ordered but has no parameter; only k, a u8, is well formed.
    const QByteArray defs = "<ConfigParams><Params>"
                            "<d><type>1</type><vTx>3</vTx><valDouble>5</valDouble></d>"
                            "<i><type>2</type><vTx>9</vTx><valInt>5</valInt></i>"
                            "<n><type>0</type></n>"
                            "<u><type>42</type></u>"
                            "<k><type>2</type><vTx>1</vTx><valInt>9</valInt></k>"
                            "</Params><SerOrder><ser>d</ser><ser>i</ser><ser>n</ser><ser>u</ser><ser>ghost</ser>"
                            "<ser>k</ser></SerOrder></ConfigParams>";
    ConfigParams set;
    QXmlStreamReader r(defs);
    QVERIFY(set.loadParamDefinitions(r));
    LogCapture log;
    VByteArray vb;
    set.serialize(vb);
    QCOMPARE(vb.size(), 5); // signature + the one well-defined u8
    QVERIFY(log.logged(QStringLiteral(": wrong tx type set.")));
    QVERIFY(log.logged(QStringLiteral(": type not defined.")));
    QVERIFY(log.logged(QStringLiteral("not found")));

    // Decoding: nothing consumed for the broken entries, wrong tx types decode as 0.
    vb = VByteArray();
    vb.appendUint32(set.getSignature());
    // Because the broken entries read nothing, this single byte 77 lands in k.
    vb.appendUint8(77);
    QVERIFY(set.deSerialize(vb));
    QCOMPARE(set.getParamInt(QStringLiteral("k")), 77);
    // d and i had 5 in the definitions, yet both read 0 after decoding.
    QCOMPARE(set.getParamDouble(QStringLiteral("d")), 0.0);
    QCOMPARE(set.getParamInt(QStringLiteral("i")), 0);
}

void TestConfigBinary::outOfRangeValuesSaturate()
{
    ConfigParams set;
    // Scaled16 with scale 10: 4000 x 10 = 40000 is above 32767 and is written as 0x7FFF; mid(4)
    // skips the signature.
    single(set, 1, 7, 10.0);
    set.getParam(QStringLiteral("x"))->valDouble = 4000.0;
    VByteArray vb;
    set.serialize(vb);
    QCOMPARE(QByteArray(vb.mid(4)).toHex(), QByteArray("7fff"));

    ConfigParams f;
    single(f, 1, 9);
    // A NaN in a float32 field is written as four zero bytes.
    f.getParam(QStringLiteral("x"))->valDouble = std::numeric_limits<double>::quiet_NaN();
    VByteArray nan;
    f.serialize(nan);
    QCOMPARE(QByteArray(nan.mid(4)).toHex(), QByteArray("00000000"));
}

QTEST_MAIN(TestConfigBinary)
#include "tst_configbinary.moc"
