/*
 * Drives Commands without a device: each request is captured from its dataToSend signal as its
 * exact payload bytes, and replies are fed back through processPacket. Time is simulated by
 * calling timerSlot directly, so the poll counters that hold back repeated requests, and the CAN
 * ping wait, advance in exact steps instead of real milliseconds. Tables map row names to request
 * lambdas, so one test body checks encoding, limited-mode filtering and the poll limiter for many
 * requests. Further tests cover the CAN forwarding prefix, the empty-record and plot re-emitters,
 * and the stored configuration pointer and flags.
 */
#include <QSignalSpy>
#include <QtTest>
#include <functional>

#include "config/configparams.h"
#include "protocol/commands.h"

namespace {
// Builds bytes from readable hex and ignores spaces: "32 00000101" becomes the five bytes 0x32
// 0x00 0x00 0x01 0x01.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

using Request = std::function<void(Commands &)>;

// Requests by name, so that the tables can say which slot a row calls.
const QMap<QString, Request> &requests()
{
    // Row names must match a key here: value() of an unknown key gives an empty std::function, and
    // calling that throws std::bad_function_call. The arguments are chosen so that the payloads
    // show each field's width.
    static const QMap<QString, Request> table = {
        {"getFwVersion", [](Commands &c) { c.getFwVersion(); }},
        {"getValues", [](Commands &c) { c.getValues(); }},
        {"getValuesSelective", [](Commands &c) { c.getValuesSelective(0x00000101); }},
        {"getValuesSetup", [](Commands &c) { c.getValuesSetup(); }},
        {"getValuesSetupSelective", [](Commands &c) { c.getValuesSetupSelective(0xFFFFFFFF); }},
        {"getImuData", [](Commands &c) { c.getImuData(0x1FFFF); }},
        {"getStats", [](Commands &c) { c.getStats(0x12345); }},
        {"resetStats", [](Commands &c) { c.resetStats(true); }},
        {"getGnss", [](Commands &c) { c.getGnss(0x3FF); }},
        {"bmsGetValues", [](Commands &c) { c.bmsGetValues(); }},
        {"pswGetStatus", [](Commands &c) { c.pswGetStatus(true, -2); }},
        {"ioBoardGetAll", [](Commands &c) { c.ioBoardGetAll(300); }},
        {"getDecodedPpm", [](Commands &c) { c.getDecodedPpm(); }},
        {"getDecodedAdc", [](Commands &c) { c.getDecodedAdc(); }},
        {"getDecodedChuk", [](Commands &c) { c.getDecodedChuk(); }},
        {"samplePrint", [](Commands &c) { c.samplePrint(debug_sampling_mode(3), 1000, 2, true); }},
        {"getMcconf", [](Commands &c) { c.getMcconf(); }},
        {"getMcconfDefault", [](Commands &c) { c.getMcconfDefault(); }},
        {"getAppConf", [](Commands &c) { c.getAppConf(); }},
        {"getAppConfDefault", [](Commands &c) { c.getAppConfDefault(); }},
        {"pingCan", [](Commands &c) { c.pingCan(); }},
        {"lispGetStats", [](Commands &c) { c.lispGetStats(true); }},
        {"customConfigGet", [](Commands &c) { c.customConfigGet(1, false); }},
        {"customConfigGetDefault", [](Commands &c) { c.customConfigGet(2, true); }},
    };
    return table;
}

// Records every payload in the order it was sent, for as long as the Commands object lives.
struct Sent
{
    QList<QByteArray> payloads;
    explicit Sent(Commands &c)
    {
        QObject::connect(&c, &Commands::dataToSend, [this](QByteArray &d) { payloads.append(d); });
    }
};

// invokeMethod finds timerSlot by name through the meta-object, and DirectConnection runs each
// call before the next one starts, so n ticks have passed when this returns.
void tick(Commands &c, int n)
{
    for (int i = 0; i < n; ++i) {
        QMetaObject::invokeMethod(&c, "timerSlot", Qt::DirectConnection);
    }
}
}

class TestCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void requestBytes_data();
    void requestBytes();
    void forwardingPrefix();
    void setSendCan();
    void limitedMode_data();
    void limitedMode();
    void droppedRequestStillArmsCounter();
    void pollLimiter_data();
    void pollLimiter();
    void pollLimiterWithRealTimer();
    void pingCanTimesOut();
    void customConfigCountersPerIndex();
    void emptyRecords();
    void samplePrintQml();
    void plotReemits();
    void configPointersAreStored();
};

