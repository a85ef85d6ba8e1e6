#pragma once

#include <QLoggingCategory>

// Diagnostics of the device simulator; enable with QT_LOGGING_RULES="zelk.sim.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcSim)
