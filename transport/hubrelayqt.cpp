#include "transport/hubrelayqt.h"

QtHubRelay::QtHubRelay(QTcpSocket *device, QTcpSocket *tool, const QByteArray &deviceBytes, QObject *parent)
    : HubRelay(parent), m_device(device)
{
    // Older than anything the sockets hold.
    tool->write(deviceBytes);
    adopt(device);
    connect(device, &QTcpSocket::readyRead, this, [this]() { pump(m_device, m_tool); });
    // The device drained some of what the tool sent: take more from the tool.
    connect(device, &QTcpSocket::bytesWritten, this, [this]() { pump(m_tool, m_device); });
    connect(device, &QTcpSocket::disconnected, this, &HubRelay::deviceDisconnected);
    replaceTool(tool);
}

QtHubRelay::~QtHubRelay()
{
    release(m_tool);
    release(m_device);
}

bool QtHubRelay::replaceTool(QTcpSocket *tool)
{
    release(m_tool);
    m_tool = tool;
    adopt(tool);
    connect(tool, &QTcpSocket::readyRead, this, [this, tool]() { pump(tool, m_device); });
    connect(tool, &QTcpSocket::bytesWritten, this, [this, tool]() { pump(m_device, tool); });
    connect(tool, &QTcpSocket::disconnected, this, [this, tool]() {
        if (m_tool == tool) {
            m_tool = nullptr;
        }
        release(tool);
        emit toolDisconnected();
    });
    // Bytes that came right behind the tool's line, and what the device sent while no tool was
    // attached, are already buffered and would otherwise wait for the next ready-read.
    pump(tool, m_device);
    pump(m_device, tool);
    return true;
}

QTcpSocket *QtHubRelay::takeDevice(QByteArray *undelivered)
{
    // What the device sent and no tool received is still in the device socket's own buffer.
    undelivered->clear();
    release(m_tool);
    m_tool = nullptr;
    QTcpSocket *device = m_device;
    m_device = nullptr;
    if (device) {
        device->disconnect(this);
    }
    return device;
}

void QtHubRelay::adopt(QTcpSocket *socket) { socket->setReadBufferSize(kBufferSize); }

void QtHubRelay::release(QTcpSocket *socket)
{
    if (socket) {
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
}

void QtHubRelay::pump(QTcpSocket *from, QTcpSocket *to)
{
    if (!from || !to || !to->isOpen() || to->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // readAll (rather than a bounded read) also lets Qt resume reading a socket whose read buffer
    // was full. Flushing at once saves a pass of the event loop per block; the bytesWritten it
    // emits may run this again for the same pair, which then finds nothing new to read.
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < kHighWater) {
        const QByteArray bytes = from->readAll();
        to->write(bytes);
        m_bytesRelayed += bytes.size();
        to->flush();
    }
}
