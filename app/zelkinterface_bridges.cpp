// The network bridge: a remote tool reaches the controller through the session's framer over TCP or
// UDP, and the TCP side can register the controller with a hub.

#include "app/zelkinterface.h"

#include "transport/tcpserversimple.h"
#include "transport/udpserversimple.h"
#include "wire/packet.h"

#include <QTimer>
#include <QUdpSocket>

// Needs m_packet to exist before it runs, because both servers are wired to it here. Every object
// created here has this as its QObject parent.
void ZelkInterface::setupBridges()
{
    m_tcpServer = new TcpServerSimple(this);
    m_tcpServer->setUsePacket(true);
    // Packets from the remote tool go to the controller, the controller's packets go back.
    connect(m_tcpServer->packet(), &Packet::packetReceived, m_packet, &Packet::sendPacket);
    connect(m_packet, &Packet::packetReceived, m_tcpServer->packet(), &Packet::sendPacket);

    m_announceSocket = new QUdpSocket(this);
    m_announceTimer = new QTimer(this);
    connect(m_announceTimer, &QTimer::timeout, this, &ZelkInterface::announceTimerSlot);
    // Repeats every kAnnounceTimerMs from the moment setup runs, whether or not either server has
    // been started.
    m_announceTimer->start(kAnnounceTimerMs);

    m_customConfigTimer = new QTimer(this);
    connect(m_customConfigTimer, &QTimer::timeout, this, &ZelkInterface::customConfigTimerSlot);
    m_customConfigTimer->start(kCustomConfigTimerMs);

    m_udpServer = new UdpServerSimple(this);
    m_udpServer->setUsePacket(true);
    // The UDP server is wired the same way. m_packet's packetReceived feeds both the TCP and the
    // UDP servers, so each controller packet goes to both.
    connect(m_udpServer->packet(), &Packet::packetReceived, m_packet, &Packet::sendPacket);
    connect(m_packet, &Packet::packetReceived, m_udpServer->packet(), &Packet::sendPacket);
}

TcpServerSimple *ZelkInterface::tcpServer() const { return m_tcpServer; }
UdpServerSimple *ZelkInterface::udpServer() const { return m_udpServer; }

bool ZelkInterface::tcpServerStart(int port)
{
    // On failure the dialog adds the server's errorString, and the false result is still returned
    // to the caller.
    const bool res = m_tcpServer->startServer(port);
    if (!res) {
        emitMessageDialog(tr("Start TCP Server"), tr("Could not start TCP server: ") + m_tcpServer->errorString(),
                          false, false);
    }
    return res;
}

void ZelkInterface::tcpServerStop() { m_tcpServer->stopServer(); }
bool ZelkInterface::tcpServerIsRunning() const { return m_tcpServer->isServerRunning(); }
bool ZelkInterface::tcpServerIsClientConnected() const { return m_tcpServer->isClientConnected(); }
QString ZelkInterface::tcpServerClientIp() const { return m_tcpServer->getConnectedClientIp(); }

bool ZelkInterface::tcpServerConnectToHub(const QString &server, int port, const QString &id, const QString &pass)
{
    const bool res = m_tcpServer->connectToHub(server, port, id, pass);
    if (res) {
        // The hub parameters are stored only after connectToHub succeeds, so a failed attempt
        // leaves the previously saved hub in place.
        m_connections->setLastHub(server, port, id, pass);
    } else {
        // A failed hub connection shows a dialog with no error detail, unlike the server-start
        // failures.
        emitMessageDialog(tr("Connecto to Hub"), tr("Could not connect to hub"), false, false);
    }
    return res;
}

bool ZelkInterface::udpServerStart(int port)
{
    const bool res = m_udpServer->startServer(port);
    if (!res) {
        emitMessageDialog(tr("Start UDP Server"), tr("Could not start UDP server: ") + m_udpServer->errorString(),
                          false, false);
    }
    return res;
}

void ZelkInterface::udpServerStop() { m_udpServer->stopServer(); }
bool ZelkInterface::udpServerIsRunning() const { return m_udpServer->isServerRunning(); }
bool ZelkInterface::udpServerIsClientConnected() const { return m_udpServer->isClientConnected(); }
QString ZelkInterface::udpServerClientIp() const { return m_udpServer->getConnectedClientIp(); }