// QSignalSpy can store only arguments of registered types; pingCanRx carries a QVector<int>, and
// limitedMode_data also uses it as a column type.
void TestCommands::initTestCase() { qRegisterMetaType<QVector<int>>(); }

void TestCommands::requestBytes_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("getFwVersion") << "getFwVersion" << hex("00");
    QTest::newRow("getValues") << "getValues" << hex("04");
    // The 32-bit mask follows the command byte in big-endian order: 0x00000101 becomes 00 00 01
    // 01.
    QTest::newRow("getValuesSelective") << "getValuesSelective" << hex("32 00000101");
    QTest::newRow("getValuesSetup") << "getValuesSetup" << hex("2f");
    QTest::newRow("getValuesSetupSelective") << "getValuesSetupSelective" << hex("33 ffffffff");
    // getImuData(0x1FFFF) and getStats(0x12345) send only the low 16 bits of their mask, ffff and
    // 2345.
    QTest::newRow("getImuData low 16 bits") << "getImuData" << hex("41 ffff");
    QTest::newRow("getStats low 16 bits") << "getStats" << hex("80 2345");
    QTest::newRow("resetStats") << "resetStats" << hex("81 01");
    QTest::newRow("getGnss") << "getGnss" << hex("96 03ff");
    QTest::newRow("bmsGetValues") << "bmsGetValues" << hex("60");
    // pswGetStatus(true, -2) sends the flag as 01 and -2 as a 16-bit two's complement value, fffe.
    QTest::newRow("pswGetStatus") << "pswGetStatus" << hex("6f 01 fffe");
    QTest::newRow("ioBoardGetAll") << "ioBoardGetAll" << hex("7a 012c");
    QTest::newRow("getDecodedPpm") << "getDecodedPpm" << hex("1f");
    QTest::newRow("getDecodedAdc") << "getDecodedAdc" << hex("20");
    QTest::newRow("getDecodedChuk") << "getDecodedChuk" << hex("21");
    // samplePrint(3, 1000, 2, true) gives 03, then 1000 as 03e8, then 02 and 01.
    QTest::newRow("samplePrint") << "samplePrint" << hex("13 03 03e8 02 01");
    QTest::newRow("getMcconf") << "getMcconf" << hex("0e");
    QTest::newRow("getMcconfDefault") << "getMcconfDefault" << hex("0f");
    QTest::newRow("getAppConf") << "getAppConf" << hex("11");
    QTest::newRow("getAppConfDefault") << "getAppConfDefault" << hex("12");
    QTest::newRow("pingCan") << "pingCan" << hex("3e");
    QTest::newRow("lispGetStats") << "lispGetStats" << hex("86 01");
    QTest::newRow("customConfigGet") << "customConfigGet" << hex("5d 01");
    QTest::newRow("customConfigGet default") << "customConfigGetDefault" << hex("5e 02");
}

void TestCommands::requestBytes()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, payload);
    Commands c;
    Sent sent(c);
    requests().value(request)(c);
    QCOMPARE(sent.payloads, QList<QByteArray>{payload});
}

void TestCommands::forwardingPrefix()
{
    Commands c;
    Sent sent(c);
    // With forwarding on, every payload gets 0x22 and the target id in front of it.
    QVERIFY(c.setSendCan(true, 5));
    c.getValues();
    c.getGnss(0x3FF);
    // Only the low byte of the id is sent: 300 is 0x12c, so the prefix carries 2c.
    QVERIFY(c.setSendCan(true, 300));
    c.resetStats(false);
    QCOMPARE(sent.payloads, (QList<QByteArray>{hex("22 05 04"), hex("22 05 96 03ff"), hex("22 2c 81 00")}));
}

