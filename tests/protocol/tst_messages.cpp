// Byte layouts of the configuration, control, detection, firmware, file, script and memory messages:
// every request's payload and every reply's signal.
#include <QSignalSpy>
#include <QtTest>
#include <functional>

#include "gadgetcompare.h"
#include "protocol/commands.h"
#include "wire/vbytearray.h"

namespace {
// Spaces are removed before decoding, so the expected payloads below can group their bytes by
// field.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

using Request = std::function<void(Commands &)>;

// Profile whose eight limits are sent as 32-bit floats. The name is set only so the rows can show
// that it is left out of the payload.
MCCONF_TEMP profile()
{
    MCCONF_TEMP conf;
    conf.current_min_scale = 1.0;
    conf.current_max_scale = 0.5;
    conf.erpm_or_speed_min = -20000;
    conf.erpm_or_speed_max = 20000;
    conf.duty_min = 0.005;
    conf.duty_max = 0.95;
    conf.watt_min = -1500;
    conf.watt_max = 1500;
    conf.name = "not sent";
    return conf;
}

// The eight profile limits as big-endian IEEE floats, in the order they are set above: 1.0 is
// 3f800000, 0.5 is 3f000000, -20000 is c69c4000, and so on.
const char *const kProfileValues = "3f800000 3f000000 c69c4000 469c4000 3ba3d70a 3f733333 c4bb8000 44bb8000";

// One call per row name of requestBytes_data. Each lambda acts only on the Commands it is given,
// so sentBy can run it against a fresh instance. The table is built once, on first use.
const QMap<QString, Request> &requests()
{
    static const QMap<QString, Request> table = {
        {"setMcconfTemp", [](Commands &c) { c.setMcconfTemp(profile(), false, true, false, true, false); }},
        {"setMcconfTempSetup", [](Commands &c) { c.setMcconfTemp(profile(), true, false, true, false, true); }},
        {"setBatteryCut", [](Commands &c) { c.setBatteryCut(40.5, 38.25, true, false); }},
        {"customConfigGetChunk", [](Commands &c) { c.customConfigGetChunk(0, 10, 0); }},
        {"customConfigGetChunk later", [](Commands &c) { c.customConfigGetChunk(1, 400, 810); }},
        {"setDutyCycle", [](Commands &c) { c.setDutyCycle(0.5); }},
        {"setCurrent", [](Commands &c) { c.setCurrent(-12.3456); }},
        {"setCurrentBrake", [](Commands &c) { c.setCurrentBrake(2.5); }},
        {"setRpm", [](Commands &c) { c.setRpm(-3000); }},
        {"setPos", [](Commands &c) { c.setPos(0.25); }},
        {"setHandbrake", [](Commands &c) { c.setHandbrake(10); }},
        {"setCurrentRel", [](Commands &c) { c.setCurrentRel(-0.25); }},
        {"setServoPos", [](Commands &c) { c.setServoPos(0.5); }},
        {"setDetect", [](Commands &c) { c.setDetect(disp_pos_mode(2)); }},
        {"disableAppOutput", [](Commands &c) { c.disableAppOutput(1000, true); }},
        {"motorEstop", [](Commands &c) { c.motorEstop(500); }},
        {"setChukData",
         [](Commands &c) {
             // Field order on the wire: js_x and js_y as bytes, the two buttons, then the three
             // accelerations as 16-bit values.
             chuck_data d;
             d.js_x = 128;
             d.js_y = 200;
             d.acc_x = -10;
             d.acc_y = 300;
             d.acc_z = 1000;
             d.bt_c = true;
             d.bt_z = false;
             c.setChukData(d);
         }},
        {"reboot", [](Commands &c) { c.reboot(); }},
        {"shutdown", [](Commands &c) { c.shutdown(); }},
        {"sendAlive", [](Commands &c) { c.sendAlive(); }},
        {"setOdometer", [](Commands &c) { c.setOdometer(123456); }},
        {"sendTerminalCmd", [](Commands &c) { c.sendTerminalCmd(QString::fromUtf8("faults \xC3\xA9")); }},
        {"sendTerminalCmdSync", [](Commands &c) { c.sendTerminalCmdSync("help"); }},
        {"pairNrf", [](Commands &c) { c.pairNrf(10000); }},
        {"setBleName", [](Commands &c) { c.setBleName("Board"); }},
        {"setBlePin", [](Commands &c) { c.setBlePin("123456"); }},
        {"canUpdateBaudAll", [](Commands &c) { c.canUpdateBaudAll(500, 1000); }},
        {"forwardCanFrame", [](Commands &c) { c.forwardCanFrame(hex("0102"), 0x1234, true); }},
        {"pswSwitch", [](Commands &c) { c.pswSwitch(-1, true, false); }},
        {"ioBoardSetPwm", [](Commands &c) { c.ioBoardSetPwm(2, 3, 0.5); }},
        {"ioBoardSetDigital", [](Commands &c) { c.ioBoardSetDigital(2, 3, true); }},
        {"bmsSetChargeAllowed", [](Commands &c) { c.bmsSetChargeAllowed(true); }},
        {"bmsSetBalanceOverride", [](Commands &c) { c.bmsSetBalanceOverride(3, 1); }},
        {"bmsResetCounters", [](Commands &c) { c.bmsResetCounters(true, false); }},
        {"bmsForceBalance", [](Commands &c) { c.bmsForceBalance(true); }},
        {"bmsZeroCurrentOffset", [](Commands &c) { c.bmsZeroCurrentOffset(); }},
        {"gpdSetFsw", [](Commands &c) { c.gpdSetFsw(20000.7f); }},
        {"gpdSetFsw negative", [](Commands &c) { c.gpdSetFsw(-5.0f); }},
        {"getGpdBufferSizeLeft", [](Commands &c) { c.getGpdBufferSizeLeft(); }},
        {"gpdFillBuffer", [](Commands &c) { c.gpdFillBuffer({1.0f, -2.0f}); }},
        {"gpdFillBuffer empty", [](Commands &c) { c.gpdFillBuffer({}); }},
        {"gpdOutputSample", [](Commands &c) { c.gpdOutputSample(0.5f); }},
        {"gpdSetMode", [](Commands &c) { c.gpdSetMode(gpd_output_mode(3)); }},
        {"gpdFillBufferInt8", [](Commands &c) { c.gpdFillBufferInt8({1, -1}); }},
        {"gpdFillBufferInt16", [](Commands &c) { c.gpdFillBufferInt16({1, -2}); }},
        {"gpdSetBufferIntScale", [](Commands &c) { c.gpdSetBufferIntScale(2.0f); }},
        {"detectMotorParam", [](Commands &c) { c.detectMotorParam(5, 450, 0.05); }},
        {"measureRL", [](Commands &c) { c.measureRL(); }},
        {"measureLinkage", [](Commands &c) { c.measureLinkage(10, 450, 0.05, 0.015); }},
        {"measureLinkageOpenloop", [](Commands &c) { c.measureLinkageOpenloop(10, 2000, 0.3, 0.015, 0.00002); }},
        {"measureEncoder", [](Commands &c) { c.measureEncoder(10); }},
        {"measureHallFoc", [](Commands &c) { c.measureHallFoc(10); }},
        {"detectAllFoc", [](Commands &c) { c.detectAllFoc(true, 100, -20, 50, 1000, 2500); }},
        {"detectAllFoc compensated",
         [](Commands &c) {
             // Set on the same instance before the call, so the compensated row differs from the
             // plain one only in its first value.
             c.setMaxPowerLossBug(true);
             c.detectAllFoc(true, 100, -20, 50, 1000, 2500);
         }},
        {"getImuCalibration", [](Commands &c) { c.getImuCalibration(90); }},
        {"jumpToBootloader plain", [](Commands &c) { c.jumpToBootloader(false, HW_TYPE_ZELK_BMS, "bms1"); }},
        {"jumpToBootloader all", [](Commands &c) { c.jumpToBootloader(true, HW_TYPE_ZELK, "hw"); }},
        {"jumpToBootloader hw", [](Commands &c) { c.jumpToBootloader(true, HW_TYPE_ZELK_BMS, "bms1"); }},
        {"eraseNewApp plain", [](Commands &c) { c.eraseNewApp(false, 100000, HW_TYPE_ZELK_BMS, "bms1"); }},
        {"eraseNewApp all", [](Commands &c) { c.eraseNewApp(true, 100000, HW_TYPE_ZELK_BMS, ""); }},
        {"eraseNewApp hw", [](Commands &c) { c.eraseNewApp(true, 100000, HW_TYPE_ZELK_BMS, "bms1"); }},
        {"eraseBootloader plain", [](Commands &c) { c.eraseBootloader(false, HW_TYPE_CUSTOM_MODULE, "io"); }},
        {"eraseBootloader all", [](Commands &c) { c.eraseBootloader(true, HW_TYPE_ZELK, "x"); }},
        {"eraseBootloader hw", [](Commands &c) { c.eraseBootloader(true, HW_TYPE_CUSTOM_MODULE, "io"); }},
        {"writeNewAppData plain", [](Commands &c) { c.writeNewAppData(hex("aabb"), 0x100, false, HW_TYPE_ZELK, "hw"); }},
        {"writeNewAppData controller",
         [](Commands &c) { c.writeNewAppData(hex("aabb"), 0x100, true, HW_TYPE_ZELK, "hw"); }},
        {"writeNewAppData hw", [](Commands &c) { c.writeNewAppData(hex("aabb"), 0x100, true, HW_TYPE_ZELK_BMS, "b"); }},
        {"writeNewAppDataLzo plain", [](Commands &c) { c.writeNewAppDataLzo(hex("cc"), 0x200, 384, false); }},
        {"writeNewAppDataLzo all", [](Commands &c) { c.writeNewAppDataLzo(hex("cc"), 0x200, 384, true); }},
        {"fileList", [](Commands &c) { c.fileList("/a", ""); }},
        {"fileList from", [](Commands &c) { c.fileList("/a", "b.txt"); }},
        {"fileRead", [](Commands &c) { c.fileRead("/a/b", 384); }},
        {"fileWrite", [](Commands &c) { c.fileWrite("/f", 0, 1000, "ab"); }},
        {"fileMkdir", [](Commands &c) { c.fileMkdir("/d"); }},
        {"fileRemove", [](Commands &c) { c.fileRemove("/d"); }},
        {"lispReadCode", [](Commands &c) { c.lispReadCode(400, 800); }},
        {"lispWriteCode", [](Commands &c) { c.lispWriteCode(hex("0102"), 384); }},
        {"lispEraseCode", [](Commands &c) { c.lispEraseCode(1024); }},
        {"lispSetRunning", [](Commands &c) { c.lispSetRunning(true); }},
        {"lispSendReplCmd", [](Commands &c) { c.lispSendReplCmd("(+ 1 2)"); }},
        {"lispStreamCode", [](Commands &c) { c.lispStreamCode("a", 0, 1, -1); }},
        {"qmlUiHwGet", [](Commands &c) { c.qmlUiHwGet(400, 0); }},
        {"qmlUiAppGet", [](Commands &c) { c.qmlUiAppGet(400, 800); }},
        {"qmlUiErase", [](Commands &c) { c.qmlUiErase(2048); }},
        {"qmlUiWrite", [](Commands &c) { c.qmlUiWrite(hex("01"), 384); }},
        {"bmConnect", [](Commands &c) { c.bmConnect(); }},
        {"bmEraseFlashAll", [](Commands &c) { c.bmEraseFlashAll(); }},
        {"bmWriteFlash", [](Commands &c) { c.bmWriteFlash(0x08000000, hex("0102")); }},
        {"bmWriteFlashLzo", [](Commands &c) { c.bmWriteFlashLzo(0x08000000, 512, hex("ff")); }},
        {"bmReboot", [](Commands &c) { c.bmReboot(); }},
        {"bmDisconnect", [](Commands &c) { c.bmDisconnect(); }},
        {"bmMapPinsDefault", [](Commands &c) { c.bmMapPinsDefault(); }},
        {"bmMapPinsNrf5x", [](Commands &c) { c.bmMapPinsNrf5x(); }},
        {"bmReadMem", [](Commands &c) { c.bmReadMem(0x20000000, 256); }},
        {"sendCustomAppData", [](Commands &c) { c.sendCustomAppData(hex("010203")); }},
        {"sendCustomAppData raw",
         [](Commands &c) {
             unsigned char bytes[] = {1, 2, 3};
             c.sendCustomAppData(bytes, 3);
         }},
        {"sendCustomHwData", [](Commands &c) { c.sendCustomHwData(hex("0102")); }},
    };
    return table;
}

// Records every payload emitted through dataToSend while the request runs. The connection is
// direct, so everything sent synchronously is captured. A new Commands each time keeps settings
// such as setSendCan from carrying over between rows.
QList<QByteArray> sentBy(const Request &request)
{
    Commands c;
    QList<QByteArray> payloads;
    QObject::connect(&c, &Commands::dataToSend, [&](QByteArray &d) { payloads.append(d); });
    request(c);
    return payloads;
}

FILE_LIST_ENTRY entry(const QString &name, bool isDir, int size)
{
    FILE_LIST_ENTRY e;
    e.name = name;
    e.isDir = isDir;
    e.size = size;
    return e;
}

// Types must match exactly before values are compared, so an int does not pass where a uint is
// expected. bldc_detect and ENCODER_DETECT_RES are compared field by field through gadgettest, and
// file-entry lists entry by entry after a size check. Everything else goes through variantsEqual,
// and on a mismatch why holds the reason.
bool argsEqual(const QVariant &actual, const QVariant &expected, QString &why)
{
    if (actual.userType() != expected.userType()) {
        why = QString("type %1 vs %2").arg(actual.typeName(), expected.typeName());
        return false;
    }
    if (actual.userType() == qMetaTypeId<bldc_detect>()) {
        return gadgettest::gadgetsEqual(actual.value<bldc_detect>(), expected.value<bldc_detect>(), why);
    }
    if (actual.userType() == qMetaTypeId<ENCODER_DETECT_RES>()) {
        return gadgettest::gadgetsEqual(actual.value<ENCODER_DETECT_RES>(), expected.value<ENCODER_DETECT_RES>(), why);
    }
    if (actual.userType() == qMetaTypeId<QList<FILE_LIST_ENTRY>>()) {
        const auto a = actual.value<QList<FILE_LIST_ENTRY>>();
        const auto b = expected.value<QList<FILE_LIST_ENTRY>>();
        if (a.size() != b.size()) {
            why = QString("%1 entries vs %2").arg(a.size()).arg(b.size());
            return false;
        }
        for (int i = 0; i < a.size(); ++i) {
            if (!gadgettest::gadgetsEqual(a[i], b[i], why)) {
                return false;
            }
        }
        return true;
    }
    return gadgettest::variantsEqual(actual, expected, why);
}

// Wraps a value with its exact type, so 384u stays uint and short(-2) stays short instead of the
// int a plain literal would give.
template <typename T>
QVariant v(T value)
{
    return QVariant::fromValue(value);
}
}

