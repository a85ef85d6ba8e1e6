#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

class Packet;
class QIODevice;
class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;
class SimBus;
class SimDirectPort;

// Puts a simulated bus on the network: a TCP listener (any number of clients, each with its own
// framer), a UDP socket (replies go to the latest sender) and an optional registration with a TCP hub
// as a device. Every connection is one link of the bus.
class SimServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 65102;
    // A dropped hub registration is tried again after this long.
    static constexpr int kHubRetryMs = 2000;
    static constexpr int kHubConnectTimeoutMs = 3000;

    explicit SimServer(SimBus *bus, QObject *parent = nullptr);
    ~SimServer() override;

    // Port 0 picks a free port; tcpPort()/udpPort() tell which.
    bool listenTcp(const QHostAddress &address, quint16 port);
    bool bindUdp(const QHostAddress &address, quint16 port);
    quint16 tcpPort() const;
    quint16 udpPort() const;
    QString errorString() const { return m_error; }

    // Registers with a hub under `id` ("ZELK:id:pass"), and again whenever the registration drops.
    void connectToHub(const QString &host, quint16 port, const QString &id, const QString &pass);
    void disconnectFromHub();
    bool isHubConnected() const;

    // A new link to the bus inside this process (see SimDirectPort), owned by `owner`.
    SimDirectPort *openDirectPort(QObject *owner);
    // Serves the bus on an open byte device (the device end of a pseudo-terminal, see SimPty) until
    // the device closes. The server does not own it.
    void attachDevice(QIODevice *device);

    int tcpClientCount() const;
    void close();

signals:
    void clientConnected(int linkId, QString peer);
    void clientDisconnected(int linkId);
    void hubConnected();
    void hubDisconnected();

private:
    friend class SimDirectPort;

    struct Link
    {
        QPointer<QTcpSocket> socket;
        QPointer<SimDirectPort> direct;
        QPointer<QIODevice> device;
        Packet *framer = nullptr;
        bool corruptNext = false;
        bool isUdp = false;
    };

    int addLink(QTcpSocket *socket, bool isUdp);
    void removeLink(int linkId);
    void onNewConnection();
    void onUdpReadyRead();
    void onReply(int linkId, const QByteArray &payload, bool corrupt);
    void sendToLink(int linkId, const QByteArray &payload, bool corrupt);
    void writeFrame(int linkId, QByteArray &frame);
    void onDisconnectRequested(int linkId);
    void startHubConnection();
    void directPortReceived(int linkId, const QByteArray &bytes);
    void directPortClosed(int linkId);

    SimBus *m_bus;
    QTcpServer *m_tcpServer;
    QUdpSocket *m_udp = nullptr;
    int m_udpLink = -1;
    QHostAddress m_udpPeer;
    quint16 m_udpPeerPort = 0;
    QHash<int, Link> m_links;
    int m_nextLinkId = 1;
    QString m_error;

    QTcpSocket *m_hubSocket = nullptr;
    int m_hubLink = -1;
    bool m_hubWanted = false;
    QString m_hubHost;
    quint16 m_hubPort = 0;
    QString m_hubId;
    QString m_hubPass;
    QTimer *m_hubRetry;
};
