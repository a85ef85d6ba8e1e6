/*
 * Turns a fault code into its enumerator name by indexing a table kept in enum order.
 */
#include "wire/datatypes_enums.h"

#include <iterator>

QString faultCodeToStr(int fault)
{
    // Entry i must spell the enumerator whose value is i, so the table has to change with
    // mc_fault_code; its 29 entries cover values 0 to 28.
    static const char *const kNames[] = {
        "FAULT_CODE_NONE",
        "FAULT_CODE_OVER_VOLTAGE",
        "FAULT_CODE_UNDER_VOLTAGE",
        "FAULT_CODE_DRV",
        "FAULT_CODE_ABS_OVER_CURRENT",
        "FAULT_CODE_OVER_TEMP_FET",
        "FAULT_CODE_OVER_TEMP_MOTOR",
        "FAULT_CODE_GATE_DRIVER_OVER_VOLTAGE",
        "FAULT_CODE_GATE_DRIVER_UNDER_VOLTAGE",
        "FAULT_CODE_MCU_UNDER_VOLTAGE",
        "FAULT_CODE_BOOTING_FROM_WATCHDOG_RESET",
        "FAULT_CODE_ENCODER_SPI",
        "FAULT_CODE_ENCODER_SINCOS_BELOW_MIN_AMPLITUDE",
        "FAULT_CODE_ENCODER_SINCOS_ABOVE_MAX_AMPLITUDE",
        "FAULT_CODE_FLASH_CORRUPTION",
        "FAULT_CODE_HIGH_OFFSET_CURRENT_SENSOR_1",
        "FAULT_CODE_HIGH_OFFSET_CURRENT_SENSOR_2",
        "FAULT_CODE_HIGH_OFFSET_CURRENT_SENSOR_3",
        "FAULT_CODE_UNBALANCED_CURRENTS",
        "FAULT_CODE_BRK",
        "FAULT_CODE_RESOLVER_LOT",
        "FAULT_CODE_RESOLVER_DOS",
        "FAULT_CODE_RESOLVER_LOS",
        "FAULT_CODE_FLASH_CORRUPTION_APP_CFG",
        "FAULT_CODE_FLASH_CORRUPTION_MC_CFG",
        "FAULT_CODE_ENCODER_NO_MAGNET",
        "FAULT_CODE_ENCODER_MAGNET_TOO_STRONG",
        "FAULT_CODE_PHASE_FILTER",
        "FAULT_CODE_ENCODER_FAULT",
    };
    // Negative codes and codes past the end are not used as indexes and get the fallback text: 5
    // gives FAULT_CODE_OVER_TEMP_FET, while 29 or -1 gives Unknown fault.
    if (fault < 0 || fault >= int(std::size(kNames))) {
        return QStringLiteral("Unknown fault");
    }
    return QString::fromLatin1(kNames[fault]);
}
