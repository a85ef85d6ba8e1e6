#pragma once

#include <QLoggingCategory>

// Diagnostics of the utility services; enable with QT_LOGGING_RULES="zelk.utility.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcUtility)
