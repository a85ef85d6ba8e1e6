// Requests built from the table of field layouts: arguments that do not fit a code's layout leave nothing
// to send. The bytes of every request are in tst_commands and tst_messages.
#include <QRegularExpression>
#include <QtTest>
#include <functional>

#include "protocol/requestlayout.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

// Registers the callable type so a QTest data column can hold it. Each row stores a deferred
// encode call, so its warning is logged inside the test function after ignoreMessage is set, not
// while the table is built.
Q_DECLARE_METATYPE(std::function<QByteArray()>)

class TestRequestLayout : public QObject
{
    Q_OBJECT
private slots:
    void argumentsThatDoNotFit_data();
    void argumentsThatDoNotFit();
    void fieldsAfterAHeader();
};

void TestRequestLayout::argumentsThatDoNotFit_data()
{
    using Encode = std::function<QByteArray()>;
    // Each row pairs a deferred encode call with a regular-expression fragment that the logged
    // warning must match.
    QTest::addColumn<Encode>("encode");
    QTest::addColumn<QString>("warning");
    const QString noLayout = "No field layout";
    const QString noFit = "do not fit";
    // Configuration writes carry a serialised parameter set: they have no layout.
    QTest::newRow("code without a layout")
        << Encode([] { return RequestLayout::encode(COMM_SET_MCCONF, {}); }) << noLayout;
    // Two values are given where this code's layout expects a different count, so the count check
    // rejects the call.
    QTest::newRow("missing argument") << Encode([] {
        return RequestLayout::encode(COMM_SET_BATTERY_CUT, {40.0, 38.0});
    }) << noFit;
    // A code whose layout has no fields rejects any argument at all.
    QTest::newRow("extra argument") << Encode([] { return RequestLayout::encode(COMM_REBOOT, {1}); }) << noFit;
    // Types are not converted: a string made of digits is not taken as the number it spells.
    QTest::newRow("text for a number") << Encode([] { return RequestLayout::encode(COMM_SET_RPM, {QString("3000")}); })
                                       << noFit;
    // A real with a fraction is rejected for an integer field rather than rounded or cut.
    QTest::newRow("real for an integer") << Encode([] { return RequestLayout::encode(COMM_SET_RPM, {3000.5}); })
                                         << noFit;
    QTest::newRow("number for bytes") << Encode([] { return RequestLayout::encode(COMM_CUSTOM_APP_DATA, {7}); })
                                      << noFit;
    QTest::newRow("bytes for text") << Encode([] { return RequestLayout::encode(COMM_FILE_MKDIR, {QByteArray("/d")}); })
                                    << noFit;
}

// Runs one row: it expects exactly the row's warning and an empty result.
void TestRequestLayout::argumentsThatDoNotFit()
{
    using Encode = std::function<QByteArray()>;
    QFETCH(Encode, encode);
    QFETCH(QString, warning);
    // ignoreMessage has to come before the call. A warning that was expected but not logged fails
    // the test, and so does one that was logged but not expected.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    // An empty byte array is the only sign of rejection that encode gives.
    QVERIFY(encode().isEmpty());
}

void TestRequestLayout::fieldsAfterAHeader()
{
    VByteArray vb;
    // Header bytes are written by hand before appendFields, which must add its fields after them
    // and leave them unchanged.
    vb.appendUint8(COMM_ERASE_NEW_APP_HW);
    vb.appendUint8(1);
    // The expected bytes are the two header bytes followed by four bytes for the single value.
    QVERIFY(RequestLayout::appendFields(vb, COMM_ERASE_NEW_APP, {100000u}));
    QCOMPARE(QByteArray(vb), QByteArray::fromHex("6b01000186a0"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("do not fit"));
    // On rejection the buffer must be left exactly as it was, so a failed append never leaves a
    // half-written request behind.
    QVERIFY(!RequestLayout::appendFields(vb, COMM_ERASE_NEW_APP, {QString("big")}));
    QCOMPARE(QByteArray(vb), QByteArray::fromHex("6b01000186a0"));
}

QTEST_GUILESS_MAIN(TestRequestLayout)
#include "tst_requestlayout.moc"
