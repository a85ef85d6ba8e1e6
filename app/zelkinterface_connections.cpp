// Connecting and disconnecting per transport, and the receive and send paths between the transports,
// the framer and the command set.

#include "app/zelkinterface.h"

#include "app/applogging.h"
#include "protocol/commands.h"
#include "transport/bleuart.h"
#include "transport/hostaddress.h"
#include "transport/tcphubdevice.h"
#include "wire/packet.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

void ZelkInterface::startTcpConnect(const QString &server, int port)
{
    const QHostAddress host = resolveHostAddress(server);
    m_tcpSocket->abort();
    m_tcpSocket->connectToHost(host, quint16(port), QIODevice::ReadWrite);
}

bool ZelkInterface::isPortConnected() const { return m_tcpConnected || m_udpConnected || m_bleUart->isConnected(); }

void ZelkInterface::disconnectPort()
{
    if (m_tcpConnected) {
        // The connected flag falls with the socket's disconnected notification.
        m_tcpSocket->close();
        setFirmwareReceived(false);
    }
    if (m_udpConnected) {
        m_udpSocket->close();
        m_udpConnected = false;
        setFirmwareReceived(false);
    }
    if (m_bleUart->isConnected()) {
        m_bleUart->disconnectBle();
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
        m_bleUart->startConnect(m_lastBleAddr);
        return true;
    case ConnUdp:
        connectUdp(m_lastUdpServer.toString(), m_lastUdpPort);
        return true;
    case ConnTcpHub:
        connectTcpHub(m_lastTcpHubServer, m_lastTcpHubPort, m_lastTcpHubZelkID, m_lastTcpHubZelkPass);
        return true;
    case 1:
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
    // There is no port to search on this system.
    emit autoConnectProgressUpdated(1.0, true);
    emit autoConnectFinished();
    m_autoconnectOngoing = false;
    return false;
}

bool ZelkInterface::isAutoconnectOngoing() const { return m_autoconnectOngoing; }
double ZelkInterface::getAutoconnectProgress() const { return m_autoconnectProgress; }

QString ZelkInterface::getConnectedPortName() const
{
    QString res = tr("Not connected");
    const bool bleConnected = m_bleUart->isConnected();
    if (m_tcpConnected)
        res = tr("Connected (TCP) to %1:%2").arg(m_lastTcpServer).arg(m_lastTcpPort);
    if (m_udpConnected)
        res = tr("Connected (UDP) to %1:%2").arg(m_lastUdpServer.toString()).arg(m_lastUdpPort);
    if (bleConnected) {
        QString shortAddr = m_lastBleAddr;
        const QStringList g = m_lastBleAddr.split(QLatin1Char('-'));
        if (g.size() == 5) {
            shortAddr = QStringList{g[0].left(3), g[1].left(2), g[2].left(2), g[3].left(2), g[4].right(3)}.join(
                QLatin1Char('-'));
        }
        res = tr("Connected (BLE) to %1").arg(shortAddr);
    }
    if ((m_tcpConnected || m_udpConnected || bleConnected) && m_commands->isLimitedMode())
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
    startTcpConnect(server, port);
}

void ZelkInterface::connectTcpHub(const QString &server, int port, const QString &id, const QString &pass)
{
    m_lastTcpHubServer = server;
    m_lastTcpHubPort = port;
    m_lastTcpHubZelkID = id;
    m_lastTcpHubZelkPass = pass;
    startTcpConnect(server, port);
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
    m_udpConnected = true;
    m_lastUdpServer = host;
    m_lastUdpPort = port;
    m_settings.setValue(QStringLiteral("udp_server"), host.toString());
    m_settings.setValue(QStringLiteral("udp_port"), port);
    storeConnectionType(ConnUdp);
    setFirmwareReceived(false);
    requestFwVersionNow();
}

void ZelkInterface::connectBle(const QString &address)
{
    m_bleUart->startConnect(address);
    m_lastBleAddr = address;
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
    Q_UNUSED(port)
    Q_UNUSED(baudrate)
    emitMessageDialog(tr("Connect serial"), tr("Serial port support is not enabled in this build of ZELK Tool."), false,
                      false);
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

QVariantList ZelkInterface::listSerialPorts() { return {}; }
bool ZelkInterface::isCANbusConnected() const { return false; }
void ZelkInterface::setCANbusReceiverID(int node_ID) { Q_UNUSED(node_ID) }
void ZelkInterface::scanCANbus() { }

void ZelkInterface::tcpInputConnected()
{
    if (!m_lastTcpHubZelkID.isEmpty()) {
        // Hub connection: log in as a tool for the device ID. The line carries the password and is
        // therefore never logged.
        const QString login = QStringLiteral("ZELKTOOL:%1:%2\n").arg(m_lastTcpHubZelkID, m_lastTcpHubZelkPass);
        m_tcpSocket->write(login.toUtf8());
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
    } else {
        m_settings.setValue(QStringLiteral("tcp_server"), m_lastTcpServer);
        m_settings.setValue(QStringLiteral("tcp_port"), m_lastTcpPort);
        storeConnectionType(ConnTcp);
    }
    m_tcpConnected = true;
    setFirmwareReceived(false);
    requestFwVersionNow();
}

void ZelkInterface::tcpInputDisconnected()
{
    m_tcpConnected = false;
    setFirmwareReceived(false);
}

void ZelkInterface::tcpInputDataAvailable()
{
    while (m_tcpSocket->bytesAvailable() > 0)
        m_packet->processData(m_tcpSocket->readAll());
}

void ZelkInterface::tcpInputError(QAbstractSocket::SocketError socketError)
{
    Q_UNUSED(socketError)
    emitStatusMessage(tr("TCP Error") + m_tcpSocket->errorString(), false);
    m_tcpSocket->close();
    setFirmwareReceived(false);
}

void ZelkInterface::udpInputError(QAbstractSocket::SocketError socketError)
{
    Q_UNUSED(socketError)
    emitStatusMessage(tr("UDP Error") + m_udpSocket->errorString(), false);
    m_udpSocket->close();
    m_udpConnected = false;
    setFirmwareReceived(false);
}

void ZelkInterface::udpInputDataAvailable()
{
    while (m_udpSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udpSocket->receiveDatagram();
        m_packet->processData(datagram.data());
    }
}

void ZelkInterface::bleDataRx(const QByteArray &data) { m_packet->processData(data); }

void ZelkInterface::bleUnintentionalDisconnect() { emit unintentionalBleDisconnect(); }

void ZelkInterface::packetReceived(QByteArray &data) { m_commands->processPacket(data); }

void ZelkInterface::cmdDataToSend(QByteArray &data) { m_packet->sendPacket(data); }

void ZelkInterface::packetDataToSend(QByteArray &data)
{
    if (m_tcpConnected && m_tcpSocket->isOpen())
        m_tcpSocket->write(data);
    if (m_udpConnected)
        m_udpSocket->writeDatagram(data, m_lastUdpServer, quint16(m_lastUdpPort));
    if (m_bleUart->isConnected())
        m_bleUart->writeData(data);
}
