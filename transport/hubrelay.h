#pragma once

#include <QObject>

class QTcpSocket;

// Relays bytes both ways, untouched, between a registered device's connection and the tool
// attached to it. The relay takes both connections over: from then on only it reads, writes and
// closes them, and deleting the relay closes them. A relay lives only while a tool is attached: when
// the tool leaves, the hub takes the device back (takeDevice) and the relay's resources go.
// A device that closes has what it sent last delivered before the relay reports it gone. On Linux a
// tool that shuts down its sending side (a script that sends its request and waits for the answer)
// keeps receiving what the device sends; at the hub a half-close looks the same as a tool that left,
// so such a tool counts as gone once the device has been silent towards it for kHalfClosedIdleMs or a
// write to it fails. The device is not told: it stays registered for the next tool. The portable
// relay takes a close as the end of the tool's connection.
class HubRelay : public QObject
{
    Q_OBJECT
public:
    // What the hub may hold per direction before it stops reading the sender, so a slow reader
    // never grows the hub without bound.
    static constexpr int kBufferSize = 256 * 1024;
    static constexpr int kHalfClosedIdleMs = 3000;

    // The fastest relay this platform offers. `deviceBytes` (what the device sent earlier and no tool
    // received yet) go to the tool first, then the bytes the sockets already hold.
    static HubRelay *create(QTcpSocket *device, QTcpSocket *tool, const QByteArray &deviceBytes = QByteArray(),
                            QObject *parent = nullptr);

    // Closes the current tool, if any, and relays with this one. Device bytes not yet delivered go
    // to the new tool. Returns false (leaving the socket alone) when the tool cannot be taken over.
    virtual bool replaceTool(QTcpSocket *tool) = 0;

    // After toolDisconnected: hands the device's connection back (null when it is gone), with the
    // bytes it sent that no tool received yet in `undelivered`. What the tool sent and the device
    // did not receive yet is queued on the returned socket. The relay is of no further use.
    virtual QTcpSocket *takeDevice(QByteArray *undelivered) = 0;

    // Bytes delivered to either side so far.
    qint64 bytesRelayed() const { return m_bytesRelayed; }
signals:
    // The device's connection ended (after what it sent last reached the tool); the relay is of no
    // further use.
    void deviceDisconnected();
    // The tool's connection ended; the device stays, for takeDevice().
    void toolDisconnected();

protected:
    using QObject::QObject;
    qint64 m_bytesRelayed = 0;
};
