#pragma once

#include <QMetaType>
#include <QString>

// Kind of device behind a connection or a CAN id; the wire carries the value as one byte. The
// enumerations have a fixed underlying type because devices may send values outside the lists.
enum HW_TYPE : int { HW_TYPE_ZELK = 0, HW_TYPE_ZELK_BMS = 1, HW_TYPE_CUSTOM_MODULE = 2 };

// Fault of a motor controller; the value is the wire byte.
enum mc_fault_code : int {
    FAULT_CODE_NONE = 0,
    FAULT_CODE_OVER_VOLTAGE,
    FAULT_CODE_UNDER_VOLTAGE,
    FAULT_CODE_DRV,
    FAULT_CODE_ABS_OVER_CURRENT,
    FAULT_CODE_OVER_TEMP_FET,
    FAULT_CODE_OVER_TEMP_MOTOR,
    FAULT_CODE_GATE_DRIVER_OVER_VOLTAGE,
    FAULT_CODE_GATE_DRIVER_UNDER_VOLTAGE,
    FAULT_CODE_MCU_UNDER_VOLTAGE,
    FAULT_CODE_BOOTING_FROM_WATCHDOG_RESET,
    FAULT_CODE_ENCODER_SPI,
    FAULT_CODE_ENCODER_SINCOS_BELOW_MIN_AMPLITUDE,
    FAULT_CODE_ENCODER_SINCOS_ABOVE_MAX_AMPLITUDE,
    FAULT_CODE_FLASH_CORRUPTION,
    FAULT_CODE_HIGH_OFFSET_CURRENT_SENSOR_1,
    FAULT_CODE_HIGH_OFFSET_CURRENT_SENSOR_2,
    FAULT_CODE_HIGH_OFFSET_CURRENT_SENSOR_3,
    FAULT_CODE_UNBALANCED_CURRENTS,
    FAULT_CODE_BRK,
    FAULT_CODE_RESOLVER_LOT,
    FAULT_CODE_RESOLVER_DOS,
    FAULT_CODE_RESOLVER_LOS,
    FAULT_CODE_FLASH_CORRUPTION_APP_CFG,
    FAULT_CODE_FLASH_CORRUPTION_MC_CFG,
    FAULT_CODE_ENCODER_NO_MAGNET,
    FAULT_CODE_ENCODER_MAGNET_TOO_STRONG,
    FAULT_CODE_PHASE_FILTER,
    FAULT_CODE_ENCODER_FAULT
};

// The following modes travel as one signed byte with whatever value the caller gives; the device
// decides what they mean. The named values are the common ones.
enum disp_pos_mode : int { DISP_POS_MODE_NONE = 0 };

enum debug_sampling_mode : int { DEBUG_SAMPLING_OFF = 0 };

enum gpd_output_mode : int { GPD_OUTPUT_MODE_NONE = 0 };

// Enumerator name of a fault code, or "Unknown fault" for values outside the table.
QString faultCodeToStr(int fault);

Q_DECLARE_METATYPE(HW_TYPE)
Q_DECLARE_METATYPE(mc_fault_code)
Q_DECLARE_METATYPE(disp_pos_mode)
Q_DECLARE_METATYPE(debug_sampling_mode)
Q_DECLARE_METATYPE(gpd_output_mode)