class TestMessages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void requestBytes_data();
    void requestBytes();
    void gpdFillSplitsPayloads_data();
    void gpdFillSplitsPayloads();
    void forwardedFirmwareRequests();
    void replies_data();
    void replies();
    void linkageOpenloopWithEncoder();
};

// Registered so that QSignalSpy can record these signal arguments and QVariant can carry them for
// comparison.
void TestMessages::initTestCase()
{
    qRegisterMetaType<bldc_detect>();
    qRegisterMetaType<ENCODER_DETECT_RES>();
    qRegisterMetaType<QList<FILE_LIST_ENTRY>>();
    qRegisterMetaType<QVector<int>>();
    qRegisterMetaType<QVector<double>>();
}

// Each row pairs a requests() key with the exact payload, command byte first. Scaled rows show the
// factor: setBatteryCut's 40.5 becomes 40500 (9e34), and setDutyCycle's 0.5 becomes 50000.
// setCurrent's -12.3456 becomes -12346 (ffffcfc6), so it is rounded. setPos's 0.25 becomes 250000,
// and setServoPos's 0.5 is 500 in 16 bits.
void TestMessages::requestBytes_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("payload");
    const auto row = [](const char *request, const QByteArray &payload) {
        QTest::newRow(request) << QString(request) << payload;
    };

    row("setMcconfTemp", hex("30 01 00 00 01") + hex(kProfileValues));
    row("setMcconfTempSetup", hex("31 00 01 01 00") + hex(kProfileValues));
    row("setBatteryCut", hex("56 00009e34 0000956a 01 00"));
    row("customConfigGetChunk", hex("5c 00 0000000a 00000000"));
    row("customConfigGetChunk later", hex("5c 01 00000190 0000032a"));
    row("setDutyCycle", hex("05 00 00 C3 50"));
    row("setCurrent", hex("06 FF FF CF C6"));
    row("setCurrentBrake", hex("07 000009c4"));
    row("setRpm", hex("08 fffff448"));
    row("setPos", hex("09 0003d090"));
    row("setHandbrake", hex("0a 00002710"));
    row("setCurrentRel", hex("54 ffff9e58"));
    row("setServoPos", hex("0C 01 F4"));
    row("setDetect", hex("0b 02"));
    row("disableAppOutput", hex("3f 01 000003e8"));
    row("motorEstop", hex("9f 01f4"));
    row("setChukData", hex("23 80 c8 01 00 fff6 012c 03e8"));
    row("reboot", hex("1d"));
    row("shutdown", hex("9c 0000"));
    row("sendAlive", hex("1e"));
    row("setOdometer", hex("6e 0001e240"));
    // The é goes out as the single byte e9, and neither terminal command is null-terminated, while
    // names, pins and REPL commands below end with 00.
    row("sendTerminalCmd", hex("14 6661756c747320 e9"));
    row("sendTerminalCmdSync", hex("40 68656c70"));
    row("pairNrf", hex("25 00002710"));
    row("setBleName", hex("57 426f617264 00"));
    row("setBlePin", hex("58 313233343536 00"));
    row("canUpdateBaudAll", hex("9e 01f4 03e8"));
    row("forwardCanFrame", hex("55 00001234 01 0102"));
    row("pswSwitch", hex("70 ffff 01 00"));
    row("ioBoardSetPwm", hex("7b 0002 0003 3f000000"));
    row("ioBoardSetDigital", hex("7c 0002 0003 01"));
    row("bmsSetChargeAllowed", hex("61 01"));
    row("bmsSetBalanceOverride", hex("62 03 01"));
    row("bmsResetCounters", hex("63 01 00"));
    row("bmsForceBalance", hex("64 01"));
    row("bmsZeroCurrentOffset", hex("65"));
    // 20000.7 is sent as 20000, and a negative frequency as 0.
    row("gpdSetFsw", hex("26 00004e20"));
    row("gpdSetFsw negative", hex("26 00000000"));
    row("getGpdBufferSizeLeft", hex("28"));
    row("gpdFillBuffer", hex("29 3f800000 c0000000"));
    row("gpdOutputSample", hex("2a 3f000000"));
    row("gpdSetMode", hex("2b 03"));
    row("gpdFillBufferInt8", hex("2c 01 ff"));
    row("gpdFillBufferInt16", hex("2d 0001 fffe"));
    row("gpdSetBufferIntScale", hex("2e 40000000"));
    // detectMotorParam(5, 450, 0.05) becomes 5000, 450000 and 50, each value multiplied by 1000.
    row("detectMotorParam", hex("18 00001388 0006ddd0 00000032"));
    row("measureRL", hex("19"));
    row("measureLinkage", hex("1a 00002710 0006ddd0 00000032 00003a98"));
    // Factors differ per field here: 2000 becomes 2000000, 0.015 becomes 15000 and 0.00002 becomes
    // 2000.
    row("measureLinkageOpenloop", hex("39 00002710 001e8480 0000012c 00003a98 000007d0"));
    row("measureEncoder", hex("1b 00002710"));
    row("measureHallFoc", hex("1c 00002710"));
    // The flag is one byte and the five values follow as 32-bit integers times 1000: 100 is 186a0,
    // -20 is ffffb1e0 and 2500 is 2625a0.
    row("detectAllFoc", hex("3a 01 000186a0 ffffb1e0 0000c350 000f4240 002625a0"));
    // 100 W is sent as 50 W (50000) when the firmware doubles the limit.
    row("detectAllFoc compensated", hex("3a 01 0000c350 ffffb1e0 0000c350 000f4240 002625a0"));
    row("getImuCalibration", hex("5a 00015f90"));
    // Each firmware command has a plain, an all and a hardware-addressed form; the addressed form
    // adds a type byte and a null-terminated name. In these rows the addressed form appears only
    // when the type is not HW_TYPE_ZELK and the name is not empty. "eraseNewApp all" with an empty
    // name falls back to the all form.
    row("jumpToBootloader plain", hex("01"));
    row("jumpToBootloader all", hex("3b"));
    row("jumpToBootloader hw", hex("6a 01 626d733100"));
    row("eraseNewApp plain", hex("02 000186a0"));
    row("eraseNewApp all", hex("3c 000186a0"));
    row("eraseNewApp hw", hex("6b 01 626d733100 000186a0"));
    row("eraseBootloader plain", hex("49"));
    row("eraseBootloader all", hex("4a"));
    row("eraseBootloader hw", hex("6d 02 696f00"));
    row("writeNewAppData plain", hex("03 00000100 aabb"));
    row("writeNewAppData controller", hex("3d 00000100 aabb"));
    row("writeNewAppData hw", hex("6c 01 6200 00000100 aabb"));
    row("writeNewAppDataLzo plain", hex("51 00000200 0180 cc"));
    row("writeNewAppDataLzo all", hex("52 00000200 0180 cc"));
    // File paths end with 00, and an empty from is sent as a lone 00 terminator.
    row("fileList", hex("8c 2f6100 00"));
    row("fileList from", hex("8c 2f6100 622e74787400"));
    row("fileRead", hex("8d 2f612f6200 00000180"));
    // Offset 0 and total size 1000 (3e8) precede the data.
    row("fileWrite", hex("8e 2f6600 00000000 000003e8 6162"));
    row("fileMkdir", hex("8f 2f6400"));
    row("fileRemove", hex("90 2f6400"));
    row("lispReadCode", hex("82 00000190 00000320"));
    row("lispWriteCode", hex("83 00000180 0102"));
    row("lispEraseCode", hex("84 00000400"));
    row("lispSetRunning", hex("85 01"));
    row("lispSendReplCmd", hex("8a 282b2031203229 00"));
    // lispStreamCode's -1 goes out as the single byte ff after two 32-bit fields.
    row("lispStreamCode", hex("8b 00000000 00000001 ff 61"));
    row("qmlUiHwGet", hex("75 00000190 00000000"));
    row("qmlUiAppGet", hex("76 00000190 00000320"));
    row("qmlUiErase", hex("78 00000800"));
    row("qmlUiWrite", hex("79 00000180 01"));
    row("bmConnect", hex("42"));
    row("bmEraseFlashAll", hex("43"));
    row("bmWriteFlash", hex("44 08000000 0102"));
    row("bmWriteFlashLzo", hex("53 08000000 0200 ff"));
    row("bmReboot", hex("45"));
    row("bmDisconnect", hex("46"));
    row("bmMapPinsDefault", hex("47"));
    row("bmMapPinsNrf5x", hex("48"));
    // Address as 32 bits, length 256 as 16 bits.
    row("bmReadMem", hex("50 20000000 0100"));
    row("sendCustomAppData", hex("24 010203"));
    // The pointer-and-length overload produces the same bytes as the QByteArray overload.
    row("sendCustomAppData raw", hex("24 010203"));
    row("sendCustomHwData", hex("77 0102"));
}

