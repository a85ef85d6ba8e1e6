/*
 * Forms the device's key string and pings its hub with the stored server, port and ID.
 */
#include "transport/tcphubdevice.h"

#include "transport/tcphub.h"

QString TCP_HUB_DEVICE::uuid() const { return QString("%1:%2:%3").arg(server, QString::number(port), id); }

bool TCP_HUB_DEVICE::ping() const { return TcpHub::ping(server, port, id); }
