#pragma once

#include <QObject>

class QTcpSocket;

// Relays bytes both ways, untouched, between a registered device's connection and the tool
// attached to it. The relay takes both connections over: from then on only it reads, writes and
// closes them, and deleting the relay closes them.
class HubRelay : public QObject
{
    Q_OBJECT
public:
    // What the hub may hold per direction before it stops reading the sender, so a slow reader
    // never grows the hub without bound.
    static constexpr int kBufferSize = 256 * 1024;

    // The fastest relay this platform offers. Bytes the sockets already hold are relayed first.
    static HubRelay *create(QTcpSocket *device, QTcpSocket *tool, QObject *parent = nullptr);

    // Closes the current tool, if any, and relays with this one. Device bytes not yet delivered go
    // to the new tool. Returns false (leaving the socket alone) when the tool cannot be taken over.
    virtual bool replaceTool(QTcpSocket *tool) = 0;

signals:
    // The device's connection ended; the relay is of no further use.
    void deviceDisconnected();
    // The tool's connection ended; the device stays, and its bytes wait for the next tool.
    void toolDisconnected();

protected:
    using QObject::QObject;
};
