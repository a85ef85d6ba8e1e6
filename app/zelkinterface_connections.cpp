// Connecting and disconnecting: forwards to the connections service, and the session's reactions to
// the link opening, closing and failing. Bytes go between the command set, the framer and the link
// without passing through here.

#include "app/zelkinterface.h"

#include "app/applogging.h"
#include "protocol/commands.h"
#include "protocol/devicerequests.h"
#include "transport/seriallink.h"
#include "transport/serialports.h"
#include "transport/tcphubdevice.h"

#include "wire/eventwait.h"

namespace {
// Uses the same default rate as the connections service, so autoconnect opens ports at the normal
// serial speed.
constexpr int kDefaultSerialBaud = Connections::kDefaultSerialBaud;
// autoconnect() gives each controller port this long for the firmware handshake.
constexpr int kAutoconnectPortTimeoutMs = 3000;
} // namespace

// The one-argument form always asks the connections service to remember the link.
void ZelkInterface::connectLink(Link *link) { connectLink(link, true); }

void ZelkInterface::connectLink(Link *link, bool remember) { m_connections->connectLink(link, remember); }

bool ZelkInterface::isPortConnected() const { return m_connections->isConnected(); }

void ZelkInterface::disconnectPort()
{
    // The firmware flag is cleared only when closeLink reports that it closed something. The retry
    // counter is reset in every case.
    if (m_connections->closeLink())
        setFirmwareReceived(false);
    m_fwRetries = 0;
}

bool ZelkInterface::reconnectLastPort() { return m_connections->reconnectLast(); }

bool ZelkInterface::lastPortAvailable() const { return false; }

// Tries only ports that SerialPorts marks as isZelk, one at a time, and stops at the first one
// that answers the firmware handshake.
bool ZelkInterface::autoconnect()
{
    QStringList candidates;
    const QVector<VSerialInfo_t> ports = SerialPorts::list();
    for (const VSerialInfo_t &p : ports) {
        if (p.isZelk)
            candidates << p.systemPath;
    }
    m_autoconnectOngoing = true;
    bool found = false;
    for (int i = 0; i < candidates.size() && !found; ++i) {
        // With 4 candidates the progress values are 0, 0.25, 0.5 and 0.75, followed by 1.0 after
        // the loop.
        m_autoconnectProgress = double(i) / candidates.size();
        emit autoConnectProgressUpdated(m_autoconnectProgress, true);
        auto *link = new SerialLink(candidates.at(i), kDefaultSerialBaud);
        // The link is handed over through the one-argument connectLink, so a successful port is
        // remembered.
        connectLink(link);
        if (link->isOpen())
            found = EventWait::waitUntil(
                this, &ZelkInterface::fwRxChanged, [this]() { return m_fwRx; }, kAutoconnectPortTimeoutMs);
        // Disconnects only if this link is still the current one. A link that has replaced it in
        // the meantime is not closed.
        if (!found && m_connections->link() == link)
            disconnectPort();
    }
    m_autoconnectProgress = 1.0;
    // The second argument is true only when no candidate port existed at all, not when every
    // candidate failed.
    emit autoConnectProgressUpdated(1.0, !found && candidates.isEmpty());
    emit autoConnectFinished();
    // The flag is cleared after the signals are emitted, so autoConnectFinished handlers still see
    // isAutoconnectOngoing() return true.
    m_autoconnectOngoing = false;
    return found;
}

bool ZelkInterface::isAutoconnectOngoing() const { return m_autoconnectOngoing; }
double ZelkInterface::getAutoconnectProgress() const { return m_autoconnectProgress; }

QString ZelkInterface::getConnectedPortName() const
{
    if (!isPortConnected())
        return tr("Not connected");
    QString res = m_connections->linkName();
    // For example, a limited-mode link is shown as the link name followed by ", limited mode".
    if (m_commands->isLimitedMode())
        res += tr(", limited mode");
    return res;
}

void ZelkInterface::connectTcp(const QString &server, int port) { m_connections->connectTcp(server, port); }

void ZelkInterface::connectTcpHub(const QString &server, int port, const QString &id, const QString &pass)
{
    m_connections->connectTcpHub(server, port, id, pass);
}

bool ZelkInterface::connectTcpHubUuid(const QString &uuid)
{
    // Linear search that computes each stored device's uuid and compares it. It returns true as
    // soon as the connect request is issued, which does not mean the hub connection has succeeded.
    for (const QVariant &v : qAsConst(m_tcpHubDevices)) {
        const auto dev = v.value<TCP_HUB_DEVICE>();
        if (dev.uuid() == uuid) {
            connectTcpHub(dev.server, dev.port, dev.id, dev.password);
            return true;
        }
    }
    return false;
}

