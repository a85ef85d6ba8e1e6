/*
 * Defines the transport and hub logging categories the header declares.
 */
#include "transport/transportlogging.h"

Q_LOGGING_CATEGORY(lcTransport, "zelk.transport")
Q_LOGGING_CATEGORY(lcHub, "zelk.hub")
