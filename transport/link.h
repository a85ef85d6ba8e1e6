#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// One byte stream between the session and a device: a TCP socket, UDP datagrams, a hub relay, a BLE
// UART, a serial port or the simulator in the same process. The session holds exactly one link and
// feeds what bytesReceived reports to its framer; it knows nothing of the kind beyond what it stores
// as the remembered connection.
//
// open() starts the connection: opened() follows when the link can carry bytes, or errorOccurred()
// when it cannot; either may come before open() returns. closed() follows every opened() exactly once,
// whether the device went away or close() was called.
class Link : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Tcp, Udp, Hub, Ble, Serial, InProcess };
    Q_ENUM(Kind)

    explicit Link(QObject *parent = nullptr);
    ~Link() override;

    virtual Kind kind() const = 0;
    virtual void open() = 0;
    // Ends the connection or the attempt to make one.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Sends bytes; false (and nothing sent) while the link is not open.
    virtual bool write(const QByteArray &data) = 0;
    // What the user sees for the connection, e.g. "Connected (TCP) to 127.0.0.1:65102".
    virtual QString portName() const = 0;
    // Reports bytes that arrived but were not reported yet. The session calls this from its poll timer,
    // because a device notification handled inside a nested wait would otherwise hold back the next.
    virtual void readPending() { }

signals:
    void bytesReceived(const QByteArray &data);
    void opened();
    void closed();
    // A failure in the link's own words (the socket's error text, the port's reason).
    void errorOccurred(const QString &message);
};
