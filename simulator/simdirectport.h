#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class SimServer;

// One link to the simulated bus inside the same process, for a demo or a test that needs no socket.
// Bytes written here reach the bus as if they had come over a connection, and the bus's replies come
// back through bytesReceived. Both directions are delivered from the event loop, never inside the
// caller's write, as with a socket: a request and its reply never nest.
class SimDirectPort : public QObject
{
    Q_OBJECT

public:
    ~SimDirectPort() override;

    bool isOpen() const { return m_open; }
    // Bytes from the tool to the bus; dropped once the port is closed.
    void write(const QByteArray &bytes);
    // Ends the link from the tool's side.
    void close();

signals:
    // Bytes from the bus to the tool.
    void bytesReceived(const QByteArray &bytes);
    // The link ended, from either side (the bus cuts links when a scenario asks it to).
    void closed();

private:
    friend class SimServer;
    SimDirectPort(SimServer *server, int linkId, QObject *parent);
    // Called by the server.
    void deliver(const QByteArray &bytes);
    void endFromBus();
    void flushToBus();
    void flushToTool();
    void finish();

    QPointer<SimServer> m_server;
    int m_linkId;
    bool m_open = true;
    QByteArray m_toBus;
    QByteArray m_toTool;
};
