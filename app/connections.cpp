// The link to a device, the framer wired to it, and the remembered connection of each kind.

#include "app/connections.h"

#include "transport/blelink.h"
#include "transport/bleuart.h"
#include "transport/hostaddress.h"
#include "transport/hublink.h"
#include "transport/seriallink.h"
#include "transport/tcplink.h"
#include "transport/udplink.h"
#include "wire/packet.h"

#include "buildinfo.h"

#include <utility>

namespace {
// Default host for TCP and UDP when the settings hold none.
const QString kDefaultServer = QStringLiteral("127.0.0.1");
// The hub the tool offers before the user entered one.
const QString kDefaultHubServer = QStringLiteral("hub." ZELK_ORG_DOMAIN);
} // namespace

Connections::Connections(QSettings *settings, Packet *framer, QObject *parent)
    : QObject(parent), m_settings(settings), m_framer(framer), m_bleUart(new BleUart(this))
{
    // Settings are read only here; after this the remembered values change through the connect
    // calls.
    readSettings();
}

void Connections::readSettings()
{
    m_connType = m_settings->value(QStringLiteral("connection_type"), ConnNone).toInt();
    m_lastTcpServer = m_settings->value(QStringLiteral("tcp_server"), kDefaultServer).toString();
    m_lastTcpPort = m_settings->value(QStringLiteral("tcp_port"), kDefaultTcpPort).toInt();
    m_lastHubServer = m_settings->value(QStringLiteral("tcp_hub_server"), kDefaultHubServer).toString();
    m_lastHubPort = m_settings->value(QStringLiteral("tcp_hub_port"), kDefaultHubPort).toInt();
    m_lastHubId = m_settings->value(QStringLiteral("tcp_hub_zelk_id"), QString()).toString();
    m_lastUdpServer = QHostAddress(m_settings->value(QStringLiteral("udp_server"), kDefaultServer).toString());
    m_lastUdpPort = m_settings->value(QStringLiteral("udp_port"), kDefaultUdpPort).toInt();
    m_lastBleAddr = m_settings->value(QStringLiteral("ble_addr"), QString()).toString();
}

void Connections::connectLink(Link *link, bool remember)
{
    // m_link is cleared first, so isConnected() is already false when connectedChanged is emitted
    // for the old link.
    if (Link *old = std::exchange(m_link, nullptr)) {
        disconnect(old, nullptr, this, nullptr);
        // Stops the framer's outgoing frames from reaching the old link.
        disconnect(m_framer, nullptr, old, nullptr);
        const bool wasOpen = old->isOpen();
        old->close();
        // Its own notifications may be on the stack that got here.
        old->deleteLater();
        // Only an open link counts as dropped; an attempt that never opened is replaced without a
        // notice.
        if (wasOpen) {
            emit connectedChanged();
            emit dropped();
        }
    }
    m_link = link;
    // Applies to this link only; remember() checks it when the link opens.
    m_rememberLink = remember;
    link->setParent(this);
    // Bytes go between the framer and the link without passing through the session.
    connect(link, &Link::bytesReceived, m_framer, &Packet::processData);
    connect(m_framer, &Packet::dataToSend, link, &Link::write);
    // Each handler captures its own link, so it can ignore notifications from a link that has
    // since been replaced.
    connect(link, &Link::opened, this, [this, link]() { linkOpened(link); });
    connect(link, &Link::closed, this, [this, link]() { linkClosed(link); });
    connect(link, &Link::errorOccurred, this, [this, link](const QString &message) { linkError(link, message); });
    // Opened last, after every signal is wired, because UDP and serial links open inside this call
    // and their notifications would otherwise be missed.
    link->open();
}

bool Connections::closeLink()
{
    if (!m_link)
        return false;
    // Also ends an attempt that is still under way. A link that closes later (TCP waits for its socket)
    // reports closed() then.
    const bool wasOpen = m_link->isOpen();
    m_link->close();
    return wasOpen;
}

// Empty both when there is no link and when the link is not open.
QString Connections::linkName() const { return isConnected() ? m_link->portName() : QString(); }

void Connections::readPending()
{
    if (m_link)
        m_link->readPending();
}

void Connections::connectTcp(const QString &server, int port)
{
    m_lastTcpServer = server;
    m_lastTcpPort = port;
    // An empty hub ID marks the coming connection as plain TCP.
    m_lastHubId.clear();
    // The password is cleared along with the ID, so a later hub reconnect does not reuse a stale
    // login.
    m_lastHubPass.clear();
    connectLink(new TcpLink(server, quint16(port)));
}

void Connections::connectTcpHub(const QString &server, int port, const QString &id, const QString &pass)
{
    // Recorded before connecting, so remember() stores these values once the hub link opens.
    setLastHub(server, port, id, pass);
    connectLink(new HubLink(server, quint16(port), id, pass));
}

void Connections::setLastHub(const QString &server, int port, const QString &id, const QString &pass)
{
    m_lastHubServer = server;
    m_lastHubPort = port;
    m_lastHubId = id;
    m_lastHubPass = pass;
}

