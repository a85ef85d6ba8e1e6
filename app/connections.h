#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSettings>
#include <QString>

#include "transport/bleuart.h"
#include "transport/link.h"

class Packet;

// The session's connection to a device: the one link, the framer's bytes going straight to it and
// coming straight from it, the remembered configuration of each kind of connection (written when a
// connection of that kind opens) and the BLE transport the connection screen discovers devices with.
// Reachable from QML as ZelkIf.connections.
class Connections : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(QString linkName READ linkName NOTIFY connectedChanged)
    Q_PROPERTY(int connectionType READ connectionType NOTIFY rememberedChanged)
    Q_PROPERTY(QString lastTcpServer READ lastTcpServer NOTIFY rememberedChanged)
    Q_PROPERTY(int lastTcpPort READ lastTcpPort NOTIFY rememberedChanged)
    Q_PROPERTY(QString lastUdpServer READ lastUdpServer NOTIFY rememberedChanged)
    Q_PROPERTY(int lastUdpPort READ lastUdpPort NOTIFY rememberedChanged)
    Q_PROPERTY(QString lastHubServer READ lastHubServer NOTIFY rememberedChanged)
    Q_PROPERTY(int lastHubPort READ lastHubPort NOTIFY rememberedChanged)
    Q_PROPERTY(QString lastHubId READ lastHubId NOTIFY rememberedChanged)
    Q_PROPERTY(QString lastBleAddress READ lastBleAddress NOTIFY rememberedChanged)
    Q_PROPERTY(BleUart *bleDevice READ bleDevice CONSTANT)

public:
    // Connection types as stored under "connection_type".
    enum ConnType { ConnNone = 0, ConnSerial = 1, ConnTcp = 3, ConnBle = 4, ConnUdp = 5, ConnTcpHub = 6 };
    Q_ENUM(ConnType)

    static constexpr int kDefaultTcpPort = 65102;
    static constexpr int kDefaultUdpPort = 65102;
    static constexpr int kDefaultHubPort = 65101;
    static constexpr int kDefaultSerialBaud = 115200;

    // settings: the session's store, read here once and written as connections open. framer: the
    // session's packet framer; its frames go to the current link and the link's bytes come back to it.
    Connections(QSettings *settings, Packet *framer, QObject *parent = nullptr);

    // Replaces the current link (the connections own it from here on) and opens it. With `remember`
    // false nothing of this connection is stored.
    void connectLink(Link *link, bool remember = true);
    Q_INVOKABLE void connectTcp(const QString &server, int port);
    Q_INVOKABLE void connectTcpHub(const QString &server, int port, const QString &id, const QString &pass);
    Q_INVOKABLE void connectUdp(const QString &server, int port);
    Q_INVOKABLE void connectBle(const QString &address);
    // Opens the port inside the call; false (with a message) when it cannot.
    Q_INVOKABLE bool connectSerial(const QString &port, int baudrate);
    // Connects the way the last remembered connection did; false when there is none.
    Q_INVOKABLE bool reconnectLast();
    // Closes the link (or ends an attempt under way); true when it was open.
    Q_INVOKABLE bool closeLink();

    bool isConnected() const { return m_link && m_link->isOpen(); }
    Link *link() const { return m_link; }
    // The link's own description ("Connected (TCP) to ..."), empty without an open link.
    QString linkName() const;
    // Lets the link report bytes it holds (the poll tick drains it this way).
    void readPending();

    int connectionType() const { return m_connType; }
    QString lastTcpServer() const { return m_lastTcpServer; }
    int lastTcpPort() const { return m_lastTcpPort; }
    QString lastUdpServer() const { return m_lastUdpServer.toString(); }
    int lastUdpPort() const { return m_lastUdpPort; }
    QString lastHubServer() const { return m_lastHubServer; }
    int lastHubPort() const { return m_lastHubPort; }
    QString lastHubId() const { return m_lastHubId; }
    // The password stays out of QML's properties; the session keeps it in the credential store.
    QString lastHubPassword() const { return m_lastHubPass; }
    void setLastHubPassword(const QString &pass) { m_lastHubPass = pass; }
    // The hub login the bridge registered with, remembered for the next hub connection.
    void setLastHub(const QString &server, int port, const QString &id, const QString &pass);
    QString lastBleAddress() const { return m_lastBleAddr; }
    BleUart *bleDevice() const { return m_bleUart; }

signals:
    void connectedChanged();
    void rememberedChanged();
    // Notifications of the current link; those of a link replaced meanwhile are not passed on.
    void opened();
    void closed();
    // The current link failed; it is closed right after unless a handler connected elsewhere.
    void failed(Link::Kind kind, const QString &message);
    void dropped();
    // A hub connection opened and was remembered: the session keeps its password and device entry.
    void hubRemembered();
    void messageDialog(const QString &title, const QString &msg, bool isGood);

private:
    void readSettings();
    void linkOpened(Link *link);
    void linkClosed(Link *link);
    void linkError(Link *link, const QString &message);
    void remember(const Link *link);
    void storeConnectionType(int type);

    QSettings *m_settings;
    Packet *m_framer;
    BleUart *m_bleUart;
    Link *m_link = nullptr;
    bool m_rememberLink = true;
    int m_connType = ConnNone;
    QString m_lastTcpServer;
    int m_lastTcpPort = kDefaultTcpPort;
    QString m_lastHubServer;
    int m_lastHubPort = kDefaultHubPort;
    QString m_lastHubId;
    QString m_lastHubPass;
    QHostAddress m_lastUdpServer;
    int m_lastUdpPort = kDefaultUdpPort;
    QString m_lastBleAddr;
};
