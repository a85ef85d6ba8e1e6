/*
 * Maps a request code to the fixed text of its field-less acknowledgement by searching a small
 * table in order.
 */
#include "protocol/acktexts.h"

#include "wire/commandcodes.h"

namespace {
struct Ack
{
    quint8 code;
    const char *text;
};

constexpr Ack kAcks[] = {
    {COMM_SET_MCCONF, "Motor config write OK"},
    {COMM_SET_APPCONF, "App config write OK"},
    {COMM_SET_MCCONF_TEMP, "COMM_SET_MCCONF_TEMP Write OK"},
    {COMM_SET_MCCONF_TEMP_SETUP, "COMM_SET_MCCONF_TEMP_SETUP Write OK"},
    {COMM_BM_DISCONNECT, "COMM_BM_DISCONNECT OK"},
    {COMM_SET_BATTERY_CUT, "COMM_SET_BATTERY_CUT Write OK"},
    {COMM_SET_APPCONF_NO_STORE, "App config set OK"},
};
}

QString ackText(quint8 code)
{
    // Linear scan; the first entry with a matching code wins, and an unknown code falls through to
    // a null QString.
    for (const Ack &ack : kAcks) {
        if (ack.code == code) {
            return QString::fromLatin1(ack.text);
        }
    }
    return QString();
}
