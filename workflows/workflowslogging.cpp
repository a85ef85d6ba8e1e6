/*
 * Defines the lcUtility logging category under the name "zelk.utility".
 */
#include "workflows/workflowslogging.h"

Q_LOGGING_CATEGORY(lcUtility, "zelk.utility")
