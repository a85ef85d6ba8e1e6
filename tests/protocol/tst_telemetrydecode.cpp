/*
 * Feeds hand-built reply payloads into Commands::processPacket and checks the decoded structure
 * that each emitted signal carries. Most tests are data-driven. A row holds a payload whose first
 * byte is the reply code, plus the expected structure and, for masked replies, the expected mask.
 * The test function makes a Commands, runs the payload through dispatch and compares the result
 * field by field with COMPARE_GADGET. The truncated rows fix how decoding behaves when bytes run
 * out: fields that do not fit keep their defaults, and a later, narrower field may take the
 * leftover bytes. The BMS CAN status tests read the per-id map instead of a signal, and the last
 * tests check that ignored codes emit nothing and that arbitrary input never crashes.
 */
#include <QSignalSpy>
#include <QtTest>

#include "gadgetcompare.h"
#include "protocol/commands.h"

namespace {
// Spaces are removed first, so the grouping in the literals below only makes them easier to read.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Reply 4 fields up to the fault code, and the optional tail from the position on.
const char *const kValuesHead = "00fd 0191 000004d2 ffffff6a 00000032 000003e8 01f4 00002ee0 01e2 00003039 "
                                "000003e8 0007a120 000061a8 ffffff9c 00001388 05";
const char *const kValuesTail = "075bcd15 11 012d 012e 012f 000005dc fffff736 03";

// Expected values for kValuesHead. Rows copy this and set only the fields that their tail carries.
// fault_str must hold the name of the fault code, because the decoder fills it as well.
MC_VALUES valuesHead()
{
    MC_VALUES v;
    v.temp_mos = 25.3;
    v.temp_motor = 40.1;
    v.current_motor = 12.34;
    v.current_in = -1.5;
    v.id = 0.5;
    v.iq = 10.0;
    v.duty_now = 0.5;
    v.rpm = 12000;
    v.v_in = 48.2;
    v.amp_hours = 1.2345;
    v.amp_hours_charged = 0.1;
    v.watt_hours = 50.0;
    v.watt_hours_charged = 2.5;
    v.tachometer = -100;
    v.tachometer_abs = 5000;
    v.fault_code = FAULT_CODE_OVER_TEMP_FET;
    v.fault_str = "FAULT_CODE_OVER_TEMP_FET";
    return v;
}

// Six four-byte values come first. Then a count byte of 3 comes before three two-byte cell
// voltages, followed by one balancing byte per cell. After that, a count of 2 comes before the two
// temperatures.
const char *const kBmsHead = "02fcd2c0 03412140 ff4143e0 ff42ca80 00002904 0007f03a 03 1004 101b 0f9f 01 00 01 "
                             "02 09f6 fdf3 0bea 0b09 11c6 0d02";

// Expected values for kBmsHead. soc, soh, can_id and every later field keep their defaults, so
// rows that end after the head can compare against this directly.
BMS_VALUES bmsHead()
{
    BMS_VALUES b;
    b.v_tot = 50.123456;
    b.v_charge = 54.6;
    b.i_in = -12.5;
    b.i_in_ic = -12.4;
    b.ah_cnt = 10.5;
    b.wh_cnt = 520.25;
    b.v_cells = {4.1, 4.123, 3.999};
    b.is_balancing = {true, false, true};
    b.temps = {25.5, -5.25};
    b.temp_ic = 30.5;
    b.temp_hum_sensor = 28.25;
    b.humidity = 45.5;
    b.temp_cells_highest = 33.3;
    return b;
}

// Runs one payload through a fresh dispatcher and returns the arguments of the one expected signal.
QList<QVariant> dispatch(Commands &c, const QByteArray &payload, const char *signal)
{
    // The spy is attached before processPacket so that it records the emissions made during that
    // call.
    QSignalSpy spy(&c, signal);
    c.processPacket(payload);
    // Returning an empty list makes the caller's args.size() check fail on a clear count instead
    // of reading from nothing.
    if (spy.count() != 1) {
        qWarning("expected one signal, got %d", spy.count());
        return {};
    }
    return spy.takeFirst();
}
}

class TestTelemetryDecode : public QObject
{
    Q_OBJECT
private slots:
    void values_data();
    void values();
    void valuesSetup_data();
    void valuesSetup();
    void fwVersion_data();
    void fwVersion();
    void imu_data();
    void imu();
    void stats_data();
    void stats();
    void gnss();
    void bmsValues_data();
    void bmsValues();
    void bmsCanStatus_data();
    void bmsCanStatus();
    void bmsMapIsBoundedByCanIds();
    void pswStatus_data();
    void pswStatus();
    void ioBoard_data();
    void ioBoard();
    void logConfigField();
    void lispStats();
    void simpleSignals_data();
    void simpleSignals();
    void ignoredCodes_data();
    void ignoredCodes();
    void nonsenseNeverCrashes();
};