void ZelkInterface::connectUdp(const QString &server, int port) { m_connections->connectUdp(server, port); }
void ZelkInterface::connectBle(const QString &address) { m_connections->connectBle(address); }
bool ZelkInterface::hasBluetooth() const { return true; }
QString ZelkInterface::getLastTcpServer() const { return m_connections->lastTcpServer(); }
int ZelkInterface::getLastTcpPort() const { return m_connections->lastTcpPort(); }
QString ZelkInterface::getLastUdpServer() const { return m_connections->lastUdpServer(); }
int ZelkInterface::getLastUdpPort() const { return m_connections->lastUdpPort(); }
QString ZelkInterface::getLastTcpHubServer() const { return m_connections->lastHubServer(); }
int ZelkInterface::getLastTcpHubPort() const { return m_connections->lastHubPort(); }
QString ZelkInterface::getLastTcpHubZelkID() const { return m_connections->lastHubId(); }
QString ZelkInterface::getLastTcpHubZelkPass() const { return m_connections->lastHubPassword(); }
QString ZelkInterface::getLastBleAddr() const { return m_connections->lastBleAddress(); }

// Returns an empty string while disconnected, even if m_uuidStr still holds the last device's
// value.
QString ZelkInterface::getConnectedUuid() const { return isPortConnected() ? m_uuidStr : QString(); }

bool ZelkInterface::connectSerial(const QString &port, int baudrate)
{
    return m_connections->connectSerial(port, baudrate);
}

bool ZelkInterface::connectCANbus(const QString &backend, const QString &ifName, int bitrate)
{
    Q_UNUSED(backend)
    Q_UNUSED(ifName)
    Q_UNUSED(bitrate)
    emitMessageDialog(tr("Connect serial"), tr("CAN bus support is not enabled in this build of ZELK Tool."), false,
                      false);
    return false;
}

// Unlike autoconnect, this lists every port, not only the isZelk ones.
QVariantList ZelkInterface::listSerialPorts()
{
    QVariantList res;
    const QVector<VSerialInfo_t> ports = SerialPorts::list();
    for (const VSerialInfo_t &p : ports)
        res.append(QVariant::fromValue(p));
    return res;
}
bool ZelkInterface::isCANbusConnected() const { return false; }
void ZelkInterface::setCANbusReceiverID(int node_ID) { Q_UNUSED(node_ID) }
void ZelkInterface::scanCANbus() { }

void ZelkInterface::linkOpened()
{
    // A new connection starts its own count; the poll tick may not have seen the last one close.
    m_deserialFailedMessageShown = false;
    // The flag is cleared before the version request, so m_fwRx becomes true only for a reply that
    // arrives on the new link.
    setFirmwareReceived(false);
    requestFwVersionNow();
}

// Builds a hub entry from the last hub values the connections service stored. It is appended and
// the settings are saved only when updateTcpHubPassword returns false for that uuid.
void ZelkInterface::rememberHubDevice()
{
    storeLastHubPassword();
    TCP_HUB_DEVICE dev;
    dev.server = m_connections->lastHubServer();
    dev.port = m_connections->lastHubPort();
    dev.id = m_connections->lastHubId();
    dev.password = m_connections->lastHubPassword();
    if (!updateTcpHubPassword(dev.uuid(), dev.password)) {
        m_tcpHubDevices.append(QVariant::fromValue(dev));
        storeSettings();
    }
}

void ZelkInterface::linkClosed()
{
    m_deserialFailedMessageShown = false;
    // Pending device requests are dropped when the link closes, before the firmware flag is
    // cleared.
    m_requests->disconnectAll();
    setFirmwareReceived(false);
}

void ZelkInterface::linkFailed(Link::Kind kind, const QString &message)
{
    // TCP and hub failures share one prefix. Serial and in-process failures show the transport's
    // message as it is.
    switch (kind) {
    case Link::Kind::Tcp:
    case Link::Kind::Hub:
        emitStatusMessage(tr("TCP Error") + message, false);
        break;
    case Link::Kind::Udp:
        emitStatusMessage(tr("UDP Error") + message, false);
        break;
    case Link::Kind::Ble:
        // The interface shows the BLE transport's own error signal in a dialog.
        break;
    case Link::Kind::Serial:
    case Link::Kind::InProcess:
        emitStatusMessage(message, false);
        break;
    }
}
