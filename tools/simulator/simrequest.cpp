/*
 * Describes one request the simulator handled: toJson turns it into one JSON object for a log, and
 * commandName gives the printable name of a command code.
 */
#include "tools/simulator/simrequest.h"

#include <QJsonDocument>

#include "protocol/commandcodes.h"

QJsonObject SimRequest::toJson() const
{
    // The decoded fields map is converted with fromVariantMap, and the raw payload becomes
    // lowercase hex, so bytes 01 FF read "01ff".
    return QJsonObject{{"t_ms", timeMs},
                       {"link", linkId},
                       {"can_id", canId},
                       {"forwarded", forwarded},
                       {"code", code},
                       {"name", name},
                       {"fields", QJsonObject::fromVariantMap(fields)},
                       {"payload", QString::fromLatin1(payload.toHex())}};
}

QString SimRequest::commandName(int code)
{
    // Each known code maps to its constant's own spelling, so logs match the protocol names. Two
    // constants with the same value would be duplicate case labels and stop this switch from
    // compiling.
    switch (code) {
    case COMM_FW_VERSION: return QStringLiteral("COMM_FW_VERSION");
    case COMM_JUMP_TO_BOOTLOADER: return QStringLiteral("COMM_JUMP_TO_BOOTLOADER");
    case COMM_ERASE_NEW_APP: return QStringLiteral("COMM_ERASE_NEW_APP");
    case COMM_WRITE_NEW_APP_DATA: return QStringLiteral("COMM_WRITE_NEW_APP_DATA");
    case COMM_GET_VALUES: return QStringLiteral("COMM_GET_VALUES");
    case COMM_SET_DUTY_CYCLE: return QStringLiteral("COMM_SET_DUTY_CYCLE");
    case COMM_SET_CURRENT: return QStringLiteral("COMM_SET_CURRENT");
    case COMM_SET_CURRENT_BRAKE: return QStringLiteral("COMM_SET_CURRENT_BRAKE");
    case COMM_SET_RPM: return QStringLiteral("COMM_SET_RPM");
    case COMM_SET_POS: return QStringLiteral("COMM_SET_POS");
    case COMM_SET_HANDBRAKE: return QStringLiteral("COMM_SET_HANDBRAKE");
    case COMM_SET_DETECT: return QStringLiteral("COMM_SET_DETECT");
    case COMM_SET_SERVO_POS: return QStringLiteral("COMM_SET_SERVO_POS");
    case COMM_SET_MCCONF: return QStringLiteral("COMM_SET_MCCONF");
    case COMM_GET_MCCONF: return QStringLiteral("COMM_GET_MCCONF");
    case COMM_GET_MCCONF_DEFAULT: return QStringLiteral("COMM_GET_MCCONF_DEFAULT");
    case COMM_SET_APPCONF: return QStringLiteral("COMM_SET_APPCONF");
    case COMM_GET_APPCONF: return QStringLiteral("COMM_GET_APPCONF");
    case COMM_GET_APPCONF_DEFAULT: return QStringLiteral("COMM_GET_APPCONF_DEFAULT");
    case COMM_SAMPLE_PRINT: return QStringLiteral("COMM_SAMPLE_PRINT");
    case COMM_TERMINAL_CMD: return QStringLiteral("COMM_TERMINAL_CMD");
    case COMM_PRINT: return QStringLiteral("COMM_PRINT");
    case COMM_ROTOR_POS: return QStringLiteral("COMM_ROTOR_POS");
    case COMM_EXPERIMENT_SAMPLES: return QStringLiteral("COMM_EXPERIMENT_SAMPLES");
    case COMM_DETECT_MOTOR_PARAM: return QStringLiteral("COMM_DETECT_MOTOR_PARAM");
    case COMM_MEASURE_RL: return QStringLiteral("COMM_MEASURE_RL");
    case COMM_MEASURE_LINKAGE: return QStringLiteral("COMM_MEASURE_LINKAGE");
    case COMM_MEASURE_ENCODER: return QStringLiteral("COMM_MEASURE_ENCODER");
    case COMM_MEASURE_HALL_FOC: return QStringLiteral("COMM_MEASURE_HALL_FOC");
    case COMM_REBOOT: return QStringLiteral("COMM_REBOOT");
    case COMM_ALIVE: return QStringLiteral("COMM_ALIVE");
    case COMM_GET_DECODED_PPM: return QStringLiteral("COMM_GET_DECODED_PPM");
    case COMM_GET_DECODED_ADC: return QStringLiteral("COMM_GET_DECODED_ADC");
    case COMM_GET_DECODED_CHUK: return QStringLiteral("COMM_GET_DECODED_CHUK");
    case COMM_FORWARD_CAN: return QStringLiteral("COMM_FORWARD_CAN");
    case COMM_SET_CHUK_DATA: return QStringLiteral("COMM_SET_CHUK_DATA");
    case COMM_CUSTOM_APP_DATA: return QStringLiteral("COMM_CUSTOM_APP_DATA");
    case COMM_PAIR_NRF: return QStringLiteral("COMM_PAIR_NRF");
    case COMM_GPD_SET_FSW: return QStringLiteral("COMM_GPD_SET_FSW");
    case COMM_GPD_BUFFER_NOTIFY: return QStringLiteral("COMM_GPD_BUFFER_NOTIFY");
    case COMM_GPD_BUFFER_SIZE_LEFT: return QStringLiteral("COMM_GPD_BUFFER_SIZE_LEFT");
    case COMM_GPD_FILL_BUFFER: return QStringLiteral("COMM_GPD_FILL_BUFFER");
    case COMM_GPD_OUTPUT_SAMPLE: return QStringLiteral("COMM_GPD_OUTPUT_SAMPLE");
    case COMM_GPD_SET_MODE: return QStringLiteral("COMM_GPD_SET_MODE");
    case COMM_GPD_FILL_BUFFER_INT8: return QStringLiteral("COMM_GPD_FILL_BUFFER_INT8");
    case COMM_GPD_FILL_BUFFER_INT16: return QStringLiteral("COMM_GPD_FILL_BUFFER_INT16");
    case COMM_GPD_SET_BUFFER_INT_SCALE: return QStringLiteral("COMM_GPD_SET_BUFFER_INT_SCALE");
    case COMM_GET_VALUES_SETUP: return QStringLiteral("COMM_GET_VALUES_SETUP");
    case COMM_SET_MCCONF_TEMP: return QStringLiteral("COMM_SET_MCCONF_TEMP");
    case COMM_SET_MCCONF_TEMP_SETUP: return QStringLiteral("COMM_SET_MCCONF_TEMP_SETUP");
    case COMM_GET_VALUES_SELECTIVE: return QStringLiteral("COMM_GET_VALUES_SELECTIVE");
    case COMM_GET_VALUES_SETUP_SELECTIVE: return QStringLiteral("COMM_GET_VALUES_SETUP_SELECTIVE");
    case COMM_MEASURE_LINKAGE_OPENLOOP: return QStringLiteral("COMM_MEASURE_LINKAGE_OPENLOOP");
    case COMM_DETECT_ALL_FOC: return QStringLiteral("COMM_DETECT_ALL_FOC");
    case COMM_JUMP_TO_BOOTLOADER_ALL_CAN: return QStringLiteral("COMM_JUMP_TO_BOOTLOADER_ALL_CAN");
    case COMM_ERASE_NEW_APP_ALL_CAN: return QStringLiteral("COMM_ERASE_NEW_APP_ALL_CAN");
    case COMM_WRITE_NEW_APP_DATA_ALL_CAN: return QStringLiteral("COMM_WRITE_NEW_APP_DATA_ALL_CAN");
    case COMM_PING_CAN: return QStringLiteral("COMM_PING_CAN");
    case COMM_DISABLE_APP_OUTPUT: return QStringLiteral("COMM_DISABLE_APP_OUTPUT");
    case COMM_TERMINAL_CMD_SYNC: return QStringLiteral("COMM_TERMINAL_CMD_SYNC");
    case COMM_GET_IMU_DATA: return QStringLiteral("COMM_GET_IMU_DATA");
    case COMM_BM_CONNECT: return QStringLiteral("COMM_BM_CONNECT");
    case COMM_BM_ERASE_FLASH_ALL: return QStringLiteral("COMM_BM_ERASE_FLASH_ALL");
    case COMM_BM_WRITE_FLASH: return QStringLiteral("COMM_BM_WRITE_FLASH");
    case COMM_BM_REBOOT: return QStringLiteral("COMM_BM_REBOOT");
    case COMM_BM_DISCONNECT: return QStringLiteral("COMM_BM_DISCONNECT");
    case COMM_BM_MAP_PINS_DEFAULT: return QStringLiteral("COMM_BM_MAP_PINS_DEFAULT");
    case COMM_BM_MAP_PINS_NRF5X: return QStringLiteral("COMM_BM_MAP_PINS_NRF5X");
    case COMM_ERASE_BOOTLOADER: return QStringLiteral("COMM_ERASE_BOOTLOADER");
    case COMM_ERASE_BOOTLOADER_ALL_CAN: return QStringLiteral("COMM_ERASE_BOOTLOADER_ALL_CAN");
    case COMM_PLOT_INIT: return QStringLiteral("COMM_PLOT_INIT");
    case COMM_PLOT_DATA: return QStringLiteral("COMM_PLOT_DATA");
    case COMM_PLOT_ADD_GRAPH: return QStringLiteral("COMM_PLOT_ADD_GRAPH");
    case COMM_PLOT_SET_GRAPH: return QStringLiteral("COMM_PLOT_SET_GRAPH");
    case COMM_BM_MEM_READ: return QStringLiteral("COMM_BM_MEM_READ");
    case COMM_WRITE_NEW_APP_DATA_LZO: return QStringLiteral("COMM_WRITE_NEW_APP_DATA_LZO");
    case COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO: return QStringLiteral("COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO");
    case COMM_BM_WRITE_FLASH_LZO: return QStringLiteral("COMM_BM_WRITE_FLASH_LZO");
    case COMM_SET_CURRENT_REL: return QStringLiteral("COMM_SET_CURRENT_REL");
    case COMM_CAN_FWD_FRAME: return QStringLiteral("COMM_CAN_FWD_FRAME");
    case COMM_SET_BATTERY_CUT: return QStringLiteral("COMM_SET_BATTERY_CUT");
    case COMM_SET_BLE_NAME: return QStringLiteral("COMM_SET_BLE_NAME");
    case COMM_SET_BLE_PIN: return QStringLiteral("COMM_SET_BLE_PIN");
    case COMM_GET_IMU_CALIBRATION: return QStringLiteral("COMM_GET_IMU_CALIBRATION");
    case COMM_CUSTOM_CONFIG_GET_CHUNK: return QStringLiteral("COMM_CUSTOM_CONFIG_GET_CHUNK");
    case COMM_CUSTOM_CONFIG_GET: return QStringLiteral("COMM_CUSTOM_CONFIG_GET");
    case COMM_CUSTOM_CONFIG_GET_DEFAULT: return QStringLiteral("COMM_CUSTOM_CONFIG_GET_DEFAULT");
    case COMM_CUSTOM_CONFIG_SET: return QStringLiteral("COMM_CUSTOM_CONFIG_SET");
    case COMM_BMS_GET_VALUES: return QStringLiteral("COMM_BMS_GET_VALUES");
    case COMM_BMS_SET_CHARGE_ALLOWED: return QStringLiteral("COMM_BMS_SET_CHARGE_ALLOWED");
    case COMM_BMS_SET_BALANCE_OVERRIDE: return QStringLiteral("COMM_BMS_SET_BALANCE_OVERRIDE");
    case COMM_BMS_RESET_COUNTERS: return QStringLiteral("COMM_BMS_RESET_COUNTERS");
    case COMM_BMS_FORCE_BALANCE: return QStringLiteral("COMM_BMS_FORCE_BALANCE");
    case COMM_BMS_ZERO_CURRENT_OFFSET: return QStringLiteral("COMM_BMS_ZERO_CURRENT_OFFSET");
    case COMM_JUMP_TO_BOOTLOADER_HW: return QStringLiteral("COMM_JUMP_TO_BOOTLOADER_HW");
    case COMM_ERASE_NEW_APP_HW: return QStringLiteral("COMM_ERASE_NEW_APP_HW");
    case COMM_WRITE_NEW_APP_DATA_HW: return QStringLiteral("COMM_WRITE_NEW_APP_DATA_HW");
    case COMM_ERASE_BOOTLOADER_HW: return QStringLiteral("COMM_ERASE_BOOTLOADER_HW");
    case COMM_SET_ODOMETER: return QStringLiteral("COMM_SET_ODOMETER");
    case COMM_PSW_GET_STATUS: return QStringLiteral("COMM_PSW_GET_STATUS");
    case COMM_PSW_SWITCH: return QStringLiteral("COMM_PSW_SWITCH");
    case COMM_BMS_CAN_STATUS: return QStringLiteral("COMM_BMS_CAN_STATUS");
    case COMM_QMLUI_HW_GET: return QStringLiteral("COMM_QMLUI_HW_GET");
    case COMM_QMLUI_APP_GET: return QStringLiteral("COMM_QMLUI_APP_GET");
    case COMM_CUSTOM_HW_DATA: return QStringLiteral("COMM_CUSTOM_HW_DATA");
    case COMM_QMLUI_ERASE: return QStringLiteral("COMM_QMLUI_ERASE");
    case COMM_QMLUI_WRITE: return QStringLiteral("COMM_QMLUI_WRITE");
    case COMM_IO_BOARD_GET_ALL: return QStringLiteral("COMM_IO_BOARD_GET_ALL");
    case COMM_IO_BOARD_SET_PWM: return QStringLiteral("COMM_IO_BOARD_SET_PWM");
    case COMM_IO_BOARD_SET_DIGITAL: return QStringLiteral("COMM_IO_BOARD_SET_DIGITAL");
    case COMM_GET_STATS: return QStringLiteral("COMM_GET_STATS");
    case COMM_RESET_STATS: return QStringLiteral("COMM_RESET_STATS");
    case COMM_LISP_READ_CODE: return QStringLiteral("COMM_LISP_READ_CODE");
    case COMM_LISP_WRITE_CODE: return QStringLiteral("COMM_LISP_WRITE_CODE");
    case COMM_LISP_ERASE_CODE: return QStringLiteral("COMM_LISP_ERASE_CODE");
    case COMM_LISP_SET_RUNNING: return QStringLiteral("COMM_LISP_SET_RUNNING");
    case COMM_LISP_GET_STATS: return QStringLiteral("COMM_LISP_GET_STATS");
    case COMM_LISP_PRINT: return QStringLiteral("COMM_LISP_PRINT");
    case COMM_LISP_REPL_CMD: return QStringLiteral("COMM_LISP_REPL_CMD");
    case COMM_LISP_STREAM_CODE: return QStringLiteral("COMM_LISP_STREAM_CODE");
    case COMM_FILE_LIST: return QStringLiteral("COMM_FILE_LIST");
    case COMM_FILE_READ: return QStringLiteral("COMM_FILE_READ");
    case COMM_FILE_WRITE: return QStringLiteral("COMM_FILE_WRITE");
    case COMM_FILE_MKDIR: return QStringLiteral("COMM_FILE_MKDIR");
    case COMM_FILE_REMOVE: return QStringLiteral("COMM_FILE_REMOVE");
    case COMM_LOG_START: return QStringLiteral("COMM_LOG_START");
    case COMM_LOG_STOP: return QStringLiteral("COMM_LOG_STOP");
    case COMM_LOG_CONFIG_FIELD: return QStringLiteral("COMM_LOG_CONFIG_FIELD");
    case COMM_LOG_SAMPLES_F32: return QStringLiteral("COMM_LOG_SAMPLES_F32");
    case COMM_SET_APPCONF_NO_STORE: return QStringLiteral("COMM_SET_APPCONF_NO_STORE");
    case COMM_GET_GNSS: return QStringLiteral("COMM_GET_GNSS");
    case COMM_LOG_SAMPLES_F64: return QStringLiteral("COMM_LOG_SAMPLES_F64");
    case COMM_SHUTDOWN: return QStringLiteral("COMM_SHUTDOWN");
    case COMM_CAN_UPDATE_BAUD_ALL: return QStringLiteral("COMM_CAN_UPDATE_BAUD_ALL");
    case COMM_MOTOR_ESTOP: return QStringLiteral("COMM_MOTOR_ESTOP");
    // Unlisted codes fall through to the generic name below.
    default: break;
    }
    // An unlisted code such as 250 gives "COMM_UNKNOWN_250", so the name is never empty.
    return QStringLiteral("COMM_UNKNOWN_%1").arg(code);
}