void TestTelemetryDecode::values_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<MC_VALUES>("expected");
    QTest::addColumn<uint>("mask");

    // The tail ends in the status byte. 0x03 sets both has_timeout and kill_sw_active, while 0x01
    // in a later row sets only has_timeout.
    MC_VALUES full = valuesHead();
    full.position = 123.456789;
    full.zelk_id = 17;
    full.temp_mos_1 = 30.1;
    full.temp_mos_2 = 30.2;
    full.temp_mos_3 = 30.3;
    full.vd = 1.5;
    full.vq = -2.25;
    full.has_timeout = true;
    full.kill_sw_active = true;
    QTest::newRow("4 full") << hex("04") + hex(kValuesHead) + hex(kValuesTail) << full << 0xFFFFFFFFu;

    // Rows that stop before the tail still expect position -1 and zelk_id 255 for fields that were
    // never reached, not zero.
    MC_VALUES old = valuesHead();
    old.position = -1;
    old.zelk_id = 255;
    QTest::newRow("4 ends after fault code") << hex("04") + hex(kValuesHead) << old << 0xFFFFFFFFu;

    MC_VALUES afterPos = valuesHead();
    afterPos.position = 123.456789;
    afterPos.zelk_id = 255;
    QTest::newRow("4 ends after position") << hex("04") + hex(kValuesHead) + hex("075bcd15") << afterPos << 0xFFFFFFFFu;

    MC_VALUES afterId = afterPos;
    afterId.zelk_id = 17;
    QTest::newRow("4 ends after id") << hex("04") + hex(kValuesHead) + hex("075bcd15 11") << afterId << 0xFFFFFFFFu;

    // The status byte is read from whatever single byte is left once the temperatures were skipped.
    MC_VALUES shortTemps = afterId;
    shortTemps.has_timeout = true;
    QTest::newRow("4 temperatures cut short are not read")
        << hex("04") + hex(kValuesHead) + hex("075bcd15 11 012d 012e 01") << shortTemps << 0xFFFFFFFFu;

    // Without vd and vq, the status byte directly follows the three temperatures and is still
    // read.
    MC_VALUES noVoltages = afterId;
    noVoltages.temp_mos_1 = 30.1;
    noVoltages.temp_mos_2 = 30.2;
    noVoltages.temp_mos_3 = 30.3;
    noVoltages.has_timeout = true;
    noVoltages.kill_sw_active = true;
    QTest::newRow("4 without voltages, status read")
        << hex("04") + hex(kValuesHead) + hex("075bcd15 11 012d 012e 012f 03") << noVoltages << 0xFFFFFFFFu;

    // With only the code byte, fault_str still names fault code zero, and the fields that were
    // never reached keep the same -1 and 255 values.
    MC_VALUES empty;
    empty.position = -1;
    empty.zelk_id = 255;
    empty.fault_str = "FAULT_CODE_NONE";
    QTest::newRow("4 code only") << hex("04") << empty << 0xFFFFFFFFu;

    MC_VALUES sel;
    sel.temp_mos = 25.3;
    sel.v_in = 48.2;
    sel.position = -1;
    sel.zelk_id = 255;
    // Row names give the code in decimal while the payload starts with it in hex, so 50 is 0x32.
    // Reply 50 puts a four-byte mask after the code, and only fields whose bit is set follow, in
    // field order. Here bits 0 and 8 are set, so the two two-byte values go to temp_mos and v_in.
    // The mask is passed on as the signal's second argument.
    QTest::newRow("50 mask 0x101") << hex("32 00000101 00fd 01e2") << sel << 0x101u;

    MC_VALUES statusOnly;
    statusOnly.position = -1;
    statusOnly.has_timeout = true;
    // Bit 21 (0x200000) on its own selects the status byte.
    QTest::newRow("50 status only") << hex("32 00200000 01") << statusOnly << 0x200000u;

    MC_VALUES posId;
    posId.position = 123.456789;
    posId.zelk_id = 17;
    // Bits 16 and 17 select position and zelk_id.
    QTest::newRow("50 position and id") << hex("32 00030000 075bcd15 11") << posId << 0x30000u;

    MC_VALUES vdShort;
    // Bit 19 selects vd, but with only its own four bytes left it stays unread. The next row shows
    // vd being read once vq's four bytes follow it.
    QTest::newRow("50 vd with four bytes left is not read") << hex("32 00080000 000005dc") << vdShort << 0x80000u;

    MC_VALUES vdvq;
    vdvq.vd = 1.5;
    vdvq.vq = -2.25;
    QTest::newRow("50 vd and vq") << hex("32 00180000 000005dc fffff736") << vdvq << 0x180000u;
}

void TestTelemetryDecode::values()
{
    QFETCH(QByteArray, payload);
    QFETCH(MC_VALUES, expected);
    QFETCH(uint, mask);
    Commands c;
    const auto args = dispatch(c, payload, SIGNAL(valuesReceived(MC_VALUES, unsigned int)));
    QCOMPARE(args.size(), 2);
    COMPARE_GADGET(args.at(0).value<MC_VALUES>(), expected);
    QCOMPARE(args.at(1).toUInt(), mask);
}

void TestTelemetryDecode::valuesSetup_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<SETUP_VALUES>("expected");
    QTest::addColumn<uint>("mask");

    SETUP_VALUES full;
    full.temp_mos = 25.3;
    full.temp_motor = 40.1;
    full.current_motor = 12.34;
    full.current_in = -1.5;
    full.duty_now = 0.5;
    full.rpm = 12000;
    full.speed = 8.333;
    full.v_in = 48.2;
    full.battery_level = 0.75;
    full.amp_hours = 1.2345;
    full.amp_hours_charged = 0.1;
    full.watt_hours = 50.0;
    full.watt_hours_charged = 2.5;
    full.tachometer = 1234.5;
    full.tachometer_abs = 2345.6;
    full.position = 1.5;
    full.fault_code = FAULT_CODE_UNDER_VOLTAGE;
    full.fault_str = "FAULT_CODE_UNDER_VOLTAGE";
    full.zelk_id = 9;
    full.num_zelks = 2;
    full.battery_wh = 456.789;
    full.odometer = 123456;
    full.uptime_ms = 3723000;
    // Reply 47 is unmasked and carries every field, so its mask is reported as all ones, like
    // reply 4.
    QTest::newRow("47 full") << hex(
        "2f 00fd 0191 000004d2 ffffff6a 01f4 00002ee0 0000208d 01e2 02ee 00003039 000003e8 0007a120 "
        "000061a8 0012d644 0023ca80 0016e360 02 09 02 0006f855 0001e240 0038cef8")
                             << full << 0xFFFFFFFFu;

    SETUP_VALUES cut;
    cut.temp_mos = 25.3;
    cut.fault_str = "FAULT_CODE_NONE";
    // After one field the payload ends. Every other field stays zero, and fault_str names fault
    // code zero.
    QTest::newRow("47 cut short gives zeros") << hex("2f 00fd") << cut << 0xFFFFFFFFu;

    // A field too wide for the rest reads nothing, so a later narrower field takes the leftover byte.
    SETUP_VALUES leftover = cut;
    leftover.fault_code = FAULT_CODE_OVER_VOLTAGE;
    leftover.fault_str = "FAULT_CODE_OVER_VOLTAGE";
    QTest::newRow("47 leftover byte goes to the fault code") << hex("2f 00fd 01") << leftover << 0xFFFFFFFFu;

    SETUP_VALUES sel;
    sel.speed = 8.333;
    sel.odometer = 123456;
    // Reply 51 is the masked form. 0x100040 sets bits 6 and 20, which select speed and odometer in
    // field order.
    QTest::newRow("51 speed and odometer") << hex("33 00100040 0000208d 0001e240") << sel << 0x100040u;
}

