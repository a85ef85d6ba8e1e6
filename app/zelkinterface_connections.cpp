// Connection state of the session. No transport is wired in yet, so nothing is ever connected.

#include "app/zelkinterface.h"

bool ZelkInterface::isPortConnected() const
{
    return false;
}

QString ZelkInterface::getConnectedPortName() const
{
    return tr("Not connected");
}
