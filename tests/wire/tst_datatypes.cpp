/*
 * Checks the gadget records of wire/datatypes.h. Each record's property order is compared against
 * a list of names separated by spaces. Other tests check default member values, the text lookups
 * for fault codes and hardware types, and the derived values of BMS_VALUES, STAT_VALUES and
 * SETUP_VALUES. Rows named "without …" leave out members that exist but are not properties;
 * recordsTravelInVariants then checks that those members still survive a QVariant copy.
 * propertiesAreWritable writes two properties through QMetaProperty on a plain value.
 */
#include <QtTest>

#include "gadgetcompare.h"
#include "protocol/commands.h"
#include "wire/datatypes.h"

using gadgettest::propertyNames;

class TestDatatypes : public QObject
{
    Q_OBJECT
private slots:
    void propertyOrder_data();
    void propertyOrder();
    void defaults();
    void faultNames_data();
    void faultNames();
    void hwTypeNames_data();
    void hwTypeNames();
    void bmsAge();
    void statDerivedValues();
    void uptimeString_data();
    void uptimeString();
    void recordsTravelInVariants();
    void propertiesAreWritable();
};

void TestDatatypes::propertyOrder_data()
{
    // The actual names are computed when the row is added; expected is split on single spaces, so
    // a stray double space would yield an empty name and fail.
    QTest::addColumn<QStringList>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("MC_VALUES")
        << propertyNames<MC_VALUES>()
        << "v_in temp_mos temp_mos_1 temp_mos_2 temp_mos_3 temp_motor current_motor current_in id iq rpm duty_now "
           "amp_hours amp_hours_charged watt_hours watt_hours_charged tachometer tachometer_abs position fault_code "
           "zelk_id fault_str vd vq has_timeout kill_sw_active";
    QTest::newRow("SETUP_VALUES")
        << propertyNames<SETUP_VALUES>()
        << "temp_mos temp_motor current_motor current_in duty_now rpm speed v_in battery_level amp_hours "
           "amp_hours_charged watt_hours watt_hours_charged tachometer tachometer_abs position fault_code zelk_id "
           "num_zelks battery_wh fault_str odometer uptime_ms";
    QTest::newRow("IMU_VALUES") << propertyNames<IMU_VALUES>()
                                << "roll pitch yaw accX accY accZ gyroX gyroY gyroZ magX magY magZ q0 q1 q2 q3 zelk_id";
    QTest::newRow("STAT_VALUES")
        << propertyNames<STAT_VALUES>()
        << "speed_avg speed_max power_avg power_max temp_motor_avg temp_motor_max temp_mos_avg temp_mos_max "
           "current_avg current_max count_time";
    QTest::newRow("LOG_HEADER time stamp first")
        << propertyNames<LOG_HEADER>() << "key name unit precision isTimeStamp isRelativeToFirst scaleStep scaleMax";
    QTest::newRow("MCCONF_TEMP")
        << propertyNames<MCCONF_TEMP>()
        << "current_min_scale current_max_scale erpm_or_speed_min erpm_or_speed_max duty_min duty_max watt_min "
           "watt_max name";
    // capabilityFlag is a member (it is set in recordsTravelInVariants) but must not appear as a
    // property.
    QTest::newRow("FW_RX_PARAMS without capabilityFlag")
        << propertyNames<FW_RX_PARAMS>()
        << "major minor fwName hw uuid isPaired isTestFw hwType customConfigNum hasQmlHw qmlHwFullscreen "
           "hasQmlApp qmlAppFullscreen nrfNameSupported nrfPinSupported hwConfCrc";
    QTest::newRow("BMS_VALUES without time stamp")
        << propertyNames<BMS_VALUES>()
        << "v_tot v_charge i_in i_in_ic ah_cnt wh_cnt v_cells temps is_balancing temp_ic humidity pressure "
           "temp_hum_sensor temp_cells_highest soc soh can_id ah_cnt_chg_total wh_cnt_chg_total ah_cnt_dis_total "
           "wh_cnt_dis_total data_version status";
    QTest::newRow("PSW_STATUS") << propertyNames<PSW_STATUS>()
                                << "id psws_num age_seconds v_in v_out temp is_out_on is_pch_on is_dsc_on";
    QTest::newRow("IO_BOARD_VALUES") << propertyNames<IO_BOARD_VALUES>()
                                     << "id adc_1_4 adc_5_8 digital adc_1_4_age adc_5_8_age digital_age";
    QTest::newRow("bldc_detect") << propertyNames<bldc_detect>()
                                 << "cycle_int_limit bemf_coupling_k hall_table hall_res";
    QTest::newRow("LISP_STATS without bindings")
        << propertyNames<LISP_STATS>() << "cpu_use heap_use mem_use stack_use done_ctx_r";
    QTest::newRow("ENCODER_DETECT_RES") << propertyNames<ENCODER_DETECT_RES>() << "offset ratio inverted detect_rx";
    QTest::newRow("FILE_LIST_ENTRY") << propertyNames<FILE_LIST_ENTRY>() << "name isDir size";
    QTest::newRow("ZelkPackage")
        << propertyNames<ZelkPackage>()
        << "name description description_md lispData qmlFile pkgDescQml qmlIsFullscreen isLibrary loadOk "
           "compressedData";
    QTest::newRow("GNSS_DATA") << propertyNames<GNSS_DATA>() << "lat lon height speed hdop ms_today yy mo dd age_s";
    QTest::newRow("VSerialInfo_t") << propertyNames<VSerialInfo_t>() << "name systemPath isZelk isEsp";
}

