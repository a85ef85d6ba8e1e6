/*
 * Defines the lcSim category, named zelk.sim, for simulator diagnostics.
 */
#include "simulator/simlogging.h"

Q_LOGGING_CATEGORY(lcSim, "zelk.sim")