void TestMessages::requestBytes()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, payload);
    QVERIFY2(requests().contains(request), qPrintable(request));
    QCOMPARE(sentBy(requests().value(request)), QList<QByteArray>{payload});
}

// Per-payload sample limits are 101 floats, 401 int8 values or 201 int16 values. So 250 floats
// split as 101, 101, 48 and 803 bytes as 401, 401, 1. Zero samples send nothing at all.
void TestMessages::gpdFillSplitsPayloads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<int>>("samplesPerPayload");
    QTest::newRow("250 floats") << "float" << 250 << QVector<int>{101, 101, 48};
    QTest::newRow("101 floats fill one") << "float" << 101 << QVector<int>{101};
    QTest::newRow("100 floats") << "float" << 100 << QVector<int>{100};
    QTest::newRow("none") << "float" << 0 << QVector<int>{};
    QTest::newRow("803 bytes") << "int8" << 803 << QVector<int>{401, 401, 1};
    QTest::newRow("402 shorts") << "int16" << 402 << QVector<int>{201, 201};
}

void TestMessages::gpdFillSplitsPayloads()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(QVector<int>, samplesPerPayload);
    // Defaults for floats are 4 bytes per sample and command 41 (0x29), matching the gpdFillBuffer
    // row; the int8 and int16 branches switch to 44 and 45.
    int width = 4;
    char code = 41;
    Request request;
    if (kind == "float") {
        QVector<float> samples;
        for (int i = 0; i < count; ++i) {
            samples.append(float(i));
        }
        request = [samples](Commands &c) { c.gpdFillBuffer(samples); };
    } else if (kind == "int8") {
        width = 1;
        code = 44;
        request = [count](Commands &c) { c.gpdFillBufferInt8(QVector<qint8>(count, 7)); };
    } else {
        width = 2;
        code = 45;
        request = [count](Commands &c) { c.gpdFillBufferInt16(QVector<qint16>(count, 7)); };
    }
    const QList<QByteArray> payloads = sentBy(request);
    QCOMPARE(payloads.size(), samplesPerPayload.size());
    int first = 0;
    for (int i = 0; i < payloads.size(); ++i) {
        QCOMPARE(payloads[i].at(0), code);
        QCOMPARE(payloads[i].size(), 1 + samplesPerPayload[i] * width);
        if (kind == "float") {
            // Samples keep their order across payloads.
            VByteArray vb(payloads[i].mid(1));
            // Sample i has value i, so the first float of each payload equals the number of
            // samples sent before it.
            QCOMPARE(vb.popFloat32Auto(), double(first));
        }
        first += samplesPerPayload[i];
    }
}