void TestTelemetryDecode::valuesSetup()
{
    QFETCH(QByteArray, payload);
    QFETCH(SETUP_VALUES, expected);
    QFETCH(uint, mask);
    Commands c;
    const auto args = dispatch(c, payload, SIGNAL(valuesSetupReceived(SETUP_VALUES, unsigned int)));
    QCOMPARE(args.size(), 2);
    COMPARE_GADGET(args.at(0).value<SETUP_VALUES>(), expected);
    QCOMPARE(args.at(1).toUInt(), mask);
}

void TestTelemetryDecode::fwVersion_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<FW_RX_PARAMS>("expected");
    QTest::addColumn<bool>("capability");

    // With only the code byte nothing is read, and capabilityFlag stays false.
    QTest::newRow("code only") << hex("00") << FW_RX_PARAMS() << false;

    FW_RX_PARAMS onlyPaired;
    onlyPaired.isPaired = true;
    // A single byte after the code is read as the paired flag, not as the major version.
    QTest::newRow("one byte is the paired flag") << hex("00 01") << onlyPaired << false;

    FW_RX_PARAMS noUuid;
    noUuid.major = 5;
    noUuid.minor = 6;
    noUuid.hw = "HW";
    // The hardware name is a zero-terminated string after the two version bytes. With nothing
    // after it, everything else stays default and no capability flag is reported.
    QTest::newRow("version and name") << hex("00 05 06 485700") << noUuid << false;

    // Twelve bytes of uuid follow the name in the longer rows.
    const QByteArray uuidHex = "000102030405060708090a0b";
    FW_RX_PARAMS full;
    full.major = 6;
    full.minor = 2;
    full.hw = "60";
    full.uuid = QByteArray::fromHex(uuidHex);
    full.isPaired = true;
    full.isTestFw = 3;
    full.hwType = HW_TYPE_ZELK_BMS;
    full.customConfigNum = 2;
    full.hasQmlHw = true;
    full.qmlHwFullscreen = true;
    full.hasQmlApp = true;
    full.qmlAppFullscreen = false;
    full.nrfNameSupported = true;
    full.nrfPinSupported = true;
    full.fwName = "fw";
    full.hwConfCrc = 0xDEADBEEF;
    // The full payload ends in a zero-terminated firmware name and a four-byte hardware
    // configuration checksum.
    QTest::newRow("full") << hex("00 06 02 363000") + QByteArray::fromHex(uuidHex)
                                 + hex("01 03 01 02 01 02 01 03 667700 deadbeef")
                          << full << true;

    FW_RX_PARAMS upToCap = full;
    upToCap.hasQmlHw = upToCap.qmlHwFullscreen = upToCap.hasQmlApp = false;
    upToCap.nrfNameSupported = upToCap.nrfPinSupported = false;
    upToCap.fwName.clear();
    upToCap.hwConfCrc = 0;
    QTest::newRow("ends after capability flag")
        << hex("00 06 02 363000") + QByteArray::fromHex(uuidHex) + hex("01 03 01 02 01") << upToCap << true;

    FW_RX_PARAMS wirelessOnly = upToCap;
    wirelessOnly.nrfNameSupported = true;
    wirelessOnly.nrfPinSupported = true;
    QTest::newRow("one byte after capability is the wireless byte")
        << hex("00 06 02 363000") + QByteArray::fromHex(uuidHex) + hex("01 03 01 02 01 03") << wirelessOnly << true;

    FW_RX_PARAMS crcShort = full;
    crcShort.hwConfCrc = 0;
    // Three bytes are left where the checksum needs four, so the checksum stays zero and
    // everything before it is kept.
    QTest::newRow("checksum cut short") << hex("00 06 02 363000") + QByteArray::fromHex(uuidHex)
                                               + hex("01 03 01 02 01 02 01 03 667700 deadbe")
                                        << crcShort << true;

    FW_RX_PARAMS shortUuid;
    shortUuid.major = 6;
    shortUuid.minor = 2;
    shortUuid.hw = "60";
    shortUuid.isPaired = true;
    shortUuid.isTestFw = 0;
    shortUuid.hwType = HW_TYPE_CUSTOM_MODULE;
    // Without twelve bytes for a uuid, the bytes after the name are read as the paired flag, test
    // firmware and hardware type, and capabilityFlag stays false.
    QTest::newRow("no uuid, flags follow the name") << hex("00 06 02 363000 01 00 02") << shortUuid << false;
}

