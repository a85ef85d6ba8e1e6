/*
 * Turns a command code and a list of typed arguments into request bytes, using a per-code table of
 * field layouts. layouts() maps each code to the ordered fields that follow the code byte. fits()
 * checks that each argument has the type its field takes, and appendField() writes the argument in
 * that field's wire form. appendFields checks the count and every type before writing anything;
 * encode does the same after a leading code byte. Codes missing from the table are refused with a
 * warning.
 */
#include "protocol/requestlayout.h"

#include <QHash>
#include <QVector>

#include "protocol/protocollogging.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
// The wire form of one field. Bytes and Latin1 carry no length, and every layout in the table puts
// them last.
enum class Kind : quint8 {
    U8,
    I8,
    // One byte, 1 for a non-zero argument and 0 otherwise.
    Flag,
    U16,
    I16,
    U32,
    I32,
    Float32,
    // A real number times `scale`, rounded into a signed integer of 16 or 32 bits.
    Scaled16,
    Scaled32,
    // UTF-8 text with a terminating zero byte.
    Text,
    // Latin-1 text without a terminator: the rest of the payload.
    Latin1,
    // Raw bytes: the rest of the payload.
    Bytes,
};

// scale is read only by the Scaled16 and Scaled32 kinds; the other fields carry 1.0.
struct Field
{
    Kind kind;
    double scale;
};

constexpr Field kU8{Kind::U8, 1.0};
constexpr Field kI8{Kind::I8, 1.0};
constexpr Field kFlag{Kind::Flag, 1.0};
constexpr Field kU16{Kind::U16, 1.0};
constexpr Field kI16{Kind::I16, 1.0};
constexpr Field kU32{Kind::U32, 1.0};
constexpr Field kI32{Kind::I32, 1.0};
constexpr Field kF32{Kind::Float32, 1.0};
constexpr Field kText{Kind::Text, 1.0};
constexpr Field kLatin1{Kind::Latin1, 1.0};
constexpr Field kBytes{Kind::Bytes, 1.0};
// For example, s32(1e3) turns the argument 12.5 into the 32-bit integer 12500.
constexpr Field s16(double scale) { return Field{Kind::Scaled16, scale}; }
constexpr Field s32(double scale) { return Field{Kind::Scaled32, scale}; }

using Layout = QVector<Field>;

