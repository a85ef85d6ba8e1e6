#pragma once

#include <QLoggingCategory>

// Diagnostics of the session; enable with QT_LOGGING_RULES="zelk.session.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcSession)
