/*
 * Defines the logging category that the parameter-set code writes to.
 */
#include "config/configlogging.h"

Q_LOGGING_CATEGORY(lcConfig, "zelk.config")
