/*
 * Links the session to an in-process simulator: open() asks the server for a direct port, then
 * relays that port's received bytes and its closing as this link's own signals.
 */
#include "mobile/simulatorlink.h"

#include "simulator/simdirectport.h"
#include "simulator/simserver.h"

SimulatorLink::SimulatorLink(SimServer *server, QObject *parent) : Link(parent), m_server(server) { }

SimulatorLink::~SimulatorLink()
{
    if (m_port) {
        // Disconnecting first keeps the port's closed signal from reaching this link while it is
        // being destroyed.
        m_port->disconnect(this);
        m_port->close();
    }
}

void SimulatorLink::open()
{
    if (m_port && m_port->isOpen())
        return;
    if (!m_server) {
        emit errorOccurred(tr("The simulator is not running."));
        return;
    }
    // An existing port that is no longer open is discarded before the server is asked for a new
    // one.
    delete m_port;
    m_port = m_server->openDirectPort(this);
    connect(m_port, &SimDirectPort::bytesReceived, this, &SimulatorLink::bytesReceived);
    connect(m_port, &SimDirectPort::closed, this, &SimulatorLink::onPortClosed);
    emit opened();
}

void SimulatorLink::close()
{
    if (m_port)
        m_port->close();
}

bool SimulatorLink::isOpen() const { return m_port && m_port->isOpen(); }

bool SimulatorLink::write(const QByteArray &data)
{
    if (!isOpen())
        return false;
    m_port->write(data);
    return true;
}

QString SimulatorLink::portName() const { return tr("Connected (demo) to the built-in simulator"); }

void SimulatorLink::onPortClosed() { emit closed(); }