void TestTelemetryDecode::fwVersion()
{
    QFETCH(QByteArray, payload);
    QFETCH(FW_RX_PARAMS, expected);
    QFETCH(bool, capability);
    Commands c;
    const auto args = dispatch(c, payload, SIGNAL(fwVersionReceived(FW_RX_PARAMS)));
    QCOMPARE(args.size(), 1);
    const auto got = args.at(0).value<FW_RX_PARAMS>();
    COMPARE_GADGET(got, expected);
    // capabilityFlag is compared against the row's own column, in addition to the gadget
    // comparison.
    QCOMPARE(got.capabilityFlag, capability);
}

void TestTelemetryDecode::imu_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<IMU_VALUES>("expected");
    QTest::addColumn<uint>("mask");

    IMU_VALUES rpy;
    rpy.roll = 1.5;
    rpy.pitch = -2.5;
    rpy.yaw = 3.25;
    // Reply 65 has a two-byte mask. Each set bit adds one four-byte float, so mask 7 selects roll,
    // pitch and yaw.
    QTest::newRow("mask 7, no id") << hex("41 0007 3fc00000 c0200000 40500000") << rpy << 7u;

    IMU_VALUES all;
    double *f[] = {&all.roll,  &all.pitch, &all.yaw,   &all.accX, &all.accY, &all.accZ,
                   &all.gyroX, &all.gyroY, &all.gyroZ, &all.magX, &all.magY, &all.magZ};
    // The twelve vector fields get 1 to 12, so a field read out of place shows up as a wrong
    // number.
    for (int i = 0; i < 12; ++i) {
        *f[i] = i + 1;
    }
    all.q0 = 0.5;
    all.q1 = 0.25;
    all.q2 = -0.5;
    all.q3 = 0.75;
    // With all sixteen bits set, one byte after the sixteen floats becomes zelk_id. The mask-7 row
    // has no such byte and leaves the id at its default.
    all.zelk_id = 42;
    QTest::newRow("all with id") << hex(
        "41 ffff 3f800000 40000000 40400000 40800000 40a00000 40c00000 40e00000 41000000 41100000 "
        "41200000 41300000 41400000 3f000000 3e800000 bf000000 3f400000 2a")
                                 << all << 0xFFFFu;

    IMU_VALUES cut;
    cut.roll = 1.5;
    // The mask is reported as sent even when only the first selected value is present.
    QTest::newRow("cut short") << hex("41 0007 3fc00000") << cut << 7u;
}

void TestTelemetryDecode::imu()
{
    QFETCH(QByteArray, payload);
    QFETCH(IMU_VALUES, expected);
    QFETCH(uint, mask);
    Commands c;
    const auto args = dispatch(c, payload, SIGNAL(valuesImuReceived(IMU_VALUES, unsigned int)));
    QCOMPARE(args.size(), 2);
    COMPARE_GADGET(args.at(0).value<IMU_VALUES>(), expected);
    QCOMPARE(args.at(1).toUInt(), mask);
}

void TestTelemetryDecode::stats_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<STAT_VALUES>("expected");
    QTest::addColumn<uint>("mask");

    STAT_VALUES all;
    all.speed_avg = 10;
    all.speed_max = 20;
    all.power_avg = 360;
    all.power_max = 900;
    all.current_avg = 5;
    all.current_max = 15;
    all.temp_mos_avg = 40;
    all.temp_mos_max = 55;
    all.temp_motor_avg = 60;
    all.temp_motor_max = 80;
    all.count_time = 100;
    // Mask 0x7FF sets eleven bits, and eleven four-byte floats follow in field order.
    QTest::newRow("all") << hex("80 000007ff 41200000 41a00000 43b40000 44610000 40a00000 41700000 42200000 "
                                "425c0000 42700000 42a00000 42c80000")
                         << all << 0x7FFu;
    STAT_VALUES some;
    some.power_avg = 360;
    some.count_time = 100;
    // Bits 2 and 10 select power_avg and count_time. Their two floats follow each other with no
    // gap for the fields that were not selected.
    QTest::newRow("power and time") << hex("80 00000404 43b40000 42c80000") << some << 0x404u;
}

void TestTelemetryDecode::stats()
{
    QFETCH(QByteArray, payload);
    QFETCH(STAT_VALUES, expected);
    QFETCH(uint, mask);
    Commands c;
    const auto args = dispatch(c, payload, SIGNAL(statsRx(STAT_VALUES, unsigned int)));
    QCOMPARE(args.size(), 2);
    COMPARE_GADGET(args.at(0).value<STAT_VALUES>(), expected);
    QCOMPARE(args.at(1).toUInt(), mask);
}

void TestTelemetryDecode::gnss()
{
    GNSS_DATA g;
    g.lat = 57.123456789;
    g.lon = -12.5;
    g.height = 120.5;
    g.speed = 3.5;
    g.hdop = 0.75;
    g.ms_today = 45296789;
    g.yy = 2024;
    g.mo = 3;
    g.dd = 14;
    g.age_s = 0.25;
    Commands c;
    // Mask 0x3FF selects ten fields. lat and lon take eight bytes each, the year two, and the
    // month and day one byte each.
    auto args = dispatch(c,
                         hex("96 000003ff 07ed6ed01e81d880 fe43e9298b138000 42f10000 40600000 3f400000 "
                             "02b32c95 07e8 03 0e 3e800000"),
                         SIGNAL(gnssRx(GNSS_DATA, unsigned int)));
    QCOMPARE(args.size(), 2);
    COMPARE_GADGET(args.at(0).value<GNSS_DATA>(), g);
    QCOMPARE(args.at(1).toUInt(), 0x3FFu);

    // The same Commands is reused. Each dispatch creates its own spy, so it counts only the
    // emissions of its own call.
    GNSS_DATA dateOnly;
    dateOnly.yy = 2024;
    // Bit 6 on its own selects the two-byte year.
    args = dispatch(c, hex("96 00000040 07e8"), SIGNAL(gnssRx(GNSS_DATA, unsigned int)));
    QCOMPARE(args.size(), 2);
    COMPARE_GADGET(args.at(0).value<GNSS_DATA>(), dateOnly);
}

