/*
 * Defines the firmware logging category that the header declares, under the name zelk.firmware.
 */
#include "firmware/firmwarelogging.h"

Q_LOGGING_CATEGORY(lcFirmware, "zelk.firmware")
