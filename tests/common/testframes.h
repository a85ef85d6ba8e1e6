#pragma once

#include <QByteArray>
#include <QObject>

#include "wire/packet.h"

// The frame the application's own framer sends for one payload.
inline QByteArray frameOf(const QByteArray &payload)
{
    Packet p;
    QByteArray out;
    QObject::connect(&p, &Packet::dataToSend, [&](QByteArray &f) { out = f; });
    p.sendPacket(payload);
    return out;
}
