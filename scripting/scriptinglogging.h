#pragma once

#include <QLoggingCategory>

// Diagnostics of script upload, packages, device QML and script files; enable with
// QT_LOGGING_RULES="zelk.scripting.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcScripting)