void TestMessages::forwardedFirmwareRequests()
{
    // The hardware-addressed form still passes through the send gate's forwarding prefix.
    Commands c;
    QList<QByteArray> payloads;
    connect(&c, &Commands::dataToSend, [&](QByteArray &d) { payloads.append(d); });
    // setSendCan(true, 7) makes every following payload start with 22 07 before the command byte.
    QVERIFY(c.setSendCan(true, 7));
    c.eraseNewApp(true, 100000, HW_TYPE_ZELK_BMS, "bms1");
    c.setLimitedMode(true);
    c.setLimitedSupportsFwdAllCan(true);
    c.writeNewAppData(hex("aa"), 0, true, HW_TYPE_ZELK, "");
    // In limited mode this eraseBootloader call is held back. The expected list has only one 4a,
    // sent after setLimitedSupportsEraseBootloader.
    c.eraseBootloader(true, HW_TYPE_ZELK, "");
    c.setLimitedSupportsEraseBootloader(true);
    c.eraseBootloader(true, HW_TYPE_ZELK, "");
    QCOMPARE(payloads,
             (QList<QByteArray>{hex("22 07 6b 01 626d733100 000186a0"), hex("22 07 3d 00000000 aa"), hex("22 07 4a")}));
}

void TestMessages::replies_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariantList>("args");

    // Expected results for the rows below. bldcShort and encShort hold what a reply cut off after
    // its first field, or after its code, produces.
    bldc_detect bldc;
    bldc.cycle_int_limit = 3.0;
    bldc.bemf_coupling_k = 2.0;
    bldc.hall_table = {1, 3, 2, 6, 5, 4, 0, 255};
    bldc.hall_res = 2;
    bldc_detect bldcShort;
    bldcShort.cycle_int_limit = 3.0;
    bldcShort.hall_table = QVector<int>(8, 0);
    ENCODER_DETECT_RES enc;
    enc.offset = 176.0;
    enc.ratio = 7.0;
    enc.inverted = true;
    enc.detect_rx = true;
    ENCODER_DETECT_RES encShort;
    encShort.detect_rx = true;
    const QVector<double> cal = {1.5, -0.25, 0.001, 2.0, 0.5, -1.0, 1.0, 0.0, 3.25};
    const QList<FILE_LIST_ENTRY> files = {entry("b", false, 16), entry("A", true, 0)};

    const auto row = [](const char *name, const char *payload, const char *signal, const QVariantList &args) {
        QTest::newRow(name) << hex(payload) << QByteArray(signal) << args;
    };

    row("92 chunk", "5c 01 00000064 0000000a 414243", "customConfigChunkRx(int,int,int,QByteArray)",
        {1, 100, 10, QByteArray("ABC")});
    row("95 ack", "5f 02", "customConfigAckReceived(int)", {2});
    // A reply missing its argument byte emits the default, 0 here and false in the other short
    // rows.
    row("95 short", "5f", "customConfigAckReceived(int)", {0});
    // fe is read as a signed byte, -2.
    row("37 pairing", "25 fe", "nrfPairingRes(int)", {-2});
    row("158 baud ok", "9e 01", "canUpdateBaudRx(bool)", {true});
    row("158 short", "9e", "canUpdateBaudRx(bool)", {false});
    // The CAN id is unsigned, so 80000123 keeps its top bit.
    row("85 frame", "55 80000123 01 0102", "canFrameRx(QByteArray,uint,bool)", {hex("0102"), v(0x80000123u), true});
    row("39 notify", "27", "gpdBufferNotifyReceived()", {});
    row("40 size left", "28 0190", "gpdBufferSizeLeftReceived(int)", {400});
    // 0bb8 (3000) and 07d0 (2000) are divided by 1000. The eight hall bytes are kept unsigned, so
    // ff stays 255, and the last byte is hall_res.
    row("24 bldc", "18 00000bb8 000007d0 01 03 02 06 05 04 00 ff 02", "bldcDetectReceived(bldc_detect)", {v(bldc)});
    row("24 short", "18 00000bb8", "bldcDetectReceived(bldc_detect)", {v(bldcShort)});
    // 3a98 (15000) scales to 0.015, while 14 (20) and 5 scale to 0.02 and 0.005.
    row("25 with ld-lq", "19 00003a98 00000014 00000005", "motorRLReceived(double,double,double)",
        {0.015, 0.02, 0.005});
    row("25 exactly 8 bytes", "19 00003a98 00000014", "motorRLReceived(double,double,double)", {0.015, 0.02, 0.0});
    // A two-byte tail is too short for the third value, which stays 0.
    row("25 partial tail", "19 00003a98 00000014 0000", "motorRLReceived(double,double,double)", {0.015, 0.02, 0.0});
    // 50000 scales to 0.005.
    row("26 linkage", "1a 0000c350", "motorLinkageReceived(double)", {0.005});
    row("57 flux only", "39 0000c350", "motorLinkageReceived(double)", {0.005});
    // The encoder fields lack their final flag byte. Only the linkage signal is checked here;
    // linkageOpenloopWithEncoder covers the full form.
    row("57 flux, encoder cut short", "39 0000c350 0a7d8c00 006acfc0", "motorLinkageReceived(double)", {0.005});
    // 0a7d8c00 is 176000000 and 006acfc0 is 7000000, both divided by 1000000. detect_rx is set
    // even for the one-byte reply below.
    row("27 encoder", "1b 0a7d8c00 006acfc0 01", "encoderParamReceived(ENCODER_DETECT_RES)", {v(enc)});
    row("27 short", "1b", "encoderParamReceived(ENCODER_DETECT_RES)", {v(encShort)});
    row("28 hall", "1c 01 03 02 06 05 04 00 00 00", "focHallTableReceived(QVector<int>,int)",
        {v(QVector<int>{1, 3, 2, 6, 5, 4, 0, 0}), 0});
    // Missing hall bytes read as 0.
    row("28 short", "1c 01", "focHallTableReceived(QVector<int>,int)", {v(QVector<int>{1, 0, 0, 0, 0, 0, 0, 0}), 0});
    // ff9f is a signed 16-bit -97.
    row("58 result", "3a ff9f", "detectAllFocReceived(int)", {-97});
    // Nine 32-bit values divided by 1000000; for example, 0016e360 (1500000) is 1.5.
    row("90 calibration", "5a 0016e360 fffc2f70 000003e8 001e8480 0007a120 fff0bdc0 000f4240 00000000 00319750",
        "imuCalibrationReceived(QVector<double>)", {v(cal)});
    row("2 erase ok", "02 01", "eraseNewAppResReceived(bool)", {true});
    row("2 erase no byte", "02", "eraseNewAppResReceived(bool)", {false});
    row("73 erase boot loader", "49 00", "eraseBootloaderResReceived(bool)", {false});
    // Any nonzero byte means success.
    row("73 erase boot loader ok", "49 05", "eraseBootloaderResReceived(bool)", {true});
    // The second flag is set only when the four-byte offset is present, and 1000 is 4096. With a
    // two-byte tail the offset is dropped.
    row("3 write with offset", "03 01 00001000", "writeNewAppDataResReceived(bool,bool,uint)", {true, true, v(4096u)});
    row("3 write ok byte only", "03 01", "writeNewAppDataResReceived(bool,bool,uint)", {true, false, v(0u)});
    row("3 write short offset", "03 00 0010", "writeNewAppDataResReceived(bool,bool,uint)", {false, false, v(0u)});
    // The leading 01 is the more-pages flag. Each entry is a directory byte, a 32-bit size and a
    // null-terminated name.
    row("140 list", "8c 01 00 00000010 6200 01 00000000 4100", "fileListRx(bool,QList<FILE_LIST_ENTRY>)",
        {true, v(files)});
    row("140 empty list", "8c 00", "fileListRx(bool,QList<FILE_LIST_ENTRY>)", {false, v(QList<FILE_LIST_ENTRY>())});
    // Offset 384, total 1000, then the piece.
    row("141 read", "8d 00000180 000003e8 616263", "fileReadRx(qint32,qint32,QByteArray)",
        {v(qint32(384)), v(qint32(1000)), QByteArray("abc")});
    row("142 write", "8e 00000180 01", "fileWriteRx(qint32,bool)", {v(qint32(384)), true});
    row("142 short", "8e 00000180", "fileWriteRx(qint32,bool)", {v(qint32(384)), false});
    row("143 mkdir", "8f 01", "fileMkdirRx(bool)", {true});
    row("144 remove", "90 00", "fileRemoveRx(bool)", {false});
    row("130 lisp read", "82 00000400 00000000 6869", "lispReadCodeRx(int,int,QByteArray)",
        {1024, 0, QByteArray("hi")});
    row("131 lisp write", "83 01 00000180", "lispWriteCodeRx(bool,uint)", {true, v(384u)});
    row("132 lisp erase", "84 01", "lispEraseCodeRx(bool)", {true});
    row("133 lisp running", "85 00", "lispRunningResRx(bool)", {false});
    // Bytes map one to one onto characters, and the text stops at 00, so the trailing 78 is
    // dropped. Without a terminator the whole tail is used.
    row("135 lisp print", "87 68c3a96c6c6f 00 78", "lispPrintReceived(QString)", {QString::fromLatin1("h\xC3\xA9llo")});
    row("135 lisp print unterminated", "87 e9", "lispPrintReceived(QString)", {QString::fromLatin1("\xE9")});
    // Offset as unsigned 32 bits, status as signed 16 bits.
    row("139 stream", "8b 00000180 fffe", "lispStreamCodeRx(uint,short)", {v(384u), v(short(-2))});
    row("117 qml hw", "75 00000400 00000190 6869", "qmluiHwRx(int,int,QByteArray)", {1024, 400, QByteArray("hi")});
    row("118 qml app", "76 00000400 00000000", "qmluiAppRx(int,int,QByteArray)", {1024, 0, QByteArray()});
    row("120 qml erase", "78 01", "eraseQmluiResReceived(bool)", {true});
    row("121 qml write", "79 00 00000180", "writeQmluiResReceived(bool,uint)", {false, v(384u)});
    row("66 bm connect", "42 0001", "bmConnRes(int)", {1});
    row("67 bm erase", "43 fffe", "bmEraseFlashAllRes(int)", {-2});
    row("68 bm write", "44 ffff", "bmWriteFlashRes(int)", {-1});
    row("83 bm write lzo", "53 0002", "bmWriteFlashRes(int)", {2});
    row("69 bm reboot", "45 0000", "bmRebootRes(int)", {0});
    // 16-bit status, where nonzero means true.
    row("71 bm map default", "47 0100", "bmMapPinsDefaultRes(bool)", {true});
    row("72 bm map nrf", "48 0000", "bmMapPinsNrf5xRes(bool)", {false});
    row("80 bm read", "50 0000 0102", "bmReadMemRes(int,QByteArray)", {0, hex("0102")});
    row("36 custom app", "24 0102", "customAppDataReceived(QByteArray)", {hex("0102")});
    row("119 custom hw", "77", "customHwDataReceived(QByteArray)", {QByteArray()});
    // These replies carry no content and are reported as text through ackReceived.
    row("70 bm disconnect", "46", "ackReceived(QString)", {QString("COMM_BM_DISCONNECT OK")});
    row("86 battery cut", "56", "ackReceived(QString)", {QString("COMM_SET_BATTERY_CUT Write OK")});
    row("48 temp", "30", "ackReceived(QString)", {QString("COMM_SET_MCCONF_TEMP Write OK")});
    row("49 temp setup", "31", "ackReceived(QString)", {QString("COMM_SET_MCCONF_TEMP_SETUP Write OK")});
}