void TestTelemetryDecode::bmsValues_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<BMS_VALUES>("expected");

    BMS_VALUES full = bmsHead();
    full.soc = 0.85;
    full.soh = 0.95;
    full.can_id = 10;
    full.ah_cnt_chg_total = 100.5;
    full.wh_cnt_chg_total = 4000.25;
    full.ah_cnt_dis_total = 90.5;
    full.wh_cnt_dis_total = 3500.75;
    full.pressure = 10130;
    full.data_version = 2;
    full.status = "OK";
    // After the head come soc, soh, can_id, the four charge and discharge totals, pressure,
    // data_version and a zero-terminated status string.
    QTest::newRow("full") << hex("60") + hex(kBmsHead)
                                 + hex("0352 03b6 0a 42c90000 457a0400 42b50000 455acc00 03f5 02 4f4b00")
                          << full;

    QTest::newRow("ends after highest cell temperature") << hex("60") + hex(kBmsHead) << bmsHead();

    // soh needs two bytes; the single byte left is the CAN id.
    BMS_VALUES socOnly = bmsHead();
    socOnly.soc = 0.85;
    socOnly.can_id = 3;
    QTest::newRow("soc, soh cut") << hex("60") + hex(kBmsHead) + hex("0352 03") << socOnly;

    BMS_VALUES noTotals = bmsHead();
    noTotals.soc = 0.85;
    noTotals.soh = 0.95;
    noTotals.can_id = 10;
    noTotals.pressure = 10130;
    noTotals.data_version = 2;
    // Only three bytes follow can_id, too few for the totals group, so they go to pressure and
    // data_version.
    QTest::newRow("no totals, pressure and version")
        << hex("60") + hex(kBmsHead) + hex("0352 03b6 0a 03f5 02") << noTotals;

    BMS_VALUES truncated;
    truncated.v_tot = 50.123456;
    truncated.v_cells = {4.1, 0, 0};
    truncated.is_balancing = {false, false, false};
    // Six four-byte values (one real, then twenty zero bytes) are followed by a cell count of 3
    // but only one cell. The vectors take their size from the count, unread cells stay zero and
    // all balancing flags read false.
    QTest::newRow("cut inside the cells") << hex("60 02fcd2c0") + QByteArray(20, '\0') + hex("03 1004") << truncated;
}

void TestTelemetryDecode::bmsValues()
{
    QFETCH(QByteArray, payload);
    QFETCH(BMS_VALUES, expected);
    Commands c;
    const auto args = dispatch(c, payload, SIGNAL(bmsValuesRx(BMS_VALUES)));
    QCOMPARE(args.size(), 1);
    const auto got = args.at(0).value<BMS_VALUES>();
    COMPARE_GADGET(got, expected);
    // A decoded reply carries a non-negative age, and reply 96 leaves the CAN map untouched.
    QVERIFY(got.age() >= 0.0);
    QCOMPARE(c.bmsGetCanDevNum(), 0);
}

void TestTelemetryDecode::bmsCanStatus_data()
{
    QTest::addColumn<QByteArrayList>("payloads");
    QTest::addColumn<int>("canId");
    QTest::addColumn<BMS_VALUES>("expected");
    QTest::addColumn<bool>("stamped");

    BMS_VALUES v;
    v.can_id = 7;
    v.v_tot = 50.5;
    v.v_charge = 54.25;
    // Reply 113 carries a CAN id byte, then a sub-packet byte, then its data. Sub-packet 38 (0x26)
    // sets both voltages.
    QTest::newRow("38 voltages") << QByteArrayList{hex("71 07 26 424a0000 42590000")} << 7 << v << true;

    BMS_VALUES cells;
    cells.can_id = 3;
    cells.v_cells = {0, 4.1, 4.123};
    // Sub-packet 41 gives start index 1, count 3 and three values. The vector ends up three long,
    // so index 0 stays zero and the value meant for index 3 is dropped.
    QTest::newRow("41 cells from index 1, extra value dropped")
        << QByteArrayList{hex("71 03 29 01 03 1004 101b 0f9f")} << 3 << cells << true;

    BMS_VALUES bal;
    bal.can_id = 2;
    bal.is_balancing = {false, false, false};
    // Sub-packet 42: the top byte of the first word is the cell count, and the second word holds
    // the balancing bits. B = 0 clears all three flags even though the first word's low bits are
    // set.
    QTest::newRow("42 B = 0") << QByteArrayList{hex("71 02 2a 03000005 00000000")} << 2 << bal << true;
    bal.is_balancing = {true, false, true};
    QTest::newRow("42 B = 5") << QByteArrayList{hex("71 02 2a 03000005 00000005")} << 2 << bal << true;
    bal.is_balancing = QVector<bool>(66, false);
    bal.is_balancing[0] = true;
    bal.is_balancing[32] = true;
    bal.is_balancing[64] = true;
    // With count 66 and B = 1, cells 0, 32 and 64 are marked, so past 64 cells the flags start
    // over from the beginning.
    QTest::newRow("42 count 66 wraps at 64") << QByteArrayList{hex("71 02 2a 42000001 00000001")} << 2 << bal << true;

    BMS_VALUES temps;
    temps.can_id = 4;
    temps.temps = {25.5, -5.25};
    QTest::newRow("43 temperatures") << QByteArrayList{hex("71 04 2b 00 02 09f6 fdf3")} << 4 << temps << true;

    BMS_VALUES hum;
    hum.can_id = 5;
    hum.temp_hum_sensor = 22.5;
    hum.humidity = 45.25;
    hum.temp_ic = 30.75;
    QTest::newRow("44 humidity") << QByteArrayList{hex("71 05 2c 08ca 11ad 0c03")} << 5 << hum << true;

    BMS_VALUES soc;
    soc.can_id = 6;
    soc.soc = 0.8;
    soc.soh = 1.0;
    soc.temp_cells_highest = 31;
    QTest::newRow("45 soc soh") << QByteArrayList{hex("71 06 2d 0ce4 1004 cc ff 1f")} << 6 << soc << true;

    BMS_VALUES totals;
    totals.can_id = 8;
    totals.ah_cnt_chg_total = 100.5;
    totals.wh_cnt_chg_total = 4000.25;
    totals.ah_cnt_dis_total = 90.5;
    totals.wh_cnt_dis_total = 3500.75;
    // Sub-packets 53 and 54 for the same id fill the charge and discharge totals of a single
    // entry.
    QTest::newRow("53 and 54 totals") << QByteArrayList{hex("71 08 35 42c90000 457a0400"),
                                                        hex("71 08 36 42b50000 455acc00")}
                                      << 8 << totals << true;

    // An unknown sub-packet still creates an entry for the id. The entry keeps its defaults and
    // gets no timestamp, which is why stamped is false.
    QTest::newRow("unknown packet inserts a default")
        << QByteArrayList{hex("71 09 63 01020304")} << 9 << BMS_VALUES() << false;

    BMS_VALUES merged = v;
    merged.v_cells = {4.1, 0};
    // A second packet for the same id updates its entry without clearing the fields that the first
    // one set.
    QTest::newRow("packets accumulate") << QByteArrayList{hex("71 07 26 424a0000 42590000"), hex("71 07 29 00 02 1004")}
                                        << 7 << merged << true;
}