void TestDatatypes::propertyOrder()
{
    QFETCH(QStringList, actual);
    QFETCH(QString, expected);
    // QStringList comparison is element by element, so order matters as well as the set of names.
    QCOMPARE(actual, expected.split(' '));
}

void TestDatatypes::defaults()
{
    // The -1 defaults are checked as they are; for BMS_VALUES, updateTime -1 is what makes age()
    // return -1.0 in bmsAge.
    const FW_RX_PARAMS fw;
    QCOMPARE(fw.major, -1);
    QCOMPARE(fw.minor, -1);
    QCOMPARE(fw.hwType, HW_TYPE_ZELK);
    QVERIFY(fw.uuid.isEmpty());
    QCOMPARE(IMU_VALUES().q0, 1.0);
    const LOG_HEADER h;
    QCOMPARE(h.precision, 2);
    // QCOMPARE on doubles uses a fuzzy comparison, so 0.1 and 99.99 compare without exact binary
    // equality.
    QCOMPARE(h.scaleStep, 0.1);
    QCOMPARE(h.scaleMax, 99.99);
    QVERIFY(!h.isTimeStamp && !h.isRelativeToFirst);
    const BMS_VALUES b;
    QCOMPARE(b.can_id, -1);
    QCOMPARE(b.data_version, 0);
    QCOMPARE(b.updateTime, qint64(-1));
    const PSW_STATUS p;
    QCOMPARE(p.id, -1);
    QCOMPARE(p.age_seconds, -1.0);
    const IO_BOARD_VALUES io;
    QCOMPARE(io.id, -1);
    QCOMPARE(io.adc_1_4_age, -1.0);
    QCOMPARE(io.adc_5_8_age, -1.0);
    QCOMPARE(io.digital_age, -1.0);
    QVERIFY(MC_VALUES().fault_str.isEmpty());
    QCOMPARE(MC_VALUES().position, 0.0);
}

void TestDatatypes::faultNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "FAULT_CODE_NONE";
    QTest::newRow("5") << 5 << "FAULT_CODE_OVER_TEMP_FET";
    QTest::newRow("18") << 18 << "FAULT_CODE_UNBALANCED_CURRENTS";
    QTest::newRow("27") << 27 << "FAULT_CODE_PHASE_FILTER";
    QTest::newRow("28") << 28 << "FAULT_CODE_ENCODER_FAULT";
    // Codes past the last named one (28 in these rows) and negative codes both give "Unknown
    // fault".
    QTest::newRow("29") << 29 << "Unknown fault";
    QTest::newRow("-1") << -1 << "Unknown fault";
}

void TestDatatypes::faultNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    // The int is cast to mc_fault_code, so out-of-range values reach faultToStr unchanged.
    QCOMPARE(Commands::faultToStr(mc_fault_code(code)), name);
}

void TestDatatypes::hwTypeNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "ZELK";
    QTest::newRow("1") << 1 << "ZELK BMS";
    QTest::newRow("2") << 2 << "Custom Module";
    QTest::newRow("7") << 7 << "Unknown Hardware";
    QTest::newRow("-1") << -1 << "Unknown Hardware";
}

void TestDatatypes::hwTypeNames()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    FW_RX_PARAMS fw;
    // The cast lets 7 and -1 reach hwTypeStr, which answers "Unknown Hardware" for both.
    fw.hwType = HW_TYPE(type);
    QCOMPARE(fw.hwTypeStr(), name);
}