void TestCommands::setSendCan()
{
    Commands c;
    QCOMPARE(c.getCanSendId(), -1);
    // Turning forwarding on fails while no id has been set; the initial id is -1.
    QVERIFY(!c.setSendCan(true));
    QVERIFY(!c.getSendCan());
    QVERIFY(c.setSendCan(false));
    QVERIFY(c.setSendCan(true, 3));
    QVERIFY(c.getSendCan());
    QCOMPARE(c.getCanSendId(), 3);
    // Turning forwarding off keeps the id, so the later setSendCan(true) without an id succeeds.
    QVERIFY(c.setSendCan(false));
    QVERIFY(!c.getSendCan());
    QCOMPARE(c.getCanSendId(), 3);
    QVERIFY(c.setSendCan(true));
    QVERIFY(c.getSendCan());
    // Changing the id while forwarding leaves forwarding on.
    c.setCanSendId(9);
    QVERIFY(c.getSendCan());
    QCOMPARE(c.getCanSendId(), 9);

    Commands d;
    // An id set beforehand does not turn forwarding on by itself, but lets setSendCan(true)
    // succeed.
    d.setCanSendId(4);
    QVERIFY(!d.getSendCan());
    QVERIFY(d.setSendCan(true));
    QCOMPARE(d.getCanSendId(), 4);
}

void TestCommands::limitedMode_data()
{
    // In limited mode a request leaves only if its command byte is listed, e.g. 4 for getValues
    // (04) and 128 for getStats (0x80); getFwVersion leaves even with an empty list.
    QTest::addColumn<QVector<int>>("compatible");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("empty list, fw version leaves") << QVector<int>{} << false << "getFwVersion" << hex("00");
    QTest::newRow("empty list, values dropped") << QVector<int>{} << false << "getValues" << QByteArray();
    QTest::newRow("empty list, stats dropped") << QVector<int>{} << false << "getStats" << QByteArray();
    QTest::newRow("4 listed, values leave") << QVector<int>{4} << false << "getValues" << hex("04");
    QTest::newRow("4 listed, stats dropped") << QVector<int>{4} << false << "getStats" << QByteArray();
    QTest::newRow("128 listed, stats leave") << QVector<int>{128} << false << "getStats" << hex("80 2345");
    QTest::newRow("forwarded fw version") << QVector<int>{} << true << "getFwVersion" << hex("22 05 00");
    QTest::newRow("forwarded listed values") << QVector<int>{4} << true << "getValues" << hex("22 05 04");
    // 34 is 0x22, the forwarding prefix: listing it does not let a forwarded getValues out,
    // because the request's own byte, 4, is not listed.
    QTest::newRow("prefix code does not count") << QVector<int>{34} << true << "getValues" << QByteArray();
}

void TestCommands::limitedMode()
{
    QFETCH(QVector<int>, compatible);
    QFETCH(bool, forward);
    QFETCH(QString, request);
    QFETCH(QByteArray, payload);
    Commands c;
    Sent sent(c);
    c.setLimitedMode(true);
    c.setLimitedCompatibilityCommands(compatible);
    if (forward) {
        QVERIFY(c.setSendCan(true, 5));
    }
    QVERIFY(c.isLimitedMode());
    QCOMPARE(c.getLimitedCompatibilityCommands(), compatible);
    requests().value(request)(c);
    QCOMPARE(sent.payloads, payload.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{payload});

    // Leaving limited mode lets everything pass again.
    c.setLimitedMode(false);
    // The first call may have armed a counter or a ping wait; these ticks let it run out, so the
    // repeated request is sent and counted.
    tick(c, Commands::kPingCanTimeoutTicks);
    sent.payloads.clear();
    requests().value(request)(c);
    QCOMPARE(sent.payloads.size(), 1);
}

// A request dropped in limited mode still arms its poll counter: after leaving the mode, getValues
// stays held until kPollTimeoutTicks ticks have passed.
void TestCommands::droppedRequestStillArmsCounter()
{
    Commands c;
    Sent sent(c);
    c.setLimitedMode(true);
    c.getValues();
    QVERIFY(sent.payloads.isEmpty());
    c.setLimitedMode(false);
    c.getValues();
    QVERIFY(sent.payloads.isEmpty());
    tick(c, Commands::kPollTimeoutTicks);
    c.getValues();
    QCOMPARE(sent.payloads, QList<QByteArray>{hex("04")});
}