// The fields after the command code, in the order they travel. A code that is not listed is never encoded
// from a layout: configuration blobs, signal-generator buffers and the hardware-addressed firmware forms are
// built where they are sent.
const QHash<quint8, Layout> &layouts()
{
    // Layouts shared by several codes. kScaledOne is a single real number sent in thousandths.
    static const Layout kScaledOne = {s32(1e3)};
    static const Layout kLenOffset = {kI32, kI32};
    static const Layout kOffsetData = {kU32, kBytes};
    // The offset, then the length after decompression, then the compressed bytes.
    static const Layout kOffsetLenData = {kU32, kU16, kBytes};
    static const Layout kTempConf = {kFlag, kFlag, kFlag, kFlag, kF32, kF32, kF32, kF32, kF32, kF32, kF32, kF32};
    // Built once, on the first call, and shared by every later lookup.
    static const QHash<quint8, Layout> table = {
        // Telemetry and status.
        {COMM_FW_VERSION, {}},
        {COMM_GET_VALUES, {}},
        {COMM_GET_VALUES_SELECTIVE, {kU32}},
        {COMM_GET_VALUES_SETUP, {}},
        {COMM_GET_VALUES_SETUP_SELECTIVE, {kU32}},
        {COMM_GET_IMU_DATA, {kU16}},
        {COMM_GET_STATS, {kU16}},
        {COMM_RESET_STATS, {kFlag}},
        {COMM_GET_GNSS, {kU16}},
        {COMM_BMS_GET_VALUES, {}},
        {COMM_PSW_GET_STATUS, {kFlag, kI16}},
        {COMM_IO_BOARD_GET_ALL, {kI16}},
        {COMM_GET_DECODED_PPM, {}},
        {COMM_GET_DECODED_ADC, {}},
        {COMM_GET_DECODED_CHUK, {}},
        {COMM_SAMPLE_PRINT, {kI8, kU16, kU8, kFlag}},
        // Configuration reads and messages without a parameter set.
        {COMM_GET_MCCONF, {}},
        {COMM_GET_MCCONF_DEFAULT, {}},
        {COMM_GET_APPCONF, {}},
        {COMM_GET_APPCONF_DEFAULT, {}},
        {COMM_PING_CAN, {}},
        {COMM_LISP_GET_STATS, {kFlag}},
        {COMM_CUSTOM_CONFIG_GET, {kI8}},
        {COMM_CUSTOM_CONFIG_GET_DEFAULT, {kI8}},
        // The device reads ack before divide_by_controllers: store, forward, ack, divide, then the limits.
        {COMM_SET_MCCONF_TEMP, kTempConf},
        {COMM_SET_MCCONF_TEMP_SETUP, kTempConf},
        {COMM_SET_BATTERY_CUT, {s32(1e3), s32(1e3), kFlag, kFlag}},
        {COMM_CUSTOM_CONFIG_GET_CHUNK, {kI8, kI32, kI32}},
        // Motor commands.
        {COMM_SET_DUTY_CYCLE, {s32(1e5)}},
        {COMM_SET_CURRENT, kScaledOne},
        {COMM_SET_CURRENT_BRAKE, kScaledOne},
        {COMM_SET_RPM, {kI32}},
        {COMM_SET_POS, {s32(1e6)}},
        {COMM_SET_HANDBRAKE, kScaledOne},
        {COMM_SET_CURRENT_REL, {s32(1e5)}},
        {COMM_SET_SERVO_POS, {s16(1e3)}},
        {COMM_SET_DETECT, {kI8}},
        // The flag travels before the time.
        {COMM_DISABLE_APP_OUTPUT, {kFlag, kI32}},
        {COMM_MOTOR_ESTOP, {kU16}},
        {COMM_SET_CHUK_DATA, {kU8, kU8, kFlag, kFlag, kI16, kI16, kI16}},
        // Device commands.
        {COMM_REBOOT, {}},
        {COMM_SHUTDOWN, {kU16}},
        {COMM_ALIVE, {}},
        {COMM_SET_ODOMETER, {kU32}},
        {COMM_TERMINAL_CMD, {kLatin1}},
        {COMM_TERMINAL_CMD_SYNC, {kLatin1}},
        {COMM_PAIR_NRF, {kI32}},
        {COMM_SET_BLE_NAME, {kText}},
        {COMM_SET_BLE_PIN, {kText}},
        {COMM_CAN_UPDATE_BAUD_ALL, {kI16, kI16}},
        {COMM_CAN_FWD_FRAME, {kU32, kFlag, kBytes}},
        {COMM_PSW_SWITCH, {kI16, kFlag, kFlag}},
        {COMM_IO_BOARD_SET_PWM, {kI16, kI16, kF32}},
        {COMM_IO_BOARD_SET_DIGITAL, {kI16, kI16, kFlag}},
        {COMM_BMS_SET_CHARGE_ALLOWED, {kFlag}},
        {COMM_BMS_SET_BALANCE_OVERRIDE, {kU8, kU8}},
        {COMM_BMS_RESET_COUNTERS, {kFlag, kFlag}},
        {COMM_BMS_FORCE_BALANCE, {kFlag}},
        {COMM_BMS_ZERO_CURRENT_OFFSET, {}},
        // Signal generator.
        {COMM_GPD_SET_FSW, {kU32}},
        {COMM_GPD_BUFFER_SIZE_LEFT, {}},
        {COMM_GPD_OUTPUT_SAMPLE, {kF32}},
        {COMM_GPD_SET_MODE, {kI8}},
        {COMM_GPD_SET_BUFFER_INT_SCALE, {kF32}},
        // Detection.
        {COMM_DETECT_MOTOR_PARAM, {s32(1e3), s32(1e3), s32(1e3)}},
        {COMM_MEASURE_RL, {}},
        {COMM_MEASURE_LINKAGE, {s32(1e3), s32(1e3), s32(1e3), s32(1e6)}},
        {COMM_MEASURE_LINKAGE_OPENLOOP, {s32(1e3), s32(1e3), s32(1e3), s32(1e6), s32(1e8)}},
        {COMM_MEASURE_ENCODER, kScaledOne},
        {COMM_MEASURE_HALL_FOC, kScaledOne},
        {COMM_DETECT_ALL_FOC, {kFlag, s32(1e3), s32(1e3), s32(1e3), s32(1e3), s32(1e3)}},
        {COMM_GET_IMU_CALIBRATION, kScaledOne},
        // Firmware upload: the fields after the code of the plain and all-CAN forms, which follow the
        // hardware type and name in the hardware-addressed form.
        {COMM_JUMP_TO_BOOTLOADER, {}},
        {COMM_ERASE_NEW_APP, {kU32}},
        {COMM_ERASE_BOOTLOADER, {}},
        {COMM_WRITE_NEW_APP_DATA, kOffsetData},
        {COMM_WRITE_NEW_APP_DATA_LZO, kOffsetLenData},
        {COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO, kOffsetLenData},
        // Device file system.
        {COMM_FILE_LIST, {kText, kText}},
        {COMM_FILE_READ, {kText, kI32}},
        {COMM_FILE_WRITE, {kText, kI32, kI32, kBytes}},
        {COMM_FILE_MKDIR, {kText}},
        {COMM_FILE_REMOVE, {kText}},
        // LispBM code and the device-supplied QML interface.
        {COMM_LISP_READ_CODE, kLenOffset},
        {COMM_LISP_WRITE_CODE, kOffsetData},
        {COMM_LISP_ERASE_CODE, {kI32}},
        {COMM_LISP_SET_RUNNING, {kFlag}},
        {COMM_LISP_REPL_CMD, {kText}},
        {COMM_LISP_STREAM_CODE, {kI32, kI32, kI8, kBytes}},
        {COMM_QMLUI_HW_GET, kLenOffset},
        {COMM_QMLUI_APP_GET, kLenOffset},
        {COMM_QMLUI_ERASE, {kI32}},
        {COMM_QMLUI_WRITE, kOffsetData},
        {COMM_CUSTOM_APP_DATA, {kBytes}},
        {COMM_CUSTOM_HW_DATA, {kBytes}},
        // Target behind the SWD programmer.
        {COMM_BM_CONNECT, {}},
        {COMM_BM_ERASE_FLASH_ALL, {}},
        {COMM_BM_WRITE_FLASH, kOffsetData},
        {COMM_BM_WRITE_FLASH_LZO, kOffsetLenData},
        {COMM_BM_REBOOT, {}},
        {COMM_BM_DISCONNECT, {}},
        {COMM_BM_MAP_PINS_DEFAULT, {}},
        {COMM_BM_MAP_PINS_NRF5X, {}},
        {COMM_BM_MEM_READ, {kU32, kU16}},
    };
    return table;
}

