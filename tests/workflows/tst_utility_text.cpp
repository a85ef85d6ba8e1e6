/*
 * Checks Utility's byte-to-text helpers with data-driven rows: hex rendering of identifiers, text
 * from zero-terminated bytes, and the CRC-32 of a string given as decimal text. No application
 * object is needed, hence QTEST_APPLESS_MAIN.
 */
#include <QtTest>

#include "workflows/utility.h"

class TestUtilityText : public QObject
{
    Q_OBJECT
private slots:
    void uuid2Str_data();
    void uuid2Str();
    void arr2str_data();
    void arr2str();
    void strCrc32_data();
    void strCrc32();
};

void TestUtilityText::uuid2Str_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("space");
    QTest::addColumn<QString>("text");
    // Hex digits come out upper case, two per byte; the space flag puts one blank between bytes,
    // and empty input gives an empty string.
    QTest::newRow("plain") << QByteArray::fromHex("0AFF00") << false << "0AFF00";
    QTest::newRow("spaced") << QByteArray::fromHex("0AFF00") << true << "0A FF 00";
    QTest::newRow("empty") << QByteArray() << true << "";
    QTest::newRow("12-byte device uuid") << QByteArray::fromHex("00112233445566778899AABB") << false
                                         << "00112233445566778899AABB";
}

void TestUtilityText::uuid2Str()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, space);
    QFETCH(QString, text);
    QCOMPARE(Utility::uuid2Str(bytes, space), text);
}

void TestUtilityText::arr2str_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The text ends at the first zero byte, so the trailing "c" is dropped; without a zero the
    // whole array is used.
    QTest::newRow("stops at zero") << QByteArray::fromHex("61620063") << "ab";
    QTest::newRow("no zero") << QByteArray("abc") << "abc";
    // The explicit length 5 keeps the zero byte and the "x" after it in the array; the bytes
    // before the zero are decoded as UTF-8.
    QTest::newRow("utf-8") << QByteArray("\xC2\xB0"
                                         "C\0x",
                                         5)
                           << QString::fromUtf8("°C");
}

void TestUtilityText::arr2str()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Utility::arr2str(bytes), text);
}

void TestUtilityText::strCrc32_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("crc");
    QTest::newRow("check value") << "123456789"
                                 << "3808858755";
    // The checksum is returned as unsigned decimal text, and an empty string gives "0".
    QTest::newRow("empty") << ""
                           << "0";
}

void TestUtilityText::strCrc32()
{
    QFETCH(QString, input);
    QFETCH(QString, crc);
    QCOMPARE(Utility::strCrc32(input), crc);
}

QTEST_APPLESS_MAIN(TestUtilityText)
#include "tst_utility_text.moc"