void TestCommands::pollLimiter_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QByteArray>("reply");
    // Each row pairs two requests that share one counter with a reply that frees it; e.g.
    // getMcconf and getMcconfDefault share a counter that a 0f reply frees.
    QTest::newRow("values") << "getValues"
                            << "getValues" << hex("04");
    QTest::newRow("selective shares the counter") << "getValues"
                                                  << "getValuesSelective" << hex("32 00000000");
    QTest::newRow("setup") << "getValuesSetup"
                           << "getValuesSetupSelective" << hex("2f");
    QTest::newRow("fw version") << "getFwVersion"
                                << "getFwVersion" << hex("00");
    QTest::newRow("imu") << "getImuData"
                         << "getImuData" << hex("41 0000");
    QTest::newRow("ppm") << "getDecodedPpm"
                         << "getDecodedPpm" << hex("1f");
    QTest::newRow("adc") << "getDecodedAdc"
                         << "getDecodedAdc" << hex("20");
    QTest::newRow("chuk") << "getDecodedChuk"
                          << "getDecodedChuk" << hex("21");
    QTest::newRow("bms") << "bmsGetValues"
                         << "bmsGetValues" << hex("60");
    QTest::newRow("stats") << "getStats"
                           << "getStats" << hex("80 00000000");
    QTest::newRow("lisp stats") << "lispGetStats"
                                << "lispGetStats" << hex("86");
    QTest::newRow("mcconf") << "getMcconf"
                            << "getMcconfDefault" << hex("0f");
    QTest::newRow("appconf") << "getAppConfDefault"
                             << "getAppConf" << hex("11");
}

void TestCommands::pollLimiter()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QByteArray, reply);
    Commands c;
    Sent sent(c);

    // Two calls 50 ms apart send once; after 1 s the counter has run out.
    requests().value(first)(c);
    tick(c, 5);
    requests().value(second)(c);
    QCOMPARE(sent.payloads.size(), 1);
    tick(c, Commands::kPollTimeoutTicks - 6);
    requests().value(second)(c);
    QCOMPARE(sent.payloads.size(), 1);
    tick(c, 1);
    requests().value(second)(c);
    QCOMPARE(sent.payloads.size(), 2);

    // The reply frees the kind at once.
    c.processPacket(reply);
    requests().value(first)(c);
    QCOMPARE(sent.payloads.size(), 3);

    // Unlimited requests are never held back.
    c.getGnss(1);
    c.getGnss(1);
    QCOMPARE(sent.payloads.size(), 5);
}

void TestCommands::pollLimiterWithRealTimer()
{
    Commands c;
    Sent sent(c);
    c.getValues();
    c.getValues();
    QCOMPARE(sent.payloads.size(), 1);
    // The comma operator calls getValues on every retry before checking the count, so the second
    // send needs Commands' own timer to run the counter out within 10 s.
    QTRY_VERIFY_WITH_TIMEOUT((c.getValues(), sent.payloads.size() == 2), 10000);
}

void TestCommands::pingCanTimesOut()
{
    Commands c;
    Sent sent(c);
    QSignalSpy spy(&c, &Commands::pingCanRx);
    c.pingCan();
    // After kPingCanTimeoutTicks - 1 ticks the wait is still open: the second pingCan is held and
    // nothing has been emitted.
    tick(c, Commands::kPingCanTimeoutTicks - 1);
    c.pingCan();
    QCOMPARE(sent.payloads.size(), 1);
    QCOMPARE(spy.count(), 0);
    tick(c, 1);
    QCOMPARE(spy.count(), 1);
    // A time-out reports an empty id list and true as the second argument.
    QVERIFY(spy.at(0).at(0).value<QVector<int>>().isEmpty());
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    // The wait ends once; further ticks emit nothing more.
    tick(c, Commands::kPingCanTimeoutTicks);
    QCOMPARE(spy.count(), 1);

    // An answer ends the wait without a time-out.
    c.pingCan();
    c.processPacket(hex("3e 02"));
    // The answer emitted pingCanRx with false, and the ticks after it add no time-out, so the
    // count stays at 2.
    tick(c, Commands::kPingCanTimeoutTicks);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1).toBool(), false);
}

void TestCommands::customConfigCountersPerIndex()
{
    Commands c;
    Sent sent(c);
    c.customConfigGet(0, false);
    // Counters are per index and shared by a read and its default read: (0, true) is held behind
    // (0, false), while index 2 goes out.
    c.customConfigGet(0, true);
    c.customConfigGet(2, false);
    QCOMPARE(sent.payloads, (QList<QByteArray>{hex("5d 00"), hex("5d 02")}));
    // The default reply for index 0 frees index 0; the other two replies leave index 2 held until
    // its counter runs out.
    c.processPacket(hex("5e 00 aa"));
    c.processPacket(hex("5d 09 aa"));
    c.processPacket(hex("5d ff"));
    c.customConfigGet(0, true);
    c.customConfigGet(2, false);
    QCOMPARE(sent.payloads.size(), 3);
    QCOMPARE(sent.payloads.last(), hex("5e 00"));
    tick(c, Commands::kPollTimeoutTicks);
    c.customConfigGet(2, false);
    QCOMPARE(sent.payloads.size(), 4);
    // Indexes that a signed byte cannot carry are not requested.
    c.customConfigGet(-1, false);
    c.customConfigGet(100000000, false);
    QCOMPARE(sent.payloads.size(), 4);
}

