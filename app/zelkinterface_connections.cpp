// Connecting and disconnecting, and the receive and send paths between the one link to a device, the
// framer and the command set.

#include "app/zelkinterface.h"

#include "app/applogging.h"
#include "protocol/commands.h"
#include "protocol/devicerequests.h"
#include "transport/blelink.h"
#include "transport/bleuart.h"
#include "transport/hostaddress.h"
#include "transport/hublink.h"
#include "transport/seriallink.h"
#include "transport/serialports.h"
#include "transport/tcphubdevice.h"
#include "transport/tcplink.h"
#include "transport/udplink.h"
#include "wire/packet.h"

#include "wire/eventwait.h"

#include <utility>

namespace {
// Serial connections are remembered with this type code, the one the connection types keep for it.
constexpr int kConnSerial = 1;
constexpr int kDefaultSerialBaud = 115200;
// autoconnect() gives each controller port this long for the firmware handshake.
constexpr int kAutoconnectPortTimeoutMs = 3000;
} // namespace

void ZelkInterface::connectLink(Link *link) { connectLink(link, true); }

void ZelkInterface::connectLink(Link *link, bool remember)
{
    if (Link *old = std::exchange(m_link, nullptr)) {
        disconnect(old, nullptr, this, nullptr);
        const bool wasOpen = old->isOpen();
        old->close();
        // Its own notifications may be on the stack that got here.
        old->deleteLater();
        if (wasOpen)
            setFirmwareReceived(false);
    }
    m_link = link;
    m_rememberLink = remember;
    link->setParent(this);
    connect(link, &Link::bytesReceived, this, [this](const QByteArray &data) { m_packet->processData(data); });
    connect(link, &Link::opened, this, [this, link]() { linkOpened(link); });
    connect(link, &Link::closed, this, [this, link]() { linkClosed(link); });
    connect(link, &Link::errorOccurred, this, [this, link](const QString &message) { linkError(link, message); });
    link->open();
}

bool ZelkInterface::isPortConnected() const { return m_link && m_link->isOpen(); }

void ZelkInterface::disconnectPort()
{
    if (m_link) {
        // Also ends an attempt that is still under way. A link that closes later (TCP waits for its
        // socket) reports closed() then.
        const bool wasOpen = m_link->isOpen();
        m_link->close();
        if (wasOpen)
            setFirmwareReceived(false);
    }
    m_fwRetries = 0;
}

bool ZelkInterface::reconnectLastPort()
{
    switch (m_connType) {
    case ConnTcp:
        connectTcp(m_lastTcpServer, m_lastTcpPort);
        return true;
    case ConnBle:
        connectBle(m_lastBleAddr);
        return true;
    case ConnUdp:
        connectUdp(m_lastUdpServer.toString(), m_lastUdpPort);
        return true;
    case ConnTcpHub:
        connectTcpHub(m_lastTcpHubServer, m_lastTcpHubPort, m_lastTcpHubZelkID, m_lastTcpHubZelkPass);
        return true;
    case kConnSerial:
        // Read here rather than at start-up: only a serial user ever has these keys.
        return connectSerial(m_settings.value(QStringLiteral("serial_port")).toString(),
                             m_settings.value(QStringLiteral("serial_baud"), kDefaultSerialBaud).toInt());
    case 2:
        return false;
    default:
        emitMessageDialog(tr("Reconnect"),
                          tr("Please specify the connection manually the first time you are connecting."), false,
                          false);
        return false;
    }
}

bool ZelkInterface::lastPortAvailable() const { return false; }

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
        m_autoconnectProgress = double(i) / candidates.size();
        emit autoConnectProgressUpdated(m_autoconnectProgress, true);
        auto *link = new SerialLink(candidates.at(i), kDefaultSerialBaud);
        connectLink(link);
        if (link->isOpen())
            found = EventWait::waitUntil(
                this, &ZelkInterface::fwRxChanged, [this]() { return m_fwRx; }, kAutoconnectPortTimeoutMs);
        if (!found && m_link == link)
            disconnectPort();
    }
    m_autoconnectProgress = 1.0;
    emit autoConnectProgressUpdated(1.0, !found && candidates.isEmpty());
    emit autoConnectFinished();
    m_autoconnectOngoing = false;
    return found;
}

bool ZelkInterface::isAutoconnectOngoing() const { return m_autoconnectOngoing; }
double ZelkInterface::getAutoconnectProgress() const { return m_autoconnectProgress; }

QString ZelkInterface::getConnectedPortName() const
{
    if (!isPortConnected())
        return tr("Not connected");
    QString res = m_link->portName();
    if (m_commands->isLimitedMode())
        res += tr(", limited mode");
    return res;
}

void ZelkInterface::connectTcp(const QString &server, int port)
{
    m_lastTcpServer = server;
    m_lastTcpPort = port;
    // An empty hub ID marks the coming connection as plain TCP.
    m_lastTcpHubZelkID.clear();
    m_lastTcpHubZelkPass.clear();
    connectLink(new TcpLink(server, quint16(port)));
}

void ZelkInterface::connectTcpHub(const QString &server, int port, const QString &id, const QString &pass)
{
    m_lastTcpHubServer = server;
    m_lastTcpHubPort = port;
    m_lastTcpHubZelkID = id;
    m_lastTcpHubZelkPass = pass;
    connectLink(new HubLink(server, quint16(port), id, pass));
}

