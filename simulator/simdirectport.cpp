/*
 * Carries bytes both ways between a tool and the SimServer for one link id. Each direction has its
 * own buffer that a queued call from the event loop flushes. write and deliver schedule a flush
 * only when their buffer was empty, so a burst of calls is handed over in one piece. finish
 * empties both buffers, tells the server once and emits closed.
 */
#include "simulator/simdirectport.h"

#include "simulator/simserver.h"

#include <utility>

SimDirectPort::SimDirectPort(SimServer *server, int linkId, QObject *parent)
    : QObject(parent), m_server(server), m_linkId(linkId)
{ }

SimDirectPort::~SimDirectPort()
{
    // The server hears of the close here only if finish has not already told it, since finish
    // clears m_open first.
    if (m_open && m_server)
        m_server->directPortClosed(m_linkId);
    m_open = false;
}

void SimDirectPort::write(const QByteArray &bytes)
{
    if (!m_open || bytes.isEmpty())
        return;
    // Bytes written before the bus has read the last ones join them, as in a socket's buffer.
    const bool scheduled = !m_toBus.isEmpty();
    m_toBus.append(bytes);
    if (!scheduled)
        QMetaObject::invokeMethod(this, &SimDirectPort::flushToBus, Qt::QueuedConnection);
}

void SimDirectPort::close() { finish(); }

void SimDirectPort::deliver(const QByteArray &bytes)
{
    if (!m_open || bytes.isEmpty())
        return;
    const bool scheduled = !m_toTool.isEmpty();
    m_toTool.append(bytes);
    if (!scheduled)
        QMetaObject::invokeMethod(this, &SimDirectPort::flushToTool, Qt::QueuedConnection);
}

void SimDirectPort::endFromBus()
{
    if (!m_open)
        return;
    // Replies already on their way arrive first, as from a socket that the far end closes.
    QMetaObject::invokeMethod(this, &SimDirectPort::finish, Qt::QueuedConnection);
}

void SimDirectPort::flushToBus()
{
    // Swapping the buffer out empties it, so the next write or deliver schedules a fresh flush.
    const QByteArray bytes = std::exchange(m_toBus, QByteArray());
    if (m_open && m_server)
        m_server->directPortReceived(m_linkId, bytes);
}

void SimDirectPort::flushToTool()
{
    const QByteArray bytes = std::exchange(m_toTool, QByteArray());
    if (m_open)
        emit bytesReceived(bytes);
}

void SimDirectPort::finish()
{
    if (!m_open)
        return;
    m_open = false;
    m_toBus.clear();
    m_toTool.clear();
    if (m_server)
        m_server->directPortClosed(m_linkId);
    emit closed();
}