void TestTelemetryDecode::bmsCanStatus()
{
    QFETCH(QByteArrayList, payloads);
    QFETCH(int, canId);
    QFETCH(BMS_VALUES, expected);
    QFETCH(bool, stamped);
    Commands c;
    QSignalSpy bmsSpy(&c, &Commands::bmsValuesRx);
    for (const QByteArray &p : payloads) {
        c.processPacket(p);
    }
    // CAN status packets never emit bmsValuesRx, so their results can only be reached through the
    // map.
    QCOMPARE(bmsSpy.count(), 0);
    QCOMPARE(c.bmsGetCanDevNum(), 1);
    QVERIFY(c.bmsHasCanValues(canId));
    const BMS_VALUES got = c.bmsGetCanValues(canId);
    COMPARE_GADGET(got, expected);
    // stamped false means age() is negative for an entry that no known sub-packet has updated.
    QCOMPARE(got.age() >= 0.0, stamped);
    QVERIFY(!c.bmsHasCanValues(canId + 1));
    // Asking for an id that has no entry returns a default record.
    COMPARE_GADGET(c.bmsGetCanValues(canId + 1), BMS_VALUES());
}

// Writing 300 ids into a one-byte field makes them wrap to 256 distinct values, so the map can
// hold at most 256 entries.
void TestTelemetryDecode::bmsMapIsBoundedByCanIds()
{
    Commands c;
    for (int id = 0; id < 300; ++id) {
        QByteArray p = hex("71 00 26 424a0000 42590000");
        p[1] = char(id);
        c.processPacket(p);
    }
    QCOMPARE(c.bmsGetCanDevNum(), 256);
    // Payloads too short to hold an id and a sub-packet add no entry.
    c.processPacket(hex("71"));
    c.processPacket(hex("71 05"));
    QCOMPARE(c.bmsGetCanDevNum(), 256);
}

void TestTelemetryDecode::pswStatus_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<PSW_STATUS>("expected");
    PSW_STATUS s;
    s.id = 3;
    s.psws_num = 4;
    s.age_seconds = 0.5;
    s.v_in = 48.5;
    s.v_out = 47.25;
    s.temp = 35.5;
    s.is_out_on = true;
    s.is_dsc_on = true;
    QTest::newRow("full") << hex("6f 0003 0004 3f000000 42420000 423d0000 420e0000 01 00 01") << s;
    PSW_STATUS cut;
    cut.id = 3;
    cut.psws_num = 0;
    cut.age_seconds = 0.0;
    // The lone byte left for the two-byte psws_num is not read, so only the id is decoded.
    QTest::newRow("cut short") << hex("6f 0003 00") << cut;
}

void TestTelemetryDecode::pswStatus()
{
    QFETCH(QByteArray, payload);
    QFETCH(PSW_STATUS, expected);
    Commands c;
    const auto args = dispatch(c, payload, SIGNAL(pswStatusRx(PSW_STATUS)));
    QCOMPARE(args.size(), 1);
    COMPARE_GADGET(args.at(0).value<PSW_STATUS>(), expected);
}

