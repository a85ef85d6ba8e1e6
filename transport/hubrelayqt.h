#pragma once

#include <QPointer>
#include <QTcpSocket>

#include "transport/hubrelay.h"

// The portable relay: moves bytes through Qt's socket buffers on every platform.
class QtHubRelay : public HubRelay
{
    Q_OBJECT
public:
    // How much may queue towards a socket before the relay stops reading the other side.
    static constexpr qint64 kHighWater = 2 * kBufferSize;

    QtHubRelay(QTcpSocket *device, QTcpSocket *tool, const QByteArray &deviceBytes = QByteArray(),
               QObject *parent = nullptr);
    ~QtHubRelay() override;

    bool replaceTool(QTcpSocket *tool) override;
    QTcpSocket *takeDevice(QByteArray *undelivered) override;

private:
    void adopt(QTcpSocket *socket);
    void release(QTcpSocket *socket);
    void pump(QTcpSocket *from, QTcpSocket *to);

    QPointer<QTcpSocket> m_device;
    QPointer<QTcpSocket> m_tool;
};