void Connections::connectUdp(const QString &server, int port)
{
    // A host that cannot be resolved leaves the current link and the remembered values untouched,
    // with no message.
    const QHostAddress host = resolveHostAddress(server);
    if (host.isNull())
        return;
    // The resolved address is kept rather than the text entered, so a host name is remembered as
    // its address.
    m_lastUdpServer = host;
    m_lastUdpPort = port;
    // A UDP link opens at once, inside this call.
    connectLink(new UdpLink(host, quint16(port)));
}

void Connections::connectBle(const QString &address)
{
    m_lastBleAddr = address;
    connectLink(new BleLink(m_bleUart, address));
}

bool Connections::connectSerial(const QString &port, int baudrate)
{
    auto *link = new SerialLink(port, baudrate);
    // The port opens (or fails) inside connectLink.
    connectLink(link);
    // Valid only because a serial link opens or fails synchronously. A failed link still remains
    // the current link.
    if (link->isOpen())
        return true;
    emit messageDialog(tr("Connect serial"), link->errorText(), false);
    return false;
}

bool Connections::reconnectLast()
{
    switch (m_connType) {
    case ConnTcp:
        connectTcp(m_lastTcpServer, m_lastTcpPort);
        return true;
    case ConnBle:
        connectBle(m_lastBleAddr);
        return true;
    case ConnUdp:
        // The stored address is passed as text and resolved again by connectUdp.
        connectUdp(m_lastUdpServer.toString(), m_lastUdpPort);
        return true;
    case ConnTcpHub:
        // The password comes from memory only; it is empty unless setLastHubPassword() or an
        // earlier hub connection set it.
        connectTcpHub(m_lastHubServer, m_lastHubPort, m_lastHubId, m_lastHubPass);
        return true;
    case ConnSerial:
        // Read here rather than at start-up: only a serial user ever has these keys.
        return connectSerial(m_settings->value(QStringLiteral("serial_port")).toString(),
                             m_settings->value(QStringLiteral("serial_baud"), kDefaultSerialBaud).toInt());
    case 2:
        return false;
    // Reached for ConnNone and for any stored value this switch does not know.
    default:
        emit messageDialog(tr("Reconnect"),
                           tr("Please specify the connection manually the first time you are connecting."), false);
        return false;
    }
}

void Connections::linkOpened(Link *link)
{
    // A notification from a link replaced meanwhile is ignored.
    if (link != m_link)
        return;
    // Stored values and rememberedChanged come before connectedChanged and opened, so listeners
    // already see the new remembered connection.
    remember(link);
    emit connectedChanged();
    emit opened();
}

void Connections::storeConnectionType(int type)
{
    m_connType = type;
    // Written at once, and also kept in the property that reconnectLast() dispatches on.
    m_settings->setValue(QStringLiteral("connection_type"), type);
}

void Connections::remember(const Link *link)
{
    // Set per link by connectLink(); such links store nothing and emit no rememberedChanged.
    if (!m_rememberLink)
        return;
    switch (link->kind()) {
    case Link::Kind::Hub:
        m_settings->setValue(QStringLiteral("tcp_hub_server"), m_lastHubServer);
        m_settings->setValue(QStringLiteral("tcp_hub_port"), m_lastHubPort);
        // The hub password is never written to the settings; hubRemembered lets the session keep
        // it elsewhere.
        m_settings->setValue(QStringLiteral("tcp_hub_zelk_id"), m_lastHubId);
        storeConnectionType(ConnTcpHub);
        emit hubRemembered();
        break;
    case Link::Kind::Tcp:
        m_settings->setValue(QStringLiteral("tcp_server"), m_lastTcpServer);
        m_settings->setValue(QStringLiteral("tcp_port"), m_lastTcpPort);
        storeConnectionType(ConnTcp);
        break;
    case Link::Kind::Udp:
        m_settings->setValue(QStringLiteral("udp_server"), m_lastUdpServer.toString());
        m_settings->setValue(QStringLiteral("udp_port"), m_lastUdpPort);
        storeConnectionType(ConnUdp);
        break;
    case Link::Kind::Ble:
        storeConnectionType(ConnBle);
        m_settings->setValue(QStringLiteral("ble_addr"), m_lastBleAddr);
        break;
    case Link::Kind::Serial: {
        // The cast relies on Kind::Serial being reported only by a SerialLink.
        const auto *serial = static_cast<const SerialLink *>(link);
        m_settings->setValue(QStringLiteral("serial_port"), serial->path());
        m_settings->setValue(QStringLiteral("serial_baud"), serial->baudRate());
        storeConnectionType(ConnSerial);
        break;
    }
    // Returning here also skips rememberedChanged, since nothing changed.
    case Link::Kind::InProcess:
        // A demo or test link is not a connection the user would want back.
        return;
    }
    emit rememberedChanged();
}

void Connections::linkClosed(Link *link)
{
    if (link != m_link)
        return;
    emit connectedChanged();
    emit closed();
}

void Connections::linkError(Link *link, const QString &message)
{
    if (link != m_link)
        return;
    // Emitted while the link is still current and not yet closed, so handlers can inspect it or
    // replace it.
    emit failed(link->kind(), message);
    // A handler of the notice may have connected elsewhere already.
    if (link != m_link)
        return;
    // Closing may also bring a closed() notification through linkClosed; dropped follows it.
    link->close();
    emit dropped();
}
