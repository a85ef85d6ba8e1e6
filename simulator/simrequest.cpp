/*
 * Turns one received request into the JSON record of the events file, and names command codes
 * through the shared wire-protocol lookup.
 */
#include "simulator/simrequest.h"

#include <QJsonDocument>

#include "wire/commandcodes.h"

QJsonObject SimRequest::toJson() const
{
    // The payload is written as hex text because JSON has no type for raw bytes.
    return QJsonObject{{"t_ms", timeMs},
                       {"link", linkId},
                       {"can_id", canId},
                       {"forwarded", forwarded},
                       {"code", code},
                       {"name", name},
                       {"fields", QJsonObject::fromVariantMap(fields)},
                       {"payload", QString::fromLatin1(payload.toHex())}};
}

QString SimRequest::commandName(int code) { return ::commandName(code); }
