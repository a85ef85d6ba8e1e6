#pragma once

#include <QLoggingCategory>

// Diagnostics of the firmware catalogue and files; enable with QT_LOGGING_RULES="zelk.firmware.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcFirmware)
