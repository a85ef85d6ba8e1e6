/*
 * Picks the relay: on Linux the splice relay, falling back to the Qt relay when its create()
 * returns null.
 */
#include "transport/hubrelay.h"

#include "transport/hubrelayqt.h"
#include "transport/hubrelaysplice.h"

HubRelay *HubRelay::create(QTcpSocket *device, QTcpSocket *tool, const QByteArray &deviceBytes, QObject *parent)
{
#ifdef Q_OS_LINUX
    if (HubRelay *relay = SpliceHubRelay::create(device, tool, deviceBytes, parent)) {
        return relay;
    }
#endif
    return new QtHubRelay(device, tool, deviceBytes, parent);
}