void TestDatatypes::bmsAge()
{
    BMS_VALUES b;
    // No time stamp has been set yet, so age() reports -1.0.
    QCOMPARE(b.age(), -1.0);
    b.updateTimeStamp();
    QVERIFY(b.age() >= 0.0);
    // The 60-second upper bound leaves room for a slow machine between stamping and reading.
    QVERIFY(b.age() < 60.0);
    // Moving the stamp 2500 ms into the past gives an age of at least 2.5, so age() is in seconds
    // although updateTime is in milliseconds.
    b.updateTime = QDateTime::currentMSecsSinceEpoch() - 2500;
    QVERIFY(b.age() >= 2.5 && b.age() < 60.0);
}

void TestDatatypes::statDerivedValues()
{
    STAT_VALUES s;
    s.speed_avg = 10.0;
    s.power_avg = 360.0;
    s.current_avg = 7.2;
    s.count_time = 100.0;
    // The inputs make each expected value round, e.g. 10 × 100 = 1000 for distance, 360 × 100 /
    // 3600 = 10 for energy and 7.2 × 100 / 3600 = 0.2 for ah.
    QCOMPARE(s.distance(), 1000.0);
    QCOMPARE(s.energy(), 10.0);
    QCOMPARE(s.ah(), 0.2);
    QCOMPARE(s.efficiency(), 10.0);
}

void TestDatatypes::uptimeString_data()
{
    QTest::addColumn<uint>("ms");
    QTest::addColumn<QString>("text");
    // 3 723 000 ms = 3723 s = 1 h 2 min 3 s.
    QTest::newRow("3 723 000") << 3723000u << "01:02:03";
    QTest::newRow("zero") << 0u << "00:00:00";
    // 86 401 000 ms is one day plus one second; the hours wrap at 24, so only the second remains.
    QTest::newRow("wraps after a day") << 86401000u << "00:00:01";
    // 4 294 967 295 ms = 4 294 967 s = 49 days plus 61 367 s, which is 17 h 2 min 47 s; the
    // largest uint does not overflow.
    QTest::newRow("largest") << 0xFFFFFFFFu << "17:02:47";
}

void TestDatatypes::uptimeString()
{
    QFETCH(uint, ms);
    QFETCH(QString, text);
    SETUP_VALUES v;
    v.uptime_ms = ms;
    QCOMPARE(v.uptimeString(), text);
}

void TestDatatypes::recordsTravelInVariants()
{
    BMS_VALUES b;
    b.v_cells = {3.9, 4.0};
    b.is_balancing = {true, false};
    b.status = "ok";
    b.updateTimeStamp();
    const QVariant v = QVariant::fromValue(b);
    const BMS_VALUES back = v.value<BMS_VALUES>();
    COMPARE_GADGET(back, b);
    // updateTime is not a property, so it is compared on its own.
    QCOMPARE(back.updateTime, b.updateTime);

    FW_RX_PARAMS fw;
    fw.capabilityFlag = true;
    // capabilityFlag is likewise not a property, yet it survives the QVariant copy.
    QVERIFY(QVariant::fromValue(fw).value<FW_RX_PARAMS>().capabilityFlag);

    LISP_STATS ls;
    ls.bindings.append(qMakePair(QString("x"), 2.5));
    QCOMPARE(QVariant::fromValue(ls).value<LISP_STATS>().bindings, ls.bindings);
}

void TestDatatypes::propertiesAreWritable()
{
    MC_VALUES v;
    const QMetaObject &mo = MC_VALUES::staticMetaObject;
    // writeOnGadget writes through the meta-object onto a plain value and returns whether the
    // write was accepted.
    QVERIFY(mo.property(mo.indexOfProperty("v_in")).writeOnGadget(&v, 12.5));
    QCOMPARE(v.v_in, 12.5);
    // The fault_code property accepts a QVariant holding the enum value.
    QVERIFY(mo.property(mo.indexOfProperty("fault_code")).writeOnGadget(&v, QVariant::fromValue(FAULT_CODE_DRV)));
    QCOMPARE(v.fault_code, FAULT_CODE_DRV);
    QVERIFY(mo.property(mo.indexOfProperty("fault_code")).isWritable());
}

QTEST_GUILESS_MAIN(TestDatatypes)
#include "tst_datatypes.moc"