bool ZelkInterface::connectTcpHubUuid(const QString &uuid)
{
    for (const QVariant &v : qAsConst(m_tcpHubDevices)) {
        const auto dev = v.value<TCP_HUB_DEVICE>();
        if (dev.uuid() == uuid) {
            connectTcpHub(dev.server, dev.port, dev.id, dev.password);
            return true;
        }
    }
    return false;
}

void ZelkInterface::connectUdp(const QString &server, int port)
{
    const QHostAddress host = resolveHostAddress(server);
    if (host.isNull())
        return;
    m_lastUdpServer = host;
    m_lastUdpPort = port;
    // A UDP link opens at once, inside this call.
    connectLink(new UdpLink(host, quint16(port)));
}

void ZelkInterface::connectBle(const QString &address)
{
    m_lastBleAddr = address;
    connectLink(new BleLink(m_bleUart, address));
}

bool ZelkInterface::hasBluetooth() const { return true; }
QString ZelkInterface::getLastTcpServer() const { return m_lastTcpServer; }
int ZelkInterface::getLastTcpPort() const { return m_lastTcpPort; }
QString ZelkInterface::getLastUdpServer() const { return m_lastUdpServer.toString(); }
int ZelkInterface::getLastUdpPort() const { return m_lastUdpPort; }
QString ZelkInterface::getLastTcpHubServer() const { return m_lastTcpHubServer; }
int ZelkInterface::getLastTcpHubPort() const { return m_lastTcpHubPort; }
QString ZelkInterface::getLastTcpHubZelkID() const { return m_lastTcpHubZelkID; }
QString ZelkInterface::getLastTcpHubZelkPass() const { return m_lastTcpHubZelkPass; }

QString ZelkInterface::getConnectedUuid() const { return isPortConnected() ? m_uuidStr : QString(); }

bool ZelkInterface::connectSerial(const QString &port, int baudrate)
{
    auto *link = new SerialLink(port, baudrate);
    // The port opens (or fails) inside connectLink.
    connectLink(link);
    if (link->isOpen())
        return true;
    emitMessageDialog(tr("Connect serial"), link->errorText(), false, false);
    return false;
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

void ZelkInterface::linkOpened(Link *link)
{
    if (link != m_link)
        return;
    rememberConnection(link);
    // A new connection starts its own count; the poll tick may not have seen the last one close.
    m_deserialFailedMessageShown = false;
    setFirmwareReceived(false);
    requestFwVersionNow();
}

void ZelkInterface::rememberConnection(const Link *link)
{
    if (!m_rememberLink)
        return;
    switch (link->kind()) {
    case Link::Kind::Hub: {
        m_settings.setValue(QStringLiteral("tcp_hub_server"), m_lastTcpHubServer);
        m_settings.setValue(QStringLiteral("tcp_hub_port"), m_lastTcpHubPort);
        m_settings.setValue(QStringLiteral("tcp_hub_zelk_id"), m_lastTcpHubZelkID);
        storeLastHubPassword();
        storeConnectionType(ConnTcpHub);

        TCP_HUB_DEVICE dev;
        dev.server = m_lastTcpHubServer;
        dev.port = m_lastTcpHubPort;
        dev.id = m_lastTcpHubZelkID;
        dev.password = m_lastTcpHubZelkPass;
        if (!updateTcpHubPassword(dev.uuid(), dev.password)) {
            m_tcpHubDevices.append(QVariant::fromValue(dev));
            storeSettings();
        }
        break;
    }
    case Link::Kind::Tcp:
        m_settings.setValue(QStringLiteral("tcp_server"), m_lastTcpServer);
        m_settings.setValue(QStringLiteral("tcp_port"), m_lastTcpPort);
        storeConnectionType(ConnTcp);
        break;
    case Link::Kind::Udp:
        m_settings.setValue(QStringLiteral("udp_server"), m_lastUdpServer.toString());
        m_settings.setValue(QStringLiteral("udp_port"), m_lastUdpPort);
        storeConnectionType(ConnUdp);
        break;
    case Link::Kind::Ble:
        storeConnectionType(ConnBle);
        m_settings.setValue(QStringLiteral("ble_addr"), m_lastBleAddr);
        break;
    case Link::Kind::Serial: {
        const auto *serial = static_cast<const SerialLink *>(link);
        m_settings.setValue(QStringLiteral("serial_port"), serial->path());
        m_settings.setValue(QStringLiteral("serial_baud"), serial->baudRate());
        storeConnectionType(kConnSerial);
        break;
    }
    case Link::Kind::InProcess:
        // A demo or test link is not a connection the user would want back.
        break;
    }
}

void ZelkInterface::linkClosed(Link *link)
{
    if (link != m_link)
        return;
    m_deserialFailedMessageShown = false;
    m_requests->disconnectAll();
    setFirmwareReceived(false);
}

void ZelkInterface::linkError(Link *link, const QString &message)
{
    if (link != m_link)
        return;
    switch (link->kind()) {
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
    // A handler of the notice may have connected elsewhere already.
    if (link != m_link)
        return;
    link->close();
    setFirmwareReceived(false);
}

void ZelkInterface::bleUnintentionalDisconnect() { emit unintentionalBleDisconnect(); }

void ZelkInterface::packetReceived(QByteArray &data) { m_commands->processPacket(data); }

void ZelkInterface::cmdDataToSend(QByteArray &data) { m_packet->sendPacket(data); }

void ZelkInterface::packetDataToSend(QByteArray &data)
{
    if (m_link)
        m_link->write(data);
}