void TestTelemetryDecode::ioBoard_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<IO_BOARD_VALUES>("expected");

    IO_BOARD_VALUES all;
    all.id = 7;
    all.adc_1_4_age = 0.25;
    all.adc_1_4 = {1.5, 2.5, 3.5, -4.5};
    all.adc_5_8_age = 0.5;
    all.adc_5_8 = {5, 6, 7, 8};
    all.digital_age = 0.75;
    all.digital = QVector<bool>(64, false);
    all.digital[0] = true;
    all.digital[2] = true;
    all.digital[32] = true;
    all.digital[63] = true;
    // Each group starts with a type byte and a four-byte age. Types 1 and 2 carry four two-byte
    // ADC values, and type 3 carries a 64-bit word whose bit i becomes digital[i]. An unknown type
    // byte (9) between the groups does not stop the groups after it from being decoded.
    QTest::newRow("three groups and an unknown type")
        << hex("7a 0007 01 3e800000 0096 00fa 015e fe3e 09 02 3f000000 01f4 0258 02bc 0320 03 3f400000 80000001 "
               "00000005")
        << all;

    IO_BOARD_VALUES idOnly;
    idOnly.id = 7;
    QTest::newRow("id only") << hex("7a 0007") << idOnly;

    IO_BOARD_VALUES cut;
    cut.id = 7;
    cut.adc_1_4_age = 0.25;
    cut.adc_1_4 = {1.5, 0, 0, 0};
    // A group whose values run out keeps its age and the values read so far, and the rest stay
    // zero.
    QTest::newRow("group cut short") << hex("7a 0007 01 3e800000 0096 00") << cut;
}

void TestTelemetryDecode::ioBoard()
{
    QFETCH(QByteArray, payload);
    QFETCH(IO_BOARD_VALUES, expected);
    Commands c;
    const auto args = dispatch(c, payload, SIGNAL(ioBoardValRx(IO_BOARD_VALUES)));
    QCOMPARE(args.size(), 1);
    COMPARE_GADGET(args.at(0).value<IO_BOARD_VALUES>(), expected);
}

void TestTelemetryDecode::logConfigField()
{
    Commands c;
    // The field index takes two bytes. Then come the zero-terminated key, name and unit, a
    // precision byte and two flag bytes.
    auto args = dispatch(c, hex("93 0005 6b00 4e616d6500 5600 03 01 00"), SIGNAL(logConfigField(int, LOG_HEADER)));
    QCOMPARE(args.size(), 2);
    QCOMPARE(args.at(0).toInt(), 5);
    LOG_HEADER h;
    h.key = "k";
    h.name = "Name";
    h.unit = "V";
    h.precision = 3;
    h.isRelativeToFirst = true;
    COMPARE_GADGET(args.at(1).value<LOG_HEADER>(), h);

    // The payload ends after the key, so name and unit stay empty and precision stays 0.
    args = dispatch(c, hex("93 0001 6b00"), SIGNAL(logConfigField(int, LOG_HEADER)));
    LOG_HEADER cut;
    cut.key = "k";
    cut.precision = 0;
    COMPARE_GADGET(args.at(1).value<LOG_HEADER>(), cut);
}

void TestTelemetryDecode::lispStats()
{
    Commands c;
    // Four two-byte usage values come first, then a zero-terminated context string, then name and
    // float pairs until the payload ends.
    const auto args = dispatch(c, hex("86 1388 09c4 0fa0 0064 646f6e6500 7800 3fc00000 7900 c0000000"),
                               SIGNAL(lispStatsRx(LISP_STATS)));
    QCOMPARE(args.size(), 1);
    const auto s = args.at(0).value<LISP_STATS>();
    LISP_STATS e;
    e.cpu_use = 50;
    e.heap_use = 25;
    e.mem_use = 40;
    e.stack_use = 1;
    e.done_ctx_r = "done";
    COMPARE_GADGET(s, e);
    // The bindings are checked on their own, in order, after the gadget comparison.
    QCOMPARE(s.bindings.size(), 2);
    QCOMPARE(s.bindings.at(0).first, QString("x"));
    QCOMPARE(s.bindings.at(0).second, 1.5);
    QCOMPARE(s.bindings.at(1).first, QString("y"));
    QCOMPARE(s.bindings.at(1).second, -2.0);
}

