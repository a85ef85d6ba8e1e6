#pragma once

#include <QLoggingCategory>

// Diagnostics of the command-line tool; enable with QT_LOGGING_RULES="zelk.cli.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcCli)
