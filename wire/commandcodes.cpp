/*
 * Maps a command code to its name from the X-macro list; an unlisted code, say 250, becomes
 * COMM_UNKNOWN_250.
 */
#include "wire/commandcodes.h"

QString commandName(int code)
{
    switch (code) {
#define ZELK_COMMAND_NAME_CASE(name, value) \
    case value:                             \
        return QStringLiteral(#name);
        ZELK_COMMAND_CODES(ZELK_COMMAND_NAME_CASE)
#undef ZELK_COMMAND_NAME_CASE
    default:
        return QStringLiteral("COMM_UNKNOWN_%1").arg(code);
    }
}
