/*
 * Defines the zelk.cli category that lcCli names for diagnostics.
 */
#include "tools/cli/clilogging.h"

Q_LOGGING_CATEGORY(lcCli, "zelk.cli")
