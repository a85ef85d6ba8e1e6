#pragma once

// All value records and enumerations of the wire protocol.
#include "wire/datatypes_enums.h"
#include "wire/datatypes_misc.h"
#include "wire/datatypes_status.h"
#include "wire/datatypes_values.h"
