/*
 * Defines the "zelk.scripting" logging category used by the scripting code.
 */
#include "scripting/scriptinglogging.h"

Q_LOGGING_CATEGORY(lcScripting, "zelk.scripting")