void TestTelemetryDecode::simpleSignals_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariantList>("args");

    // Builds one row from a payload in hex, a SIGNAL() signature and the expected arguments.
    auto row = [](const char *name, const char *payload, const char *signal, QVariantList args) {
        QTest::newRow(name) << hex(payload) << QByteArray(signal) << args;
    };
    row("19 samples", "13 0102ff", SIGNAL(samplesReceived(QByteArray)), {QByteArray::fromHex("0102ff")});
    // Text stops at the first zero byte, and the byte after it is ignored.
    row("21 print stops at zero", "15 48690041", SIGNAL(printReceived(QString)), {QString("Hi")});
    // Bytes are read as Latin-1, so 0xE9 becomes the character U+00E9.
    row("21 print Latin-1", "15 e9", SIGNAL(printReceived(QString)), {QString(QChar(0xE9))});
    row("22 rotor", "16 0012d687", SIGNAL(rotorPosReceived(double)), {12.34567});
    // Only whole four-byte samples are read, and the two trailing bytes are dropped.
    row("23 one sample, two bytes left", "17 00003039 aabb", SIGNAL(experimentSamplesReceived(QVector<double>)),
        {QVariant::fromValue(QVector<double>{1.2345})});
    row("31 ppm", "1f 0007a120 0016e360", SIGNAL(decodedPpmReceived(double, double)), {0.5, 1.5});
    row("32 adc", "20 0003d090 00192d50 fff85ee0 00325aa0", SIGNAL(decodedAdcReceived(double, double, double, double)),
        {0.25, 1.65, -0.5, 3.3});
    row("33 chuk", "21 fff48e50", SIGNAL(decodedChukReceived(double)), {-0.75});
    row("75 plot init", "4b 7800 7900", SIGNAL(plotInitReceived(QString, QString)), {QString("x"), QString("y")});
    row("76 plot data", "4c 3fa00000 c0600000", SIGNAL(plotDataReceived(double, double)), {1.25, -3.5});
    row("77 add graph", "4d 4100", SIGNAL(plotAddGraphReceived(QString)), {QString("A")});
    row("78 set graph", "4e ff", SIGNAL(plotSetGraphReceived(int)), {-1});
    row("145 log start", "91 000c 41a00000 01 00 01", SIGNAL(logStart(int, double, bool, bool, bool)),
        {12, 20.0, true, false, true});
    row("146 log stop", "92", SIGNAL(logStop()), {});
    // The first value is the signal's integer argument. Only whole samples are read, and trailing
    // bytes are ignored.
    row("148 f32 samples", "94 0003 3fc00000 c0000000 aabb", SIGNAL(logSamples(int, QVector<double>)),
        {3, QVariant::fromValue(QVector<double>{1.5, -2.0})});
    // Each double is built from a pair of four-byte words, so the last four bytes, lacking a
    // partner, are dropped.
    row("151 f64 samples", "97 0004 3f800000 3f000000 40000000 3e800000 aabbccdd",
        SIGNAL(logSamples(int, QVector<double>)), {4, QVariant::fromValue(QVector<double>{1.5, 2.25})});
    // Ack codes carry no data, and each maps to a fixed text.
    row("13 ack", "0d", SIGNAL(ackReceived(QString)), {QString("Motor config write OK")});
    row("16 ack", "10", SIGNAL(ackReceived(QString)), {QString("App config write OK")});
    row("48 ack", "30", SIGNAL(ackReceived(QString)), {QString("COMM_SET_MCCONF_TEMP Write OK")});
    row("49 ack", "31", SIGNAL(ackReceived(QString)), {QString("COMM_SET_MCCONF_TEMP_SETUP Write OK")});
    row("70 ack", "46", SIGNAL(ackReceived(QString)), {QString("COMM_BM_DISCONNECT OK")});
    row("86 ack", "56", SIGNAL(ackReceived(QString)), {QString("COMM_SET_BATTERY_CUT Write OK")});
    row("149 ack", "95", SIGNAL(ackReceived(QString)), {QString("App config set OK")});
    row("62 ping", "3e 01 0a ff", SIGNAL(pingCanRx(QVector<int>, bool)),
        {QVariant::fromValue(QVector<int>{1, 10, 255}), false});
    row("93 custom config", "5d 01 aabb", SIGNAL(customConfigRx(int, QByteArray)), {1, QByteArray::fromHex("aabb")});
}

void TestTelemetryDecode::simpleSignals()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, args);
    Commands c;
    QSignalSpy spy(&c, signal.constData());
    // Checks that the row's signature names a real signal, so a typo in a row fails here rather
    // than as a count mismatch.
    QVERIFY(spy.isValid());
    c.processPacket(payload);
    QCOMPARE(spy.count(), 1);
    const QList<QVariant> got = spy.takeFirst();
    QCOMPARE(got.size(), args.size());
    for (int i = 0; i < args.size(); ++i) {
        QString shown;
        // variantsEqual fills shown with both values, and shown is used as the failure message.
        QVERIFY2(gadgettest::variantsEqual(got.at(i), args.at(i), shown), qPrintable(shown));
    }
}

void TestTelemetryDecode::ignoredCodes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("52") << hex("34 0102");
    QTest::newRow("79") << hex("4f");
    QTest::newRow("159") << hex("9f 0001");
    QTest::newRow("200") << hex("c8 ffffffff");
    QTest::newRow("255") << hex("ff");
    // Code 34 and an empty payload must be ignored just like codes that have no decoder.
    QTest::newRow("34, never decoded") << hex("22 05 04");
    QTest::newRow("empty") << QByteArray();
}

void TestTelemetryDecode::ignoredCodes()
{
    QFETCH(QByteArray, payload);
    Commands c;
    QList<QSharedPointer<QSignalSpy>> spies;
    const QMetaObject &mo = Commands::staticMetaObject;
    // Starting at methodOffset limits the spies to signals that Commands itself declares. The "2"
    // prefix is the marker that SIGNAL() puts in front of a signature.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        if (m.methodType() == QMetaMethod::Signal && m.name() != "dataToSend") {
            spies.append(QSharedPointer<QSignalSpy>::create(&c, QByteArray("2") + m.methodSignature()));
        }
    }
    int sent = 0;
    // dataToSend is counted with a lambda because it takes a non-const reference.
    connect(&c, &Commands::dataToSend, this, [&sent](QByteArray &) { ++sent; });
    c.processPacket(payload);
    QCOMPARE(sent, 0);
    for (const auto &spy : qAsConst(spies)) {
        QCOMPARE(spy->count(), 0);
    }
    // No ignored code may create a CAN map entry.
    QCOMPARE(c.bmsGetCanDevNum(), 0);
}

void TestTelemetryDecode::nonsenseNeverCrashes()
{
    // Every code with every length up to 40 bytes of a fixed pattern; the sanitizer builds catch reads past
    // the payload, this run catches crashes and hangs in the normal build.
    Commands c;
    QByteArray pattern;
    for (int i = 0; i < 40; ++i) {
        // Forty bytes of a fixed, repeatable pattern, so any failure can be reproduced exactly.
        pattern.append(char(0xA5 ^ (i * 37)));
    }
    // Runs all 256 codes with every length from zero to forty extra bytes.
    for (int code = 0; code < 256; ++code) {
        for (int len = 0; len <= pattern.size(); ++len) {
            c.processPacket(QByteArray(1, char(code)) + pattern.left(len));
        }
    }
    // The map bound still holds after malformed CAN status packets.
    QVERIFY(c.bmsGetCanDevNum() <= 256);
}

QTEST_GUILESS_MAIN(TestTelemetryDecode)
#include "tst_telemetrydecode.moc"