void TestCommands::emptyRecords()
{
    Commands c;
    QSignalSpy values(&c, &Commands::valuesReceived);
    QSignalSpy setup(&c, &Commands::valuesSetupReceived);
    QSignalSpy stats(&c, &Commands::statsRx);
    // Each emitEmpty call emits one record with the mask 0xFFFFFFFF; the values records carry v_in
    // 45 and FAULT_CODE_NONE.
    c.emitEmptyValues();
    c.emitEmptySetupValues();
    c.emitEmptyStats();
    QCOMPARE(values.count(), 1);
    const auto v = values.at(0).at(0).value<MC_VALUES>();
    QCOMPARE(v.v_in, 45.0);
    QCOMPARE(v.fault_str, QString("FAULT_CODE_NONE"));
    QCOMPARE(v.rpm, 0.0);
    QCOMPARE(v.position, 0.0);
    QCOMPARE(values.at(0).at(1).toUInt(), 0xFFFFFFFFu);
    const auto s = setup.at(0).at(0).value<SETUP_VALUES>();
    QCOMPARE(s.v_in, 45.0);
    QCOMPARE(s.num_zelks, 1);
    QCOMPARE(s.fault_str, QString("FAULT_CODE_NONE"));
    QCOMPARE(setup.at(0).at(1).toUInt(), 0xFFFFFFFFu);
    QCOMPARE(stats.at(0).at(0).value<STAT_VALUES>().count_time, 0.0);
    QCOMPARE(stats.at(0).at(1).toUInt(), 0xFFFFFFFFu);
}

void TestCommands::samplePrintQml()
{
    Commands c;
    QStringList order;
    // sampleDataQmlStarted, with the sample count, must come before the request bytes.
    connect(&c, &Commands::sampleDataQmlStarted, this, [&order](int len) { order << QString("started %1").arg(len); });
    connect(&c, &Commands::dataToSend, this, [&order](QByteArray &d) { order << QString(d.toHex()); });
    c.samplePrintQml(2, 500, 1, false);
    // 500 is 0x01f4, so the request reads 13 02 01f4 01 00.
    QCOMPARE(order, (QStringList{"started 500", "130201f40100"}));
}

void TestCommands::plotReemits()
{
    Commands c;
    QSignalSpy init(&c, &Commands::plotInitReceived);
    QSignalSpy data(&c, &Commands::plotDataReceived);
    QSignalSpy add(&c, &Commands::plotAddGraphReceived);
    QSignalSpy set(&c, &Commands::plotSetGraphReceived);
    c.emitPlotInit("t", "v");
    c.emitPlotData(1.0, 2.0);
    c.emitPlotAddGraph("g");
    c.emitPlotSetGraph(3);
    // Each emitPlot call emits its arguments unchanged through the matching signal.
    QCOMPARE(init.at(0), (QList<QVariant>{"t", "v"}));
    QCOMPARE(data.at(0), (QList<QVariant>{1.0, 2.0}));
    QCOMPARE(add.at(0), (QList<QVariant>{"g"}));
    QCOMPARE(set.at(0), (QList<QVariant>{3}));
}

void TestCommands::configPointersAreStored()
{
    Commands c;
    QVERIFY(!c.mcConfig());
    ConfigParams mcSet;
    auto *mc = &mcSet;
    c.setMcConfig(mc);
    // The pointer itself is stored: mcConfig() returns the same address.
    QCOMPARE(c.mcConfig(), mc);
    QVERIFY(!c.appConfig());
    // The limited-mode support flags start false and keep the values they are given.
    QVERIFY(!c.getLimitedSupportsFwdAllCan());
    c.setLimitedSupportsFwdAllCan(true);
    QVERIFY(c.getLimitedSupportsFwdAllCan());
    c.setLimitedSupportsEraseBootloader(true);
    QVERIFY(c.getLimitedSupportsEraseBootloader());
    c.setMaxPowerLossBug(true);
    QVERIFY(c.getMaxPowerLossBug());
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
