/*
 * Tests the Intel HEX reader. `parse` turns text into chunks keyed by address. `flatten` lays
 * those chunks into one byte image, filling gaps with 0xFF. `parseFile` reads the same text from
 * disk. Valid cases run parse then flatten and compare the image and the first chunk key; invalid
 * cases expect parse to fail with a warning that begins with the given text; the flatten cases
 * parse cleanly but expect flatten to refuse and empty its output.
 */
#include "firmware/intelhex.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestIntelHex : public QObject
{
    Q_OBJECT

private slots:
    void parsesValidFiles_data();
    void parsesValidFiles();
    void refusesInvalidFiles_data();
    void refusesInvalidFiles();
    void flattenRefusesOverlapsAndFarApartData_data();
    void flattenRefusesOverlapsAndFarApartData();
    void readsWhatObjcopyWrites();
    void reportsAMissingFile();
};

namespace {
// One record with its checksum.
QByteArray record(quint8 type, quint16 address, const QByteArray &data)
{
    // Builds a record as byte count, big-endian address, type and data.
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    // The checksum is the two's complement of the byte sum, so every record's bytes add to zero
    // mod 256. For example, type 1 with no data gives 00 00 00 01, sum 1, checksum 0xFF, which is
    // exactly kEof.
    quint8 sum = 0;
    for (char c : bytes) {
        sum = quint8(sum + quint8(c));
    }
    bytes.append(char(quint8(-sum)));
    // Upper-case hex behind a colon with a newline, as objcopy writes it; the CR LF case lowers
    // it.
    return ':' + bytes.toHex().toUpper() + '\n';
}

const QByteArray kEof = ":00000001FF\n";
} // namespace

void TestIntelHex::parsesValidFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<quint32>("start");

    QTest::newRow("two contiguous records")
        << record(0, 0x0100, "ABCD") + record(0, 0x0104, "EFGH") + kEof << QByteArray("ABCDEFGH") << 0x100u;
    // A gap of 16 bytes between two chunks is filled with 0xFF.
    QTest::newRow("gap of 16 bytes") << record(0, 0x0000, "AB") + record(0, 0x0012, "CD") + kEof
                                     << QByteArray("AB") + QByteArray(16, char(0xFF)) + "CD" << 0u;
    // The data 0x0800 sets the upper 16 address bits, so 0x0010 lands at 0x08000000 + 0x10 =
    // 0x08000010.
    QTest::newRow("extended linear address")
        << record(4, 0, QByteArray::fromHex("0800")) + record(0, 0x0010, "xy") + kEof << QByteArray("xy")
        << 0x08000010u;
    // A segment base is multiplied by 16, so 0x1000 gives 0x10000, and offset 4 gives 0x10004.
    QTest::newRow("extended segment address")
        << record(2, 0, QByteArray::fromHex("1000")) + record(0, 0x0004, "s") + kEof << QByteArray("s") << 0x10004u;
    // Records out of order are laid out by address.
    QTest::newRow("addresses going backwards") << record(0, 0x0010, "hi") + record(0, 0x0000, "lo") + kEof
                                               << QByteArray("lo") + QByteArray(14, char(0xFF)) + "hi" << 0u;
    // Types 5 and 3 carry start addresses rather than data, so only "z" at 0 reaches the image.
    QTest::newRow("start address records ignored")
        << record(5, 0, QByteArray::fromHex("08000101")) + record(3, 0, QByteArray::fromHex("00001234"))
               + record(0, 0, "z") + kEof
        << QByteArray("z") << 0u;
    QTest::newRow("CR LF line ends and lower case")
        << (record(0, 0x0020, "ok").toLower().replace("\n", "\r\n") + ":00000001ff\r\n") << QByteArray("ok") << 0x20u;
    // trimmed() drops the newline after the end-of-file record, which must still be accepted.
    QTest::newRow("no final line end") << record(0, 0, "a") + kEof.trimmed() << QByteArray("a") << 0u;
    QTest::newRow("no data") << kEof << QByteArray() << 0u;
}

void TestIntelHex::parsesValidFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, image);
    QFETCH(quint32, start);
    IntelHex::Chunks chunks;
    QVERIFY(IntelHex::parse(text, &chunks));
    QByteArray flat;
    QVERIFY(IntelHex::flatten(chunks, &flat));
    QCOMPARE(flat, image);
    // An empty chunk map has no first key to compare.
    if (!image.isEmpty()) {
        QCOMPARE(chunks.firstKey(), start);
    }
}