// Looks up the signal by its normalized signature and spies on it through the "2"-prefixed string
// form that Qt's SIGNAL macro produces. It then feeds the payload to processPacket and expects
// exactly one emission whose arguments match one by one.
void TestMessages::replies()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, args);

    Commands c;
    // Normalizing lets the table's signatures match the meta-object's own spelling of them.
    const QByteArray normalized = QMetaObject::normalizedSignature(signal.constData());
    QVERIFY2(c.metaObject()->indexOfSignal(normalized) >= 0, normalized.constData());
    QSignalSpy spy(&c, QByteArray("2" + normalized).constData());
    QVERIFY(spy.isValid());
    c.processPacket(payload);
    QCOMPARE(spy.count(), 1);
    const QList<QVariant> actual = spy.at(0);
    QCOMPARE(actual.size(), args.size());
    for (int i = 0; i < args.size(); ++i) {
        QString why;
        QVERIFY2(argsEqual(actual.at(i), args.at(i), why), qPrintable(QString("arg %1: %2").arg(i).arg(why)));
    }
}

// A 57 reply with the full encoder tail emits the linkage signal first and the encoder result
// second. The final 00 clears inverted, while detect_rx is still set.
void TestMessages::linkageOpenloopWithEncoder()
{
    Commands c;
    QList<QString> order;
    ENCODER_DETECT_RES enc;
    connect(&c, &Commands::motorLinkageReceived, [&](double flux) {
        QCOMPARE(flux, 0.005);
        order << "linkage";
    });
    connect(&c, &Commands::encoderParamReceived, [&](ENCODER_DETECT_RES res) {
        enc = res;
        order << "encoder";
    });
    c.processPacket(hex("39 0000c350 0a7d8c00 006acfc0 00"));
    QCOMPARE(order, (QList<QString>{"linkage", "encoder"}));
    QCOMPARE(enc.offset, 176.0);
    QCOMPARE(enc.ratio, 7.0);
    QVERIFY(!enc.inverted);
    QVERIFY(enc.detect_rx);
}

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
