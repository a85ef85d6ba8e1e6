#pragma once

#include <QLoggingCategory>

// Diagnostics of the bridges and transports; enable with QT_LOGGING_RULES="zelk.transport.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcTransport)
// Diagnostics of the TCP hub (registrations, attaches, refused connect lines).
Q_DECLARE_LOGGING_CATEGORY(lcHub)