void TestIntelHex::refusesInvalidFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("log");

    QTest::newRow("no end-of-file record") << record(0, 0, "abc") << "File truncated";
    QTest::newRow("empty file") << QByteArray() << "File truncated";
    QTest::newRow("line after end-of-file")
        << kEof + record(0, 0, "abc") << "End-of-file record found in the middle of the file";
    QTest::newRow("empty line after end-of-file") << record(0, 0, "abc") + kEof + "\n"
                                                  << "End-of-file record found in the middle of the file";
    QTest::newRow("missing colon") << "00000001FF\n" + kEof << "Invalid line start: 00000001FF";
    QTest::newRow("blank line") << "\n" + kEof << "Invalid line start:";
    QTest::newRow("four bytes") << ":00000001\n" + kEof << "Line too short: :00000001";
    // chop(5) removes the newline, the two checksum digits and the last data byte's two digits.
    // The line still claims 6 bytes but now holds 5.
    QByteArray cut = record(0, 0, "abcdef");
    cut.chop(5);
    QTest::newRow("missing data") << cut + '\n' + kEof << "Missing data in line: " + QString::fromLatin1(cut);
    QByteArray badSum = record(0, 0, "abc");
    // Changes the checksum's last hex digit; index size-1 is the newline.
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
    QTest::newRow("bad checksum") << badSum + kEof << "Invalid checksum in line:";
    // Type 6 lies past the types 0 to 5 used above.
    QTest::newRow("unknown type") << record(6, 0, "a") + kEof << "Unknown record type:";
    QTest::newRow("segment address of three bytes")
        << record(2, 0, "abc") + kEof << "Invalid data length for extended segment address: 3";
    QTest::newRow("linear address of one byte")
        << record(4, 0, "a") + kEof << "Invalid data length for extended linear address: 1";
    // The same flash written twice: neither chunk may silently win.
    QTest::newRow("same address written twice")
        << record(0, 0x0000, "old") + record(0, 0x0010, "x") + record(0, 0x0000, "new") + kEof
        << "Overlapping data at address 0x00000000";
    // The overlap at 0x100 must be caught although another record sits between the two writes.
    QTest::newRow("last chunk at an address in use")
        << record(0, 0x0100, "abcd") + record(0, 0x0000, "x") + record(0, 0x0100, "ab") + kEof
        << "Overlapping data at address 0x00000100";
}

void TestIntelHex::refusesInvalidFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, log);
    // The anchored, escaped pattern requires the warning to start with the expected text. QtTest
    // fails the test if an ignored message never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression('^' + QRegularExpression::escape(log)));
    IntelHex::Chunks chunks;
    QVERIFY(!IntelHex::parse(text, &chunks));
}

void TestIntelHex::flattenRefusesOverlapsAndFarApartData_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("log");
    // The second record writes over the end of the first: laid out in order it would land at the wrong
    // address.
    QTest::newRow("overlapping records") << record(0, 0x0000, "ABCDEFGH") + record(0, 0x0004, "xy") + kEof
                                         << "Overlapping data at address 0x00000004";
    // 4 GB of 0xFF between two bytes.
    QTest::newRow("far apart") << record(0, 0, "a") + record(4, 0, QByteArray::fromHex("ffff")) + record(0, 0xFFF0, "b")
                                      + kEof
                               << "Data records too far apart:";
}

void TestIntelHex::flattenRefusesOverlapsAndFarApartData()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, log);
    IntelHex::Chunks chunks;
    QVERIFY(IntelHex::parse(text, &chunks));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression('^' + QRegularExpression::escape(log)));
    // Preset content proves that a refused flatten clears the output instead of leaving it
    // untouched.
    QByteArray image("stale");
    QVERIFY(!IntelHex::flatten(chunks, &image));
    QVERIFY(image.isEmpty());
}

void TestIntelHex::readsWhatObjcopyWrites()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 70000 bytes exceed 65536, so the data crosses a 64 kB boundary. Seed 5 makes the random
    // content repeatable.
    QByteArray bin(70000, Qt::Uninitialized);
    QRandomGenerator rng(5);
    for (int i = 0; i < bin.size(); ++i) {
        bin[i] = char(rng.bounded(256));
    }
    QFile f(dir.filePath("image.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bin);
    f.close();
    // Placed above 64 kB so that the file needs extended linear address records.
    const int res = QProcess::execute("objcopy", {"-I", "binary", "-O", "ihex", "--change-addresses", "0x08000000",
                                                  dir.filePath("image.bin"), dir.filePath("image.hex")});
    // QProcess::execute returns a negative value when the program cannot be started or crashes, so
    // the case is skipped rather than failed.
    if (res < 0) {
        QSKIP("objcopy is not installed");
    }
    QCOMPARE(res, 0);
    IntelHex::Chunks chunks;
    QVERIFY(IntelHex::parseFile(dir.filePath("image.hex"), &chunks));
    // Records split across extended address records must still merge into a single contiguous
    // chunk.
    QCOMPARE(chunks.size(), 1);
    QCOMPARE(chunks.firstKey(), 0x08000000u);
    QByteArray image;
    QVERIFY(IntelHex::flatten(chunks, &image));
    QVERIFY(image == bin);
}

void TestIntelHex::reportsAMissingFile()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to open"));
    IntelHex::Chunks chunks;
    QVERIFY(!IntelHex::parseFile("/nonexistent/firmware.hex", &chunks));
}

// No application object is created, since these cases need no event loop or GUI.
QTEST_APPLESS_MAIN(TestIntelHex)
#include "tst_intelhex.moc"
