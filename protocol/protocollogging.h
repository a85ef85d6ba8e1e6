#pragma once

#include <QLoggingCategory>

// Diagnostics of the wire protocol; enable with QT_LOGGING_RULES="zelk.protocol.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcProtocol)
