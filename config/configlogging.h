#pragma once

#include <QLoggingCategory>

// Diagnostics of the parameter sets (definitions, value files, binary encoding);
// enable with QT_LOGGING_RULES="zelk.config.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcConfig)