bool isNumber(const RequestArg &arg)
{
    return arg.type() == RequestArg::Type::Integer || arg.type() == RequestArg::Type::Real;
}

// The type of argument a field takes.
bool fits(Kind kind, const RequestArg &arg)
{
    // A number field takes Integer or Real, but an integer field takes only Integer. An int 2
    // passes for a Float32 field, while a real 1.5 fails for an I32 field.
    switch (kind) {
    case Kind::Float32:
    case Kind::Scaled16:
    case Kind::Scaled32:
        return isNumber(arg);
    case Kind::Text:
    case Kind::Latin1:
        return arg.type() == RequestArg::Type::Text;
    case Kind::Bytes:
        return arg.type() == RequestArg::Type::Bytes;
    // All integer kinds and Flag fall here.
    default:
        return arg.type() == RequestArg::Type::Integer;
    }
}

void appendField(VByteArray &vb, const Field &field, const RequestArg &arg)
{
    switch (field.kind) {
    case Kind::U8:
        // These narrowing casts keep only the low bits; for example, 300 written as U8 becomes 44.
        vb.appendUint8(quint8(arg.integer()));
        break;
    case Kind::I8:
        vb.appendInt8(qint8(arg.integer()));
        break;
    case Kind::Flag:
        // Any non-zero value becomes 1; for example, 5 is sent as 1.
        vb.appendUint8(arg.integer() != 0 ? 1 : 0);
        break;
    case Kind::U16:
        vb.appendUint16(quint16(arg.integer()));
        break;
    case Kind::I16:
        vb.appendInt16(qint16(arg.integer()));
        break;
    case Kind::U32:
        vb.appendUint32(quint32(arg.integer()));
        break;
    case Kind::I32:
        vb.appendInt32(qint32(arg.integer()));
        break;
    case Kind::Float32:
        vb.appendFloat32Auto(arg.real());
        break;
    case Kind::Scaled16:
        vb.appendDouble16(arg.real(), field.scale);
        break;
    case Kind::Scaled32:
        vb.appendDouble32(arg.real(), field.scale);
        break;
    case Kind::Text:
        vb.appendString(arg.text());
        break;
    case Kind::Latin1:
        // No length and no terminator are written, which is why only a last field can take this
        // kind.
        vb.append(arg.text().toLatin1());
        break;
    case Kind::Bytes:
        // The bytes go out as they are, with no length prefix, so the receiver takes the rest of
        // the payload.
        vb.append(arg.bytes());
        break;
    }
}
}

namespace RequestLayout {
// Appends the fields of code to vb and reports whether it could. Nothing is written unless the
// count and every type fit. For example, COMM_ERASE_NEW_APP with {fwSize} has one U32 field, so it
// appends 4 bytes.
bool appendFields(VByteArray &vb, quint8 code, std::initializer_list<RequestArg> args)
{
    const auto found = layouts().constFind(code);
    if (found == layouts().constEnd()) {
        qCWarning(lcProtocol) << "No field layout for command" << code;
        return false;
    }
    const Layout &layout = *found;
    // A wrong argument count fails even before any type is looked at. An empty list matches only
    // an empty layout.
    bool ok = layout.size() == int(args.size());
    // The loop stops at the first argument that does not fit.
    for (int i = 0; ok && i < layout.size(); ++i) {
        ok = fits(layout[i].kind, args.begin()[i]);
    }
    if (!ok) {
        qCWarning(lcProtocol) << "Arguments do not fit the layout of command" << code;
        return false;
    }
    // This second pass runs only after every argument has passed the check, so vb never holds a
    // partial request.
    for (int i = 0; i < layout.size(); ++i) {
        appendField(vb, layout[i], args.begin()[i]);
    }
    return true;
}

// Gives the code byte followed by its fields; for example, COMM_SET_RPM with {1000} gives five
// bytes.
QByteArray encode(quint8 code, std::initializer_list<RequestArg> args)
{
    VByteArray vb;
    vb.appendUint8(code);
    // On a refusal the code byte is dropped as well, and the result is an empty array.
    return appendFields(vb, code, args) ? QByteArray(vb) : QByteArray();
}
}
