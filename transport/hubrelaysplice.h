#pragma once

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <QByteArray>
#include <QTimer>

#include "transport/hubrelay.h"

class QSocketNotifier;
class QTcpSocket;

// The Linux relay: moves bytes from socket to socket through a pipe per direction with splice(2),
// so they never enter the hub's own memory, and serves each direction on one wake-up for as much
// as the kernel holds. The sockets' descriptors are taken from Qt once its buffers are emptied.
// A pair holds six descriptors: the two connections and two pipes of two ends each.
class SpliceHubRelay : public HubRelay
{
    Q_OBJECT
public:
    // Null when descriptors or pipes cannot be had; the sockets are then left as they were.
    static SpliceHubRelay *create(QTcpSocket *device, QTcpSocket *tool, const QByteArray &deviceBytes = QByteArray(),
                                  QObject *parent = nullptr);
    ~SpliceHubRelay() override;

    bool replaceTool(QTcpSocket *tool) override;
    QTcpSocket *takeDevice(QByteArray *undelivered) override;

private:
    enum End { Device = 0, Tool = 1 };
    // Bytes on their way from one end to the other.
    struct Direction
    {
        int pipe[2] = {-1, -1};
        int capacity = 0;
        int filled = 0;
        QByteArray carry; // taken from Qt's buffer; goes into the pipe before anything new
        bool full = false; // the pipe takes no more until the receiving end drains it
        bool ended = false; // the sender shut down its side: nothing more comes
    };

    explicit SpliceHubRelay(QObject *parent);
    bool openPipes();
    void attach(End end, int fd, const QByteArray &pending);
    void closeEnd(End end);
    void endClosed(End end);
    void pump(End from);
    void pumpLater();
    void updateNotifiers();
    // Everything still in the pipe and the carry of one direction, read out.
    QByteArray drain(End from);
    static int duplicate(QTcpSocket *socket);
    static QByteArray takeOver(QTcpSocket *socket);

    int m_fd[2] = {-1, -1};
    QSocketNotifier *m_readNotifier[2] = {nullptr, nullptr};
    QSocketNotifier *m_writeNotifier[2] = {nullptr, nullptr};
    Direction m_from[2]; // indexed by the sending end
    // Runs while the tool has shut down its sending side; restarted by every byte it is sent.
    QTimer m_halfClosedTool;
};

#endif
