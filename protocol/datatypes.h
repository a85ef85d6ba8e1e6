#pragma once

// All value records and enumerations of the wire protocol.
#include "protocol/datatypes_enums.h"
#include "protocol/datatypes_misc.h"
#include "protocol/datatypes_status.h"
#include "protocol/datatypes_values.h"
