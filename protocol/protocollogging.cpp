/*
 * Defines lcProtocol, the logging category for protocol diagnostics.
 */
#include "protocol/protocollogging.h"

Q_LOGGING_CATEGORY(lcProtocol, "zelk.protocol")
